#include "features/settings/benchmark_screen.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/benchmark_report.h"
#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/device_probe.h"
#include "core/support/report_service.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"
#include "player/mpv_player_controller.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

namespace vyl {

namespace {

const char *ErrorColour = "#FF8A80";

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

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QLabel *wrapped(const QString &text)
{
    QLabel *l = plainLabel(text);
    l->setWordWrap(true);
    return l;
}

} // namespace

BenchmarkScreen::BenchmarkScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("benchmark"), &L::setBenchmark, parent)
{
    setObjectName(QStringLiteral("BenchmarkScreen"));
    const auto tx = L::of(this);
    // The bar's start action: a new run once a result or an error shows.
    m_barStart = new QPushButton;
    m_barStart->setObjectName(QStringLiteral("benchmark-bar"));
    m_barStart->setIcon(appIcon(QStringLiteral("play_arrow"), palette().color(QPalette::WindowText), 24));
    m_barStart->setToolTip(tx->setBenchStart());
    m_barStart->setAccessibleName(tx->setBenchStart());
    m_barStart->setFocusPolicy(Qt::StrongFocus);
    m_barStart->setAutoDefault(false);
    connect(m_barStart, &QPushButton::clicked, this, &BenchmarkScreen::starten);
    // The action sits at the right end of the title bar.
    auto *barRow = appBarButton() && appBarButton()->parentWidget()
                       ? qobject_cast<QHBoxLayout *>(appBarButton()->parentWidget()->layout())
                       : nullptr;
    if (barRow)
        barRow->addWidget(new FocusRing(m_barStart));
    else
        pageLayout()->insertWidget(1, new FocusRing(m_barStart), 0, Qt::AlignRight);
    rebuild();
    loadFacts(QPointer<BenchmarkScreen>(this));
    if (AppSettings::instance().tvMode)
        QTimer::singleShot(0, this, [this] {
            if (auto *start = row<QPushButton>(QStringLiteral("benchmark-start")))
                start->setFocus(Qt::OtherFocusReason);
        });
}

BenchmarkScreen::~BenchmarkScreen()
{
    if (m_player) {
        // The measuring player goes with the page.
        MpvPlayerController *p = m_player;
        p->setParent(nullptr);
        [](MpvPlayerController *p) -> QCoro::Task<void> {
            try {
                co_await p->dispose();
            } catch (...) {
            }
            p->deleteLater();
        }(p);
    }
}

QCoro::Task<void> BenchmarkScreen::loadFacts(QPointer<BenchmarkScreen> self)
{
    const QStringList codecs = co_await CodecInventar::zusammenfassung();
    if (self && !codecs.isEmpty()) {
        self->m_codecLines = codecs;
        self->rebuild();
    }
    const QVariantMap figures = co_await DeviceProbe::memory();
    if (self && !figures.isEmpty()) {
        self->m_figures = figures;
        self->rebuild();
    }
}

void BenchmarkScreen::setStep(int step, const QString &text)
{
    m_step = step;
    m_stepText = text;
    rebuild();
}

void BenchmarkScreen::starten()
{
    if (m_running)
        return;
    m_running = true;
    m_step = 0;
    m_result.reset();
    m_error.reset();
    m_sent = false;
    m_barStart->setEnabled(false);
    rebuild();
    run(QPointer<BenchmarkScreen>(this));
}

