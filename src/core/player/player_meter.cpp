/*
 * Measures how well a player shows its picture and learns from it the pixel rate the device can
 * manage. measure() collects the engine's answers, logs them and passes the numbers to
 * learnFrom(). That turns two successive drop counts into a rate, judges the bottleneck and saves
 * a newly learned pixel rate. The last load is shared by all players in the process and, together
 * with the learned rate, feeds the next scale step.
 */
#include "core/player/player_meter.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"

#include <algorithm>
#include <qcoro/qcorotask.h>

namespace vyl {

namespace {

double &processLastLoad()
{
    static double load = 0;
    return load;
}

// Saving runs detached: the player may be gone before the file is written.
QCoro::Task<void> storePixelRate(QString bucket, double rate)
{
    try {
        co_await AppSettings::instance().saveLearnedPixelRate(bucket, rate);
    } catch (...) {
        CrashLog::note(QStringLiteral("BILDLAST[%1] nicht gespeichert").arg(bucket));
    }
}

} // namespace

PlayerMeter::PlayerMeter(bool reliableDecode) : m_reliableDecode(reliableDecode) {}

QString PlayerMeter::bucket() const
{
    return m_reliableDecode ? QStringLiteral("copy") : QStringLiteral("direct");
}

double PlayerMeter::lastLoad()
{
    return processLastLoad();
}

void PlayerMeter::setLastLoad(double load)
{
    processLastLoad() = load;
}

double PlayerMeter::currentStep() const
{
    const auto &settings = AppSettings::instance();
    return scaleStep(settings.videoScale, lastLoad(), settings.learnedPixelRateFor(bucket()));
}

void PlayerMeter::measure(const Reader &read)
{
    // The width marks the facts as read. While the engine has none yet, every measurement asks for
    // all of them again.
    if (!m_facts.width) {
        m_facts.hwdecCurrent = read("hwdec-current");
        m_facts.hwdec = read("hwdec");
        m_facts.codec = read("video-codec");
        m_facts.width = read("width");
        m_facts.height = read("height");
        m_facts.fps = read("container-fps");
        m_facts.pixelFormat = read("video-params/pixelformat");
        m_facts.primaries = read("video-params/primaries");
        m_facts.gamma = read("video-params/gamma");
    }
    MeasureReadings now;
    now.estimatedFps = read("estimated-vf-fps");
    now.dropCount = read("frame-drop-count");
    now.cacheDuration = read("demuxer-cache-duration");

    // Taken before learnFrom() replaces the last load, so the logged and learned step rests on the
    // load known until now.
    const double step = currentStep();
    CrashLog::note(measurementLine(step, AppSettings::instance().videoScale == 0, m_facts, now));

    auto toInt = [](const std::optional<QString> &s) -> std::optional<int> {
        if (const auto v = parseEngineInteger(s))
            return int(*v);
        return std::nullopt;
    };
    learnFrom(toInt(m_facts.width), toInt(m_facts.height), parseEngineNumber(m_facts.fps),
              parseEngineInteger(now.dropCount), parseEngineNumber(now.cacheDuration), step);
}

std::optional<double> PlayerMeter::learnedRate(int width, int height, double fps, double droppedPerSecond, double step,
                                               double old)
{
    // Written as a negation so that NaN is refused as well as zero and negative steps.
    if (!(step > 0))
        return std::nullopt;
    const bool hasOld = old > 0;
    // The step counts twice, for width and height. 1920x1080 at 50 fps without drops and step 1
    // gives 103.68 million pixels per second, at step 0.5 a quarter of it. Such a rate may only
    // raise the old one.
    if (droppedPerSecond < 0.01 * fps) {
        const double c = double(width) * height * fps * step * step;
        if (!hasOld || c > old)
            return c;
    } else if (droppedPerSecond > 0.1 * fps) {
        // Only the frames really shown count: with 10 of 50 dropped per second, 1920x1080 gives
        // 82.94 million. This may only lower the old rate. Between 1 % and 10 % of drops, limits
        // included, nothing is learned.
        const double c = double(width) * height * std::max(fps - droppedPerSecond, 0.0) * step * step;
        if (c > 0 && (!hasOld || c < old))
            return c;
    }
    return std::nullopt;
}

void PlayerMeter::learnFrom(std::optional<int> width, std::optional<int> height, std::optional<double> fps,
                            std::optional<qint64> dropCount, std::optional<double> bufferedSecs, double step)
{
    m_bufferedSecs = bufferedSecs;
    if (!width || !height || !fps)
        return;
    const double load = (*width > 0 && *height > 0 && *fps > 0) ? double(*width) * *height * *fps : 0;
    if (!(load > 0))
        return;
    // Stored even when no drop rate follows, since the scale step needs the load alone.
    setLastLoad(load);
    if (!dropCount)
        return;
    const qint64 now = Clock::instance().nowMs();
    const std::optional<qint64> prevDrops = m_prevDrops;
    const std::optional<qint64> prevAt = m_prevDropAt;
    // The new reading becomes the baseline before the checks below, so one that yields no rate
    // still serves the next measurement.
    m_prevDrops = *dropCount;
    m_prevDropAt = now;
    if (!prevDrops || !prevAt)
        return;
    // A smaller count means that the engine's counter began anew, and the difference would be
    // negative.
    if (*dropCount < *prevDrops)
        return;
    const double elapsed = double(now - *prevAt) / 1000.0;
    if (elapsed < 5.0)
        return;
    const double dps = double(*dropCount - *prevDrops) / elapsed;
    // From 100 to 700 drops in 60 s is 10 per second, above the limit of 5 at 50 fps. With more
    // than 2 s buffered, the network cannot be the reason; an unknown buffer counts as empty. The
    // early returns above leave the previous verdict standing.
    m_videoBottleneck = dps > 0.1 * *fps && m_bufferedSecs.value_or(0) > 2.0;
    m_messung = PlayerMessung{*width, *height, *fps, dps, m_facts.hwdecCurrent};

    const QString bucketName = bucket();
    const double old = AppSettings::instance().learnedPixelRateFor(bucketName);
    const std::optional<double> candidate = learnedRate(*width, *height, *fps, dps, step, old);
    if (!candidate)
        return;
    CrashLog::note(QStringLiteral("BILDLAST[%1] gelernt: %2 MPixel/s (vorher %3) — %4x%5@%6, Stufe %7, verworfen %8/s")
                       .arg(bucketName)
                       .arg(*candidate / 1e6, 0, 'f', 0)
                       .arg(old / 1e6, 0, 'f', 0)
                       .arg(*width)
                       .arg(*height)
                       .arg(*fps, 0, 'f', 0)
                       .arg(formatScaleStep(step))
                       .arg(dps, 0, 'f', 1));
    storePixelRate(bucketName, *candidate);
}

} // namespace vyl
