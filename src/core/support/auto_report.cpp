/*
 * Writes the session lines to the crash log at start and decides whether the previous run deserves
 * a report. The exit record and the end of the log are condensed into a fingerprint, which is
 * compared with the one in the marker file. A new event is sent, and only a successful send
 * updates the marker, so a failed one is tried again at a later start.
 */
#include "core/support/auto_report.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/device_probe.h"
#include "core/storage/safe_file.h"
#include "core/support/report_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"

#include <QFile>

namespace vyl {

namespace {

// Matched as case-sensitive substrings of a log line, so these texts must agree with the wording
// in the log.
constexpr const char *WatchdogMarkers[] = {"WACHHUND STILL", "WACHHUND OHNE BILD"};
constexpr const char *AnomalyMarkers[] = {"NAVIGATION:", "PUFFER nicht erhoeht"};

bool containsAny(const QStringView line, const auto &markers)
{
    for (const char *m : markers)
        if (line.contains(QLatin1String(m)))
            return true;
    return false;
}

struct Marker {
    QString fingerprint;
    qint64 lastReportMs = 0;
};

// A missing file gives an empty fingerprint and time 0. Neither holds anything back: a real
// fingerprint contains at least "|", and time 0 lies far more than the spacing in the past.
Marker readMarker(const QString &path)
{
    Marker m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
    m.fingerprint = lines.value(0).trimmed();
    bool ok = false;
    // A missing or unreadable second line counts as time 0, while the fingerprint stays usable.
    const qint64 at = lines.size() >= 2 ? lines.at(1).trimmed().toLongLong(&ok) : 0;
    m.lastReportMs = ok ? at : 0;
    return m;
}

} // namespace

bool AutoReport::erlaubt() { return AppSettings::instance().betaUpdates; }

AutoReport::Findings AutoReport::examine(const QString &tail)
{
    Findings f;
    // A view into tail, overwritten by each hit, so the last matching line in the log wins.
    QStringView newest;
    for (const QStringView line : QStringView(tail).split(QLatin1Char('\n'))) {
        const bool watchdog = containsAny(line, WatchdogMarkers);
        const bool anomaly = containsAny(line, AnomalyMarkers);
        f.watchdog = f.watchdog || watchdog;
        f.anomaly = f.anomaly || anomaly;
        if (watchdog || anomaly)
            newest = line;
    }
    // Takes the text between the brackets: in "[12:03:04] WACHHUND STILL" the "]" is at index 9,
    // so mid(1, 8) yields "12:03:04".
    if (newest.startsWith(QLatin1Char('[')) && newest.indexOf(QLatin1Char(']')) > 0)
        f.newestEvent = newest.mid(1, newest.indexOf(QLatin1Char(']')) - 1).toString();
    else
        f.newestEvent = newest.trimmed().toString();
    return f;
}

// An exit stamp 1700 with the event 12:03:04 gives "1700|12:03:04"; with neither it is "0|0".
QString AutoReport::fingerprint(const QVariantMap &exitRecord, const Findings &findings)
{
    const QVariant stamp = exitRecord.value(QStringLiteral("timestamp"));
    const QString exitText = stamp.isValid() && !stamp.isNull() ? stamp.toString() : QStringLiteral("0");
    const QString event = findings.newestEvent.isEmpty() ? QStringLiteral("0") : findings.newestEvent;
    return exitText + QLatin1Char('|') + event;
}

QCoro::Task<void> AutoReport::pruefeUndMelde()
{
    // A std::exception from the probes, the settings or the send ends as a log line instead of
    // reaching the caller at start.
    try {
        const QVariantList exits = co_await DeviceProbe::exitReasons();
        if (const std::optional<QString> line = co_await DeviceProbe::lastExitLine())
            CrashLog::note(*line);
        CrashLog::note(co_await DeviceProbe::memoryLine());
        CrashLog::note(QStringLiteral("SITZUNG START %1 %2 TV=%3")
                           .arg(ReportService::appVersion(), ReportService::platformWord(),
                                AppSettings::instance().tvMode ? QStringLiteral("true") : QStringLiteral("false")));
        // Stands after the notes, so the session lines are logged even when reports are off.
        if (!erlaubt())
            co_return;

        const QVariantMap exit = exits.isEmpty() ? QVariantMap() : exits.constFirst().toMap();
        const bool crash = !exit.isEmpty() && DeviceProbe::istAusfall(exit);
        // An unavailable log counts as empty; a crash exit alone can still lead to a report.
        const QString tail = (co_await CrashLog::tail(TailChars)).value_or(QString());
        const Findings found = examine(tail);
        if (!crash && !found.watchdog && !found.anomaly)
            co_return;

        const QString print = fingerprint(exit, found);
        const QString markerPath = AppPaths::supportFile(QString::fromLatin1(MarkerFile));
        const Marker last = readMarker(markerPath);
        // The same event stays silent however long ago it was reported; the spacing below concerns
        // new events.
        if (last.fingerprint == print)
            co_return;
        const qint64 now = Clock::instance().nowMs();
        // With a report at 10:00, a new anomaly found at 10:40 is 2,400,000 ms later, below
        // 3,600,000, and is held back. The marker is not touched, so a start after 11:00 can still
        // report it. A crash or a watchdog hit skips this wait.
        if (!crash && !found.watchdog && now - last.lastReportMs < AnomalySpacingMs)
            co_return;

        // When several findings coincide, the crash names the occasion, then the watchdog, then
        // the anomaly.
        const QString occasion = crash ? exit.value(QStringLiteral("reasonText")).toString()
                                 : found.watchdog ? QStringLiteral("Wachhund: Stillstand ohne Prozess-Ende")
                                                  : QStringLiteral("Auffaelligkeiten im Protokoll (kein Absturz)");
        const QString body = QStringList{QStringLiteral("AUTOMATISCHER BERICHT (niemand hat ihn getippt)"),
                                         QStringLiteral("Anlass: ") + occasion,
                                         QStringLiteral("Fassung: ") + ReportService::appVersion(),
                                         QStringLiteral("Im Protokoll steht, was unmittelbar davor lief \u2014 suche "
                                                        "nach SITZUNG START, WACHHUND, SPEICHER und MESSUNG.")}
                                 .join(QLatin1Char('\n'));
        const std::optional<QString> error =
            co_await ReportService::instance().send(QStringLiteral("crash"), body, true);
        // Returning before the marker is written keeps the event open for the next start.
        if (error) {
            CrashLog::note(QStringLiteral("AUTO-BERICHT fehlgeschlagen: ") + *error);
            co_return;
        }
        CrashLog::note(QStringLiteral("AUTO-BERICHT gesendet (%1)").arg(occasion));
        try {
            co_await writeSafe(markerPath, print + QLatin1Char('\n') + QString::number(now));
        } catch (const std::exception &) {
            // The next start reports the same event again; nothing else breaks.
        }
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("AUTO-BERICHT nicht geprueft: ") + QString::fromUtf8(e.what()));
    }
}

// A start line in the log without this line after it shows that the session did not get as far as
// this call.
void AutoReport::sitzungEnde() { CrashLog::note(QStringLiteral("SITZUNG ENDE sauber")); }

} // namespace vyl
