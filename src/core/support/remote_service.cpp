#include "core/support/remote_service.h"

#include "core/catalogue/live_channel_library.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/service_config.h"
#include "core/images/image_cache.h"
#include "core/net/backend_client.h"
#include "core/config/device_id.h"
#include "core/support/support_service.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"
#include "l10n/app_localizations.h"

#include <QDebug>
#include <QJsonArray>
#include <QPixmapCache>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

namespace vyl {

namespace {

QString remotePath(const char *what) { return QStringLiteral("/remote.php?do=") + QLatin1String(what); }

// A text parameter: none when absent or null; any other type fails the poll.
std::optional<QString> textParam(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return std::nullopt;
    if (!v.isString())
        throw JsonTypeError(std::string("remote: ") + key);
    return v.toString();
}

// Only a web address is taken as a server address.
bool acceptableHost(const QString &host)
{
    const QUrl u(host.trimmed());
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
           && !u.host().isEmpty();
}

// Whether a command was made in the session a poll answer names. An answer
// that names none (a backend without session names) leaves the decision to
// "active" alone.
bool madeIn(const QJsonObject &command, const QJsonValue &openSession)
{
    if (json::isNone(openSession))
        return true;
    return command.value(QLatin1String("session")) == openSession;
}

// Whether the session a poll answer calls open may act on the device: only
// when the code it was opened with ("code") is one the device has shown
// since the chat was last opened. An answer that names no code (a backend
// that does not say) leaves the decision to "active" alone.
bool openedWithShownCode(const QJsonValue &openCode, const QStringList &shown)
{
    if (json::isNone(openCode))
        return true;
    return openCode.isString()
           && shown.contains(openCode.toString().remove(QLatin1Char(' ')), Qt::CaseInsensitive);
}

JsonMap identity(const QString &key, const QString &device)
{
    JsonMap m;
    m.insert(QStringLiteral("key"), key);
    m.insert(QStringLiteral("device"), device);
    return m;
}

} // namespace

RemoteService &RemoteService::instance()
{
    static RemoteService *self = new RemoteService;
    return *self;
}

BackendClient RemoteService::client() const { return BackendClient(ServiceConfig::current()); }

QString RemoteService::accountKey() const
{
    const AppSettings &s = AppSettings::instance();
    return SupportService::keyFuerListe(s.xtreamHost, s.xtreamUsername, s.xtreamPassword);
}

void RemoteService::setActive(bool on)
{
    if (m_active == on)
        return;
    // A new session starts without the notices of the one before.
    if (on && !m_message.isEmpty())
        setMessage({});
    m_active = on;
    Q_EMIT activeChanged(on);
}

void RemoteService::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    if (!code.isEmpty() && !m_shownCodes.contains(code)) {
        m_shownCodes.append(code);
        if (m_shownCodes.size() > MaxShownCodes)
            m_shownCodes.removeFirst();
    }
    Q_EMIT codeChanged(code);
}

void RemoteService::setEnded(bool ended)
{
    if (m_ended == ended)
        return;
    m_ended = ended;
    Q_EMIT endedChanged(ended);
}

void RemoteService::setMessage(const QString &message)
{
    m_message = message;
    Q_EMIT messageChanged(message);
}

void RemoteService::announce(const QString &notice)
{
    if (!m_inPoll) {
        setMessage(notice);
        return;
    }
    if (!m_pollNotices.contains(notice))
        m_pollNotices.append(notice);
    setMessage(m_pollNotices.join(QLatin1Char('\n')));
}

void RemoteService::scheduleCode()
{
    m_codeTimer.start(CodeEveryMs, [this] {
        scheduleCode();
        fetchCode();
    });
}

void RemoteService::schedulePoll()
{
    m_pollTimer.start(PollEveryMs, [this] {
        schedulePoll();
        poll();
    });
}

void RemoteService::startCodeRotation()
{
    setEnded(false);
    // A new opening: only the codes it shows open a session from now on.
    m_shownCodes.clear();
    ++m_codeRound;
    fetchCode();
    scheduleCode();
    m_deadlineMs = Clock::instance().nowMs() + DeadlineMs;
    if (!m_pollTimer.isActive())
        schedulePoll();
}

void RemoteService::stopCodeRotation()
{
    m_codeTimer.stop();
    ++m_codeRound;
    setCode({});
    // The supporter who has the last code shown may connect a little later:
    // the device goes on listening for the full span after the chat closed.
    if (m_deadlineMs)
        m_deadlineMs = std::max(*m_deadlineMs, Clock::instance().nowMs() + DeadlineMs);
}

