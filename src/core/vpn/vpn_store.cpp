/*
 * Holds the VPN profiles and settings in memory and mirrors them to one JSON file. load comes
 * first, because it sets m_file; until then changes stay in memory and write reports them as
 * unchanged. Each changing operation takes a snapshot with values(), alters the members and passes
 * the snapshot to write(), which restores it when writeOrThrow throws. Passwords are opened in
 * decode and sealed in encode; one that cannot be opened travels between the two in m_keptSealed,
 * so that rewriting the file does not lose it.
 */
#include "core/vpn/vpn_store.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace vyl {

namespace {

// A text member that may be absent or null (""); false for another type.
bool optionalText(const QJsonObject &o, const QString &key, QString *out)
{
    const QJsonValue v = o.value(key);
    if (json::isNone(v)) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

// A password would be sealed with a key that ends with this run.
class SessionKeyError : public IoError {
public:
    using IoError::IoError;
};

std::shared_ptr<SecretBox> secretBox() { return AppSettings::instance().secretBox(); }

QString redactSlot(const QString &id) { return QStringLiteral("vpn.password|") + id; }

} // namespace

// ---------------------------------------------------------------------------
// VpnProfile

std::optional<VpnEndpoint> VpnProfile::endpoint() const { return endpointOf(ovpn); }

std::optional<VpnEndpoint> VpnProfile::endpointOf(const QString &ovpn)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &raw : ovpn.split(QLatin1Char('\n'))) {
        // Trimming drops indentation and the carriage return that a file with CRLF line ends
        // leaves behind.
        const QString line = raw.trimmed();
        // The blank belongs to the test: it keeps out options such as "remote-random". As the line
        // is trimmed, a match also means that something follows the blank, so the host below is
        // not empty.
        if (!line.startsWith(QLatin1String("remote ")))
            continue;
        const QStringList pieces = line.split(blanks, Qt::SkipEmptyParts);
        VpnEndpoint e;
        e.host = pieces.value(1);
        if (pieces.size() > 2) {
            // "remote host1 443 udp" gives port 443, while "remote host1" and "remote host1 udp"
            // keep the default 1194. The range is not checked here; VpnService::measure does that
            // before it connects.
            bool ok = false;
            const int port = pieces.at(2).toInt(&ok);
            if (ok)
                e.port = port;
        }
        return e;
    }
    return std::nullopt;
}

QJsonObject VpnProfile::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("ovpn"), ovpn},
                       {QStringLiteral("username"), username}};
}

std::optional<VpnProfile> VpnProfile::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("ovpn")).isString())
        return std::nullopt;
    VpnProfile p;
    p.id = o.value(QStringLiteral("id")).toString();
    p.ovpn = o.value(QStringLiteral("ovpn")).toString();
    QString name;
    if (!optionalText(o, QStringLiteral("name"), &name) || !optionalText(o, QStringLiteral("username"), &p.username)
        || !optionalText(o, QStringLiteral("password"), &p.password))
        return std::nullopt;
    // Trimmed for the test alone: a name of blanks becomes "VPN", while " Home " is kept with its
    // blanks.
    p.name = name.trimmed().isEmpty() ? QStringLiteral("VPN") : name;
    return p;
}

QString VpnProfile::newId() { return AppSettings::newPlaylistId(); }

QString vpnModeWord(VpnMode mode)
{
    switch (mode) {
    case VpnMode::fixed:
        return QStringLiteral("fixed");
    case VpnMode::priority:
        return QStringLiteral("priority");
    case VpnMode::fastest:
        break;
    }
    return QStringLiteral("fastest");
}

VpnMode vpnModeFromWord(const QString &word)
{
    // The comparison is exact, so "Fixed" gives fastest, as does the empty text that decode passes
    // when the file has no mode.
    if (word == QLatin1String("fixed"))
        return VpnMode::fixed;
    if (word == QLatin1String("priority"))
        return VpnMode::priority;
    return VpnMode::fastest;
}

// ---------------------------------------------------------------------------
// VpnStore

VpnStore &VpnStore::instance()
{
    static VpnStore *s = new VpnStore();
    return *s;
}

void VpnStore::resetForTest() { instance().resetState(); }

