#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// What the platform tells about the device: memory figures, device details
// and how earlier runs of the process ended. On Linux the memory figures come
// from /proc and the cgroup, the previous run's end from the crash log's
// session lines (SystemFigures); a value the system does not give stays out.
// No operation throws; a missing or mistyped value prints as "?" or "null".
class DeviceProbe {
public:
    // Keys (each optional): totalMb, availMb, limitMb, thresholdMb,
    // lowMemory, totalPssMb, nativePssMb, graphicsMb, dalvikPssMb, screenW,
    // screenH, density, densityDpi, videoViews, and the device details
    // modell, cpu, cpuHersteller, cpuKerne, kerne, gpu, glEs, ramTotalMb,
    // romTotalGb, romFreiGb.
    static QCoro::Task<QVariantMap> memory();
    static QCoro::Task<QString> memoryLine();
    // Records of earlier process ends, newest first: timestamp (ms), reason
    // (code), reasonText, rssKb, pssKb, description.
    static QCoro::Task<QVariantList> exitReasons();
    static QCoro::Task<std::optional<QString>> lastExitLine();
    // Whether the exit was a failure (signal, low memory, crash, native
    // crash, no answer, excessive resources).
    static bool istAusfall(const QVariantMap &exitRecord);

    // The lines for given figures / records.
    static QString memoryLineFor(const QVariantMap &figures);
    static QString exitLineFor(const QVariantMap &record);

    // Test hooks: what the platform reports. resetForTest answers as a
    // system that reports nothing; useSystemForTest reads the system's files
    // below root (a fixture folder) and the crash log.
    static void setMemoryForTest(QVariantMap figures);
    static void setExitReasonsForTest(QVariantList records);
    static void resetForTest();
    static void useSystemForTest(const QString &root);

    // True when a value holds an integer (not text, not a real with a
    // fraction, not a bool).
    static bool isInteger(const QVariant &v);

private:
    DeviceProbe() = delete;
};

// A description of the processor; none where the platform gives none (as on
// desktop systems).
class CpuProbe {
public:
    static QCoro::Task<std::optional<QString>> messen();
    static void setAnswerForTest(std::optional<QString> answer);

private:
    CpuProbe() = delete;
};

} // namespace vyl