QCoro::Task<void> BenchmarkScreen::run(QPointer<BenchmarkScreen> self)
{
    const auto tx = L::of(self);
    benchmark_report::Readings m;
    try {
        self->setStep(1, tx->setBenchStep1());
        m.figures = co_await DeviceProbe::memory();
        if (self)
            self->setStep(2, tx->setBenchStep2());
        co_await Clock::instance().sleep(50); // the step shows before the loop takes the thread
        m.rechenLeistung = BoxBenchmark::rechenLeistung();
        if (self)
            self->setStep(3, tx->setBenchStep3());
        const BoxBenchmark::Oberflaeche o = co_await BoxBenchmark::oberflaeche();
        m.oberflaecheFps = o.fps;
        m.zaehProzent = o.zaeh;
        if (self)
            self->setStep(4, tx->setBenchStep4());
        const std::optional<PlayerMessung> bild = co_await messeBild(self);
        if (bild) {
            m.hasPicture = true;
            m.breite = bild->width;
            m.hoehe = bild->height;
            m.fps = bild->fps;
            m.verworfenJeSekunde = bild->droppedPerSecond;
            m.decoder = bild->hwdecCurrent;
        }
        m.cpu = co_await CpuProbe::messen();
        m.h264 = co_await CodecInventar::kannHardware(QStringLiteral("video/avc"));
        m.hevc = co_await CodecInventar::kannHardware(QStringLiteral("video/hevc"));
        m.hevc10 = co_await CodecInventar::kannHardware(QStringLiteral("video/hevc"), true);
        m.av1 = co_await CodecInventar::kannHardware(QStringLiteral("video/av01"));
    } catch (const std::exception &e) {
        if (self) {
            self->m_running = false;
            self->m_error = QString::fromUtf8(e.what());
            self->m_barStart->setEnabled(true);
            self->rebuild();
        }
        co_return;
    }
    if (!self)
        co_return;
    self->m_running = false;
    self->m_result = benchmark_report::toResult(m);
    self->m_barStart->setEnabled(true);
    self->rebuild();
    QTimer::singleShot(0, self, [self] {
        if (auto *card = self ? self->row<QFrame>(QStringLiteral("benchmark-erg")) : nullptr)
            card->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<std::optional<PlayerMessung>> BenchmarkScreen::messeBild(QPointer<BenchmarkScreen> self)
{
    const XtreamConfig config = AppSettings::instance().xtreamConfig();
    if (config.host.isEmpty())
        co_return std::nullopt;
    LiveChannelList channels;
    try {
        XtreamClient client(config, self);
        channels = co_await client.getLiveStreams();
    } catch (...) {
        co_return std::nullopt;
    }
    if (channels.isEmpty() || !self)
        co_return std::nullopt;
    auto *player = new MpvPlayerController({.live = true, .reliableDecode = AppSettings::instance().safeLiveDecoder});
    player->setParent(self);
    self->m_player = player;
    QPointer<MpvPlayerController> guard(player);
    co_await player->init();
    if (!self || !guard)
        co_return std::nullopt; // the page took the player with it
    self->rebuild(); // the picture shows
    std::optional<PlayerMessung> messung;
    try {
        co_await player->open(channels.first()->url);
        for (int poll = 0; poll < MaxPolls; ++poll) {
            co_await Clock::instance().sleep(1000);
            if (!self || !guard)
                co_return std::nullopt;
            const std::optional<PlayerMessung> now = player->messung();
            if (now && now->droppedPerSecond >= 0 && poll >= MinPolls - 1)
                break;
        }
        messung = player->messung();
    } catch (...) {
        if (!self || !guard)
            co_return std::nullopt;
        messung = player->messung();
    }
    try {
        co_await player->stop();
        co_await player->dispose();
    } catch (...) {
    }
    if (self) {
        self->m_player = nullptr;
        self->rebuild(); // the picture goes
    }
    if (guard)
        guard->deleteLater();
    co_return messung;
}

QString BenchmarkScreen::reportText() const
{
    return m_result ? benchmark_report::text(*m_result, m_figures) : QString();
}

void BenchmarkScreen::senden()
{
    if (!m_result || m_sent)
        return;
    [](QPointer<BenchmarkScreen> self, QString text) -> QCoro::Task<void> {
        const std::optional<QString> answer =
            co_await ReportService::instance().send(QStringLiteral("other"), text, false);
        if (!self)
            co_return;
        self->m_sent = !answer.has_value();
        if (answer) {
            SnackBar::clear(self);
            SnackBar::show(self, *answer);
        }
        self->rebuild();
    }(QPointer<BenchmarkScreen>(this), reportText());
}

void BenchmarkScreen::build(SettingsList *list)
{
    if (m_result)
        addGradeCard(list);
    const auto tx = L::of(this);
    if (!m_result) {
        list->addNote(tx->setBenchIntro());
        list->addNote(tx->setBenchDuration());
    }
    addDeviceCard(list);
    if (m_player) {
        QWidget *video = m_player->buildVideo(false);
        video->setFixedHeight(160);
        list->addWidget(video);
    }
    addProgressOrStart(list);
    if (m_error) {
        QLabel *e = wrapped(tx->setBenchFailed(*m_error));
        e->setObjectName(QStringLiteral("benchmarkError"));
        e->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(ErrorColour)));
        list->addWidget(e);
    }
    if (m_result) {
        addResultRows(list);
        addHintsAndCodecs(list);
        addSendButton(list);
    }
}

void BenchmarkScreen::addDeviceCard(SettingsList *list)
{
    if (m_figures.isEmpty())
        return;
    const auto rows = benchmark_report::deviceRows(m_figures);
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
    if (m_running) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("benchmarkProgress"));
        bar->setRange(0, 4);
        bar->setValue(m_step);
        bar->setTextVisible(false);
        list->addWidget(bar);
        QLabel *step = wrapped(tx->setBenchProgress(m_step, m_stepText));
        step->setObjectName(QStringLiteral("benchmarkStep"));
        list->addWidget(step);
        return;
    }
    if (m_result || m_error)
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
    const Guetesiegel g = m_result->siegel();
    const QColor c = gradeColour(g);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("benchmark-erg"));
    card->setFocusPolicy(Qt::StrongFocus);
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
    if (const std::optional<double> px = m_result->bildpunkteJeSekunde())
        col->addWidget(wrapped(L::of(this)->setBenchMeasured(int(std::lround(*px / 1000000.0)),
                                                             int(std::lround(*px / 2073600.0)))));
    list->addRow(card);
}

