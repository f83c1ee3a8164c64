/*
 * Gathers memory, processor, pressure and exit figures from Linux's /proc and cgroup files and
 * from the text of the crash log. The parsing functions work on bytes or text handed to them and
 * touch no file; the short functions near the end fetch the files through read() and pass them on.
 * Paths are resolved below one root folder, "/" unless setRoot changes it, which a mutex guards. A
 * figure that is missing or does not parse is left out or returned as none, so it cannot be
 * mistaken for zero.
 */
#include "core/diagnostics/system_figures.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <mutex>

namespace vyl {

namespace {

std::mutex g_rootLock;
QString g_root = QStringLiteral("/");

QList<QByteArray> lines(const QByteArray &text) { return text.split('\n'); }

// "Key:   1234 kB" -> 1234 for the line starting with key.
std::optional<qint64> kbField(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : lines(text)) {
        // The colon must follow the key at once, so "Pss" does not match a "Pss_Anon:" line. The
        // size check keeps at() within the line.
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 v = parts.value(0).toLongLong(&ok);
        if (ok && v >= 0)
            return v;
    }
    return std::nullopt;
}

// The text between the leading "[" and the first "]". An empty result marks a line without a time
// stamp, which exitsFromLog takes for part of an error block.
QString lineTime(const QString &line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype end = line.indexOf(QLatin1Char(']'));
    return end > 1 ? line.mid(1, end - 1) : QString();
}

QDateTime parseTime(const QString &text)
{
    // The pattern has no offset, so the time is read as local time; text of another form gives an
    // invalid QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QVariantMap SystemFigures::memoryFrom(const QByteArray &meminfo, const QByteArray &cgroupMax,
                                      const QByteArray &smapsRollup)
{
    QVariantMap m;
    const std::optional<qint64> totalKb = kbField(meminfo, "MemTotal");
    // Without a total the map stays empty, which memoryLineFor reports as not available.
    if (!totalKb || *totalKb <= 0)
        return m;
    const qint64 totalMb = *totalKb / 1024;
    m.insert(QStringLiteral("totalMb"), totalMb);
    if (const auto avail = kbField(meminfo, "MemAvailable"))
        m.insert(QStringLiteral("availMb"), *avail / 1024);
    qint64 limitMb = totalMb;
    bool ok = false;
    const qint64 cgroupBytes = cgroupMax.trimmed().toLongLong(&ok); // "max" when unlimited
    // The smaller bound holds: with 16000 MB of memory and a cgroup limit of 2147483648 bytes,
    // limitMb is 2048. A limit above the total changes nothing.
    if (ok && cgroupBytes > 0)
        limitMb = std::min(limitMb, cgroupBytes / 1048576);
    m.insert(QStringLiteral("limitMb"), limitMb);
    if (const auto pss = kbField(smapsRollup, "Pss"))
        m.insert(QStringLiteral("totalPssMb"), *pss / 1024);
    return m;
}

std::optional<QString> SystemFigures::cpuFrom(const QByteArray &cpuinfo)
{
    QString model;
    int processors = 0;
    for (const QByteArray &line : lines(cpuinfo)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QString value = QString::fromUtf8(line.mid(colon + 1)).simplified();
        if (key == "processor")
            ++processors;
        else if (model.isEmpty() && (key == "model name" || key == "Hardware" || key == "Model") && !value.isEmpty())
            model = value;
    }
    if (model.isEmpty())
        return std::nullopt;
    return processors > 0 ? QStringLiteral("%1 · %2 Kerne").arg(model).arg(processors) : model;
}

std::optional<double> SystemFigures::pressureFrom(const QByteArray &psi)
{
    for (const QByteArray &line : lines(psi)) {
        // From "some avg10=1.50 avg60=0.80" this yields 1.5; the "full" line is passed over.
        if (!line.startsWith("some "))
            continue;
        for (const QByteArray &field : line.split(' ')) {
            if (!field.startsWith("avg10="))
                continue;
            bool ok = false;
            const double v = field.mid(6).toDouble(&ok);
            if (ok && v >= 0)
                return v;
        }
    }
    return std::nullopt;
}

std::optional<qint64> SystemFigures::eventCountFrom(const QByteArray &events)
{
    qint64 sum = 0;
    // Tells counters that are all zero, which give 0, from a text without any usable counter,
    // which gives none.
    bool any = false;
    for (const QByteArray &line : lines(events)) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() != 2)
            continue;
        // The "low" counter is left out: low 4, high 3, max 2, oom 1 and oom_kill 1 add up to 7.
        if (parts[0] != "high" && parts[0] != "max" && parts[0] != "oom" && parts[0] != "oom_kill")
            continue;
        bool ok = false;
        const qint64 v = parts[1].toLongLong(&ok);
        if (ok && v >= 0) {
            sum += v;
            any = true;
        }
    }
    return any ? std::optional<qint64>(sum) : std::nullopt;
}

