/*
 * Answers what is known about the device's memory, its processor and the end of the previous run,
 * and words the figures as log lines. A query returns an answer planted by a test if there is one,
 * gives nothing when the system is switched off, and otherwise asks SystemFigures. The exit
 * records come from the tail of the crash log and are kept after the first parse. All of this
 * rests on one static State without a lock, so queries and test hooks must not overlap on
 * different threads.
 */
#include "core/diagnostics/device_probe.h"

#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/system_figures.h"

#include <QDateTime>
#include <cmath>

namespace vyl {

namespace {

// When this run began: crash-log lines stamped earlier belong to earlier runs.
const QDateTime g_runStart = QDateTime::currentDateTime();

struct State {
    // Given by a test; otherwise the system's own answers.
    std::optional<QVariantMap> memory;
    std::optional<QVariantList> exits;
    // The outer optional tells whether a test gave an answer, the inner one is that answer and may
    // itself be "no description".
    std::optional<std::optional<QString>> cpu;
    // false: answer as a system that reports nothing (tests' default).
    bool fromSystem = true;
    // How the previous run ended does not change during this one.
    std::optional<QVariantList> keptExits;
};

State &st()
{
    static State s;
    return s;
}

// A missing key and a null value both print as "null", so a line keeps its shape whatever the map
// lacks.
QString plain(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Whole reals keep one decimal so they stay recognisable as reals: 3.0 prints "3.0", 2.625
    // prints "2.625". Infinity and NaN take the second form.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d))
            return QString::number(d, 'f', 1);
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

// Rounds to the nearest MB: 1536 kB is 1.5 and prints "2MB". Zero and negative figures count as
// unknown.
QString mb(const QVariant &kb)
{
    if (!DeviceProbe::isInteger(kb) || kb.toLongLong() <= 0)
        return QStringLiteral("?");
    return QString::number(std::llround(double(kb.toLongLong()) / 1024.0)) + QStringLiteral("MB");
}

} // namespace

bool DeviceProbe::isInteger(const QVariant &v)
{
    // Goes by the stored type and converts nothing: the text "12" is refused although QVariant
    // could turn it into a number.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QCoro::Task<QVariantMap> DeviceProbe::memory()
{
    if (st().memory)
        co_return QVariantMap(*st().memory);
    if (!st().fromSystem)
        co_return QVariantMap();
    co_return SystemFigures::memory();
}

QCoro::Task<QString> DeviceProbe::memoryLine()
{
    const QVariantMap figures = co_await memory();
    co_return memoryLineFor(figures);
}

QString DeviceProbe::memoryLineFor(const QVariantMap &m)
{
    if (m.isEmpty())
        return QStringLiteral("SPEICHER-STAND nicht verfuegbar");
    QString line = QStringLiteral("SPEICHER-STAND App %1MB (nativ %2, Grafik %3, Dalvik %4) von hoechstens %5MB · "
                                  "System frei %6/%7MB (Schwelle %8MB")
                       .arg(plain(m, "totalPssMb"), plain(m, "nativePssMb"), plain(m, "graphicsMb"),
                            plain(m, "dalvikPssMb"), plain(m, "limitMb"), plain(m, "availMb"), plain(m, "totalMb"),
                            plain(m, "thresholdMb"));
    // The type is checked first because toBool() would also accept a number or a text.
    if (m.value(QStringLiteral("lowMemory")).typeId() == QMetaType::Bool && m.value(QStringLiteral("lowMemory")).toBool())
        line += QStringLiteral(", SYSTEM IST KNAPP");
    line += QLatin1Char(')');
    // screenW stands for the whole screen group; if another of its keys is missing, that one
    // prints "null".
    if (m.contains(QStringLiteral("screenW")))
        line += QStringLiteral(" · Schirm %1x%2@%3 (%4dpi) · Videoflaechen %5")
                    .arg(plain(m, "screenW"), plain(m, "screenH"), plain(m, "density"), plain(m, "densityDpi"),
                         plain(m, "videoViews"));
    return line;
}

QCoro::Task<QVariantList> DeviceProbe::exitReasons()
{
    if (st().exits)
        co_return QVariantList(*st().exits);
    if (!st().fromSystem)
        co_return QVariantList();
    if (!st().keptExits) {
        const QString log = (co_await CrashLog::tail(60000)).value_or(QString());
        // Checked again because another caller may have filled keptExits while this one waited for
        // the log; the first result stays. An empty list is kept too, so a log without an earlier
        // session is not parsed again.
        if (!st().keptExits)
            st().keptExits = SystemFigures::exitsFromLog(log, g_runStart);
    }
    co_return QVariantList(*st().keptExits);
}

QCoro::Task<std::optional<QString>> DeviceProbe::lastExitLine()
{
    const QVariantList records = co_await exitReasons();
    if (records.isEmpty())
        co_return std::nullopt;
    co_return exitLineFor(records.first().toMap());
}

QString DeviceProbe::exitLineFor(const QVariantMap &r)
{
    const QVariant ts = r.value(QStringLiteral("timestamp"));
    // Printed in local time and in the same pattern as the log's own time stamps.
    const QString time = isInteger(ts)
                             ? QDateTime::fromMSecsSinceEpoch(ts.toLongLong()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                             : QStringLiteral("?");
    QString line = QStringLiteral("LETZTES ENDE %1 · %2 · RSS %3 · PSS %4")
                       .arg(r.value(QStringLiteral("reasonText")).toString(), time, mb(r.value(QStringLiteral("rssKb"))),
                            mb(r.value(QStringLiteral("pssKb"))));
    const QString description = r.value(QStringLiteral("description")).toString();
    if (!description.isEmpty())
        line += QStringLiteral(" · ") + description;
    return line;
}

// Of the codes exitsFromLog gives, 2, 3 and 5 count as failures and 1, the clean end, does not. A
// record without an integer reason is no failure.
bool DeviceProbe::istAusfall(const QVariantMap &r)
{
    const QVariant reason = r.value(QStringLiteral("reason"));
    if (!isInteger(reason))
        return false;
    switch (reason.toLongLong()) {
    case 2: case 3: case 4: case 5: case 6: case 9:
        return true;
    default:
        return false;
    }
}

void DeviceProbe::setMemoryForTest(QVariantMap figures) { st().memory = std::move(figures); }
void DeviceProbe::setExitReasonsForTest(QVariantList records) { st().exits = std::move(records); }

void DeviceProbe::resetForTest()
{
    st() = State{};
    // Must follow the assignment, since a fresh State has fromSystem set to true.
    st().fromSystem = false;
    SystemFigures::setRoot(QString());
}

void DeviceProbe::useSystemForTest(const QString &root)
{
    // Drops planted answers and the kept exit records, so the next query reads the files and the
    // log anew.
    st() = State{};
    SystemFigures::setRoot(root);
}

QCoro::Task<std::optional<QString>> CpuProbe::messen()
{
    // Returns the inner optional, so a planted "no description" ends here and does not fall
    // through to the system.
    if (st().cpu)
        co_return *st().cpu;
    if (!st().fromSystem)
        co_return std::nullopt;
    co_return SystemFigures::cpu();
}

void CpuProbe::setAnswerForTest(std::optional<QString> answer) { st().cpu = std::move(answer); }

} // namespace vyl
