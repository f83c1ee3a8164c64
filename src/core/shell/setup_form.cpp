/*
 * Carries the setup form from input to stored access data. setupFieldsFor() decides which fields a
 * kind shows, validateSetup() checks just those, setupSaveFor() picks the values to keep, and
 * submitSetup() runs the backend's store step and reports the outcome. A locked domain overrides
 * the chosen kind with Xtream both when fields are selected and when the save is built, and these
 * two places must agree.
 */
#include "core/shell/setup_form.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/redact.h"

#include <QRegularExpression>
#include <exception>

namespace vyl {

SetupFields setupFieldsFor(SetupKind kind, const SetupLock &lock)
{
    SetupFields f;
    f.kindSelector = !lock.locked;
    f.pairing = !lock.locked;
    // With a locked domain only the Xtream kind exists.
    const SetupKind k = lock.locked ? SetupKind::xtream : kind;
    f.m3u = k == SetupKind::m3u;
    // Under a lock the server field stays hidden, because setupSaveFor() takes the host from the
    // lock.
    f.server = !lock.locked && (k == SetupKind::xtream || k == SetupKind::stalker);
    f.ardNote = k == SetupKind::ard;
    f.mac = k == SetupKind::stalker;
    f.userAndPass = k == SetupKind::xtream;
    return f;
}

namespace {
bool hasWebScheme(const QString &t)
{
    return t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"));
}
} // namespace

std::optional<SetupMessage> validateM3u(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return SetupMessage::M3uUrlMissing;
    if (!hasWebScheme(t))
        return SetupMessage::UrlScheme;
    return std::nullopt;
}

std::optional<SetupMessage> validateServer(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return SetupMessage::ServerUrlMissing;
    if (!hasWebScheme(t))
        return SetupMessage::UrlScheme;
    return std::nullopt;
}

std::optional<SetupMessage> validateMac(const QString &text)
{
    // Six pairs of hex digits, each separator a colon or a hyphen on its own, so
    // "00:1A-79:00:00:01" passes too.
    static const QRegularExpression mac(QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}$"));
    if (!mac.match(text.trimmed()).hasMatch())
        return SetupMessage::MacFormat;
    return std::nullopt;
}

std::optional<SetupMessage> validateUser(const QString &text)
{
    if (text.trimmed().isEmpty())
        return SetupMessage::UsernameMissing;
    return std::nullopt;
}

std::optional<SetupMessage> validatePass(const QString &text)
{
    if (text.trimmed().isEmpty())
        return SetupMessage::PasswordMissing;
    return std::nullopt;
}

SetupErrors validateSetup(const SetupInput &in, const SetupLock &lock)
{
    // Hidden fields are not checked, so text left over from another kind cannot block the form.
    const SetupFields f = setupFieldsFor(in.kind, lock);
    SetupErrors e;
    if (f.m3u)
        e.m3u = validateM3u(in.m3u);
    if (f.server)
        e.server = validateServer(in.server);
    if (f.mac)
        e.mac = validateMac(in.mac);
    if (f.userAndPass) {
        e.user = validateUser(in.user);
        e.pass = validatePass(in.pass);
    }
    return e;
}

SetupSave setupSaveFor(const SetupInput &in, const SetupLock &lock)
{
    // Fields the kind does not use stay empty. Values are taken as typed, since the validators
    // trim only their own copies.
    SetupSave s;
    s.kind = lock.locked ? SetupKind::xtream : in.kind;
    switch (s.kind) {
    case SetupKind::m3u:
        s.url = in.m3u;
        break;
    case SetupKind::ard:
        break;
    case SetupKind::stalker:
        s.mac = in.mac;
        s.host = in.server;
        break;
    case SetupKind::xtream:
        s.host = lock.locked ? lock.hiddenDomain : in.server;
        s.user = in.user;
        s.pass = in.pass;
        break;
    }
    return s;
}

// The argument is taken by value so that it lives in the coroutine's frame while the save is
// awaited; a reference could dangle.
QCoro::Task<void> storeSetup(SetupSave s)
{
    AppSettings &settings = AppSettings::instance();
    switch (s.kind) {
    case SetupKind::m3u:
        co_await settings.saveM3u(s.url);
        break;
    case SetupKind::ard:
        co_await settings.saveArd();
        break;
    case SetupKind::stalker:
        co_await settings.saveStalker(s.mac, s.host);
        break;
    case SetupKind::xtream:
        co_await settings.saveAccess(s.host, s.pass, s.user);
        break;
    }
}

QCoro::Task<std::optional<QString>> submitSetup(SetupBackend backend, SetupSave save)
{
    try {
        // A backend without a store function counts as a successful save.
        if (backend.store)
            co_await backend.store(save);
    } catch (const std::exception &e) {
        const QString text = Redact::text(QString::fromUtf8(e.what()));
        CrashLog::note(QStringLiteral("EINRICHTUNG Speichern fehlgeschlagen: ") + text);
        // Having a value means failure here, so an error with empty text still yields "?" as
        // something to show.
        co_return text.isEmpty() ? QStringLiteral("?") : text;
    } catch (...) {
        CrashLog::note(QStringLiteral("EINRICHTUNG Speichern fehlgeschlagen"));
        co_return QStringLiteral("?");
    }
    // Runs only after the store step succeeded. It stands outside the try block, so an exception
    // from it reaches the awaiting caller instead of becoming a message.
    if (backend.pullAfterSetup)
        co_await backend.pullAfterSetup();
    co_return std::nullopt;
}

} // namespace vyl
