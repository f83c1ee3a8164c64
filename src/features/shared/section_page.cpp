/*
 * Builds a page as a column, an optional top bar above a content area, and keeps its entries in
 * the focus registry in step with its controls. The constructor creates the bar and an empty
 * content area; a derived page then supplies content, actions and focus entries through the
 * setters. Up and Down that the focused control left unused reach keyPressEvent, which can move
 * the focus between content and bar. Each show may add a back control while the page has none.
 * Registry calls pass the section key, from the setters through to the destructor.
 */
#include "features/shared/section_page.h"

#include "core/diagnostics/crash_log.h"
#include "core/shell/load_failure.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/routes.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The page's title in its bar: as wide as the bar allows, cut with an
// ellipsis when longer (a long name never widens the page beyond its
// window). text() keeps the whole title.
class TitleLabel : public QLabel {
public:
    TitleLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Three ellipses wide instead of the full text, so the layout may squeeze the label below the
    // length of its title and paintEvent has something to cut.
    QSize minimumSizeHint() const override
    {
        const QMargins m = contentsMargins();
        const QFontMetrics fm = fontMetrics();
        return QSize(m.left() + m.right() + fm.horizontalAdvance(QStringLiteral("…")) * 3,
                     m.top() + m.bottom() + fm.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect box = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
        // The cut depends on the current width, so the tooltip is settled while painting: the
        // whole title when it was shortened, empty when it fits.
        setToolTip(shown == text() ? QString() : text());
        style()->drawItemText(&painter, box, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

} // namespace

void SectionPage::setPageTitle(const QString &title)
{
    if (m_appBar)
        m_appBar->setText(title);
    if (m_titleLabel)
        m_titleLabel->setText(title);
}

void SectionPage::bindPageTitle(TextOf title)
{
    onLanguage(this, [this, title = std::move(title)](const L &l) { setPageTitle(title(l)); });
}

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

    if (titleBar != TitleBar::None) {
        m_topBar = new QWidget(this);
        m_topBar->setObjectName(QStringLiteral("topbar-") + sectionKey);
        m_topBar->setProperty("vylRole", QStringLiteral("topbar"));
        auto *row = new QHBoxLayout(m_topBar);
        row->setContentsMargins(8, 8, 8, 8);
        QWidget *titleWidget = nullptr;
        if (titleBar == TitleBar::Control) {
            m_appBar = new QPushButton(title, m_topBar);
            m_appBar->setObjectName(QStringLiteral("appbar-") + sectionKey);
            m_appBar->setProperty("vylRole", QStringLiteral("text"));
            m_appBar->setFocusPolicy(Qt::StrongFocus);
            m_appBar->setAutoDefault(false);
            titleWidget = m_appBar;
        } else {
            m_titleLabel = new TitleLabel(title, m_topBar);
            m_titleLabel->setObjectName(QStringLiteral("title-") + sectionKey);
            m_titleLabel->setContentsMargins(8, 6, 8, 6);
            titleWidget = m_titleLabel;
        }
        QFont f = titleWidget->font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        titleWidget->setFont(f);
        row->addWidget(titleWidget);
        // The stretch follows the title, so actions appended later sit at the far end, while a
        // back control inserted at index 0 comes before the title.
        row->addStretch(1);
        m_column->addWidget(m_topBar);
    }

    auto *empty = new QWidget;
    m_area = new TvContentArea(sectionKey, empty, {}, this);
    m_column->addWidget(m_area, 1);
    if (m_appBar)
        setAppBarControl(m_appBar);
}

// Runs before QWidget deletes the children, so controls that are still alive can be unregistered
// by their own pointers. A control deleted earlier reads as null through its QPointer and is
// skipped.
SectionPage::~SectionPage()
{
    if (m_appBarControl)
        TvFocusRegistry::unregisterAppBar(m_key, m_appBarControl);
    if (m_searchField)
        TvFocusRegistry::unregisterSearch(m_key, m_searchField);
    if (m_firstCategory)
        TvFocusRegistry::unregisterCategory(m_key, m_firstCategory);
    if (m_hasContentEntry)
        TvFocusRegistry::unregisterContentEnter(m_key, this);
}

void SectionPage::addAppBarAction(QAbstractButton *action)
{
    if (!m_topBar || !action)
        return;
    action->setFocusPolicy(Qt::StrongFocus);
    // The cast relies on the constructor giving the top bar a QHBoxLayout; another layout there
    // means changing this line and ensureBackControl too.
    static_cast<QHBoxLayout *>(m_topBar->layout())->addWidget(new FocusRing(action, m_topBar));
    if (!m_appBarControl)
        setAppBarControl(action);
}

QToolButton *SectionPage::makeAppBarAction(QStringView icon, const QString &tooltip, const QString &name)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(24, 24));
    if (!icon.isEmpty())
        b->setIcon(appIcon(icon, QColor(255, 255, 255, 220), 24));
    if (!tooltip.isEmpty())
        labelButton(b, tooltip);
    return b;
}

QToolButton *SectionPage::makeAppBarAction(QStringView icon, TextOf tooltip, const QString &name)
{
    QToolButton *b = makeAppBarAction(icon, QString(), name);
    bindToolTip(b, std::move(tooltip));
    return b;
}

void SectionPage::labelButton(QAbstractButton *button, const QString &text)
{
    if (!button)
        return;
    button->setToolTip(text);
    button->setAccessibleName(text);
}

void SectionPage::noteActionFailure(std::exception_ptr error)
{
    CrashLog::note(QStringLiteral("SEITE: Aktion fehlgeschlagen: ") + LoadFailure::from(error).text);
}

