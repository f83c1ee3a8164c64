/*
 * Shows a benchmark run as a settings page whose content is rebuilt from the session's state. A
 * start button calls starten() on the session; each change the session signals rebuilds the page,
 * so build() picks its parts by whether a run is active, a result exists or an error is set. Once
 * a run is graded, focus goes to the grade card a frame later, and senden() sends the report and
 * shows the answer. The widgets hold no state of their own, which is why code that needs one after
 * a rebuild looks it up by object name. Up and Down move focus first and scroll the list where no
 * control lies that way.
 */
#include "features/settings/benchmark_screen.h"

#include "core/benchmark/benchmark_session.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/benchmark_report.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"
#include "player/mpv_benchmark_engine.h"
#include "player/player_factory.h"
#include "player/player_controller.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vyl {

namespace {

const char *ErrorColour = "#FF8A80";

// The weakest grade leaves the switch and shares the final return, so a value outside the
// enumerators also comes out red. Having no default lets the compiler warn when a new grade is
// added without a colour.
QColor gradeColour(Guetesiegel g)
{
    switch (g) {
    case Guetesiegel::sehrGut:
        return QColor(0x4C, 0xAF, 0x50);
    case Guetesiegel::gut:
        return QColor(0x8B, 0xC3, 0x4A);
    case Guetesiegel::ausreichend:
        return QColor(0xFF, 0x98, 0x00);
    case Guetesiegel::schwach:
        break;
    }
    return QColor(0xF4, 0x43, 0x36);
}

// Same shape as gradeColour(): the weakest grade falls to the last return. A new grade needs a
// case in both functions, otherwise it is shown with the text and colour of the weakest one.
QString gradeExplanation(Guetesiegel g)
{
    switch (g) {
    case Guetesiegel::sehrGut:
        return QStringLiteral("Der Sender lief praktisch ohne verworfene Bilder, und die Oberfl\u00E4che zeichnet "
                              "fl\u00FCssig. Diese Box hat Reserve.");
    case Guetesiegel::gut:
        return QStringLiteral("Der Sender lief sauber. Einzelne verworfene Bilder, aber nichts, was man beim Zusehen "
                              "bemerkt.");
    case Guetesiegel::ausreichend:
        return QStringLiteral("Es l\u00E4uft, aber die Box verwirft regelm\u00E4\u00DFig Bilder oder die "
                              "Oberfl\u00E4che stockt. Bei gro\u00DFen Sendern wird es eng.");
    case Guetesiegel::schwach:
        break;
    }
    return QStringLiteral("Diese Box verwirft einen h\u00F6rbaren Teil der Bilder. Stelle die Bildgr\u00F6\u00DFe der "
                          "Wiedergabe auf 75 % oder 50 %, dann l\u00E4uft es ruhiger.");
}

// Fixed-point text without an exponent, rounded to the given decimals and with a dot whatever the
// system locale: fixed(59.94, 0) gives "60", fixed(1.26, 1) gives "1.3".
QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Covers steps 1 to 4; any other number, such as 0, gives an empty text, so a further session step
// needs a case here too.
QString stepText(const L &tx, int step)
{
    switch (step) {
    case 1:
        return tx.setBenchStep1();
    case 2:
        return tx.setBenchStep2();
    case 3:
        return tx.setBenchStep3();
    case 4:
        return tx.setBenchStep4();
    default:
        return {};
    }
}

QLabel *wrapped(const QString &text)
{
    QLabel *l = plainLabel(text);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The session works on a raw pointer to the engine, so m_engine has to be initialised before
// m_session and must outlive it.
BenchmarkScreen::BenchmarkScreen(PlayerFactory &players, QWidget *parent)
    : SettingsPage(QStringLiteral("benchmark"), &L::setBenchmark, parent),
      m_engine(players.benchmarkEngine()),
      m_session(std::make_unique<BenchmarkSession>(m_engine.get()))
{
    setObjectName(QStringLiteral("BenchmarkScreen"));
    const auto tx = L::of(this);
    // The bar's start action: a new run once a result or an error shows.
    // It is the page's app-bar control for the remote.
    m_barStart = new QPushButton;
    m_barStart->setObjectName(QStringLiteral("benchmark-bar"));
    m_barStart->setIcon(appIcon(QStringLiteral("play_arrow"), palette().color(QPalette::WindowText), 24));
    m_barStart->setToolTip(tx->setBenchStart());
    m_barStart->setAccessibleName(tx->setBenchStart());
    m_barStart->setAutoDefault(false);
    connect(m_barStart, &QPushButton::clicked, this, &BenchmarkScreen::starten);
    addAppBarAction(m_barStart);
    setAppBarControl(m_barStart);
    // Connected before loadFacts() below, so that a change signalled while the facts load already
    // refreshes the page. The bar button is not part of the rebuilt content and needs its enabled
    // state set here; it stays off during a run.
    connect(m_session.get(), &BenchmarkSession::changed, this, [this] {
        m_barStart->setEnabled(!m_session->running());
        rebuild();
    });
    connect(m_session.get(), &BenchmarkSession::graded, this, [this] {
        // The grade card has only just been created by a rebuild, so focusing waits for the next
        // frame. The card is looked up then rather than captured, because another rebuild may have
        // replaced it, and it is skipped when it cannot take focus.
        afterNextFrame(this, [this] {
            if (auto *card = row<QFrame>(QStringLiteral("benchmark-erg")); card && DirectionalFocus::canTakeFocus(card))
                card->setFocus(Qt::OtherFocusReason);
        });
    });
    rebuild();
    m_session->loadFacts();
    // With a remote there has to be a focused control to begin with. The zero timer delays this
    // until the constructor has returned and the event loop runs; if the start row is gone by
    // then, focus stays where it is.
    if (AppSettings::instance().tvMode)
        QTimer::singleShot(0, this, [this] {
            if (auto *start = row<QPushButton>(QStringLiteral("benchmark-start")))
                start->setFocus(Qt::OtherFocusReason);
        });
}

// Defaulted here, where BenchmarkSession is a complete type, which its unique_ptr needs in order
// to delete it.
BenchmarkScreen::~BenchmarkScreen() = default;

bool BenchmarkScreen::running() const
{
    return m_session->running();
}
int BenchmarkScreen::step() const
{
    return m_session->step();
}
const std::optional<BenchmarkErgebnis> &BenchmarkScreen::result() const
{
    return m_session->result();
}
const std::optional<QString> &BenchmarkScreen::error() const
{
    return m_session->error();
}
bool BenchmarkScreen::sent() const
{
    return m_session->sent();
}
// May be null; build() shows a video area only while the engine has a player.
PlayerController *BenchmarkScreen::player() const
{
    return m_engine->player();
}
QString BenchmarkScreen::reportText() const
{
    return m_session->reportText();
}

void BenchmarkScreen::starten()
{
    m_session->starten();
}

void BenchmarkScreen::senden()
{
    // The lambda takes its values as parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before the coroutine resumes.
    [](QPointer<BenchmarkScreen> self, BenchmarkSession *session) -> QCoro::Task<void> {
        const std::optional<QString> answer = co_await session->senden();
        // The page may have been closed while the report was on its way, hence the QPointer check
        // before touching it. An empty answer shows no message.
        if (!self || !answer)
            co_return;
        SnackBar::clear(self);
        SnackBar::show(self, *answer);
    }(QPointer<BenchmarkScreen>(this), m_session.get());
}

// Order on the page: grade card or introduction, device card, video, progress or start row, error,
// then the result details. The helpers for the grade, result rows and hints dereference the result
// unchecked, so they may only be called behind the result() tests here.
void BenchmarkScreen::build(SettingsList *list)
{
    if (m_session->result())
        addGradeCard(list);
    const auto tx = L::of(this);
    if (!m_session->result()) {
        list->addNote(tx->setBenchIntro());
        list->addNote(tx->setBenchDuration());
    }
    addDeviceCard(list);
    if (PlayerController *player = m_engine->player()) {
        // Every build asks the player for a video widget again, since the page's earlier content
        // is replaced. The fixed height keeps the rows below from being pushed far down.
        QWidget *video = player->buildVideo(false);
        video->setFixedHeight(160);
        list->addWidget(video);
    }
    addProgressOrStart(list);
    if (m_session->error()) {
        QLabel *e = wrapped(tx->setBenchFailed(*m_session->error()));
        e->setObjectName(QStringLiteral("benchmarkError"));
        e->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(ErrorColour)));
        list->addWidget(e);
    }
    if (m_session->result()) {
        addResultRows(list);
        addHintsAndCodecs(list);
        addSendButton(list);
    }
}