QVariantList SystemFigures::exitsFromLog(const QString &log, const QDateTime &runStart)
{
    // The lines of earlier runs, from the last session start on.
    const QStringList all = log.split(QLatin1Char('\n'));
    qsizetype end = all.size();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QDateTime t = parseTime(lineTime(all[i]));
        // The first line stamped at or after this run's start ends the search range. Lines without
        // a time stamp are invalid here and skipped; if no line is that late, the whole text
        // belongs to earlier runs.
        if (t.isValid() && t >= runStart) {
            end = i;
            break;
        }
    }
    qsizetype start = -1;
    // Searches backwards to find the latest earlier session. If its start line is not in the given
    // text, there is no record at all.
    for (qsizetype i = end - 1; i >= 0; --i) {
        if (!lineTime(all[i]).isEmpty() && all[i].contains(QStringLiteral(" · SITZUNG START"))) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return {};

    static const QRegularExpression markLine(QStringLiteral("^\\[[^\\]]*\\] MARKE (\\d+)MB · "));
    bool clean = false;
    bool lowMemory = false;
    QString signal;
    QString lastTime;
    qint64 rssMb = -1;
    for (qsizetype i = start; i < end; ++i) {
        const QString &line = all[i];
        const QString time = lineTime(line);
        if (time.isEmpty())
            continue; // a stack line of an error block
        // Ends up as the time of the session's last stamped line, which serves as the time of its
        // end.
        lastTime = time;
        const QRegularExpressionMatch m = markLine.match(line);
        if (m.hasMatch()) {
            // A later mark overwrites an earlier one, so the record carries the last memory figure
            // before the end.
            rssMb = m.captured(1).toLongLong();
            if (line.contains(QStringLiteral(" · SITZUNG ENDE sauber")))
                clean = true;
            if (line.contains(QLatin1String("ueber Notgrenze")))
                lowMemory = true;
            continue;
        }
        const qsizetype at = line.indexOf(QLatin1String("] Plattform: Signal "));
        // Twelve characters on from the "]" is the blank before "Signal"; trimming removes it,
        // which leaves for example "Signal 11" as the description.
        if (at > 0)
            signal = line.mid(at + 12).trimmed();
    }

    QVariantMap record;
    const QDateTime when = parseTime(lastTime);
    if (when.isValid())
        record.insert(QStringLiteral("timestamp"), when.toMSecsSinceEpoch());
    // The mark is in MB and the record in kB: 200 becomes 204800. Without a mark the key stays out
    // and the exit line shows "?".
    if (rssMb >= 0)
        record.insert(QStringLiteral("rssKb"), rssMb * 1024);
    // The assumption when the log simply stops: the process was ended from outside without a
    // chance to write. The order below matters: a logged signal outweighs a clean end, and a clean
    // end outweighs an earlier low-memory mark.
    int reason = 2;
    QString text = QStringLiteral("SIGNALED");
    if (!signal.isEmpty()) {
        reason = 5;
        text = QStringLiteral("CRASH_NATIVE");
        record.insert(QStringLiteral("description"), signal);
    } else if (clean) {
        reason = 1;
        text = QStringLiteral("EXIT_SELF");
    } else if (lowMemory) {
        reason = 3;
        text = QStringLiteral("LOW_MEMORY");
    }
    record.insert(QStringLiteral("reason"), reason);
    record.insert(QStringLiteral("reasonText"), text);
    return {record};
}

void SystemFigures::setRoot(const QString &root)
{
    std::lock_guard lock(g_rootLock);
    g_root = root;
}

QString SystemFigures::root()
{
    std::lock_guard lock(g_rootLock);
    return g_root;
}

QByteArray SystemFigures::read(const QString &absolutePath, qint64 maxBytes)
{
    // Taken once as a copy, so a setRoot on another thread cannot change the path while it is
    // being built.
    const QString base = root();
    if (base.isEmpty())
        return {};
    QString path = base;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Drops the leading slash, because the root already ends in one: root "/tmp/x" and
    // "/proc/meminfo" give "/tmp/x/proc/meminfo".
    path += absolutePath.mid(absolutePath.startsWith(QLatin1Char('/')) ? 1 : 0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Files of /proc report size 0: read up to the cap.
    return f.read(maxBytes);
}

namespace {

// The cgroup (v2) folder of this process, e.g. "/sys/fs/cgroup/user.slice/x".
QString cgroupFolder()
{
    for (const QByteArray &line : SystemFigures::read(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        // The version 2 hierarchy has the prefix "0::"; the path after it keeps its leading slash
        // and so can be appended directly.
        if (line.startsWith("0::"))
            return QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)).trimmed();
    }
    return {};
}

} // namespace

QVariantMap SystemFigures::memory()
{
    const QString cg = cgroupFolder();
    // Without a cgroup folder the limit text is empty and does not parse, so memoryFrom falls back
    // to the total memory as limit.
    return memoryFrom(read(QStringLiteral("/proc/meminfo")),
                      cg.isEmpty() ? QByteArray() : read(cg + QStringLiteral("/memory.max")),
                      read(QStringLiteral("/proc/self/smaps_rollup")));
}

// Passes its own cap of 1 MiB, since this file repeats a block for each processor and grows with
// their number.
std::optional<QString> SystemFigures::cpu() { return cpuFrom(read(QStringLiteral("/proc/cpuinfo"), 1024 * 1024)); }

std::optional<double> SystemFigures::pressure() { return pressureFrom(read(QStringLiteral("/proc/pressure/memory"))); }

std::optional<qint64> SystemFigures::eventCount()
{
    const QString cg = cgroupFolder();
    if (cg.isEmpty())
        return std::nullopt;
    return eventCountFrom(read(cg + QStringLiteral("/memory.events")));
}

} // namespace vyl
