/*
 * Shows the problem report form, sends it, and then swaps the form for a thank-you page. What the
 * user has entered and how far sending has got live in members (m_text, m_area, m_withLog,
 * m_sending, m_sent), not in the widgets, because each change of area or sending state rebuilds
 * the page. build() picks the form or the thanks from m_sent, and the input widgets write their
 * changes back at once so that a rebuild loses nothing. send() sets the flags around the call to
 * ReportService and rebuilds before and after it. The event filter adds the arrow-key steps
 * between the chips, the text field and its neighbours.
 */
#include "features/settings/report_screen.h"

#include "core/support/report_service.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

const QColor DoneGreen(0x43, 0xa0, 0x47);

// A null role leaves the vylRole property unset, so the label keeps the default look.
QLabel *wrapped(const QString &text, QWidget *parent, const char *role = nullptr)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setContentsMargins(4, 2, 4, 2);
    if (role)
        l->setProperty("vylRole", QString::fromLatin1(role));
    return l;
}

// An empty icon name gives a button with text alone, as the thanks page uses it.
QPushButton *filledButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setProperty("vylRole", QStringLiteral("filled"));
    // Without this, a button inside a dialog could be triggered by Enter while another control has
    // the focus.
    b->setAutoDefault(false);
    b->setMinimumHeight(44);
    if (!icon.isEmpty())
        b->setIcon(appIcon(icon, parent->palette().color(QPalette::HighlightedText), 20));
    return b;
}

} // namespace

// Each pair holds the word for the code and the label for the user. The word is what m_area
// stores, what goes to ReportService and what the chip's object name is made from, so changing one
// affects all three. The list is static, so the returned reference stays valid.
const QList<QPair<QString, QString>> &ReportScreen::areas()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("crash"), QStringLiteral("App st\u00FCrzt ab oder h\u00E4ngt")},
        {QStringLiteral("playback"), QStringLiteral("Player-Fehler (schwarzes Bild, Ton weg, Spulen)")},
        {QStringLiteral("ui"), QStringLiteral("Bedienung, Fernbedienung, Anzeige")},
        {QStringLiteral("lists"), QStringLiteral("Listen, Suche, Sortierung, Kategorien")},
        {QStringLiteral("history"), QStringLiteral("Verlauf, Profile, Abgleich zwischen Ger\u00E4ten")},
        {QStringLiteral("recording"), QStringLiteral("Aufnahmen")},
        {QStringLiteral("other"), QStringLiteral("Anderer Fehler der App")},
    };
    return list;
}

ReportScreen::ReportScreen(QWidget *parent) : SettingsPage(QStringLiteral("bericht"), &L::setBugReport, parent)
{
    setObjectName(QStringLiteral("ReportScreen"));
    rebuild();
}

void ReportScreen::build(SettingsList *list)
{
    // These point to widgets of the previous build, so they are reset before new ones are made. On
    // the thanks page the two pointers stay null, and the comparisons in eventFilter() then match
    // nothing.
    m_chips.clear();
    m_chipRow = nullptr;
    m_description = nullptr;
    if (m_sent) {
        buildThanks(list);
        return;
    }
    buildScope(list);
    buildAreas(list);
    buildDescription(list);
    buildSend(list);
    list->wrapFocus(true);
}