void BenchmarkScreen::addDeviceCard(SettingsList *list)
{
    // No card without figures, and none when the figures yield no rows, so an empty frame never
    // appears.
    if (m_session->figures().isEmpty())
        return;
    const auto rows = benchmark_report::deviceRows(m_session->figures());
    if (rows.isEmpty())
        return;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("benchmarkDevice"));
    card->setProperty("vylRole", QStringLiteral("card"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(16, 12, 16, 12);
    for (const auto &r : rows)
        col->addWidget(wrapped(r.first + QStringLiteral(": ") + r.second));
    list->addWidget(card);
}

void BenchmarkScreen::addProgressOrStart(SettingsList *list)
{
    const auto tx = L::of(this);
    // A running session takes precedence: progress is shown and the start row is left out, so the
    // page offers no second start meanwhile. With a result or an error neither appears, and the
    // app bar's button starts the next run.
    if (m_session->running()) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("benchmarkProgress"));
        bar->setRange(0, BenchmarkSession::Steps);
        bar->setValue(m_session->step());
        bar->setTextVisible(false);
        list->addWidget(bar);
        QLabel *step = wrapped(tx->setBenchProgress(m_session->step(), stepText(*tx, m_session->step())));
        step->setObjectName(QStringLiteral("benchmarkStep"));
        list->addWidget(step);
        return;
    }
    if (m_session->result() || m_session->error())
        return;
    auto *start = new QPushButton(tx->setBenchStart());
    start->setObjectName(QStringLiteral("benchmark-start"));
    start->setIcon(appIcon(QStringLiteral("speed"), palette().color(QPalette::WindowText), 28));
    start->setIconSize(QSize(28, 28));
    start->setMinimumHeight(56);
    start->setAutoDefault(false);
    start->setFocusPolicy(Qt::StrongFocus);
    connect(start, &QPushButton::clicked, this, &BenchmarkScreen::starten);
    list->addRow(start);
}

