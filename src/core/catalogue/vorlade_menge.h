#pragma once

#include <QObject>
#include <chrono>

namespace vyl {

// The preload amount: how many items the movie and series grids build at
// first, adapted to the measured build speed of the interface (about the
// number that fits into half a second). Kept for the process only.
class VorladeMenge : public QObject {
    Q_OBJECT
public:
    static VorladeMenge &instance();

    // The current initial item count, always within Min..Max.
    int wert() const { return m_wert; }
    // Raised by one on every change of wert.
    int aenderungen() const { return m_aenderungen; }

    // n items (frames) were built in duration; empty or zero-length
    // measurements are ignored.
    void melde(int n, std::chrono::microseconds duration);

    static constexpr int Min = 14;
    static constexpr int Max = 28;
    // Larger moves than this are noted in the crash log.
    static constexpr int NotedStep = 4;

    static void resetForTest();

Q_SIGNALS:
    void aenderungenChanged(int aenderungen);

private:
    VorladeMenge() = default;
    int m_wert = Min;
    int m_aenderungen = 0;
};

} // namespace vyl
