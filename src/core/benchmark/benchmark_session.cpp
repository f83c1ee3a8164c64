/*
 * Measures memory, computing speed, interface smoothness, a live picture and codec support one
 * after another, and turns the readings into a result that can be sent as a report. The session
 * holds progress and result and announces changes with changed(), while the measuring goes through
 * BenchmarkEngine. starten() resets the state and drives run(), which calls messeBild() for the
 * picture; senden() needs a finished run. The session can be deleted during a wait, so its
 * coroutines check a QPointer before they touch members again.
 */
#include "core/benchmark/benchmark_session.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/benchmark_report.h"
#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/device_probe.h"
#include "core/support/report_service.h"
#include "core/utils/owned_sleep.h"
#include "core/xtream/xtream_client.h"

#include <QPointer>
#include <exception>

namespace vyl {

BenchmarkEngine::~BenchmarkEngine() = default;

QCoro::Task<QVariantMap> BenchmarkEngine::memory()
{
    co_return co_await DeviceProbe::memory();
}

QCoro::Task<QStringList> BenchmarkEngine::codecLines()
{
    co_return co_await CodecInventar::zusammenfassung();
}

double BenchmarkEngine::rechenLeistung()
{
    return BoxBenchmark::rechenLeistung();
}

QCoro::Task<BoxBenchmark::Oberflaeche> BenchmarkEngine::oberflaeche()
{
    co_return co_await BoxBenchmark::oberflaeche();
}

QCoro::Task<std::optional<QString>> BenchmarkEngine::cpu()
{
    co_return co_await CpuProbe::messen();
}

QCoro::Task<std::optional<bool>> BenchmarkEngine::kannHardware(QString mime, bool zehnBit)
{
    co_return co_await CodecInventar::kannHardware(std::move(mime), zehnBit);
}

BenchmarkSession::BenchmarkSession(BenchmarkEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) {}

// Empty until a run has succeeded. The figures come from loadFacts(), not from the run's own
// memory reading.
QString BenchmarkSession::reportText() const
{
    return m_result ? benchmark_report::text(*m_result, m_figures) : QString();
}

QCoro::Task<void> BenchmarkSession::loadFacts()
{
    QPointer<BenchmarkSession> self = this;
    const QStringList codecs = co_await m_engine->codecLines();
    if (!self)
        co_return;
    // An empty answer leaves earlier lines in place and sends no signal.
    if (!codecs.isEmpty()) {
        m_codecLines = codecs;
        Q_EMIT changed();
    }
    const QVariantMap figures = co_await m_engine->memory();
    if (self && !figures.isEmpty()) {
        m_figures = figures;
        Q_EMIT changed();
    }
}

void BenchmarkSession::setStep(int step)
{
    m_step = step;
    Q_EMIT changed();
}

QCoro::Task<void> BenchmarkSession::starten()
{
    if (m_running)
        co_return;
    // Set before the first wait, so a second call during the run returns at once. Clearing m_sent
    // below lets the new result be sent.
    m_running = true;
    m_step = 0;
    m_result.reset();
    m_error.reset();
    m_sent = false;
    Q_EMIT changed();
    co_await run();
}

QCoro::Task<void> BenchmarkSession::run()
{
    // A session that goes away (its page closed) stops at the next step and
    // leaves the engine alone.
    QPointer<BenchmarkSession> self = this;
    benchmark_report::Readings m;
    try {
        setStep(1);
        m.figures = co_await m_engine->memory();
        if (!self)
            co_return;
        setStep(2);
        co_await ownedSleep(this, StepPaintMs); // the step shows before the loop takes the thread
        if (!self)
            co_return;
        m.rechenLeistung = m_engine->rechenLeistung();
        setStep(3);
        const BoxBenchmark::Oberflaeche o = co_await m_engine->oberflaeche();
        if (!self)
            co_return;
        m.oberflaecheFps = o.fps;
        m.zaehProzent = o.zaeh;
        setStep(4);
        const std::optional<PlayerMessung> bild = co_await messeBild();
        if (!self)
            co_return;
        // Without a picture, hasPicture keeps its default and the run goes on with the CPU and
        // codec questions.
        if (bild) {
            m.hasPicture = true;
            m.breite = bild->width;
            m.hoehe = bild->height;
            m.fps = bild->fps;
            m.verworfenJeSekunde = bild->droppedPerSecond;
            m.decoder = bild->hwdecCurrent;
        }
        m.cpu = co_await m_engine->cpu();
        if (!self)
            co_return;
        m.h264 = co_await m_engine->kannHardware(QStringLiteral("video/avc"), false);
        if (!self)
            co_return;
        m.hevc = co_await m_engine->kannHardware(QStringLiteral("video/hevc"), false);
        if (!self)
            co_return;
        m.hevc10 = co_await m_engine->kannHardware(QStringLiteral("video/hevc"), true);
        if (!self)
            co_return;
        m.av1 = co_await m_engine->kannHardware(QStringLiteral("video/av01"), false);
    } catch (const std::exception &e) {
        // m_step keeps the step that failed, for example 3 after an error from oberflaeche(), and
        // m_result stays empty as starten() left it.
        if (self) {
            m_running = false;
            m_error = QString::fromUtf8(e.what());
            Q_EMIT changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // The state is complete before the signals go out: a listener on changed() sees m_running
    // false together with the result. graded() comes only after a successful run.
    m_running = false;
    m_result = benchmark_report::toResult(m);
    Q_EMIT changed();
    Q_EMIT graded();
}

QCoro::Task<std::optional<PlayerMessung>> BenchmarkSession::messeBild()
{
    QPointer<BenchmarkSession> self = this;
    const XtreamConfig config = AppSettings::instance().xtreamConfig();
    if (config.host.isEmpty())
        co_return std::nullopt;
    LiveChannelList channels;
    try {
        XtreamClient client(config, this);
        channels = co_await client.getLiveStreams();
    } catch (...) {
        co_return std::nullopt; // measured without a picture
    }
    if (!self || channels.isEmpty())
        co_return std::nullopt;
    // Outside the try blocks: an error here does not count as a missing picture but passes on to
    // run().
    co_await m_engine->startPlayer(AppSettings::instance().safeLiveDecoder);
    if (!self || !m_engine->hasPlayer())
        co_return std::nullopt;
    Q_EMIT changed(); // the picture shows
    std::optional<PlayerMessung> messung;
    try {
        co_await m_engine->open(channels.first()->url);
        if (!self)
            co_return std::nullopt;
        for (int poll = 0; poll < MaxPolls; ++poll) {
            co_await ownedSleep(this, PollMs);
            if (!self || !m_engine->hasPlayer())
                co_return std::nullopt;
            const std::optional<PlayerMessung> now = m_engine->messung();
            // Leaves early only when the drop rate is 0 or more and MinPolls waits have passed: a
            // MinPolls of 3 would mean poll 2 at the earliest. After MaxPolls the reading is taken
            // as it stands.
            if (now && now->droppedPerSecond >= 0 && poll >= MinPolls - 1)
                break;
        }
        messung = m_engine->messung();
    } catch (...) {
        if (!self || !m_engine->hasPlayer())
            co_return std::nullopt;
        // Opening or polling failed, but the player is still there: what it has measured so far
        // counts.
        messung = m_engine->messung();
    }
    // The reading is already taken, so an error while stopping is dropped and does not cost the
    // result.
    try {
        co_await m_engine->stopPlayer();
    } catch (...) {
    }
    if (self)
        Q_EMIT changed(); // the picture goes
    co_return messung;
}

QCoro::Task<std::optional<QString>> BenchmarkSession::senden()
{
    if (!m_result || m_sent)
        co_return std::nullopt;
    QPointer<BenchmarkSession> self = this;
    const std::optional<QString> answer =
        co_await ReportService::instance().send(QStringLiteral("other"), reportText(), false);
    if (!self)
        co_return answer;
    // No answer text means success; with a text, m_sent stays false and sending can be tried
    // again. Callers also get none when there was no result or it had already been sent.
    m_sent = !answer.has_value();
    Q_EMIT changed();
    co_return answer;
}

} // namespace vyl