void BenchmarkScreen::addGradeCard(SettingsList *list)
{
    const Guetesiegel g = m_session->result()->siegel();
    const QColor c = gradeColour(g);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("benchmark-erg"));
    // A plain frame takes no focus by default; this lets the remote reach the card and the graded
    // handler focus it.
    card->setFocusPolicy(Qt::StrongFocus);
    // The grade colour at alpha 38 of 255, about 15 percent, as a tint: the best grade gives
    // rgba(76,175,80,38). The object name in the selector keeps the background off the labels
    // inside.
    card->setStyleSheet(QStringLiteral("QFrame#benchmark-erg{background:rgba(%1,%2,%3,38);border-radius:12px;}")
                            .arg(c.red())
                            .arg(c.green())
                            .arg(c.blue()));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 14);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(appIcon(QStringLiteral("verified_user"), c, 36).pixmap(36, 36));
    head->addWidget(icon);
    QLabel *word = plainLabel(guetesiegelWort(g));
    word->setObjectName(QStringLiteral("benchmarkGrade"));
    QFont f = word->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setBold(true);
    word->setFont(f);
    word->setStyleSheet(QStringLiteral("color:%1;").arg(c.name()));
    head->addWidget(word, 1);
    col->addLayout(head);
    col->addWidget(wrapped(gradeExplanation(g)));
    // Shown only when a pixel rate was measured. It is given as millions of pixels per second and
    // as frames of 1920 x 1080 (2073600 pixels) per second: 124416000 becomes 124 and 60.
    if (const std::optional<double> px = m_session->result()->bildpunkteJeSekunde())
        col->addWidget(wrapped(L::of(this)->setBenchMeasured(int(std::lround(*px / 1000000.0)),
                                                             int(std::lround(*px / 2073600.0)))));
    list->addRow(card);
}

