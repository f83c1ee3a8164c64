#include "core/support/report_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/net/backend_client.h"
#include "core/net/http_client.h"
#include "core/net/user_agent.h"
#include "core/settings/settings_rules.h"
#include "core/sync/sync_crypto.h"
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

QString ReportService::accountKeyOf(const SettingsValues &s, bool configured)
{
    if (!configured)
        return {};
    return SyncCrypto::hex(s.xtreamHost + QLatin1Char('|') + s.xtreamUsername + QLatin1Char('|') + s.xtreamPassword);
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
        body.insert(QStringLiteral("body"), text);
        body.insert(QStringLiteral("appVersion"), appVersion());
        body.insert(QStringLiteral("platform"), platformWord());
        body.insert(QStringLiteral("device"), deviceName());
        // The page promises "no credentials": the log goes without them.
        if (log)
            body.insert(QStringLiteral("log"), Redact::text(*log));

        const ServiceConfig &config = ServiceConfig::current();
        if (!config.hasBackend())
            co_return QString::fromUtf8(NoConnection);
        HttpOptions options;
        options.baseUrl = config.backendUrl;
        options.connectTimeoutMs = ConnectTimeoutMs;
        options.receiveTimeoutMs = ReceiveTimeoutMs;
        options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)},
                           {QByteArray(BackendClient::TokenHeader), config.appToken.toUtf8()}};
        const HttpClient http(options);
        const HttpResponse r = co_await http.post(QString::fromLatin1(Path), body.toText().toUtf8(),
                                                  QByteArrayLiteral("application/json"));
        const QJsonObject answer = BackendClient::objectOf(r.body);
        if (r.ok())
            co_return BackendClient::isOk(answer) ? std::nullopt : std::optional<QString>(QString::fromUtf8(NotSent));
        const QJsonValue error = answer.value(QLatin1String("error"));
        if (r.kind == HttpErrorKind::Status && error.isString() && !error.toString().trimmed().isEmpty())
            co_return error.toString();
        co_return QString::fromUtf8(NoConnection);
    } catch (const std::exception &) {
        co_return QString::fromUtf8(NoConnection);
    }
}

} // namespace vyl
