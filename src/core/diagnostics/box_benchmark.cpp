/*
 * Measures how fast the device computes and redraws, and grades a finished run. The two
 * measurements share no state: one runs a busy loop on the calling thread, the other lets drawn
 * frames trigger further frames while its coroutine sleeps. The grade, the pixel rate and the
 * hints are derived from the stored figures whenever they are asked for, so they follow later
 * changes to those fields.
 */
#include "core/diagnostics/box_benchmark.h"

#include "core/diagnostics/frame_timings.h"
#include "core/utils/clock.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <memory>

namespace vyl {

QString guetesiegelWort(Guetesiegel g)
{
    switch (g) {
    case Guetesiegel::sehrGut:
        return QStringLiteral("Sehr gut");
    case Guetesiegel::gut:
        return QStringLiteral("Gut");
    case Guetesiegel::ausreichend:
        return QStringLiteral("Ausreichend");
    case Guetesiegel::schwach:
        break;
    }
    return QStringLiteral("Schwach");
}

Guetesiegel BenchmarkErgebnis::bewerte(std::optional<bool> av1, std::optional<bool> h264, std::optional<double> fps,
                                       std::optional<bool> hevc, std::optional<bool> hevc10,
                                       std::optional<int> totalMb, double zaeh,
                                       std::optional<double> verworfenJeSekunde)
{
    Guetesiegel g;
    if (fps && *fps > 0) {
        // Both limits of a step must hold, so the worse figure decides: 0.5 dropped of 50 frames
        // is a ratio of 0.01, which with 12 percent slow frames gives gut. A missing drop count is
        // taken as 0.
        const double ratio = verworfenJeSekunde.value_or(0) / *fps;
        if (ratio < 0.005 && zaeh < 10)
            g = Guetesiegel::sehrGut;
        else if (ratio < 0.02 && zaeh < 30)
            g = Guetesiegel::gut;
        else if (ratio < 0.05 && zaeh < 60)
            g = Guetesiegel::ausreichend;
        else
            g = Guetesiegel::schwach;
    } else {
        // Without a measured picture only the surface speaks, and it cannot earn more than
        // ausreichend.
        g = zaeh >= 60 ? Guetesiegel::schwach : Guetesiegel::ausreichend;
    }
    // Comparing the optional with false matches only a stored false. Writing !h264 instead would
    // also match an unknown flag and lower the grade.
    if (h264 == false)
        return Guetesiegel::schwach;
    // Runs before the caps below, so missing HEVC takes sehrGut straight down to ausreichend and
    // not just to gut.
    if (hevc == false && (g == Guetesiegel::sehrGut || g == Guetesiegel::gut))
        g = Guetesiegel::ausreichend;
    // The caps lower a top grade only: a weaker device keeps its grade.
    if (g == Guetesiegel::sehrGut && (hevc10 == false || av1 == false || (totalMb && *totalMb < 1500)))
        return Guetesiegel::gut;
    return g;
}

Guetesiegel BenchmarkErgebnis::siegel() const
{
    return bewerte(av1, h264, fps, hevc, hevc10, totalMb, zaehProzent, verworfenJeSekunde);
}

std::optional<double> BenchmarkErgebnis::bildpunkteJeSekunde() const
{
    if (!breite || !hoehe || !fps || *fps <= 0)
        return std::nullopt;
    // The guard above ensures a positive upper bound. 50 frames with 2 dropped leave 48; more
    // drops than frames give 0, not a negative rate.
    const double shown = std::clamp(*fps - verworfenJeSekunde.value_or(0), 0.0, *fps);
    return double(*breite) * double(*hoehe) * shown;
}

QStringList BenchmarkErgebnis::hinweise() const
{
    QStringList out;
    if (h264 == false)
        out << QStringLiteral("Kein H.264 in Hardware \u2014 das Minimum jedes Senders fehlt.");
    // The 10-bit hint is an alternative to this one: without any HEVC hardware it would add
    // nothing.
    if (hevc == false)
        out << QStringLiteral("Kein HEVC (H.265) in Hardware: Filme in diesem Format laufen \u00FCber die "
                              "Rechenkerne und ruckeln.");
    else if (hevc10 == false)
        out << QStringLiteral("HEVC nur in 8 Bit: Filme in 10 Bit ruckeln.");
    if (av1 == false)
        out << QStringLiteral("Kein AV1 in Hardware: Inhalte in AV1 ruckeln oder bleiben schwarz.");
    if (totalMb && *totalMb < 1500)
        out << QStringLiteral("Wenig Arbeitsspeicher (%1 MB): Bl\u00E4ttern in gro\u00DFen Best\u00E4nden wird "
                              "darunter leiden.")
                   .arg(*totalMb);
    return out;
}

double BoxBenchmark::rechenLeistung()
{
    using clock = std::chrono::steady_clock;
    const auto ende = clock::now() + std::chrono::seconds(1);
    // The start value and the result pass through volatile memory, so the
    // loop cannot be folded or dropped: every step is a real multiply-add.
    volatile double seed = 1.0;
    double x = seed;
    qint64 steps = 0;
    while (clock::now() < ende) {
        // The clock is read once per 1000 steps, so its own cost hardly counts; the overrun is at
        // most one batch.
        for (int i = 0; i < 1000; ++i) {
            x = x * 1.000001 + 0.000001;
            // Starting at 1, x passes this limit after about 13 million steps. The reset keeps it
            // finite however fast the device is.
            if (x > 1000000.0)
                x = 1.0;
        }
        steps += 1000;
    }
    volatile double sink = x;
    (void)sink;
    return double(steps) / 1.0 / 1000000.0;
}

QCoro::Task<BoxBenchmark::Oberflaeche> BoxBenchmark::oberflaeche()
{
    struct Tally {
        int frames = 0;
        int slow = 0;
        bool running = true;
    };
    // Shared between the coroutine and the connected lambda, so the counts stay valid for
    // whichever lives longer.
    auto z = std::make_shared<Tally>();
    FrameTimings &timings = FrameTimings::instance();
    // Every drawn frame asks for the next one, so frames come back to back.
    const QMetaObject::Connection c =
        QObject::connect(&timings, &FrameTimings::reported, &timings, [z](const QList<FrameTiming> &frames) {
            for (const FrameTiming &f : frames) {
                ++z->frames;
                if (f.totalMs() > 16)
                    ++z->slow;
            }
            if (z->running)
                FrameTimings::instance().requestFrame(true);
        });
    timings.requestFrame(true);
    co_await Clock::instance().sleep(OberflaecheMs);
    // Ends the chain of requests; otherwise each report still handled would ask for another frame.
    z->running = false;
    QObject::disconnect(c);
    Oberflaeche o;
    o.zaeh = z->frames > 0 ? double(z->slow) * 100.0 / double(z->frames) : 0.0;
    // The divisor is OberflaecheMs in seconds and must change with it: 180 frames give 60. No
    // frames at all give 0 for both figures.
    o.fps = double(z->frames) / 3.0;
    co_return o;
}

} // namespace vyl