void VpnStore::registerSecrets()
{
    // The old slots are cleared by the remembered ids, since their profiles may already be gone
    // from m_profiles. If A and B had passwords and B was removed, both slots are emptied and A's
    // is set again.
    for (const QString &id : std::as_const(m_redactIds))
        Redact::setSecret(redactSlot(id), {});
    m_redactIds.clear();
    for (const VpnProfile &p : std::as_const(m_profiles)) {
        if (p.password.isEmpty())
            continue;
        Redact::setSecret(redactSlot(p.id), p.password);
        m_redactIds.insert(p.id);
    }
}

void VpnStore::resetState()
{
    m_profiles.clear();
    // With the profiles already cleared, this empties the slots and registers nothing new. Called
    // before the clear, it would register the old passwords again.
    registerSecrets();
    m_enabled = false;
    m_autoConnect = false;
    m_mode = VpnMode::fastest;
    m_fixedId.reset();
    m_priorityOrder.clear();
    m_changes = 0;
    m_file.reset();
    m_keptSealed.clear();
}

QCoro::Task<void> VpnStore::load()
{
    const QString file = QDir(AppPaths::supportDir()).filePath(QString::fromLatin1(FileName));
    // Set before the read, so that later changes are written even when there is no file yet.
    m_file = file;
    // Configurations may hold private keys: the file and its companions are
    // the user's alone, also when an earlier version left them open.
    safefile::restrictToOwner(AppPaths::supportDir(), {QString::fromLatin1(FileName) + QStringLiteral("*")});
    bool mainRejected = false;
    int seen = 0;
    // The check accepts nothing but a JSON object, so cut-off text or a bare array is turned down.
    // seen counts the texts checked: a rejection of the first one sets mainRejected, later ones do
    // not.
    const SafeRead read = co_await readSafe(file, [&](const QString &text) {
        const bool ok = QJsonDocument::fromJson(text.toUtf8()).isObject();
        if (!ok && seen == 0)
            mainRejected = true;
        ++seen;
        return ok;
    });
    if (mainRejected || read.damaged)
        CrashLog::note(QStringLiteral("VPN: %1 nicht lesbar%2").arg(QString::fromLatin1(FileName),
                                                                     read.text ? QStringLiteral(", Sicherung geladen")
                                                                               : QString()));
    // Without a usable text the members keep the values they had before the call.
    if (!read.text)
        co_return;
    const std::shared_ptr<SecretBox> box = secretBox();
    // The key has to be there before decode, which opens the stored passwords with it.
    co_await box->ensureKey();
    bool hadPlain = false;
    decode(QJsonDocument::fromJson(read.text->toUtf8()).object(), *box, &hadPlain);
    registerSecrets();
    if (!hadPlain)
        co_return;
    if (!box->hasKey() || box->keyIsTemporary()) {
        // Sealed under a key of this run alone, the passwords would be lost
        // at the next start: the file stays as it is until a lasting key.
        co_return;
    }
    // A password stood in the clear: the file and its backup get the sealed
    // form at once.
    try {
        // Calls writeOrThrow directly, not write: no change was made that would have to be taken
        // back, and the decoded values stay in use when the rewrite fails.
        co_await writeOrThrow();
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("VPN: Versiegeln fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
    }
}

void VpnStore::decode(const QJsonObject &o, const SecretBox &box, bool *hadPlain)
{
    int skipped = 0;
    m_profiles.clear();
    m_keptSealed.clear();
    for (const QJsonValue &entry : o.value(QStringLiteral("profiles")).toArray()) {
        std::optional<VpnProfile> p = VpnProfile::fromJson(entry);
        if (!p) {
            ++skipped;
            continue;
        }
        // Kept aside because the next lines overwrite the password with the opened value, while
        // m_keptSealed needs the text as it stood in the file.
        const QString stored = p->password;
        const SecretBox::Opened opened = box.open(stored);
        p->password = opened.value;
        if (opened.wasPlain)
            *hadPlain = true;
        // encode writes this text back as long as the profile has no password in memory, so a
        // later start with the right key can still open it.
        if (opened.failed)
            m_keptSealed.insert(p->id, stored);
        m_profiles.append(*p);
    }
    if (skipped > 0)
        CrashLog::note(QStringLiteral("VPN: %1 fehlerhafte Profile in %2 übersprungen").arg(skipped).arg(
            QString::fromLatin1(FileName)));
    // Missing or wrongly typed members fall back one by one: a file that holds just "profiles"
    // loads with both switches off, mode fastest, no fixed id and an empty order.
    m_enabled = o.value(QStringLiteral("enabled")).toBool(false);
    m_autoConnect = o.value(QStringLiteral("autoConnect")).toBool(false);
    m_mode = vpnModeFromWord(o.value(QStringLiteral("mode")).toString());
    const QJsonValue fixed = o.value(QStringLiteral("fixedId"));
    m_fixedId = fixed.isString() ? std::optional<QString>(fixed.toString()) : std::nullopt;
    m_priorityOrder.clear();
    // Ids are taken without a look at the profiles; orderedCandidates passes over those that match
    // none.
    for (const QJsonValue &id : o.value(QStringLiteral("priorityOrder")).toArray())
        if (id.isString())
            m_priorityOrder.append(id.toString());
}

QString VpnStore::encode(const SecretBox &box) const
{
    QStringList profiles;
    for (const VpnProfile &p : m_profiles) {
        JsonMap m;
        m.insert(QStringLiteral("id"), p.id);
        m.insert(QStringLiteral("name"), p.name);
        m.insert(QStringLiteral("ovpn"), p.ovpn);
        m.insert(QStringLiteral("username"), p.username);
        // Three cases: a password in memory is sealed anew, an empty one with a kept text gets
        // that text back unchanged, and an empty one without it leaves the member out.
        const QString sealed = p.password.isEmpty() ? m_keptSealed.value(p.id) : box.seal(p.password);
        if (!sealed.isEmpty())
            m.insert(QStringLiteral("password"), sealed);
        profiles.append(m.toText());
    }
    JsonMap o;
    // Each profile is JSON text already, so the array is joined by hand and inserted raw.
    o.insertRaw(QStringLiteral("profiles"), QLatin1Char('[') + profiles.join(QLatin1Char(',')) + QLatin1Char(']'));
    o.insert(QStringLiteral("enabled"), m_enabled);
    o.insert(QStringLiteral("autoConnect"), m_autoConnect);
    o.insert(QStringLiteral("mode"), vpnModeWord(m_mode));
    // Null stands for no fixed id; decode reads whatever is not a string as none.
    o.insert(QStringLiteral("fixedId"), m_fixedId ? QJsonValue(*m_fixedId) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("priorityOrder"), QJsonArray::fromStringList(m_priorityOrder));
    return o.toText();
}

VpnStore::Values VpnStore::values() const
{
    // The values go by position and must follow the order of the fields in Values. m_enabled and
    // m_autoConnect are both bool, so swapping them would compile without an error. m_changes and
    // m_file are left out, as no changing operation alters them before its write succeeds.
    return Values{m_profiles, m_enabled, m_autoConnect, m_mode, m_fixedId, m_priorityOrder, m_keptSealed};
}

void VpnStore::restore(const Values &v)
{
    m_profiles = v.profiles;
    m_enabled = v.enabled;
    m_autoConnect = v.autoConnect;
    m_mode = v.mode;
    m_fixedId = v.fixedId;
    m_priorityOrder = v.priorityOrder;
    m_keptSealed = v.keptSealed;
    // The passwords may have changed back, so the slots have to follow them.
    registerSecrets();
}

// before is taken by value, so it lives in the coroutine while the write is suspended.
QCoro::Task<StoreWrite> VpnStore::write(Values before)
{
    try {
        co_await writeOrThrow();
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("VPN: %1 nicht gespeichert: %2").arg(QString::fromLatin1(FileName),
                                                                         QString::fromUtf8(e.what())));
        // Back to what the file holds: no page shows a change a restart loses.
        restore(before);
        // Told apart from other failures so the caller can see that the key was the reason and not
        // the file.
        if (dynamic_cast<const SessionKeyError *>(&e))
            co_return StoreWrite::failed(WriteProblem::SessionKey, QString::fromUtf8(e.what()));
        co_return StoreWrite::failedBy(e);
    }
    // Without a file, writeOrThrow returned early: the change holds in memory and is reported as
    // unchanged, not as written.
    co_return m_file ? StoreWrite::written() : StoreWrite::unchanged();
}

