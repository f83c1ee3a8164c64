// The home shell's navigation: the TV rail and the touch bottom bar, their
// keys, and how focus is carried from the rail into a section.

#include "features/home/home_shell.h"

#include "core/config/branding.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/clock.h"
#include "features/home/home_shell_parts.h"
#include "features/home/shell_context.h"
#include "features/shared/directional_focus.h"
#include "features/shared/fit_text.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/section_page.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_focus_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

using shellparts::iconFor;
using shellparts::labelFor;

namespace shellparts {

// Settings breaks out of the switch and is answered by the return after it, which also gives a
// value outside the enumeration a defined label. The texts are fetched on each call, so a repaint
// after a language change already shows the new ones.
QString labelFor(Section s)
{
    const auto t = tx();
    switch (s) {
    case Section::Start:
        return t->navStart();
    case Section::Live:
        return t->navLive();
    case Section::Vod:
        return t->navMovies();
    case Section::Series:
        return t->navSeries();
    case Section::Mediathek:
        return QStringLiteral("Mediathek");
    case Section::Library:
        return t->navPrivate();
    case Section::Recordings:
        return t->navRecordings();
    case Section::Search:
        return t->navSearch();
    case Section::Weitere:
        return t->navMore();
    case Section::Radio:
        return t->radioTitle();
    case Section::Settings:
        break;
    }
    return t->setTitle();
}

// Start, Live, Vod, Series and Settings have a filled variant. The others return the same icon
// either way, so their selection has to show through the colours the caller paints with.
AppIcon iconFor(Section s, bool selected)
{
    switch (s) {
    case Section::Start:
        return selected ? AppIcon::HomeFilled : AppIcon::Home;
    case Section::Live:
        return selected ? AppIcon::LiveTvFilled : AppIcon::LiveTv;
    case Section::Vod:
        return selected ? AppIcon::MovieFilled : AppIcon::Movie;
    case Section::Series:
        return selected ? AppIcon::VideoLibraryFilled : AppIcon::VideoLibrary;
    case Section::Mediathek:
        return AppIcon::Public;
    case Section::Library:
        return AppIcon::FolderSpecial;
    case Section::Recordings:
        return AppIcon::RecordDot;
    case Section::Search:
        return AppIcon::Search;
    case Section::Weitere:
        return AppIcon::Apps;
    case Section::Radio:
        return AppIcon::Radio;
    case Section::Settings:
        break;
    }
    return selected ? AppIcon::SettingsFilled : AppIcon::Settings;
}

} // namespace shellparts

