#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace vyl {

// What a Linux system tells about memory, the processor and memory pressure,
// read from its files (/proc, the cgroup's files), and how the previous run
// ended, read from the crash log's session lines. The readers take a root
// folder so tests point them at fixture files; every value that a file does
// not give stays out of the answer.
class SystemFigures {
public:
    // Memory figures in MiB: totalMb and availMb (/proc/meminfo), limitMb
    // (the smaller of the cgroup limit and the device memory) and totalPssMb
    // (/proc/self/smaps_rollup). Empty when /proc/meminfo cannot be read.
    static QVariantMap memoryFrom(const QByteArray &meminfo, const QByteArray &cgroupMax,
                                  const QByteArray &smapsRollup);
    // "<model> · <n> Kerne" from /proc/cpuinfo; none without a model name.
    static std::optional<QString> cpuFrom(const QByteArray &cpuinfo);

    // The share of the last 10 s in which some task waited for memory
    // ("some avg10" of /proc/pressure/memory), in percent.
    static std::optional<double> pressureFrom(const QByteArray &psi);
    // The cgroup's count of reclaim and out-of-memory events (memory.events:
    // high + max + oom + oom_kill).
    static std::optional<qint64> eventCountFrom(const QByteArray &events);

    // The end of the previous run as an exit record (timestamp, reason,
    // reasonText, rssKb, description): the lines of the log stamped before
    // runStart, from the last "SITZUNG START" on. A clean end is
    // EXIT_SELF (1); a fatal signal CRASH_NATIVE (5); the emergency memory
    // limit reached LOW_MEMORY (3); an end without any of these (killed,
    // power cut) SIGNALED (2). Empty when the log names no earlier run.
    static QVariantList exitsFromLog(const QString &log, const QDateTime &runStart);

    // The folder the readers treat as "/" (tests: a fixture folder; an empty
    // text reads nothing, as on a system without these files).
    static void setRoot(const QString &root);
    static QString root();
    static QByteArray read(const QString &absolutePath, qint64 maxBytes = 256 * 1024);

    // The live readers.
    static QVariantMap memory();
    static std::optional<QString> cpu();
    static std::optional<double> pressure();
    static std::optional<qint64> eventCount();

private:
    SystemFigures() = delete;
};

} // namespace vyl