int BenchmarkScreen::labelColumnWidth(const QFont &labelFont, const QStringList &labels)
{
    // The labels wrap between words; the column is as wide as the widest word.
    const QFontMetrics metrics(labelFont);
    // LabelColumnWidth is the minimum; a wider word widens the column by its advance plus 2 pixels
    // of slack, so a 150-pixel word asks for 152. Only spaces split words, so a hyphenated one
    // counts whole.
    int width = LabelColumnWidth;
    for (const QString &label : labels)
        for (const QString &word : label.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            width = std::max(width, metrics.horizontalAdvance(word) + 2);
    return width;
}

void BenchmarkScreen::addResultRows(SettingsList *list)
{
    const auto tx = L::of(this);
    const BenchmarkErgebnis &r = *m_session->result();
    QString image = tx->setBenchNoChannel();
    // Width and height must both be known, otherwise the row keeps the "no channel" text. A
    // missing frame rate or drop rate only turns its own figure into "?".
    if (r.breite && r.hoehe)
        image = tx->setBenchImageValue(QString::number(*r.breite), QString::number(*r.hoehe),
                                       r.fps ? fixed(*r.fps, 0) : QStringLiteral("?"),
                                       r.verworfenJeSekunde ? fixed(*r.verworfenJeSekunde, 1) : QStringLiteral("?"));
    const auto opt = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("?"); };
    // These five rows are present in every result, which is what makes labels.first() below valid.
    // The total decides whether memory counts as readable; the available and limit figures may be
    // missing singly and then show "?".
    QList<std::pair<QString, QString>> rows{
        {tx->setBenchRowImage(), image},
        {tx->setBenchRowDecoder(), r.decoder.value_or(tx->setBenchUnknown())},
        {tx->setBenchRowSurface(), tx->setBenchSurfaceValue(fixed(r.oberflaecheFps, 0), fixed(r.zaehProzent, 0))},
        {tx->setBenchRowCpuPower(), tx->setBenchCpuPowerValue(fixed(r.rechenLeistung, 0))},
        {tx->setMemoryTitle(), r.totalMb ? tx->setBenchMemoryValue(opt(r.availMb), opt(r.totalMb), opt(r.limitMb))
                                         : tx->setBenchMemoryUnreadable()},
    };
    if (r.cpu)
        rows.append({QStringLiteral("CPU"), *r.cpu});

    // Two passes: all labels are made first because the shared column width depends on every text.
    // They are set bold before measuring, since bold words are usually wider and would be cut off
    // in a column sized for the regular font.
    QList<QLabel *> labels;
    QStringList texts;
    for (const auto &row : rows) {
        QLabel *l = wrapped(row.first);
        l->setObjectName(QStringLiteral("benchmarkRowLabel"));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labels.append(l);
        texts.append(row.first);
    }
    const int column = labelColumnWidth(labels.first()->font(), texts);
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        labels.at(i)->setFixedWidth(column);
        h->addWidget(labels.at(i));
        h->addWidget(wrapped(rows.at(i).second), 1);
        list->addWidget(row);
    }
}

