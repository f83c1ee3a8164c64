/*
 * Builds the shared body of the category pages, a header above the list, and connects it to one
 * load. A subclass fills the header, calls load() and overrides leaving(), which both ways of
 * going back reach through leaveOnce().
 */
#include "features/settings/category_list_page.h"

#include "core/settings/category_tick_model.h"
#include "features/settings/category_list_view.h"
#include "features/settings/profile_actions.h"
#include "features/shared/page_load.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vyl {

// The section is captured by value because the returned function outlives the argument. Nothing is
// requested until it is called with an owner.
CategoryLoader sectionLoader(const QString &section)
{
    return [section](QObject *owner) { return profile_actions::loadSection(section, owner); };
}

CategoryListPage::CategoryListPage(const QString &key, const QString &title, int rowHeight, bool orderControls,
                                   QWidget *parent)
    : SettingsPage(key, title, parent)
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(8);
    m_header = new QVBoxLayout;
    m_header->setSpacing(6);
    v->addLayout(m_header);
    m_model = new CategoryTickModel(this);
    m_view = new CategoryListView(m_model, rowHeight, orderControls, column);
    m_view->setObjectName(QStringLiteral("categories"));
    v->addWidget(m_view, 1);
    m_loader = setLoadedContent(column);
}

void CategoryListPage::addHint(const QString &text)
{
    QLabel *l = settingsNote(text);
    l->setObjectName(QStringLiteral("hint"));
    m_header->addWidget(l);
}

// Both functions must be in place before start().
void CategoryListPage::load(CategoryLoader loader, std::function<void(VodCategoryList)> apply)
{
    m_loader->setLoad<VodCategoryList>(std::move(loader), std::move(apply));
    m_loader->start();
}

// The flag is set before leaving() runs, so going back again from inside it cannot repeat it.
void CategoryListPage::leaveOnce()
{
    if (m_left)
        return;
    m_left = true;
    leaving();
}

// Returns false so that the caller still carries out the step back.
bool CategoryListPage::handleBack()
{
    leaveOnce();
    return false;
}

void CategoryListPage::goBack()
{
    leaveOnce();
    SettingsPage::goBack();
}

} // namespace vyl