QCoro::Task<void> VpnStore::writeOrThrow()
{
    if (!m_file)
        co_return;
    const std::shared_ptr<SecretBox> box = secretBox();
    co_await box->ensureKey();
    // With no password in memory the write goes on even under such a key, because encode then
    // seals nothing and just copies the kept texts.
    if (!box->hasKey() || box->keyIsTemporary()) {
        // Nothing is sealed under a key that ends with this run: a password
        // in memory would reach the file only in a form the next start
        // cannot open, and would overwrite the one stored before.
        for (const VpnProfile &p : std::as_const(m_profiles))
            if (!p.password.isEmpty())
                throw SessionKeyError("Schluesselspeicher antwortet nicht: VPN-Passwort nicht gespeichert");
    }
    const QString file = *m_file;
    // encode runs before the coroutine suspends, so the text shows the members as they are now. A
    // throw skips the counter and the signal below.
    co_await writeSafe(file, encode(*box));
    ++m_changes;
    Q_EMIT changed(m_changes);
}

QCoro::Task<StoreWrite> VpnStore::upsert(VpnProfile profile)
{
    // Taken before the first change; a later snapshot would make restore bring back part of the
    // failed change.
    Values before = values();
    bool replaced = false;
    for (VpnProfile &p : m_profiles) {
        if (p.id == profile.id) {
            p = profile;
            replaced = true;
            break;
        }
    }
    // The limit holds back new ids alone: replacing a profile works with three stored too, as
    // their number stays the same.
    if (!replaced && m_profiles.size() < MaxProfiles)
        m_profiles.append(profile);
    // The new password takes the place of the one that could not be opened. If the old text
    // stayed, encode would write it back once the password was emptied. A profile saved with an
    // empty password keeps it.
    if (!profile.password.isEmpty())
        m_keptSealed.remove(profile.id);
    registerSecrets();
    co_return co_await write(std::move(before));
}

