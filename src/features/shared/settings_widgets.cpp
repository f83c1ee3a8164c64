/*
 * Builds the rows, scrolling lists and page base that settings screens are made of. A page's
 * build() fills a SettingsList, which puts each focusable row in a FocusRing and keeps the rows
 * above a closing stretch. SettingsPage::rebuild() makes a whole new list instead of updating
 * rows, then carries the scroll position and the focus across by object name. The constructors
 * never call rebuild(), so list() and row() give null until a derived page does. Both row types
 * are push buttons with labels laid over them, so activation ends in click() and the usual button
 * signals.
 */
#include "features/shared/settings_widgets.h"

#include "features/shared/busy_spinner.h"

#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/focus_wrap.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"

#include "l10n/app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Auto-repeat is refused, so holding Enter down activates a row once and not over and over.
bool isActivateKey(const QKeyEvent *e, bool withSpace)
{
    if (e->isAutoRepeat())
        return false;
    const int k = e->key();
    return k == Qt::Key_Select || k == Qt::Key_Return || k == Qt::Key_Enter || (withSpace && k == Qt::Key_Space);
}

// Lets presses fall through the label to the button beneath it, and returns the label so the call
// can wrap its creation.
QLabel *mouseThrough(QLabel *label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Scales the size the font already has, so it needs a font set in points: pointSizeF() is -1 for
// one set in pixels.
QFont semiBold(QFont f, qreal scale = 1.1)
{
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// SettingsTile

void keepRoomForChosenLabel(QPushButton *segment)
{
    QFont bold = segment->font();
    bold.setWeight(QFont::DemiBold);
    // The focused segment: 9 px of padding and a 2 px frame on each side.
    const int needed = QFontMetrics(bold).horizontalAdvance(segment->text()) + 2 * (9 + 2);
    // Only ever raises the minimum: a label 100 px wide when bold needs 122, and a segment already
    // set to 150 stays at 150. The text must be set before the call.
    segment->setMinimumWidth(std::max(segment->minimumWidth(), needed));
}

SettingsTile::SettingsTile(const QString &iconName, const QString &title, const QString &subtitle, QWidget *parent)
    : QPushButton(parent), m_iconName(iconName), m_subtitleText(subtitle)
{
    setProperty("vylRole", QStringLiteral("card"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Keeps Enter pressed elsewhere in a dialog from triggering this row as the default button.
    setAutoDefault(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 14, 10);
    row->setSpacing(16);
    m_icon = mouseThrough(new QLabel(this));
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = mouseThrough(plainLabel(title, this));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(semiBold(m_title->font()));
    m_subtitle = mouseThrough(plainLabel(subtitle, this));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch of 1 gives the texts all the spare width, which pushes the chevron to the right
    // edge.
    row->addLayout(texts, 1);
    m_chevron = mouseThrough(new QLabel(this));
    row->addWidget(m_chevron);
    setMinimumHeight(64);
    // Needs both m_icon and m_chevron, so it comes last.
    paintIcons();
}

QString SettingsTile::title() const
{
    return m_title->text();
}

// Answers from the stored text because the label may hold a version cut with an ellipsis.
QString SettingsTile::subtitle() const
{
    return m_subtitleText;
}

void SettingsTile::setSubtitle(const QString &text)
{
    m_subtitleText = text;
    m_subtitle->setVisible(!text.isEmpty());
    m_subtitle->setText(text);
    elide();
}

void SettingsTile::setIconName(const QString &iconName)
{
    m_iconName = iconName;
    paintIcons();
}

// The colour applies to the icon alone; the chevron keeps the text colour.
void SettingsTile::setIconColor(const QColor &color)
{
    m_iconColor = color;
    paintIcons();
}

void SettingsTile::setSingleLine(bool on)
{
    m_singleLine = on;
    m_subtitle->setWordWrap(!on);
    elide();
}

void SettingsTile::setChevron(bool on)
{
    m_chevron->setVisible(on);
}

void SettingsTile::setBusy(bool on)
{
    // The spinner is made on the first busy call and then only shown or hidden, so setBusy(false)
    // on a row that never waited creates nothing.
    if (on && !m_spinner) {
        m_spinner = new BusySpinner(this);
        m_spinner->setObjectName(QStringLiteral("busy"));
        m_spinner->setFixedSize(30, 30);
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_spinner);
    }
    if (m_spinner)
        m_spinner->setVisible(on);
    // A row with a leading widget keeps its own icon hidden when the wait ends.
    m_icon->setVisible(!on && !m_leading);
}

// Asks isHidden() and not isVisible(), so a busy row still counts as busy while its page is
// covered or not yet shown.
bool SettingsTile::isBusy() const { return m_spinner && !m_spinner->isHidden(); }

// The tile becomes the widget's parent and so its owner. m_leading is remembered so that
// setBusy(false) does not bring the icon back.
void SettingsTile::setLeading(QWidget *widget)
{
    m_leading = true;
    m_icon->hide();
    widget->setParent(this);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QHBoxLayout *>(layout())->insertWidget(0, widget);
}

// The button's own text and icon are unset, so QPushButton's hint would ignore the labels; the
// layout knows the real size.
QSize SettingsTile::sizeHint() const
{
    return layout()->sizeHint();
}

void SettingsTile::setSymbol(const QString &text, int pixelSize)
{
    // With the name empty, paintIcons() skips the icon; otherwise the next palette change would
    // paint a pixmap over the symbol.
    m_iconName.clear();
    m_icon->setPixmap({});
    QFont f = m_icon->font();
    f.setPixelSize(pixelSize);
    m_icon->setFont(f);
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setText(text);
}

// Pixmaps have their colour baked in, so they are made again whenever the palette, the icon name
// or the icon colour changes.
void SettingsTile::paintIcons()
{
    const QColor fg = palette().color(QPalette::WindowText);
    if (!m_iconName.isEmpty())
        m_icon->setPixmap(
            appPixmap(QStringView(m_iconName), m_iconColor.isValid() ? m_iconColor : fg, 28, devicePixelRatioF()));
    m_chevron->setPixmap(appPixmap(AppIcon::ChevronRight, fg, 24, devicePixelRatioF()));
}

// Cuts from m_subtitleText each time, never from what the label shows, so a row that grows wider
// gets its words back.
void SettingsTile::elide()
{
    if (!m_singleLine) {
        m_subtitle->setText(m_subtitleText);
        return;
    }
    // The floor of 40 px covers a label that has hardly any width yet: at 25 px the text is cut
    // for 40.
    const int w = qMax(40, m_subtitle->width());
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_subtitleText, Qt::ElideRight, w));
}

void SettingsTile::resizeEvent(QResizeEvent *event)
{
    // The layout handles a resize before this handler runs, so the subtitle label already has its
    // new width when elide() measures it.
    QPushButton::resizeEvent(event);
    elide();
}

void SettingsTile::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // A palette change can arrive while the constructor runs. The chevron is the last label made,
    // so once it exists the icon does too.
    if (event->type() == QEvent::PaletteChange && m_chevron)
        paintIcons();
}