namespace {

// A null widget gives false, since qobject_cast passes null through; contentKey() can therefore
// hand over the focus widget unchecked.
bool insideTextEditor(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

bool isActivateKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The app bar registered under a section's key (for a section without a
// page of its own).
bool focusRegisteredAppBar(const QString &key)
{
    QWidget *bar = TvFocusRegistry::appBarFor(key);
    if (!DirectionalFocus::canTakeFocus(bar))
        return false;
    // The result tells the caller whether focus really moved, so this can stand as the last link
    // of a chain of attempts.
    bar->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace

// One entry of the rail: icon over a label of at most two lines; the
// visible section's entry on the secondary container colour.
class RailEntry : public QAbstractButton {
public:
    RailEntry(Section section, QWidget *parent) : QAbstractButton(parent), m_section(section)
    {
        setObjectName(QStringLiteral("rail-%1").arg(sectionIndex(section)));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The rail's 108 less the pad's side margins of 6 and the ring's padding on both sides,
        // which leaves 96 less twice kPadding. The 108 and the 6 are set again in buildRail() and
        // the 6 in RailFit::fit(), so they have to change together.
        setFixedWidth(108 - 2 * 6 - 2 * FocusRing::kPadding);
    }
    // The inner space above and below, the icon's size and the space
    // between icon and label (smaller on a low window).
    struct Metrics {
        int pad = 10;
        int icon = 26;
        int gap = 4;
        bool operator==(const Metrics &) const = default;
    };
    void setMetrics(Metrics m)
    {
        // The early return ends a loop: updateGeometry() leads to a layout request on the entries'
        // widget, RailFit answers that with fit(), and fit() calls back here with the same
        // metrics.
        if (m_metrics == m)
            return;
        m_metrics = m;
        updateGeometry();
        update();
    }
    // Takes the metrics as a parameter so that RailFit can measure a step without applying it.
    // With {10, 26, 4} and a font height of 15, one line gives 10 + 26 + 4 + 17 + 10 = 67, and two
    // lines give 84. An empty label still counts as one line.
    int heightFor(Metrics m) const
    {
        const FittedText text = label();
        const QFontMetrics fm(text.font);
        const int lines = qMax(1, int(text.lines.size()));
        return m.pad + m.icon + m.gap + int(lines * fm.height() * 1.15) + m.pad;
    }
    Section section() const { return m_section; }
    void setSelectedEntry(bool on)
    {
        if (m_selected != on) {
            m_selected = on;
            update();
        }
    }
    // The label in at most two lines, shrunk or elided to the entry's width
    // (bold, as when selected, so choosing an entry never re-wraps it).
    FittedText label() const
    {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Bold);
        // The 8 taken off the width are the 4 left free on either side when paintEvent() draws the
        // lines; wider text would run out of its rectangle.
        return fitText(labelFor(m_section), f, width() - 8, 2, 9);
    }
    QSize sizeHint() const override { return QSize(width(), heightFor(m_metrics)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette pal = palette();
        // The theme's secondary container and the colours on it.
        QColor container = pal.color(QPalette::Highlight);
        // Only the fill is made translucent, so the rail's background shows through it while icon
        // and text stay opaque on top.
        container.setAlphaF(0.28);
        const QColor onContainer = pal.color(QPalette::Highlight).lighter(160);
        QColor variant = pal.color(QPalette::WindowText);
        variant.setAlphaF(0.72);
        const QColor fg = m_selected ? onContainer : variant;
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(container);
            p.drawRoundedRect(rect(), 12, 12);
        }
        const Metrics m = m_metrics;
        paintAppIcon(&p, iconFor(m_section, m_selected), QRectF((width() - m.icon) / 2.0, m.pad, m.icon, m.icon), fg);
        const FittedText text = label();
        QFont f = text.font;
        // The lines were broken for the bold weight, and only the drawing changes to normal for an
        // entry that is not selected.
        f.setWeight(m_selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(fg);
        const int lineH = QFontMetrics(f).height();
        int y = m.pad + m.icon + m.gap;
        for (const QString &line : text.lines) {
            drawOwnDirectionText(p, QRect(4, y, width() - 8, lineH),
                                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
            y += int(lineH * 1.15);
        }
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QAbstractButton::focusInEvent(e);
        // The rail scrolls when the window is lower than its entries (a TV
        // at 720 lines): the entry with the focus is always wholly in view,
        // its ring included.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                // The nearest scroll area up the parent chain is the rail's own. No horizontal
                // margin is asked for, as the rail does not scroll sideways; the vertical one
                // covers the ring's padding and 4 more.
                area->ensureWidgetVisible(this, 0, FocusRing::kPadding + 4);
                break;
            }
        }
    }
    // The base class is left out on purpose, as QAbstractButton would turn Space into a click and
    // use the arrow keys to move the focus itself. An ignored event is offered to the parent
    // widgets instead.
    void keyPressEvent(QKeyEvent *e) override
    {
        // Keys travel on to the rail's handler.
        e->ignore();
    }
    void keyReleaseEvent(QKeyEvent *e) override { e->ignore(); }

private:
    Section m_section;
    bool m_selected = false;
    Metrics m_metrics;
};

// Keeps the rail's entries within its height: on a low window (a TV at
// 720 lines shows 540 points) the entries grow more compact, step by step,
// until the brand mark and all shown entries fit without scrolling; only
// when even the most compact entries do not fit does the rail scroll.
class RailFit : public QObject {
public:
    // The viewport and the entries' widget are kept apart from the scroll
    // area: while the area is destroyed its children still send events
    // here, and the area is then no scroll area any more.
    RailFit(QScrollArea *scroll, QWidget *fixedPart)
        : QObject(scroll), m_viewport(scroll->viewport()), m_content(scroll->widget()), m_fixed(fixedPart)
    {
        // Two sources can change the fit: the viewport's height and the entries' own size or
        // visibility. The filter only listens to them.
        m_viewport->installEventFilter(this);
        m_content->installEventFilter(this);
    }
    struct Entry {
        RailEntry *entry;
        QWidget *pad;
    };
    // The entry supplies the height, while its pad carries the margins and the visibility. Both
    // stay owned by their parent widgets.
    void add(RailEntry *entry, QWidget *pad) { m_entries.append({entry, pad}); }

    // Tries the steps from the roomiest to the most compact and applies the first whose total
    // height fits the viewport. Heights are computed from the step and not from the metrics in
    // force, so running it again in the same situation chooses the same step and things come to
    // rest.
    void fit()
    {
        // (inner space, icon, gap, ring's space above and below)
        struct Step {
            RailEntry::Metrics m;
            int ringPad;
        };
        static constexpr Step steps[] = {
            {{10, 26, 4}, 2}, {{8, 24, 4}, 2}, {{6, 22, 3}, 1}, {{5, 20, 2}, 0}, {{4, 18, 2}, 0}};
        // The pointers turn null as their widgets are destroyed, and an event arriving that late
        // must not measure anything.
        if (!m_viewport || !m_content || !m_fixed)
            return;
        const int room = m_viewport->height();
        // The brand mark, the divider and the space around the entries.
        const int fixed =
            qBound(m_fixed->minimumHeight(), m_fixed->sizeHint().height(), m_fixed->maximumHeight()) + 1 + 6 + 8;
        // The most compact step is the fallback when none fits, and the scroll area then takes
        // over.
        const Step *chosen = &steps[std::size(steps) - 1];
        for (const Step &step : steps) {
            int h = fixed;
            // isHidden() asks about the pad's own flag. isVisible() would also be false while the
            // whole rail is hidden, and every entry would then drop out of the sum.
            for (const Entry &e : m_entries)
                if (!e.pad->isHidden())
                    h += e.entry->heightFor(step.m) + 2 * (step.ringPad + FocusRing::kPadding);
            if (h <= room) {
                chosen = &step;
                break;
            }
        }
        // Hidden entries get the step too, so one shown later does not appear in an outdated size.
        // Metrics and margins that are already in force cause no new layout request.
        for (const Entry &e : m_entries) {
            e.entry->setMetrics(chosen->m);
            e.pad->layout()->setContentsMargins(6, chosen->ringPad, 6, chosen->ringPad);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new height, or entries shown, hidden or re-labelled.
        if ((event->type() == QEvent::Resize && watched == m_viewport) ||
            (event->type() == QEvent::LayoutRequest && watched == m_content))
            fit();
        // The event is only observed; returning true would keep the viewport or the entries'
        // widget from handling its own resize or layout request.
        return false;
    }

private:
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_fixed;
    QList<Entry> m_entries;
};

// The node around the rail: not focusable itself, handles the rail's keys.
class RailScope : public QWidget {
public:
    RailScope(HomeShell *shell, QWidget *parent) : QWidget(parent), m_shell(shell)
    {
        setObjectName(QStringLiteral("rail"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_StyledBackground);
        setProperty("vylRole", QStringLiteral("rail"));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // What railKey() does not use is passed on to the widgets above the rail.
        if (!m_shell->railKey(e))
            e->ignore();
    }

private:
    HomeShell *m_shell;
};

// ---------------------------------------------------------------------------
// Building

QWidget *HomeShell::railEntry(Section s) const
{
    // Null for a section that buildRail() made no entry for.
    return m_railNodes[sectionIndex(s)];
}

QWidget *HomeShell::buildRail(QWidget *parent)
{
    m_railScope = new RailScope(this, parent);
    m_railScope->setFixedWidth(108);
    auto *railOuter = new QVBoxLayout(m_railScope);
    railOuter->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(m_railScope);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *rail = new QVBoxLayout(inner);
    rail->setContentsMargins(0, 0, 0, 0);
    rail->setSpacing(0);
    QWidget *brand = buildBrandMark(inner);
    rail->addWidget(brand);
    auto *divider = new QFrame(inner);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(10, 0, 10, 0);
    dividerRow->addWidget(divider);
    rail->addLayout(dividerRow);
    rail->addSpacing(6);
    // The widget has to be set before RailFit is created, because its constructor reads
    // scroll->widget() and installs a filter on it.
    scroll->setWidget(inner);
    // A child of the scroll area, so it is deleted along with it.
    auto *fit = new RailFit(scroll, brand);
    // Entries are made once, here. Later changes only show or hide them in rebuildRail(), so a
    // section absent from this list has no node and is skipped there.
    for (Section s : shownSections(false)) {
        auto *entry = new RailEntry(s, inner);
        connect(entry, &QAbstractButton::clicked, this, [this, s] { selectFromRail(s); });
        m_railNodes[sectionIndex(s)] = entry;
        auto *ring = new FocusRing(entry, 12, inner);
        auto *pad = new QWidget(inner);
        auto *padLayout = new QHBoxLayout(pad);
        padLayout->setContentsMargins(6, 2, 6, 2);
        padLayout->addWidget(ring);
        // Despite the member's name this is the pad around the ring. Hiding it takes away entry,
        // ring and margins together and leaves no gap in the column.
        m_railRings[sectionIndex(s)] = pad;
        rail->addWidget(pad);
        fit->add(entry, pad);
    }
    rail->addSpacing(8);
    // This spacing is part of the fixed height in RailFit::fit(); the stretch after it keeps the
    // entries at the top when there is room to spare.
    rail->addStretch(1);
    railOuter->addWidget(scroll);
    return m_railScope;
}

// The brand mark: the logo, else the application's name.
QWidget *HomeShell::buildBrandMark(QWidget *parent)
{
    const Branding &brand = Branding::instance();
    auto *mark = new QLabel(parent);
    mark->setObjectName(QStringLiteral("brandMark"));
    mark->setAlignment(Qt::AlignCenter);
    if (brand.hasLogo) {
        QPixmap logo;
        logo.load(brand.logoPath());
        if (!logo.isNull())
            mark->setPixmap(logo.scaled(160, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        mark->setContentsMargins(12, 12, 12, 8);
        // 40 for the scaled logo plus the margins of 12 above and 8 below. The height is kept even
        // if the image could not be loaded, so the entries do not move up.
        mark->setFixedHeight(40 + 20);
    } else {
        QFont f = brand.brandFont().value_or(font());
        f.setPixelSize(19);
        f.setWeight(QFont::ExtraBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, brand.font == QLatin1String("hand") ? 1 : 3);
        mark->setFont(f);
        const QFontMetrics fm(f);
        // The rail's 108 less the margins of 8 on either side leaves 92 for the name. The metrics
        // come from the finished font, so the letter spacing set above counts towards the width.
        setPlainText(mark, fm.elidedText(brand.appName, Qt::ElideRight, 108 - 16));
        mark->setStyleSheet(QStringLiteral("color:%1;").arg(palette().color(QPalette::Highlight).name()));
        mark->setContentsMargins(8, 12, 8, 8);
    }
    m_brand = mark;
    return mark;
}

void HomeShell::buildBottomBar(QVBoxLayout *column)
{
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setProperty("vylRole", QStringLiteral("bottombar"));
    // Notices float above the bar, never over its labels.
    m_bottomBar->setProperty("vylKeepClearOfNotices", true);
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    // The layout starts out empty; rebuildBottomBar() fills it the first time the bar is shown.
    m_bottomLayout = new QHBoxLayout(m_bottomBar);
    m_bottomLayout->setContentsMargins(8, 4, 8, 4);
    column->addWidget(m_bottomBar);
}

void HomeShell::rebuildRail()
{
    const bool shown = railShownNow();
    m_railScope->setVisible(shown);
    m_railDivider->setVisible(shown);
    const QList<Section> list = shownSectionsNow();
    for (Section s : kAllSections) {
        const int i = sectionIndex(s);
        // Sections without an entry have no pad either, so both arrays are guarded by this one
        // check.
        if (!m_railNodes[i])
            continue;
        m_railRings[i]->setVisible(list.contains(s));
        m_railNodes[i]->setSelectedEntry(s == m_section);
    }
}

void HomeShell::rebuildBottomBar()
{
    const bool shown = barShownNow();
    m_bottomBar->setVisible(shown);
    // A hidden bar keeps its old buttons and m_barSections. They are compared again with the
    // current sections when it is next shown.
    if (!shown)
        return;
    const QList<Section> list = shownSectionsNow();
    // The buttons stay while the destinations stay: a button that has the
    // focus keeps it (a new button would leave the keys with nobody).
    if (list != m_barSections) {
        const QWidget *focus = QApplication::focusWidget();
        const bool focusInBar = focus && m_bottomBar->isAncestorOf(focus);
        const int focusedPos = focusInBar ? m_bottomLayout->indexOf(const_cast<QWidget *>(focus)) : -1;
        // m_barSections still describes the old buttons here, so a layout position can be turned
        // into its section. This must happen before the list is replaced below.
        const std::optional<Section> focused = focusedPos >= 0 && focusedPos < m_barSections.size()
                                                   ? std::optional(m_barSections.at(focusedPos))
                                                   : std::nullopt;
        // takeAt() hands over the layout item, which is deleted by hand. The button itself is only
        // hidden and deleted later, because this can run inside the click handler of that very
        // button.
        while (QLayoutItem *item = m_bottomLayout->takeAt(0)) {
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        m_barSections = list;
        for (int pos = 0; pos < list.size(); ++pos)
            m_bottomLayout->addWidget(buildBarButton(list.at(pos), pos));
        // Focus returns to the same destination at its new place: if Live moves from position 1 to
        // 2, the button at 2 gets it. A destination that is gone gives -1, which becomes 0, the
        // first button; with an empty list there is no item and nothing happens.
        if (QLayoutItem *item =
                focusInBar ? m_bottomLayout->itemAt(std::max(0, focused ? int(list.indexOf(*focused)) : 0)) : nullptr)
            item->widget()->setFocus(Qt::OtherFocusReason);
    }
    updateBarButtons();
}

QToolButton *HomeShell::buildBarButton(Section s, int pos)
{
    auto *b = new QToolButton(m_bottomBar);
    b->setObjectName(QStringLiteral("bar-%1").arg(sectionIndex(s)));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(24, 24));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The button remembers its position, not its section, and looks the section up when clicked.
    // The list may have grown shorter since, hence the range check.
    connect(b, &QToolButton::clicked, this, [this, pos] {
        const QList<Section> now = shownSectionsNow();
        if (pos >= 0 && pos < now.size())
            select(now.at(pos), true);
    });
    return b;
}

// The selection, icons and labels of the bar's buttons.
void HomeShell::updateBarButtons()
{
    // A page of the more list highlights the more entry.
    int selected = m_barSections.indexOf(railEintragFuer(m_section));
    // A section that no button stands for would leave the bar without a highlight, so the first
    // button takes it.
    if (selected < 0)
        selected = 0;
    const int w = width();
    const QColor fg = palette().color(QPalette::WindowText);
    const QColor sel = palette().color(QPalette::Highlight);
    for (int pos = 0; pos < m_barSections.size(); ++pos) {
        // Relies on the layout holding exactly one tool button per entry of m_barSections in the
        // same order, as rebuildBottomBar() leaves it.
        auto *b = static_cast<QToolButton *>(m_bottomLayout->itemAt(pos)->widget());
        const Section s = m_barSections.at(pos);
        // A checkable button toggles itself when clicked, so its state is set again from the
        // selection.
        b->setChecked(pos == selected);
        b->setIcon(appIcon(iconFor(s, pos == selected), pos == selected ? sel : fg, 24));
        // At a width of 700 all buttons carry a label, at 400 only the selected one, and at 360
        // none.
        const bool label = w >= 600 || (w >= 380 && pos == selected);
        b->setText(labelFor(s));
        b->setToolButtonStyle(label ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    }
}

void HomeShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || m_leaving)
        return;
    // The rail, the bar and the banners speak the new language; the pages
    // re-label themselves and keep what they loaded.
    for (RailEntry *entry : m_railNodes)
        if (entry) {
            // A label in another language may need a different number of lines. The changed size
            // hint leads to a layout request, on which RailFit chooses the step anew.
            entry->updateGeometry();
            entry->update();
        }
    rebuild();
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The labels depend on the window's width. Buttons are replaced only if the sections changed,
    // and the null check covers a resize that comes before the bar is built.
    if (m_bottomBar && m_bottomBar->isVisible())
        rebuildBottomBar();
}

// ---------------------------------------------------------------------------
// Content entry

bool HomeShell::enterContent(Section s)
{
    // The first step that reports success ends the chain: categories, then content, then the app
    // bar. The registry calls below keep the same order for a section without a page.
    if (SectionPage *page = sectionPage(s))
        return page->enterCategories() || page->enterContent() || page->focusAppBar();
    const QString key = sectionKey(s);
    return TvFocusRegistry::enterCategory(key) || TvFocusRegistry::enterContentArea(key) || focusRegisteredAppBar(key);
}

void HomeShell::enterContentSoon(Section s)
{
    if (!m_tvMode)
        return;
    // Each request takes a new number. Tries still pending for an earlier one compare theirs with
    // it and give up, so two requests never pull the focus in turn.
    const int attempt = ++m_enterAttempt;
    // 16 tries with a pause of 250 ms between them give a slow page about 15 * 250 = 3750 ms to
    // become enterable.
    afterNextFrame(this, [this, s, attempt] { enterTry(s, attempt, 16); });
}

void HomeShell::enterTry(Section s, int attempt, int triesLeft)
{
    // The user may have changed section since this try was scheduled, and focus must not be pulled
    // into a page that is no longer current.
    if (m_section != s || m_enterAttempt != attempt)
        return;
    const QString key = sectionKey(s);
    SectionPage *page = sectionPage(s);
    const bool moreTries = triesLeft > 1;
    const auto checkSoon = [this, s, attempt, triesLeft] {
        afterNextFrame(this, [this, s, attempt, triesLeft] { checkAfterSuccess(s, attempt, triesLeft); });
    };
    // The targets and their order come from zieleBeimBetreten(), which is told whether further
    // tries remain. The first target that takes the focus ends the try.
    for (Ziel ziel : zieleBeimBetreten(moreTries, key)) {
        switch (ziel) {
        case Ziel::kategorien:
            if (page ? page->enterCategories() : TvFocusRegistry::enterCategory(key)) {
                // A reported success is checked one frame later, since the focus may still be on
                // the rail.
                checkSoon();
                return;
            }
            break;
        case Ziel::inhalt:
            if (page ? page->enterContent() : TvFocusRegistry::enterContentArea(key)) {
                checkSoon();
                return;
            }
            break;
        case Ziel::symbolleiste:
            if (page ? page->focusAppBar() : focusRegisteredAppBar(key))
                return;
            break;
        case Ziel::richtungssuche: {
            CrashLog::note(
                QStringLiteral("NAVIGATION: ") + key +
                QStringLiteral(" liess sich nicht betreten — weder Kategorien noch Inhalt noch Symbolleiste"));
            // Held weakly, because the widget can be destroyed before the next frame compares
            // against it.
            QPointer<QWidget> before = QApplication::focusWidget();
            if (before && isAncestorOf(before))
                DirectionalFocus::moveFocus(DirectionalFocus::screenDirection(FocusDirection::Right, this));
            afterNextFrame(this, [this, before] {
                QWidget *now = QApplication::focusWidget();
                // Only a different widget that can take focus counts as arrival. Otherwise the
                // rail is shown again, so that the remote's keys still have a target.
                if (now && now != before.data() && DirectionalFocus::canTakeFocus(now))
                    return;
                CrashLog::note(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
                showAndFocusRail();
            });
            return;
        }
        }
    }
    // Reached when no target took the focus; the last try ends without scheduling another.
    if (moreTries)
        retryLater(s, attempt, triesLeft);
}

void HomeShell::retryLater(Section s, int attempt, int triesLeft)
{
    // Shell and attempt are checked when the timer fires, and the shell once more a frame later,
    // as it may be gone by either moment.
    QPointer<HomeShell> self(this);
    Clock::instance().startTimer(250, this, [self, s, attempt, triesLeft] {
        if (!self || self->m_enterAttempt != attempt)
            return;
        afterNextFrame(self, [self, s, attempt, triesLeft] {
            if (self)
                self->enterTry(s, attempt, triesLeft - 1);
        });
    });
}

void HomeShell::checkAfterSuccess(Section s, int attempt, int triesLeft)
{
    if (m_section != s || m_enterAttempt != attempt)
        return;
    const auto focused = focusedRailIndex();
    // Only focus that is still on this section's own entry counts as a failed entry. If it has
    // gone anywhere else it is left alone.
    if (focused && *focused == s) {
        CrashLog::note(QStringLiteral("NAVIGATION: ") + sectionKey(s) +
                       QStringLiteral(" meldete Erfolg, Fokus blieb in der Leiste — neuer Anlauf (") +
                       QString::number(triesLeft) + QStringLiteral(" uebrig)"));
        if (triesLeft > 1)
            retryLater(s, attempt, triesLeft);
    }
}

std::optional<Section> HomeShell::focusedRailIndex() const
{
    QWidget *f = QApplication::focusWidget();
    // The node is tested for null first: with no focus widget at all, a section without an entry
    // would otherwise match null against null.
    for (Section s : kAllSections)
        if (m_railNodes[sectionIndex(s)] && m_railNodes[sectionIndex(s)] == f)
            return s;
    return std::nullopt;
}

void HomeShell::focusRailEntry(Section s)
{
    if (RailEntry *e = m_railNodes[sectionIndex(s)]; DirectionalFocus::canTakeFocus(e))
        e->setFocus(Qt::OtherFocusReason);
}

void HomeShell::showAndFocusRail(bool oben)
{
    if (!m_railVisible) {
        m_railVisible = true;
        rebuild();
    }
    // A rail that was just made visible is given a frame before its entry is asked to take the
    // focus. The list and the section are read then, not at the time of the call.
    afterNextFrame(this, [this, oben] {
        const QList<Section> list = shownSectionsNow();
        focusRailEntry((oben && !list.isEmpty()) ? list.first() : railEintragFuer(m_section));
    });
}

void HomeShell::onFocusChanged(QWidget *old, QWidget *now)
{
    // A null new widget means that no widget of the application has the focus, for example after
    // switching windows; the rail stays as it is.
    if (!m_railVisible || !m_tvMode || !now)
        return;
    const bool wasInRail = old && m_railScope->isAncestorOf(old);
    const bool nowInRail = m_railScope->isAncestorOf(now);
    // The rail closes only when focus moves from it to another part of the shell. A dialog is a
    // window of its own, for which isAncestorOf() is false, so opening one leaves the rail in
    // place.
    if (wasInRail && !nowInRail && isAncestorOf(now)) {
        m_railVisible = false;
        rebuild();
    }
}

// ---------------------------------------------------------------------------
// Keys

bool HomeShell::railKey(QKeyEvent *e)
{
    const auto focused = focusedRailIndex();
    if (!focused)
        return false;
    // Right leads into the content, Left out (swapped right to left, where
    // the rail stands at the right edge).
    const int key = DirectionalFocus::logicalKey(e->key(), this);
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (e->isAutoRepeat()) {
            const qint64 now = Clock::instance().nowMs();
            // Limits a held key to one step per 100 ms. Repeats arriving 30 ms apart move at 0 and
            // at 120 ms, since the time is stored only for a repeat that was let through. A fresh
            // press is never held back.
            if (now - m_lastRailRepeatAt < 100)
                return true;
            m_lastRailRepeatAt = now;
        }
        if (const auto next = railStep(shownSectionsNow(), *focused, key == Qt::Key_Up ? -1 : +1)) {
            if (RailEntry *entry = m_railNodes[sectionIndex(*next)])
                entry->setFocus(Qt::OtherFocusReason);
        } else if (key == Qt::Key_Up && !e->isAutoRepeat() && m_remoteBanner->isVisible()) {
            // Above the first entry: the remote-help banner's "End".
            if (auto *end = m_remoteBanner->findChild<QPushButton *>(QStringLiteral("remoteEnd")))
                end->setFocus(Qt::OtherFocusReason);
        }
        // Up and Down count as used even at the ends of the list, so the focus does not wander off
        // the rail by other means.
        return true;
    }
    if (key == Qt::Key_Right || key == Qt::Key_Left || isActivateKey(key)) {
        // A held key is swallowed. Otherwise holding Left could ask about leaving again and again,
        // and holding Select could choose repeatedly.
        if (e->isAutoRepeat())
            return true;
        // Right on the entry that stands for the visible section (the more
        // entry for radio, the library and the recordings) goes back into
        // that section, as on every other entry; Select there chooses it.
        if (key == Qt::Key_Left)
            beendenFragen();
        else if (*focused == m_section || (key == Qt::Key_Right && *focused == railEintragFuer(m_section)))
            enterContentSoon(m_section);
        else
            selectFromRail(*focused);
        return true;
    }
    return false;
}

bool HomeShell::contentKey(QKeyEvent *e)
{
    if (!m_tvMode)
        return barKey(e);
    if (DirectionalFocus::logicalKey(e->key(), this) != Qt::Key_Left)
        return false;
    // With the rail already on screen, Left is left to the handling that comes after this.
    if (railShownNow())
        return false;
    // Left belongs to the text cursor while an editor has the focus.
    if (insideTextEditor(QApplication::focusWidget()))
        return false;
    // Left works its way outwards: first a neighbour on that side, then the section's categories,
    // and last the rail. The screen direction turns the logical Left round in a right-to-left
    // layout.
    if (DirectionalFocus::moveFocus(DirectionalFocus::screenDirection(FocusDirection::Left, this)))
        return true;
    SectionPage *page = sectionPage(m_section);
    const bool entered = page ? page->enterCategories() : TvFocusRegistry::enterCategory(sectionKey(m_section));
    if (!entered)
        showAndFocusRail();
    return true;
}

// Down that the page did not use at the bottom of its content goes on to
// the bottom bar below it (the content area keeps its own moves inside).
bool HomeShell::barKey(QKeyEvent *e)
{
    // Arrow keys can carry the keypad modifier, so it is disregarded; Down with Shift or Ctrl is
    // not taken.
    if (e->key() != Qt::Key_Down || (e->modifiers() & ~Qt::KeypadModifier) || !barShownNow())
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !m_contentHost->isAncestorOf(focus))
        return false;
    // The ordinary move comes first, and only when it finds nothing does a second search start
    // from the same widget, now given the parent that contains the bar.
    if (DirectionalFocus::moveFocus(FocusDirection::Down))
        return true;
    return DirectionalFocus::moveFocusFrom(focus, FocusDirection::Down, m_bottomBar->parentWidget());
}

} // namespace vyl