QCoro::Task<StoreWrite> VpnStore::remove(QString id)
{
    Values before = values();
    m_profiles.removeIf([&id](const VpnProfile &p) { return p.id == id; });
    m_priorityOrder.removeOne(id);
    if (m_fixedId == id)
        m_fixedId.reset();
    // Otherwise a profile stored later under the same id without a password would get the old
    // sealed one.
    m_keptSealed.remove(id);
    registerSecrets();
    co_return co_await write(std::move(before));
}

QCoro::Task<StoreWrite> VpnStore::saveSettings(std::optional<bool> enabled, std::optional<bool> autoConnect,
                                               std::optional<VpnMode> mode, std::optional<QString> fixedId)
{
    Values before = values();
    if (enabled)
        m_enabled = *enabled;
    if (autoConnect)
        m_autoConnect = *autoConnect;
    if (mode)
        m_mode = *mode;
    // The id is not compared with the profiles; orderedCandidates copes with one that matches
    // none.
    if (fixedId)
        m_fixedId = *fixedId;
    co_return co_await write(std::move(before));
}

QList<VpnProfile> VpnStore::orderedCandidates() const
{
    switch (m_mode) {
    case VpnMode::fastest:
        return m_profiles;
    case VpnMode::fixed: {
        QList<VpnProfile> out;
        for (const VpnProfile &p : m_profiles)
            if (m_fixedId && p.id == *m_fixedId)
                out.append(p);
        // A fixed id that is unset or matches no profile leads to all profiles in stored order.
        // When it matches, the others are not offered, even if the connection fails.
        return out.isEmpty() ? m_profiles : out;
    }
    case VpnMode::priority: {
        QList<VpnProfile> out;
        QSet<QString> taken;
        // With A, B, C stored and the order C, X, C, A, the loop gives C and A: X has no profile
        // and the second C is already taken. B, which the order does not name, follows at the end.
        for (const QString &id : m_priorityOrder) {
            if (taken.contains(id))
                continue;
            for (const VpnProfile &p : m_profiles) {
                if (p.id == id) {
                    out.append(p);
                    taken.insert(id);
                    break;
                }
            }
        }
        for (const VpnProfile &p : m_profiles)
            if (!taken.contains(p.id))
                out.append(p);
        return out;
    }
    }
    // Each mode returns above; this covers a value outside the enumeration.
    return m_profiles;
}

} // namespace vyl