void ReportScreen::buildScope(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *card = new QFrame(list->body());
    card->setProperty("vylRole", QStringLiteral("card"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    // Drawn at the screen's pixel ratio so that the icon stays sharp on scaled displays.
    icon->setPixmap(appPixmap(u"build", palette().color(QPalette::Highlight), 20, devicePixelRatioF()));
    head->addWidget(icon);
    auto *title = plainLabel(tx->setReportScopeTitle(), card);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    head->addWidget(title, 1);
    v->addLayout(head);
    v->addWidget(wrapped(tx->setReportScopeIn(), card));
    v->addWidget(wrapped(tx->setReportScopeOut(), card));
    auto *rule = wrapped(tx->setReportRuleOfThumb(), card, "subtle");
    QFont italic = rule->font();
    italic.setItalic(true);
    rule->setFont(italic);
    v->addWidget(rule);
    list->addWidget(card);
    auto *chat = new QPushButton(tx->setReportToSupportChat(), list->body());
    chat->setObjectName(QStringLiteral("toChat"));
    chat->setProperty("vylRole", QStringLiteral("outlined"));
    chat->setIcon(appIcon(QStringLiteral("chat"), palette().color(QPalette::Link), 20));
    chat->setAutoDefault(false);
    connect(chat, &QPushButton::clicked, this, [this] { routes::replace(this, routes::supportChat()); });
    list->addRow(chat);
}

void ReportScreen::buildAreas(SettingsList *list)
{
    const auto tx = L::of(this);
    list->addSpacing(8);
    list->addHeading(tx->setReportWhich());
    list->addNote(tx->setReportWhichHint());
    auto *row = new QWidget(list->body());
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    int i = 0;
    for (const auto &[word, label] : areas()) {
        auto *chip = new QPushButton(label, row);
        chip->setObjectName(QStringLiteral("report-") + word);
        chip->setProperty("vylRole", QStringLiteral("chip"));
        chip->setCheckable(true);
        // The check mark follows m_area and not the click. Clicking the chosen chip again would
        // uncheck it, but setArea() rebuilds the row and it comes back checked.
        chip->setChecked(word == m_area);
        chip->setAutoDefault(false);
        chip->setFocusPolicy(Qt::StrongFocus);
        if (word == m_area)
            chip->setIcon(appIcon(QStringLiteral("check"), palette().color(QPalette::WindowText), 18));
        // The init-capture makes a copy of the word for the lambda; a structured binding cannot be
        // captured by its plain name before C++20.
        connect(chip, &QPushButton::clicked, this, [this, word = word] { setArea(word); });
        // Fills two columns row by row: entry 5 lands in row 2, column 1, and the seventh, entry
        // 6, stands alone in row 3, column 0.
        grid->addWidget(new FocusRing(chip, row), i / 2, i % 2);
        m_chips << chip;
        ++i;
    }
    // Keys the chips pass on reach the row: Down goes straight to the
    // description, whichever chip has the focus.
    row->installEventFilter(this);
    m_chipRow = row;
    list->addWidget(row);
}

void ReportScreen::buildDescription(SettingsList *list)
{
    const auto tx = L::of(this);
    list->addSpacing(4);
    m_description = new QPlainTextEdit(list->body());
    m_description->setObjectName(QStringLiteral("report-text"));
    m_description->setPlaceholderText(tx->setReportExample());
    // Restores the text typed before a rebuild. The change handler is connected further down, so
    // this does not write back into m_text.
    m_description->setPlainText(m_text);
    // Tab moves on to the next control instead of inserting a tab character, which would trap
    // keyboard users in the field.
    m_description->setTabChangesFocus(true);
    // Room for five lines plus 16 pixels for the frame and margins: a line spacing of 18 gives a
    // height of 106.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 5 + 16);
    // Setting the text leaves the cursor at the start; moving it to the end lets the user go on
    // typing where the text stops.
    m_description->moveCursor(QTextCursor::End);
    m_description->installEventFilter(this);
    // The handler captures the widget it is connected to, because m_description is reset and
    // reassigned by each rebuild.
    QPlainTextEdit *edit = m_description;
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] { m_text = edit->toPlainText(); });
    list->addRow(m_description);
    auto *log = list->addRow(
        new SettingsSwitch(QStringLiteral("description"), tx->setReportWithLog(), tx->setReportWithLogHint(), m_withLog));
    log->setObjectName(QStringLiteral("withLog"));
    connect(log, &QPushButton::toggled, this, [this](bool on) { m_withLog = on; });
}

void ReportScreen::buildSend(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *send = filledButton(tx->setReportSend(), QStringLiteral("send"), list->body());
    send->setObjectName(QStringLiteral("send"));
    // Depends on the sending state alone; a blank description is dealt with in send(), which then
    // returns without doing anything.
    send->setEnabled(!m_sending);
    connect(send, &QPushButton::clicked, this, &ReportScreen::send);
    list->addRow(send);
    if (m_sending) {
        auto *bar = new QProgressBar(list->body());
        bar->setObjectName(QStringLiteral("sending"));
        // An empty range makes the bar show endless activity, as there is no progress value to
        // display.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        list->addWidget(bar);
    }
    list->addNote(tx->setReportFooter());
}