void SettingsTile::keyPressEvent(QKeyEvent *e)
{
    // Space is excluded, and as the base class is not given the key, Space does not press a tile
    // at all.
    if (isActivateKey(e, false)) {
        click();
        e->accept();
        return;
    }
    // Arrow keys travel on to the content area and the traversal.
    e->ignore();
}

// ---------------------------------------------------------------------------
// SettingsSwitch

SettingsSwitch::SettingsSwitch(const QString &iconName, const QString &title, const QString &subtitle, bool on,
                               QWidget *parent)
    : QPushButton(parent)
{
    setProperty("vylRole", QStringLiteral("card"));
    setCheckable(true);
    // Set before anyone can connect, so the starting state is not reported through toggled().
    setChecked(on);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    auto *row = new QHBoxLayout(this);
    // The track starts 70 px from the right edge, so a margin of 86 leaves a gap of 16 between it
    // and the texts. Change this together with paintEvent().
    row->setContentsMargins(18, 10, 86, 10); // room for the switch on the right
    row->setSpacing(16);
    auto *icon = mouseThrough(new QLabel(this));
    icon->setPixmap(appPixmap(QStringView(iconName), palette().color(QPalette::WindowText), 28, devicePixelRatioF()));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = mouseThrough(plainLabel(title, this));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(semiBold(m_title->font()));
    m_subtitle = mouseThrough(plainLabel(subtitle, this));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    setMinimumHeight(64);
}

