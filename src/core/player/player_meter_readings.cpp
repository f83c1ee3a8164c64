/*
 * Turns the engine's text answers into numbers, a log line and video details, picks the scale step
 * and times the measurements. Missing or unreadable answers stay "none" through the parsers, so
 * that callers can tell them from zero. The timing part works alone: each pass of its timer arms
 * the next one and then calls the given function, until stop().
 */
#include "core/player/player_meter_readings.h"

#include "core/player/video_load_tuner.h"

#include <cmath>

namespace vyl {

namespace {

QString orQuestion(const std::optional<QString> &s)
{
    return s.value_or(QStringLiteral("?"));
}

} // namespace

std::optional<double> parseEngineNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<qint64> parseEngineInteger(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 v = text->toLongLong(&ok);
    if (ok)
        return v;
    // The engine may write a whole number with decimals: "25.000" fails as an integer and is read
    // as 25. Fractions are cut off, so "59.94" gives 59.
    if (const auto d = parseEngineNumber(text))
        return qint64(*d);
    return std::nullopt;
}

QString formatScaleStep(double step)
{
    QString s = QString::number(step, 'g', 6);
    // Keeps a decimal point in every ordinary step: 1 becomes "1.0", while 0.75 stays as it is.
    if (!s.contains(QLatin1Char('.')))
        s += QStringLiteral(".0");
    return s;
}

QString measurementLine(double step, bool automatic, const EngineFacts &facts, const MeasureReadings &now)
{
    QString line = QStringLiteral("PLAYER stufe=") + formatScaleStep(step);
    if (automatic)
        line += QStringLiteral(" (Automatik)");
    line += QStringLiteral(" hwdec=") + orQuestion(facts.hwdecCurrent);
    // The parts in "if" vanish when unknown, while the fixed fields show "?", so a line keeps its
    // basic shape.
    if (facts.hwdec)
        line += QLatin1Char('/') + *facts.hwdec;
    line += QStringLiteral(" codec=") + orQuestion(facts.codec);
    line += QLatin1Char(' ') + orQuestion(facts.width) + QLatin1Char('x') + orQuestion(facts.height);
    line += QStringLiteral(" format=") + orQuestion(facts.pixelFormat);
    if (facts.primaries)
        line += QLatin1Char('/') + *facts.primaries;
    if (facts.gamma)
        line += QLatin1Char('/') + *facts.gamma;
    line +=
        QStringLiteral(" fps soll=") + orQuestion(facts.fps) + QStringLiteral(" ist=") + orQuestion(now.estimatedFps);
    line += QStringLiteral(" verworfen vo=") + orQuestion(now.dropCount) + QStringLiteral(" vorrat=") +
            orQuestion(now.cacheDuration) + QLatin1Char('s');
    return line;
}

double scaleStep(double videoScale, double lastLoad, double learnedRate)
{
    // A scale set by the user wins; 0 leaves the choice to the load and the learned rate.
    if (videoScale > 0)
        return videoScale;
    return VideoLoadTuner::stufeFuer(lastLoad, learnedRate);
}

std::optional<PlayerVideoInfo> videoInfoFrom(const std::optional<QString> &width, const std::optional<QString> &height,
                                             const std::optional<QString> &bitrate)
{
    const int w = width ? width->toInt() : 0;
    const int h = height ? height->toInt() : 0;
    // The height decides whether there is a picture at all; a missing or unreadable one counts as
    // 0. An unknown width or bitrate is passed on as 0. The bitrate is divided by 1000, so 4500000
    // becomes 4500.
    if (h < 1)
        return std::nullopt;
    const double rate = parseEngineNumber(bitrate).value_or(0);
    return PlayerVideoInfo{h, int(std::lround(rate / 1000.0)), w};
}

// --- MeasureCycle -------------------------------------------------------------

MeasureCycle::MeasureCycle(std::function<void()> measure) : m_measure(std::move(measure)) {}

qint64 MeasureCycle::delayAfter(int passes)
{
    // Measured from start(), the passes come after 5, 65, 125, 185 and 485 s, and from there on
    // every 300 s.
    if (passes <= 0)
        return 5000;
    return passes < 4 ? 60000 : 300000;
}

void MeasureCycle::start()
{
    // A running cycle keeps its rhythm; only a stopped one begins again with the short first
    // delay.
    if (m_timer.isActive())
        return;
    m_passes = 0;
    schedule(delayAfter(0));
}

void MeasureCycle::stop()
{
    m_timer.stop();
}

void MeasureCycle::schedule(qint64 ms)
{
    m_timer.start(ms, [this] {
        ++m_passes;
        // The next pass is armed before measuring, so a stop() from within m_measure holds. In the
        // other order, the timer would be armed again after it.
        schedule(delayAfter(m_passes));
        m_measure();
    });
}

} // namespace vyl