void ReportScreen::buildThanks(SettingsList *list)
{
    const auto tx = L::of(this);
    QWidget *body = list->body();
    list->addSpacing(32);
    auto *icon = new QLabel(body);
    icon->setPixmap(appPixmap(u"check_circle", DoneGreen, 96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    list->addWidget(icon);
    auto *title = wrapped(tx->setReportThanks(), body);
    title->setObjectName(QStringLiteral("thanks"));
    title->setAlignment(Qt::AlignHCenter);
    QFont f = title->font();
    // Enlarges relative to the current font, so 10 points become 13 and a larger base size is kept
    // in proportion.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    list->addWidget(title);
    auto *hint = wrapped(tx->setReportThanksHint(), body);
    hint->setAlignment(Qt::AlignHCenter);
    list->addWidget(hint);
    list->addSpacing(16);
    auto *done = filledButton(tx->supDone(), QString(), body);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QPushButton::clicked, this, [this] { routes::close(this); });
    // The stretches on both sides keep the button centred at its natural width instead of filling
    // the row.
    auto *row = new QWidget(body);
    auto *h = new QHBoxLayout(row);
    h->addStretch(1);
    h->addWidget(done);
    h->addStretch(1);
    list->addWidget(row);
}

// The rebuild moves the check mark and is given the chip's object name, which buildAreas() forms
// in the same way. An area missing from areas() would leave no chip checked.
void ReportScreen::setArea(const QString &area)
{
    m_area = area;
    rebuild(QStringLiteral("report-") + area);
}

// Returning true consumes the key. Whatever is not handled here goes on to the base class, so
// ordinary cursor movement inside the text still works.
bool ReportScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return SettingsPage::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (watched == m_chipRow && key == Qt::Key_Down && m_description) {
        // Down from any chip goes straight to the description.
        m_description->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == m_description && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // The remote leaves the field at its first and last line.
        const QTextCursor c = m_description->textCursor();
        // Tries the move on a copy, so the real cursor stays put. A move that fails or ends at the
        // same position means there is no line in that direction.
        auto cannotMove = [&c](QTextCursor::MoveOperation op) {
            QTextCursor probe = c;
            return !probe.movePosition(op) || probe.position() == c.position();
        };
        const bool up = key == Qt::Key_Up;
        // In an empty field the cursor is at both start and end, so either key leaves it. In the
        // middle of several lines neither test holds and the editor moves the cursor itself.
        if (up ? (c.atStart() || cannotMove(QTextCursor::Up)) : (c.atEnd() || cannotMove(QTextCursor::Down))) {
            // The field is a scroll area of its own: the step goes to the
            // control built just before or after it in the page's list.
            QWidget *body = m_description->parentWidget();
            // Climbs to the enclosing SettingsList, whose descendants are searched below. If there
            // is none, the search runs over an empty list and the key falls through to the base
            // class.
            while (body && !qobject_cast<SettingsList *>(body))
                body = body->parentWidget();
            QWidget *before = nullptr;
            QWidget *after = nullptr;
            bool passed = false;
            for (QWidget *w : body ? body->findChildren<QWidget *>() : QList<QWidget *>()) {
                if (w == m_description) {
                    passed = true;
                    continue;
                }
                // Skips the field's own inner widgets and whatever cannot take the focus by Tab:
                // hidden or disabled controls, such as the send button during sending, and those
                // that pass the focus to a proxy.
                if (m_description->isAncestorOf(w) || !w->isVisibleTo(body) || !w->isEnabled()
                    || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
                    continue;
                // The first variable is overwritten until the field is reached, the second is set
                // once, so both end up as the nearest neighbours. With A, B, field, C, D they hold
                // B and C.
                if (!passed)
                    before = w;
                else if (!after)
                    after = w;
            }
            if (QWidget *next = up ? before : after) {
                next->setFocus(up ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        }
    }
    return SettingsPage::eventFilter(watched, event);
}

void ReportScreen::send()
{
    // Trimming is done on a copy: text made of blanks counts as empty, while the field keeps what
    // was typed.
    const QString text = m_text.trimmed();
    if (text.isEmpty() || m_sending || m_sent)
        return;
    // Set before the rebuild so that the button comes back disabled with the progress bar below
    // it, and a second call returns at the check above.
    m_sending = true;
    rebuild(QStringLiteral("send"));
    // Area, text and log choice are copied into the coroutine, so later edits in the form do not
    // change the report being sent. The guarded pointer shows whether the page still exists
    // afterwards.
    [](QPointer<ReportScreen> self, QString area, QString text, bool withLog) -> QCoro::Task<void> {
        const std::optional<QString> error = co_await ReportService::instance().send(area, text, withLog);
        if (!self)
            co_return;
        self->m_sending = false;
        // No value means success; otherwise the string is the message to show. After a failure the
        // form returns with m_text intact, so the user can try again.
        self->m_sent = !error;
        self->rebuild(self->m_sent ? QStringLiteral("done") : QStringLiteral("send"));
        // The send button was disabled during sending and could not keep the focus, so it is set
        // explicitly on the button that now matters.
        if (QWidget *next = self->row(self->m_sent ? QStringLiteral("done") : QStringLiteral("send")))
            next->setFocus(Qt::OtherFocusReason);
        if (error)
            SnackBar::show(self, *error);
    }(QPointer<ReportScreen>(this), m_area, text, m_withLog);
}

} // namespace vyl
