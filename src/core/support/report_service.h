#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

struct SettingsValues;

// Sends a problem report (an area, a free text and optionally the end of the
// diagnostic log) to the service backend; the answer is none when it
// arrived, else one German sentence that says why not. Never throws.
//   POST /report.php {"key", "area", "body", "appVersion", "platform",
//                     "device", "log"?}  ->  {"ok": true} | {"error": "..."}
// The text and the log end are cleared of secrets before they leave the
// device.
class ReportService {
public:
    static ReportService &instance();

    QCoro::Task<std::optional<QString>> send(QString area, QString text, bool withLog);

    // The account key of the access data (empty without a source).
    static QString accountKeyOf(const SettingsValues &settings, bool configured);
    // "1.19.213 (285)".
    static QString appVersion();
    // The platform word of this build.
    static QString platformWord();
    // The computer's host name, looked up once per run (empty when unknown).
    static QString deviceName();

    static constexpr const char *Path = "/report.php";
    static constexpr const char *NotSent = "Die Meldung konnte nicht gesendet werden.";
    static constexpr const char *NoConnection = "Keine Verbindung \u2014 bitte sp\u00E4ter noch einmal.";
    static constexpr int LogChars = 20000;

private:
    ReportService() = default;
};

} // namespace vyl
