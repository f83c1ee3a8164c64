/*
 * Sends a user's problem report to the service backend and turns each outcome into nullopt, for
 * sent, or an error text. send() gathers the optional log, the account key and the device facts,
 * passes the typed text and the log through Redact, then posts the result. The small helpers
 * supply single fields of that body.
 */
#include "core/support/report_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/net/backend_client.h"
#include "core/settings/settings_rules.h"
#include "core/support/support_service.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"

#include <QJsonObject>
#include <QSysInfo>

namespace vyl {

ReportService &ReportService::instance()
{
    static ReportService *self = new ReportService;
    return *self;
}

// An app without a configured account gives an empty key, which send() still puts into the body,
// so a report can go out before access data is set up.
QString ReportService::accountKeyOf(const SettingsValues &s, bool configured)
{
    if (!configured)
        return {};
    return SupportService::keyFuerListe(s.xtreamHost, s.xtreamUsername, s.xtreamPassword);
}

QString ReportService::appVersion()
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(settings_rules::VersionName)).arg(settings_rules::VersionCode);
}

QString ReportService::platformWord()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString ReportService::deviceName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

QCoro::Task<std::optional<QString>> ReportService::send(QString area, QString text, bool withLog)
{
    try {
        std::optional<QString> log;
        if (withLog)
            log = co_await CrashLog::tail(LogChars);
        const AppSettings &settings = AppSettings::instance();
        JsonMap body;
        body.insert(QStringLiteral("key"), accountKeyOf(settings, settings.isConfigured()));
        body.insert(QStringLiteral("area"), area);
        // What the user typed may hold an address with access data in it.
        body.insert(QStringLiteral("body"), Redact::report(text));
        body.insert(QStringLiteral("appVersion"), appVersion());
        body.insert(QStringLiteral("platform"), platformWord());
        body.insert(QStringLiteral("device"), deviceName());
        // The page promises "no credentials": the log goes without them.
        if (log)
            body.insert(QStringLiteral("log"), Redact::report(*log));

        // current() is read only after this load has finished, so the backend is built from the
        // configuration it leaves behind.
        co_await ServiceConfig::load();
        const BackendClient backend(ServiceConfig::current());
        if (!backend.configured())
            co_return QString::fromUtf8(NoConnection);
        try {
            const QJsonObject answer = co_await backend.post(QString::fromLatin1(Path), body);
            // An answer that arrived but is not ok gives NotSent, unlike the NoConnection of a
            // post that failed without a usable answer.
            co_return BackendClient::isOk(answer) ? std::nullopt : std::optional<QString>(QString::fromUtf8(NotSent));
        } catch (const BackendError &e) {
            const QJsonValue error = e.answer.value(QLatin1String("error"));
            // The backend's own words win when it answered with an error status and a non-blank
            // text; another kind of failure, or a blank "error", ends in NoConnection.
            if (e.kind == HttpErrorKind::Status && error.isString() && !error.toString().trimmed().isEmpty())
                co_return error.toString();
        }
        co_return QString::fromUtf8(NoConnection);
    } catch (const std::exception &) {
        co_return QString::fromUtf8(NoConnection);
    }
}

} // namespace vyl