int BenchmarkScreen::labelColumnWidth(const QFont &labelFont, const QStringList &labels)
{
    // The labels wrap between words; the column is as wide as the widest word.
    const QFontMetrics metrics(labelFont);
    int width = LabelColumnWidth;
    for (const QString &label : labels)
        for (const QString &word : label.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            width = std::max(width, metrics.horizontalAdvance(word) + 2);
    return width;
}

void BenchmarkScreen::addResultRows(SettingsList *list)
{
    const auto tx = L::of(this);
    const BenchmarkErgebnis &r = *m_result;
    QString image = tx->setBenchNoChannel();
    if (r.breite && r.hoehe)
        image = tx->setBenchImageValue(QString::number(*r.breite), QString::number(*r.hoehe),
                                       r.fps ? fixed(*r.fps, 0) : QStringLiteral("?"),
                                       r.verworfenJeSekunde ? fixed(*r.verworfenJeSekunde, 1) : QStringLiteral("?"));
    const auto opt = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("?"); };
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
    for (const QString &hint : m_result->hinweise()) {
        QLabel *l = wrapped(QStringLiteral("\u26A0 ") + hint);
        l->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(ErrorColour)));
        list->addWidget(l);
    }
    if (!m_codecLines.isEmpty()) {
        list->addHeading(tx->setBenchCodecsTitle());
        for (const QString &line : m_codecLines)
            list->addWidget(wrapped(QStringLiteral("· ") + line));
        list->addNote(tx->setBenchCodecsHint());
    }
    list->addNote(tx->setBenchNoGpu());
}

void BenchmarkScreen::addSendButton(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *send = new QPushButton(m_sent ? tx->setBenchSent() : tx->setBenchSend());
    send->setObjectName(QStringLiteral("benchmarkSend"));
    send->setIcon(appIcon(m_sent ? QStringLiteral("check") : QStringLiteral("send"),
                          palette().color(QPalette::WindowText), 22));
    send->setEnabled(!m_sent);
    send->setAutoDefault(false);
    send->setFocusPolicy(Qt::StrongFocus);
    send->setMinimumHeight(48);
    connect(send, &QPushButton::clicked, this, &BenchmarkScreen::senden);
    list->addRow(send);
    list->addNote(tx->setBenchSendHint());
}

void BenchmarkScreen::keyPressEvent(QKeyEvent *event)
{
    // Up and down move the focus; where no control lies that way, they page
    // the result list by 240 px.
    const bool down = event->key() == Qt::Key_Down;
    if (!down && event->key() != Qt::Key_Up) {
        SettingsPage::keyPressEvent(event);
        return;
    }
    if (focusNextPrevChild(down)) {
        event->accept();
        return;
    }
    if (SettingsList *l = list()) {
        QScrollBar *bar = l->verticalScrollBar();
        bar->setValue(std::clamp(bar->value() + (down ? 240 : -240), bar->minimum(), bar->maximum()));
    }
    event->accept();
}

} // namespace vyl
