#include "features/shared/section_page.h"

#include "features/shared/directional_focus.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_focus_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

SectionPage::SectionPage(const QString &sectionKey, const QString &title, QWidget *parent)
    : SectionPage(sectionKey, title, TitleBar::Control, parent)
{}

SectionPage::SectionPage(const QString &sectionKey, const QString &title, TitleBar titleBar, QWidget *parent)
    : QWidget(parent), m_key(sectionKey)
{
    setObjectName(QStringLiteral("page-") + sectionKey);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setProperty("vylRole", QStringLiteral("topbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    QWidget *titleWidget = nullptr;
    if (titleBar == TitleBar::Control) {
        m_appBar = new QPushButton(title, bar);
        m_appBar->setObjectName(QStringLiteral("appbar-") + sectionKey);
        m_appBar->setProperty("vylRole", QStringLiteral("text"));
        m_appBar->setFocusPolicy(Qt::StrongFocus);
        m_appBar->setAutoDefault(false);
        titleWidget = m_appBar;
    } else {
        m_titleLabel = plainLabel(title, bar);
        m_titleLabel->setObjectName(QStringLiteral("title-") + sectionKey);
        m_titleLabel->setContentsMargins(8, 6, 8, 6);
        titleWidget = m_titleLabel;
    }
    QFont f = titleWidget->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    titleWidget->setFont(f);
    row->addWidget(titleWidget);
    row->addStretch(1);
    m_column->addWidget(bar);

    auto *empty = new QWidget;
    m_area = new TvContentArea(sectionKey, empty, {}, this);
    m_column->addWidget(m_area, 1);
    if (m_appBar)
        TvFocusRegistry::registerAppBar(sectionKey, m_appBar);
}

SectionPage::~SectionPage()
{
    if (m_appBar)
        TvFocusRegistry::unregisterAppBar(m_key, m_appBar);
}

void SectionPage::setContent(QWidget *content)
{
    m_area->setChild(content);
}

PageLoader *SectionPage::setLoadedContent(QWidget *content)
{
    auto *view = new LoadView(content);
    setContent(view);
    return new PageLoader(view, this);
}

bool SectionPage::enterCategories()
{
    return TvFocusRegistry::enterCategory(m_key);
}

bool SectionPage::enterContent()
{
    return TvFocusRegistry::enterContentArea(m_key);
}

bool SectionPage::focusAppBar()
{
    QWidget *bar = TvFocusRegistry::appBarFor(m_key);
    if (!DirectionalFocus::canTakeFocus(bar))
        return false;
    bar->setFocus(Qt::OtherFocusReason);
    return true;
}

bool SectionPage::showRail(bool top)
{
    return requestRail(top);
}

} // namespace vyl
