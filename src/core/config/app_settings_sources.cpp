// The sources and the stored playlists of the settings.
#include "core/config/app_settings.h"
#include "core/config/app_settings_detail.h"

#include <QRegularExpression>
#include <chrono>

namespace vyl {

using namespace settings_detail;

namespace {

// The map is ordered by id and ids only grow, so hooks run in the order they were registered and
// the id of a removed hook is not handed out again.
struct ForgetHooks {
    int next = 1;
    QMap<int, AppSettings::ForgetHook> hooks;
};

// The table is built on the first call, so hooks can be registered while other static objects are
// still being set up. It belongs to the process, not to one AppSettings object.
ForgetHooks &forgetHooks()
{
    static ForgetHooks h;
    return h;
}

} // namespace

// Text made only of blanks counts as missing. A stalker source passes without a password, whereas
// xtream leaves the switch and must have host, user and password.
bool AppSettings::isConfigured() const
{
    switch (sourceKind) {
    case SourceKind::m3u:
        return !m3uUrl.trimmed().isEmpty();
    case SourceKind::stalker:
        return !xtreamHost.trimmed().isEmpty() && !xtreamUsername.trimmed().isEmpty();
    case SourceKind::ard:
        return true;
    case SourceKind::xtream:
        break;
    }
    return !xtreamHost.trimmed().isEmpty() && !xtreamUsername.trimmed().isEmpty()
        && !xtreamPassword.trimmed().isEmpty();
}

XtreamConfig AppSettings::xtreamConfig() const
{
    return XtreamConfig{xtreamHost, xtreamUsername, xtreamPassword, sourceKind, m3uUrl};
}

// The pattern stops at the first colon or slash after the scheme, so host:8080/path is labelled
// "host". Text without an http or https scheme falls back to a numbered name: with two playlists
// stored, count is 2 and the label is "Liste 3".
QString AppSettings::_hostLabel(const QString &address, int count)
{
    static const QRegularExpression re(QStringLiteral("^https?://([^/:]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(address.trimmed());
    if (m.hasMatch() && !m.captured(1).isEmpty())
        return m.captured(1);
    if (count == 0)
        return QStringLiteral("Meine Liste");
    return QStringLiteral("Liste ") + QString::number(count + 1);
}

// The id is the clock in microseconds, written in base 36. If the clock stands still or jumps
// back, the last value is counted up instead: after 1000, a reading of 990 gives 1001.
QString AppSettings::newPlaylistId()
{
    using namespace std::chrono;
    static qint64 last = 0;
    qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    if (micros <= last)
        micros = last + 1; // ids stay unique within a process
    last = micros;
    return QString::number(micros, 36);
}

// Returns null when the active id matches no record. The pointer leads into the playlists
// container, so it must not be used after records are added or removed.
const PlaylistRecord *AppSettings::activePlaylist() const
{
    for (const PlaylistRecord &p : playlists)
        if (p.id == activePlaylistId)
            return &p;
    return nullptr;
}

PlaylistRecord *AppSettings::activePlaylistMutable()
{
    for (PlaylistRecord &p : playlists)
        if (p.id == activePlaylistId)
            return &p;
    return nullptr;
}

// The caller has to keep the returned id, as it is the only handle unregisterForgetHook accepts.
int AppSettings::registerForgetHook(ForgetHook hook)
{
    auto &h = forgetHooks();
    const int id = h.next++;
    h.hooks.insert(id, std::move(hook));
    return id;
}

void AppSettings::unregisterForgetHook(int id) { forgetHooks().hooks.remove(id); }

void AppSettings::forgetSourceCaches()
{
    // Because the loop runs over a copy, a hook removed during the pass is still called in it, and
    // one added during the pass waits for the next.
    const auto hooks = forgetHooks().hooks; // a hook may (un)register others
    for (const auto &hook : hooks) {
        try {
            if (hook)
                hook();
        } catch (...) {
            // A cache that cannot drop its data must not stop the switch.
        }
    }
}

// Brings list and active id into agreement. An empty list with a host set gets a first record
// built from the active fields; otherwise an active id that matches no record is moved to the
// first one.
void AppSettings::completePlaylists()
{
    if (playlists.isEmpty() && !xtreamHost.trimmed().isEmpty()) {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = _hostLabel(xtreamHost, 0);
        r.host = xtreamHost;
        r.user = xtreamUsername;
        r.pass = xtreamPassword;
        r.kind = QStringLiteral("xtream");
        r.hasKindAndUrl = false;
        // The sealed password must also be stored under the record's own slot. A later switch to
        // this record runs keepSealedFor, which would drop the active copy if the record had none.
        if (m_keptSealed.contains(SlotPassword))
            m_keptSealed.insert(passSlot(r.id), m_keptSealed.value(SlotPassword));
        playlists.append(r);
        activePlaylistId = r.id;
        return;
    }
    if (!playlists.isEmpty() && !activePlaylist())
        activePlaylistId = playlists.first().id;
}

// Makes the active slot mirror the record's slot. The removal matters as much as the copy: without
// it a sealed value of the previous playlist would stay attached to the newly active one.
void AppSettings::keepSealedFor(const QString &activeSlot, const QString &recordSlot)
{
    if (m_keptSealed.contains(recordSlot))
        m_keptSealed.insert(activeSlot, m_keptSealed.value(recordSlot));
    else
        m_keptSealed.remove(activeSlot);
}

// The four ways of storing the active source differ only in their fields:
// the active fields take them, the active playlist is changed in place, and
// without one a new playlist is appended when there is an address (the
// broadcaster library needs none).
QCoro::Task<void> AppSettings::storeActiveSource(ActiveSource source)
{
    xtreamHost = source.host;
    xtreamUsername = source.user;
    xtreamPassword = source.pass;
    sourceKind = source.kind;
    m3uUrl = source.url;
    // New access data replace whatever was kept sealed for the active fields. The slots of a
    // record are cleared further down, and only when that record is changed in place.
    m_keptSealed.remove(SlotPassword);
    m_keptSealed.remove(SlotM3u);
    const bool ard = source.kind == SourceKind::ard;
    // A save never changes a playlist's kind: access data of another kind
    // than the active playlist's become a playlist of their own.
    PlaylistRecord *active = activePlaylistMutable();
    const QString address = source.kind == SourceKind::m3u ? source.url : source.host;
    // p is null both without an active playlist and when its kind differs. Saving an M3U address
    // while a stalker playlist is active therefore leaves that playlist untouched and appends a
    // new one.
    if (PlaylistRecord *p = active && active->sourceKind() == source.kind ? active : nullptr) {
        m_keptSealed.remove(passSlot(p->id));
        m_keptSealed.remove(urlSlot(p->id));
        p->host = source.host;
        p->user = source.user;
        p->pass = source.pass;
        p->kind = sourceKindWord(source.kind);
        p->url = source.url;
        p->hasKindAndUrl = true;
        if (ard)
            p->name = QString::fromLatin1(ArdName);
    } else if (active || ard || !address.isEmpty()) {
        // An active playlist of another kind leads here even if the address is empty. With no
        // active playlist and an empty address, only the active fields are stored.
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = ard ? QString::fromLatin1(ArdName) : _hostLabel(address, int(playlists.size()));
        r.host = source.host;
        r.user = source.user;
        r.pass = source.pass;
        r.kind = sourceKindWord(source.kind);
        r.url = source.url;
        // Xtream records of this kind carry only id, name, host, user
        // and pass until they are changed.
        r.hasKindAndUrl = source.kind != SourceKind::xtream;
        playlists.append(r);
        activePlaylistId = r.id;
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveAccess(QString host, QString pass, QString user)
{
    // Host, user and password are all QString, and the parameters here run in a different order
    // from the braces, so a swapped pair would still compile.
    co_await storeActiveSource({SourceKind::xtream, trimTrailingSlashes(host), user.trimmed(), pass.trimmed(), {}});
}

// The MAC takes the place of the user name, in upper case as in addSourcePlaylist, which is why
// isConfigured asks for a user but no password here.
QCoro::Task<void> AppSettings::saveStalker(QString mac, QString portal)
{
    co_await storeActiveSource({SourceKind::stalker, trimTrailingSlashes(portal), mac.trimmed().toUpper(), {}, {}});
}

QCoro::Task<void> AppSettings::saveM3u(QString url)
{
    co_await storeActiveSource({SourceKind::m3u, {}, {}, {}, url.trimmed()});
}

QCoro::Task<void> AppSettings::saveArd() { co_await storeActiveSource({SourceKind::ard, {}, {}, {}, {}}); }

QCoro::Task<void> AppSettings::addSourcePlaylist(QString host, SourceKind kind, QString name, QString pass,
                                                 QString url, QString user)
{
    PlaylistRecord r;
    r.id = newPlaylistId();
    r.host = trimTrailingSlashes(host);
    r.user = kind == SourceKind::stalker ? user.trimmed().toUpper() : user.trimmed();
    r.pass = pass.trimmed();
    r.kind = sourceKindWord(kind);
    r.url = url.trimmed();
    const QString trimmedName = name.trimmed();
    if (!trimmedName.isEmpty())
        r.name = trimmedName;
    else if (kind == SourceKind::ard)
        r.name = QString::fromLatin1(ArdName);
    else
        r.name = _hostLabel(kind == SourceKind::m3u ? r.url : r.host, int(playlists.size()));
    playlists.append(r);
    // The record must already be in the list, because switchPlaylist looks it up by id. That call
    // also writes and bumps the revision, so neither is done here.
    co_await switchPlaylist(r.id);
}

// Copies the record into the active fields; an unknown id returns before anything is changed or
// written.
QCoro::Task<void> AppSettings::switchPlaylist(QString id)
{
    const PlaylistRecord *found = nullptr;
    for (const PlaylistRecord &p : std::as_const(playlists))
        if (p.id == id) {
            found = &p;
            break;
        }
    if (!found)
        co_return;
    const PlaylistRecord r = *found;
    activePlaylistId = id;
    xtreamHost = r.host;
    xtreamUsername = r.user;
    xtreamPassword = r.pass;
    sourceKind = r.sourceKind();
    m3uUrl = r.url;
    // Values this key could not open stay kept for the active fields.
    keepSealedFor(SlotPassword, passSlot(id));
    keepSealedFor(SlotM3u, urlSlot(id));
    // The hooks run once all active fields describe the new source, so a hook that reads the
    // settings sees the new values and not the old ones.
    forgetSourceCaches();
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::deletePlaylist(QString id)
{
    const bool wasActive = activePlaylistId == id;
    playlists.removeIf([&id](const PlaylistRecord &p) { return p.id == id; });
    m_keptSealed.remove(passSlot(id));
    m_keptSealed.remove(urlSlot(id));
    if (wasActive) {
        if (!playlists.isEmpty()) {
            // The first remaining playlist takes over. switchPlaylist writes and bumps the
            // revision itself, so returning here avoids doing both twice.
            co_await switchPlaylist(playlists.first().id);
            co_return;
        }
        activePlaylistId.clear();
        xtreamPassword.clear();
        xtreamUsername.clear();
        xtreamHost.clear();
        // Without any stored playlist the deleted address must not stay
        // active either.
        m3uUrl.clear();
        m_keptSealed.remove(SlotPassword);
        m_keptSealed.remove(SlotM3u);
        forgetSourceCaches();
    }
    co_await _write();
    bumpRevision();
}

// A blank name or an unknown id gives false, with no write and no new revision.
QCoro::Task<bool> AppSettings::renamePlaylist(QString id, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    PlaylistRecord *target = nullptr;
    for (PlaylistRecord &p : playlists)
        if (p.id == id) {
            target = &p;
            break;
        }
    if (!target)
        co_return false;
    // The pointer is used only before the first co_await, since the list may change while the
    // coroutine is suspended.
    target->name = trimmed;
    co_await _write();
    bumpRevision();
    co_return true;
}

} // namespace vyl
