#pragma once

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace vyl {

// The session lines and the automatic error report. At start it notes the
// last exit, the memory figures and the start line; while beta updates are
// on it also looks at the previous run (a crash exit, a watchdog hit or an
// anomaly in the end of the crash log) and reports it once: the fingerprint
// of the reported event is kept in "last_report.txt" (fingerprint, then the
// time of the report in ms). Anomalies alone are reported at most hourly.
class AutoReport {
public:
    static QCoro::Task<void> pruefeUndMelde();
    // Notes "SITZUNG ENDE sauber".
    static void sitzungEnde();
    // Automatic reports are sent only while beta updates are on.
    static bool erlaubt();

    // What the end of the log shows.
    struct Findings {
        bool watchdog = false;
        bool anomaly = false;
        // The time stamp of the newest watchdog or anomaly line (the line
        // itself when it has none); empty without such a line.
        QString newestEvent;
    };
    static Findings examine(const QString &tail);
    // The exit record's time stamp ("0" without one), "|" and the newest
    // event of the log end ("0" without one): a later event of the same kind
    // has a fingerprint of its own.
    static QString fingerprint(const QVariantMap &exitRecord, const Findings &findings);

    static constexpr const char *MarkerFile = "last_report.txt";
    static constexpr int TailChars = 30000;
    static constexpr qint64 AnomalySpacingMs = 3'600'000;

private:
    AutoReport() = delete;
};

} // namespace vyl