void SectionPage::setAppBarControl(QWidget *control)
{
    // The old control leaves the registry before the new one enters. Passing the same control
    // again skips this step and registers it once more; null leaves the page without an app-bar
    // entry. setSearchField and setFirstCategory follow the same pattern.
    if (m_appBarControl && m_appBarControl != control)
        TvFocusRegistry::unregisterAppBar(m_key, m_appBarControl);
    m_appBarControl = control;
    if (control)
        TvFocusRegistry::registerAppBar(m_key, control);
}

void SectionPage::setSearchField(QWidget *field)
{
    if (m_searchField && m_searchField != field)
        TvFocusRegistry::unregisterSearch(m_key, m_searchField);
    m_searchField = field;
    if (field)
        TvFocusRegistry::registerSearch(m_key, field);
}

void SectionPage::setFirstCategory(QWidget *category)
{
    if (m_firstCategory && m_firstCategory != category)
        TvFocusRegistry::unregisterCategory(m_key, m_firstCategory);
    m_firstCategory = category;
    if (category)
        TvFocusRegistry::registerCategory(m_key, category);
}

void SectionPage::setContentEntry(std::function<bool()> enter)
{
    // The entry is registered with the page itself as its owner, not a control, so there is no
    // pointer to show whether one exists. m_hasContentEntry records that for this branch and for
    // the destructor.
    if (!enter) {
        if (m_hasContentEntry)
            TvFocusRegistry::unregisterContentEnter(m_key, this);
        m_hasContentEntry = false;
        return;
    }
    TvFocusRegistry::registerContentEnter(m_key, this, std::move(enter));
    m_hasContentEntry = true;
}

QToolButton *SectionPage::makeBackControl(QWidget *parent, int iconSize)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("page-back"));
    const QColor colour = parent->palette().color(QPalette::WindowText);
    back->setIcon(appIcon(QStringLiteral("arrow_back"), colour, iconSize));
    back->setIconSize(QSize(iconSize, iconSize));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::StrongFocus);
    const QString tip = L::of(this)->actionBack();
    back->setToolTip(tip);
    back->setAccessibleName(tip);
    connect(back, &QToolButton::clicked, this, &SectionPage::goBackFromPage);
    // Remembering the control here stops ensureBackControl from adding a second one on a later
    // show.
    m_back = back;
    return back;
}

void SectionPage::setBackControl(QAbstractButton *control) { m_back = control; }

void SectionPage::goBackFromPage() { routes::back(this); }

bool SectionPage::reachTopBarFromContent()
{
    // A control above inside the content first (the content is a focus
    // scope, so the step stays inside it).
    if (DirectionalFocus::moveFocus(FocusDirection::Up))
        return true;
    // The order decides: with both present, the search field wins over the app-bar control. One
    // that is hidden, deleted or unable to take focus is passed over.
    for (QWidget *target : {m_searchField.data(), m_appBarControl.data()}) {
        if (target && target->isVisible() && DirectionalFocus::canTakeFocus(target)) {
            target->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // A plain title without actions: the bar's first control (the back
    // control of a pushed page).
    const std::vector<QWidget *> controls = DirectionalFocus::focusableInReadingOrder(m_topBar);
    for (QWidget *control : controls) {
        if (control->isVisible() && DirectionalFocus::canTakeFocus(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

void SectionPage::keyPressEvent(QKeyEvent *event)
{
    // Keys reach this point only when the focused control did not use them.
    // Up at the top of the content (its first row, nothing above it) goes to
    // the page's bar: the search field, else the first app-bar control.
    if (m_topBar && event->key() == Qt::Key_Up && !(event->modifiers() & ~Qt::KeypadModifier)
        && DirectionalFocus::focusInside(m_area) && reachTopBarFromContent()) {
        event->accept();
        return;
    }
    // Arrow keys may carry the keypad modifier, so it is masked out, while Shift or Ctrl with Down
    // does not match. enterContent stands last because it moves the focus: it may run only after
    // the flag, the key and the focus position have matched. If it fails, the key goes on to
    // QWidget.
    if (m_topBarDownEnters && m_topBar && event->key() == Qt::Key_Down && !(event->modifiers() & ~Qt::KeypadModifier)
        && DirectionalFocus::focusInside(m_topBar) && enterContent()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SectionPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on show rather than in the constructor, because a derived constructor runs after this
    // class's own and may still name its own back control.
    ensureBackControl();
}

void SectionPage::ensureBackControl()
{
    if (m_back)
        return;
    // Only a page opened over another page: a section inside the shell is
    // left through the shell.
    PageNavigator *navigator = PageNavigator::of(this);
    // When one of these tests fails, m_back stays null and the next show tries again.
    if (!navigator || navigator->top() != this || !navigator->canPop())
        return;
    if (m_topBar) {
        QToolButton *back = makeBackControl(m_topBar);
        static_cast<QHBoxLayout *>(m_topBar->layout())->insertWidget(0, new FocusRing(back, m_topBar));
        return;
    }
    // No top bar: the control floats over the content's top-left corner.
    auto *ring = new FocusRing(makeBackControl(this), this);
    ring->move(8, 8);
    ring->adjustSize();
    // The ring is a sibling of the content area and outside the layout, so it has to be raised
    // above it. A child added to a parent that is already visible also stays hidden until it is
    // shown explicitly.
    ring->raise();
    ring->show();
}

void SectionPage::setContent(QWidget *content)
{
    m_area->setChild(content);
}

PageLoader *SectionPage::setLoadedContent(QWidget *content)
{
    // The LoadView itself becomes the content area's child, which is how enterContent recognises
    // loaded content.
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
    // The LoadView is asked first, so the focus can go to a failed load before the registered
    // content entry is tried. With another kind of child the cast gives null and the registry
    // decides alone.
    if (auto *view = qobject_cast<LoadView *>(m_area->child()); view && view->enterFailure())
        return true;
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
