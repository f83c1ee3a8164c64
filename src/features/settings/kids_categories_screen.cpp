/*
 * Lets the user tick which categories of one section a child profile may see. m_edit holds the
 * ticks and stores them, while the tick model only displays them: a tick request or the suggest
 * button goes to m_edit, and afterChange() then copies the ticks back into the model. The
 * categories arrive from a loader that may finish after the page has closed.
 */
#include "features/settings/kids_categories_screen.h"

#include "core/config/adult_filter.h"
#include "core/config/category_order_store.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/category_tick_model.h"
#include "features/settings/category_list_view.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The profile Kids with the label Movies gives Kids: Movies. An unknown profile leaves the name
// empty.
QString pageTitle(const QString &profileId, const QString &label)
{
    const Profile *p = ProfileManager::instance().profileById(profileId);
    return (p ? p->name : QString()) + QStringLiteral(": ") + label;
}

} // namespace

// profileId is read for the title before it is moved, since the base is initialised first. Members
// follow their declared order, so m_section has to be declared ahead of m_edit, which takes the
// section string over.
KidsCategoriesScreen::KidsCategoriesScreen(QString profileId, QString section, const QString &sectionLabel,
                                           CategoryLoader loader, QWidget *parent)
    : CategoryListPage(QStringLiteral("kinder-kategorien"), pageTitle(profileId, sectionLabel), 52, false, parent),
      m_section(section), m_edit(std::move(profileId), std::move(section))
{
    setObjectName(QStringLiteral("KidsCategoriesScreen"));
    const auto tx = L::of(this);
    addHint(tx->setbKidsCategoriesHint());
    auto *suggestButton = new QPushButton(tx->setbKidsSuggestCategories());
    suggestButton->setObjectName(QStringLiteral("suggest"));
    suggestButton->setIcon(appIcon(QStringLiteral("auto_awesome"), palette().color(QPalette::Highlight), 20));
    suggestButton->setAutoDefault(false);
    suggestButton->setFocusPolicy(Qt::StrongFocus);
    connect(suggestButton, &QPushButton::clicked, this, &KidsCategoriesScreen::suggest);
    auto *row = new QHBoxLayout;
    row->addWidget(new FocusRing(suggestButton, 20));
    row->addStretch(1);
    header()->addLayout(row);
    connect(tickModel(), &CategoryTickModel::tickRequested, this, &KidsCategoriesScreen::toggle);
    QPointer<KidsCategoriesScreen> self(this);
    load(std::move(loader), [self](VodCategoryList loaded) {
        if (self)
            self->show(std::move(loaded));
    });
}

void KidsCategoriesScreen::show(VodCategoryList loaded)
{
    VodCategoryList shown;
    // Null entries and adult categories are dropped here, so suggest(), which reads the model,
    // never works on them.
    for (const VodCategoryPtr &c : CategoryOrderStore::instance().applyOrderOnly(m_section, loaded))
        if (c && !AdultFilter::isAdultCategory(c))
            shown << c;
    tickModel()->setCategories(std::move(shown));
    showTicks();
}

void KidsCategoriesScreen::showTicks()
{
    tickModel()->setTicked(m_edit.ticked());
}

void KidsCategoriesScreen::toggle(const QString &id, bool on)
{
    afterChange(m_edit.toggle(id, on));
}

void KidsCategoriesScreen::suggest()
{
    afterChange(m_edit.suggest(tickModel()->categories()));
}

void KidsCategoriesScreen::afterChange(QCoro::Task<StoreWrite> write)
{
    // Shown at once and again after the write, because a change that could not be stored may have
    // been taken back.
    showTicks();
    [](QPointer<KidsCategoriesScreen> self, QCoro::Task<StoreWrite> write) -> QCoro::Task<void> {
        const StoreWrite written = co_await std::move(write);
        // Runs before self is tested, so the outcome is passed on even when the page is gone.
        storedOrSaid(self, written, UnstoredChange::TakenBack);
        if (self)
            self->showTicks();
    }(QPointer<KidsCategoriesScreen>(this), std::move(write));
}

void KidsCategoriesScreen::leaving()
{
    m_edit.finish();
}

} // namespace vyl
