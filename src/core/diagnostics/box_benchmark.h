#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The grade of a device in the performance test, best first.
enum class Guetesiegel { sehrGut, gut, ausreichend, schwach };

// "Sehr gut", "Gut", "Ausreichend", "Schwach".
QString guetesiegelWort(Guetesiegel g);

// One run of the performance test.
struct BenchmarkErgebnis {
    double rechenLeistung = 0; // million loop steps per second
    double oberflaecheFps = 0;
    double zaehProzent = 0;    // surface frames slower than 16 ms
    std::optional<int> totalMb;
    std::optional<int> availMb;
    std::optional<int> limitMb;
    // The live picture; all five empty when no channel was measured.
    std::optional<int> breite;
    std::optional<int> hoehe;
    std::optional<double> fps;
    std::optional<double> verworfenJeSekunde;
    std::optional<QString> decoder;
    std::optional<QString> cpu;
    std::optional<bool> h264;
    std::optional<bool> hevc;
    std::optional<bool> hevc10;
    std::optional<bool> av1;

    // The grade: mainly from dropped frames per displayed frame and the
    // surface's slow frames, capped by what the device lacks. A flag or
    // memory figure the device cannot tell (none) never lowers the grade.
    static Guetesiegel bewerte(std::optional<bool> av1, std::optional<bool> h264, std::optional<double> fps,
                               std::optional<bool> hevc, std::optional<bool> hevc10, std::optional<int> totalMb,
                               double zaehProzent, std::optional<double> verworfenJeSekunde);
    Guetesiegel siegel() const;
    // Pixels that reach the screen per second; none without a picture.
    std::optional<double> bildpunkteJeSekunde() const;
    // The hardware hints, in order (fixed German texts).
    QStringList hinweise() const;
};

// The two synthetic measurements of the performance test.
class BoxBenchmark {
public:
    // Multiply-add steps in one second, in millions. Occupies the calling
    // thread for a little over a second.
    static double rechenLeistung();

    struct Oberflaeche {
        double fps = 0;
        double zaeh = 0; // percent of frames slower than 16 ms
    };
    // Redraws the window back to back for three seconds (Clock time) and
    // counts the frames.
    static QCoro::Task<Oberflaeche> oberflaeche();
    static constexpr qint64 OberflaecheMs = 3000;

private:
    BoxBenchmark() = delete;
};

} // namespace vyl