QString SettingsSwitch::subtitle() const
{
    return m_subtitle->text();
}

void SettingsSwitch::setSubtitle(const QString &text)
{
    m_subtitle->setText(text);
}

QSize SettingsSwitch::sizeHint() const
{
    return layout()->sizeHint();
}

void SettingsSwitch::keyPressEvent(QKeyEvent *e)
{
    if (isActivateKey(e, true)) {
        // On a checkable button click() also flips the state, so toggled() is emitted just as for
        // a mouse click.
        click();
        e->accept();
        return;
    }
    e->ignore();
}

// Lets the button draw the card, then paints the switch on top. In a row 400 wide and 64 high the
// track spans x 330 to 382 and y 18 to 46; the 22 px knob sits at 333 when off and at 357 when on,
// 3 px from the track's edge either way.
void SettingsSwitch::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(width() - 70, height() / 2.0 - 14, 52, 28);
    const QColor on = palette().color(QPalette::Highlight);
    const QColor off = palette().color(QPalette::Mid);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, 14, 14);
    p.setBrush(isChecked() ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Light));
    const qreal x = isChecked() ? track.right() - 25 : track.left() + 3;
    p.drawEllipse(QRectF(x, track.top() + 3, 22, 22));
}

// ---------------------------------------------------------------------------
// SettingsList

SettingsList::SettingsList(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("settingsBody"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(16, 12, 16, 24);
    m_column->setSpacing(8);
    // This stretch keeps the rows at the top of a tall view and must stay the last item, since
    // addWidget() and addSpacing() insert at count() - 1.
    m_column->addStretch(1);
    setWidget(m_body);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { bringIntoView(now); });
}

// The child widgets are deleted later, by the base class destructors, and one that holds the focus
// can still cause focusChanged then. Without the disconnect, bringIntoView() would run on a list
// already partly destroyed.
SettingsList::~SettingsList()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// A control of the list that gets the focus is brought into view, so the
// keys never move the focus where it cannot be seen. Rows in a focus ring
// are brought into view by their ring; this covers the fields and buttons
// a page adds as they are.
void SettingsList::bringIntoView(QWidget *focus)
{
    // The signal covers the whole application, so a null widget (the focus left) and widgets
    // outside this list are passed over.
    if (!focus || !m_body->isAncestorOf(focus))
        return;
    QWidget *shown = focus;
    // Climbs to the direct child of the body that holds the control. With a field inside a box in
    // the column, shown ends as the box.
    for (QWidget *w = focus; w && w != m_body; w = w->parentWidget()) {
        if (qobject_cast<FocusRing *>(w))
            return;
        shown = w;
    }
    // The whole box of the control (a field with its label and message).
    ensureWidgetVisible(shown->height() < viewport()->height() ? shown : focus, 0, 8);
}

// Works once per list: a second call returns early and leaves the first leaveUpFirst in force.
// m_body and m_column stay the same objects, so rows can still be added afterwards.
void SettingsList::wrapFocus(bool leaveUpFirst)
{
    if (qobject_cast<FocusWrap *>(widget()))
        return;
    // The body must be taken out first, because setWidget() deletes the widget the area still
    // holds.
    QWidget *body = takeWidget();
    setWidget(new FocusWrap(body, this, leaveUpFirst));
}

void SettingsList::addFocusable(QWidget *row, int indent)
{
    auto *ring = new FocusRing(row, 12, m_body);
    // The indent goes on a box around the ring, so the ring moves in with its row and does not
    // stretch over the empty margin.
    if (indent > 0) {
        auto *box = new QWidget(m_body);
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(indent, 0, 0, 0);
        h->addWidget(ring);
        addWidget(box);
    } else {
        addWidget(ring);
    }
}

QLabel *SettingsList::addHeading(const QString &text)
{
    auto *l = plainLabel(text, m_body);
    l->setFont(semiBold(l->font(), 1.15));
    l->setContentsMargins(4, 10, 4, 2);
    addWidget(l);
    return l;
}

QLabel *settingsNote(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    QPalette pal = l->palette();
    // A label draws its text in the WindowText colour, so the muted placeholder colour is put in
    // that role for this label only.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
    l->setPalette(pal);
    l->setContentsMargins(4, 4, 4, 4);
    return l;
}