void BenchmarkScreen::addHintsAndCodecs(SettingsList *list)
{
    const auto tx = L::of(this);
    for (const QString &hint : m_session->result()->hinweise()) {
        QLabel *l = wrapped(QStringLiteral("\u26A0 ") + hint);
        l->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(ErrorColour)));
        list->addWidget(l);
    }
    // The codec heading and its hint appear only together with codec lines; the closing note below
    // is added in either case.
    if (!m_session->codecLines().isEmpty()) {
        list->addHeading(tx->setBenchCodecsTitle());
        for (const QString &line : m_session->codecLines())
            list->addWidget(wrapped(QStringLiteral("· ") + line));
        list->addNote(tx->setBenchCodecsHint());
    }
    list->addNote(tx->setBenchNoGpu());
}

void BenchmarkScreen::addSendButton(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *send = new QPushButton(m_session->sent() ? tx->setBenchSent() : tx->setBenchSend());
    send->setObjectName(QStringLiteral("benchmarkSend"));
    send->setIcon(appIcon(m_session->sent() ? QStringLiteral("check") : QStringLiteral("send"),
                          palette().color(QPalette::WindowText), 22));
    // Once the report is sent the button stays as a disabled confirmation with a check mark, so
    // the same result is not sent twice from here.
    send->setEnabled(!m_session->sent());
    send->setAutoDefault(false);
    send->setFocusPolicy(Qt::StrongFocus);
    send->setMinimumHeight(48);
    connect(send, &QPushButton::clicked, this, &BenchmarkScreen::senden);
    list->addRow(send);
    list->addNote(tx->setBenchSendHint());
}

// Scrolls by delta pixels with an animation and returns true if it started one. False means there
// is no list or the target equals the current position, as at either end; keyPressEvent() relies
// on that to leave the list upwards.
bool BenchmarkScreen::pageList(int delta)
{
    SettingsList *l = list();
    if (!l)
        return false;
    QScrollBar *bar = l->verticalScrollBar();
    // A glide under way continues from where it is heading.
    const int from = m_scroll ? m_scroll->endValue().toInt() : bar->value();
    // With a maximum of 500 and a step of 300, a first press from 0 heads for 300; a second during
    // that glide aims for 600 and is held at 500. Counting from the bar's momentary value would
    // lose part of each quick press.
    const int target = std::clamp(from + delta, bar->minimum(), bar->maximum());
    if (m_scroll)
        m_scroll->stop();
    if (target == bar->value())
        return false;
    auto *glide = new QPropertyAnimation(bar, "value", this);
    glide->setDuration(PageScrollMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    // Starts at the bar's present value, not at the old target, so a glide that was interrupted
    // continues without a jump.
    glide->setStartValue(bar->value());
    glide->setEndValue(target);
    m_scroll = glide;
    glide->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void BenchmarkScreen::keyPressEvent(QKeyEvent *event)
{
    // Up and Down move the focus that way; where no control lies that way,
    // they page the list. Up at the top of the list goes on to the bar.
    const bool down = event->key() == Qt::Key_Down;
    // Other keys, and arrows with Shift, Ctrl or the like, go to the base class. The keypad
    // modifier is let through because arrow keys can carry it.
    if ((!down && event->key() != Qt::Key_Up) || event->modifiers() & ~Qt::KeypadModifier) {
        SettingsPage::keyPressEvent(event);
        return;
    }
    // Focus comes first: the list is paged only when no control could be reached in that
    // direction.
    if (DirectionalFocus::moveFocus(down ? FocusDirection::Down : FocusDirection::Up)) {
        event->accept();
        return;
    }
    // Only Up at the top is handed to the base class. Down at the end of the list does nothing,
    // but is accepted below like the rest so that it does not travel on to the parent widget.
    if (!pageList(down ? PageStep : -PageStep) && !down)
        SettingsPage::keyPressEvent(event);
    event->accept();
}

} // namespace vyl