QCoro::Task<void> RemoteService::fetchCode()
{
    if (!ServiceConfig::current().hasBackend())
        co_return; // no backend: nothing to ask
    const quint64 round = m_codeRound;
    const QString key = accountKey();
    const QString device = co_await DeviceId::get();
    try {
        const QJsonObject a = co_await client().post(remotePath("code"), identity(key, device));
        const QJsonValue c = a.value(QLatin1String("code"));
        if (c.isString() && c.toString().size() == 6 && m_codeTimer.isActive() && round == m_codeRound)
            setCode(c.toString());
    } catch (const std::exception &e) {
        qDebug().noquote() << Redact::text(QStringLiteral("Fernhilfe: Code (%1)").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> RemoteService::poll()
{
    // While a code is shown the device listens for it: the span ends only
    // once the chat is closed.
    const bool codeShown = m_codeTimer.isActive();
    if (!codeShown && (!m_deadlineMs || Clock::instance().nowMs() > *m_deadlineMs)) {
        ++m_session; // the answer of a poll still under way changes nothing
        m_pollTimer.stop();
        m_deadlineMs.reset();
        setActive(false);
        co_return;
    }
    if (m_pollRunning)
        co_return;
    m_pollRunning = true;
    const quint64 session = m_session;
    const QString key = accountKey();
    try {
        const QString device = co_await DeviceId::get();
        const BackendClient backend = client();
        const QJsonObject a = co_await backend.post(remotePath("poll"), identity(key, device));
        if (session != m_session)
            throw std::runtime_error("session ended on the device");
        // A session opened with a code the device has not shown since the
        // chat was last opened is not one the customer gave: not active here.
        const bool active = a.value(QLatin1String("active")) == QJsonValue(true)
                            && openedWithShownCode(a.value(QLatin1String("code")), m_shownCodes);
        if (!active)
            m_sessionKey.clear();
        else if (m_sessionKey.isEmpty())
            m_sessionKey = key; // the supporter connected under this key
        setActive(active);
        const QJsonValue openSession = a.value(QLatin1String("session"));
        const QJsonValue commands = a.value(QLatin1String("commands"));
        m_pollNotices.clear();
        m_inPoll = true;
        if (commands.isArray()) {
            for (const QJsonValue &v : commands.toArray()) {
                if (!v.isObject())
                    continue;
                if (session != m_session)
                    break; // ended while an earlier command ran
                const QJsonObject command = v.toObject();
                // Only a session the same answer calls active may change
                // anything, and only with commands made in it; the others
                // are refused.
                bool ok = false;
                if (active && madeIn(command, openSession))
                    ok = co_await execute(command);
                JsonMap ack = identity(key, device);
                ack.insert(QStringLiteral("id"), double(json::truncated(command.value(QLatin1String("id")))));
                ack.insert(QStringLiteral("ok"), ok);
                co_await backend.post(remotePath("ack"), ack);
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << Redact::text(QStringLiteral("Fernhilfe: Abfrage (%1)").arg(QString::fromUtf8(e.what())));
    }
    m_inPoll = false;
    m_pollRunning = false;
}

QCoro::Task<bool> RemoteService::execute(QJsonObject command)
{
    AppSettings &s = AppSettings::instance();
    const QString cmd = command.value(QLatin1String("cmd")).toString();
    if (cmd == QLatin1String("set_credentials")) {
        const std::optional<QString> user = textParam(command, "user");
        const std::optional<QString> pass = textParam(command, "pass");
        const std::optional<QString> host = textParam(command, "host");
        if (host && (Branding::instance().lockDomain || !acceptableHost(*host)))
            co_return false;
        co_await s.saveAccess(host.value_or(s.xtreamHost), pass.value_or(s.xtreamPassword),
                              user.value_or(s.xtreamUsername));
        announce(QStringLiteral("Zugangsdaten wurden vom Support aktualisiert."));
        co_return true;
    }
    if (cmd == QLatin1String("set_domain")) {
        const std::optional<QString> host = textParam(command, "host");
        if (!host || host->isEmpty() || Branding::instance().lockDomain || !acceptableHost(*host))
            co_return false;
        co_await s.saveAccess(*host, s.xtreamPassword, s.xtreamUsername);
        announce(QStringLiteral("Server-Adresse wurde vom Support aktualisiert."));
        co_return true;
    }
    if (cmd == QLatin1String("clear_cache")) {
        QPixmapCache::clear();
        ImageCache::instance().clear();
        VodLibrary::instance().refresh();
        LiveChannelLibrary::instance().refresh();
        announce(QStringLiteral("Der Support hat den Zwischenspeicher geleert."));
        co_return true;
    }
    if (cmd == QLatin1String("reload_lists"))
        co_return co_await reloadLists();
    co_return false;
}

QCoro::Task<bool> RemoteService::reloadLists()
{
    VodLibrary::instance().refresh();
    LiveChannelLibrary::instance().refresh();
    AppSettings::instance().bumpRevision();
    // Said once the lists have come again (the pages that rebuild share
    // these loads), and the failure when they did not.
    try {
        co_await LiveChannelLibrary::instance().get();
        co_await VodLibrary::instance().get();
    } catch (const std::exception &e) {
        const QString reason = Redact::text(QString::fromUtf8(e.what()));
        qDebug().noquote() << QStringLiteral("Fernhilfe: Listen nicht geladen (%1)").arg(reason);
        announce(L::of()->supRemoteReloadFailed(reason));
        co_return false;
    }
    announce(QStringLiteral("Der Support hat die Listen neu geladen."));
    co_return true;
}

QCoro::Task<void> RemoteService::cancelSession()
{
    ++m_session;
    m_pollTimer.stop();
    m_deadlineMs.reset();
    stopCodeRotation();
    m_shownCodes.clear(); // no code shown before "End" opens anything
    setActive(false);
    setEnded(true);
    // The backend knows the session by the key it was opened with, also
    // when the supporter has changed the access data since.
    const QString key = m_sessionKey.isEmpty() ? accountKey() : m_sessionKey;
    m_sessionKey.clear();
    try {
        const QString device = co_await DeviceId::get();
        co_await client().post(remotePath("cancel"), identity(key, device));
    } catch (const std::exception &) {
        // Not repeated: the device polls no more either way.
    }
}

void RemoteService::resetForTest()
{
    m_codeTimer.stop();
    m_pollTimer.stop();
    m_deadlineMs.reset();
    m_pollRunning = false;
    m_inPoll = false;
    m_pollNotices.clear();
    m_code.clear();
    m_message.clear();
    m_sessionKey.clear();
    m_shownCodes.clear();
    ++m_codeRound;
    setActive(false);
    setEnded(false);
}

} // namespace vyl