QLabel *SettingsList::addNote(const QString &text, Qt::Alignment alignment)
{
    QLabel *l = settingsNote(text, m_body);
    l->setAlignment(alignment);
    addWidget(l);
    return l;
}

// Rows appear in the order of the calls: with only the stretch present count() is 1 and the row
// goes to 0, the next one goes to 1. The body becomes the widget's parent.
void SettingsList::addWidget(QWidget *widget)
{
    // Before the closing stretch.
    m_column->insertWidget(m_column->count() - 1, widget);
}

void SettingsList::addSpacing(int px)
{
    m_column->insertSpacing(m_column->count() - 1, px);
}

// ---------------------------------------------------------------------------
// SettingsPage

SettingsPage::SettingsPage(const QString &key, const QString &title, QWidget *parent) : SectionPage(key, title, parent)
{
    // A page without an app bar button simply gets no back control here.
    if (QPushButton *bar = appBarButton()) {
        bar->setIcon(appIcon(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText), 24));
        onLanguage(bar, [bar](const L &l) { bar->setToolTip(l.actionBack()); });
        // The lambda calls the virtual goBack() at the time of the click, so an override in a
        // derived page takes effect.
        connect(bar, &QPushButton::clicked, this, [this] { goBack(); });
        setBackControl(bar);
    }
}

// Starts with an empty title, which bindPageTitle() then supplies.
SettingsPage::SettingsPage(const QString &key, QString (L::*title)() const, QWidget *parent)
    : SettingsPage(key, QString(), parent)
{
    bindPageTitle(title);
}

void SettingsPage::goBack()
{
    routes::close(this);
}

// Notes where focus and scroll position are, replaces the list, then tries the target names in
// order. With the focus on a row named "a" and the fallback "b", the new "a" gets it, or "b" if
// "a" was not built again. Focus elsewhere in the page, such as the title bar, gives no targets
// and stays put. Unnamed rows and an empty fallback are skipped.
void SettingsPage::rebuild(const QString &fallbackFocus)
{
    // Read before the old list is hidden, since hiding it moves the focus away.
    QWidget *f = QApplication::focusWidget();
    const bool inList = f && m_list && m_list->isAncestorOf(f);
    // The focus in a dialog of this page, or nowhere: the fallback row takes
    // it (the row the dialog would return to may be rebuilt away). A page
    // that is not shown (closed, or covered by another page) leaves the
    // focus where the shown page has it.
    const bool elsewhereHere = f && !inList && isAncestorOf(f);
    // A dialog is a window of its own, so isAncestorOf() is false for its widgets and the fallback
    // is used.
    QStringList targets;
    if (isVisible() && inList)
        targets << f->objectName();
    if (isVisible() && (inList || !elsewhereHere))
        targets << fallbackFocus;
    const int scroll = m_list ? m_list->verticalScrollBar()->value() : 0;
    // The old rows are gone at once for the focus: a dialog that closes
    // later cannot hand the focus back to one of them.
    if (m_list)
        m_list->hide();
    auto *list = new SettingsList;
    // m_list still points to the old list during build(), so a page must work on the list it is
    // handed and not on list() or row().
    build(list);
    m_list = list;
    setContent(list); // the old list goes with the content area's child
    // Restored before the focus is set, so that focusing a row scrolls on from the old position
    // only as far as needed.
    list->verticalScrollBar()->setValue(scroll);
    for (const QString &name : std::as_const(targets)) {
        auto *w = name.isEmpty() ? nullptr : list->findChild<QWidget *>(name);
        // A row that exists but takes no focus lets the next target have its turn.
        if (w && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Calls are not merged: two of them before the event loop runs build the list twice.
void SettingsPage::rebuildSoon()
{
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void SettingsPage::rebuildFocusing(const QString &name)
{
    // From the event loop, as rebuildSoon.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            // As fallback the name loses to a surviving row that had the focus, so the row is
            // focused again explicitly below.
            rebuild(name);
            if (QWidget *w = row(name); w && isVisible() && w->focusPolicy() != Qt::NoFocus)
                w->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<QVariant>> openSettingsPage(QWidget *from, QWidget *page)
{
    co_return co_await routes::openAndWait(from, page);
}

} // namespace vyl
