/*
 * Loads the settings file into memory, writes changes back and keeps log redaction in step with
 * the secrets held. load() resets the fields, decodes the file through an opener that records how
 * each secret was stored, and may rewrite the file when secrets lay there in plain form. The save
 * operations change memory first and then await _write(), which registers the secrets again,
 * honours the write guard and queues a write that encodes the state at its turn. Where a save
 * raises the revision, it does so after the write, so a throwing write leaves the counter alone.
 * Until load() has set m_file, saves change memory only.
 */
#include "core/config/app_settings.h"
#include "core/config/app_settings_detail.h"

#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"
#include "l10n/locale_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>

namespace vyl {

using namespace settings_detail;

namespace {

// Names of the slots filled through Redact::setSecret. Playlist slots carry a running number, so
// the names must be remembered to empty them once the list has changed.
QSet<QString> &registeredRedactSlots()
{
    static QSet<QString> slotNames;
    return slotNames;
}

QSet<QString> &registeredAccountSlots()
{
    static QSet<QString> slotNames;
    return slotNames;
}

// The names are dropped last: clearing the set first would leave filled slots in Redact that
// nothing here could find again.
void forgetAccounts()
{
    for (const QString &slot : std::as_const(registeredAccountSlots()))
        Redact::setAccount(slot, {}, {}, {});
    registeredAccountSlots().clear();
}

std::shared_ptr<SecretBox> defaultBox()
{
    // A process whose folders point at a test root never touches the
    // user's secret store.
    if (!AppPaths::testRoot().isEmpty())
        return SecretBox::randomInMemory();
    return SecretBox::platform();
}

} // namespace

// ============================================================================

AppSettings &AppSettings::instance()
{
    // Lives until the process ends and is never destroyed, so coroutines of
    // its own may use it after they resume.
    static AppSettings *settings = new AppSettings();
    return *settings;
}

AppSettings::AppSettings()
    : m_box(defaultBox())
{
    // The reader looks up instance() when it is called, not here. It must not run during this
    // constructor, because the static inside instance() is still being initialised at that point.
    LocaleController::setStore([] { return AppSettings::instance().appLanguage; }, &CrashLog::note);
}

void AppSettings::resetForTest(std::shared_ptr<SecretBox> box)
{
    AppSettings &s = instance();
    // Assigning through the base replaces just the persisted values. The QObject part with its
    // signal connections stays, and the private members are reset one by one below, so a new
    // member needs its own line here.
    static_cast<SettingsValues &>(s) = SettingsValues{};
    // Set directly instead of through bumpRevision(), so no revisionChanged is emitted.
    s.m_revision = 0;
    s.m_file.reset();
    s.m_writeGuard = false;
    s.m_keptSealed.clear();
    s.m_storedForms.clear();
    s.m_formOfValue.clear();
    s.m_videoPlatformHost = QString::fromLatin1(DefaultVideoPlatformHost);
    s.m_box = box ? std::move(box) : SecretBox::randomInMemory();
    for (const QString &slot : std::as_const(registeredRedactSlots()))
        Redact::setSecret(slot, {});
    registeredRedactSlots().clear();
    forgetAccounts();
}

void AppSettings::bumpRevision()
{
    // Counted up before the signal, so a receiver that asks revision() sees the number it was
    // sent.
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

// --- derived values -------------------------------------------------------------

bool AppSettings::tmdbKeyConfigured() const
{
    // Blanks around the key (a hand-edited or older file) are no key of their own.
    const QString key = tmdbApiKey.trimmed();
    return !key.isEmpty() && key != QLatin1String(TmdbPlaceholder);
}

// Manual mode uses bufferSecs, automatic mode the learned value for live or film. A learned value
// below 1 means nothing was learned and gives 30; otherwise 2 becomes 3 and 150 becomes 120. The
// range is applied here again because decode() takes whole numbers from the file without checking
// it.
int AppSettings::effectiveBufferSecs(bool live) const
{
    if (bufferAuto) {
        const int learned = live ? bufferLearnedLive : bufferLearnedVod;
        if (learned < 1)
            return 30;
        return std::clamp(learned, 3, 120);
    }
    return std::clamp(bufferSecs, 3, 120);
}

// 0.0 stands for a key without a learned rate; saveLearnedPixelRate() refuses that value, so it
// cannot be saved as a rate.
double AppSettings::learnedPixelRateFor(const QString &key) const { return learnedPixelRates.value(key, 0.0); }

// --- secrets --------------------------------------------------------------------

bool AppSettings::anySecretSet() const
{
    // Tells _write() whether it needs the key. It looks at the plain values in memory, so a secret
    // that could not be opened does not count: its sealed text goes back unchanged and needs no
    // key.
    if (!xtreamPassword.isEmpty() || !tmdbApiKey.isEmpty() || !m3uUrl.isEmpty())
        return true;
    for (const PlaylistRecord &p : playlists)
        if (!p.pass.isEmpty() || !p.url.isEmpty())
            return true;
    return false;
}

void AppSettings::registerSecrets() const
{
    // The old slots are emptied before the new ones are set. When three playlists shrink to two,
    // "settings.playlist.2" would otherwise keep the secret of the deleted one.
    QSet<QString> &slotNames = registeredRedactSlots();
    for (const QString &slot : std::as_const(slotNames))
        Redact::setSecret(slot, {});
    slotNames.clear();
    auto put = [&slotNames](const QString &slot, const QString &value) {
        if (value.isEmpty())
            return;
        Redact::setSecret(slot, value);
        slotNames.insert(slot);
    };
    // An M3U address carries the provider's access data: the address as a
    // whole, and its password alone for texts that quote it in pieces.
    auto putAddress = [&put](const QString &slot, const QString &address) {
        put(slot, address);
        const QUrl url(address);
        put(slot + QStringLiteral(".password"), url.password());
        const QUrlQuery query(url);
        for (const char *key : {"password", "pass"})
            put(slot + QLatin1Char('.') + QLatin1String(key),
                query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded));
    };
    put(QStringLiteral("settings.xtreamPassword"), xtreamPassword);
    put(QStringLiteral("settings.tmdbApiKey"), tmdbApiKey);
    putAddress(QStringLiteral("settings.m3uUrl"), m3uUrl);
    for (int i = 0; i < playlists.size(); ++i) {
        put(QStringLiteral("settings.playlist.%1").arg(i), playlists.at(i).pass);
        putAddress(QStringLiteral("settings.playlist.%1.url").arg(i), playlists.at(i).url);
    }
    registerAccounts();
}

// The provider accounts: their user names and passwords are masked where
// addresses carry them as path segments, and reports lose the user names
// and servers too.
void AppSettings::registerAccounts() const
{
    forgetAccounts();
    auto put = [](const QString &slot, const QString &server, const QString &user, const QString &password,
                  const QStringList &pathLogin = {}) {
        // An entry with no data at all takes no slot, as for a source that has neither address nor
        // login.
        if (server.isEmpty() && user.isEmpty() && password.isEmpty() && pathLogin.isEmpty())
            return;
        Redact::setAccount(slot, server, user, password, pathLogin);
        registeredAccountSlots().insert(slot);
    };
    auto putAddress = [&put](const QString &slot, const QString &address) {
        if (address.isEmpty())
            return;
        const AddressLogin login = loginOfAddress(address);
        put(slot, login.origin, login.user, login.password, login.pathLogin);
    };
    put(QStringLiteral("account.active"), xtreamHost, xtreamUsername, xtreamPassword);
    putAddress(QStringLiteral("account.m3u"), m3uUrl);
    for (int i = 0; i < playlists.size(); ++i) {
        const PlaylistRecord &p = playlists.at(i);
        put(QStringLiteral("account.playlist.%1").arg(i), p.host, p.user, p.pass);
        putAddress(QStringLiteral("account.playlist.%1.url").arg(i), p.url);
    }
}

// Tries the places of a login in a fixed order: user info, then query parameters, then the path.
// The path is looked at only when both user and password are still empty, so one of the two found
// earlier is enough to rule it out.
AppSettings::AddressLogin AppSettings::loginOfAddress(const QString &address)
{
    const QUrl url(address.trimmed());
    AddressLogin login;
    // Without a host there is no server to tie a login to, so all fields stay empty.
    if (!url.isValid() || url.host().isEmpty())
        return login;
    login.origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toString(QUrl::FullyEncoded);
    const QUrlQuery query(url);
    login.user = url.userName(QUrl::FullyDecoded);
    // The inner test lets the first filled parameter win: with both "username" and "user" present,
    // "user" is not looked at.
    if (login.user.isEmpty())
        for (const char *key : {"username", "user"})
            if (login.user.isEmpty())
                login.user = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    login.password = url.password(QUrl::FullyDecoded);
    if (login.password.isEmpty())
        for (const char *key : {"password", "pass"})
            if (login.password.isEmpty())
                login.password = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    // The path form of the same panels: "/playlist/<user>/<password>/m3u_plus".
    // Segments are decoded one by one: an encoded "/" stays inside its segment.
    QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    // "/playlist/u/p/m3u_plus" has four segments and gives user "u" and password "p".
    // "/u/p/playlist.m3u" has three and gives the path login "u", "p". "/live/list.m3u" has two
    // and returns here without a login.
    if (!login.user.isEmpty() || !login.password.isEmpty() || segments.size() < 3)
        return login;
    if (segments.first() == QLatin1String("playlist")) {
        login.user = segments.at(1);
        login.password = segments.at(2);
    } else {
        // "/<user>/<password>/playlist.m3u": everything before the file.
        login.pathLogin = segments.mid(0, segments.size() - 1);
    }
    return login;
}

// --- loading --------------------------------------------------------------------------

QCoro::Task<void> AppSettings::load()
{
    const QString file = AppPaths::supportFile(QString::fromLatin1(FileName));
    // Access data of earlier versions may lie in files readable by others.
    safefile::restrictToOwner(AppPaths::supportDir(), {QString::fromLatin1(FileName) + QStringLiteral("*")});
    // decode() leaves a field alone when its key is missing and appends playlists to the list, so
    // without this reset a second load would keep stale values and double the sources.
    static_cast<SettingsValues &>(*this) = SettingsValues{};
    m_keptSealed.clear();
    m_storedForms.clear();
    m_formOfValue.clear();
    // Set before the read, so a missing or damaged file still leaves a path for later saves and
    // isLoaded() turns true.
    m_file = file;

    // The check wants an object at the top: "[]" is valid JSON but fails it.
    const SafeRead read = co_await readSafe(file, [](const QString &text) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        return err.error == QJsonParseError::NoError && doc.isObject();
    });
    m_writeGuard = read.damaged;
    if (read.damaged)
        CrashLog::note(QStringLiteral(
            "EINSTELLUNGEN: settings.json unlesbar, Standardwerte ohne Speichern bis zur neuen Einrichtung"));
    if (!read.text) {
        // The fields hold defaults now, so this empties the slots an earlier state may have
        // filled.
        registerSecrets();
        co_return;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(read.text->toUtf8());
    if (!doc.isObject()) {
        registerSecrets();
        co_return;
    }
    const QJsonObject o = doc.object();

    // The key is fetched only when the file holds a protected value, so a
    // start without stored secrets never waits for the secret store.
    if (holdsSealedValue(o)) {
        // The local copy keeps the box alive across the suspension, even if m_box is replaced
        // meanwhile.
        auto box = m_box;
        co_await box->ensureKey();
    }

    bool sawPlain = false;
    bool sawFailed = false;
    // Opens one secret and records its origin. A text that cannot be opened is kept by slot, so
    // encode() can write it back; the stored form is also noted by slot and by plain value for
    // writes under a temporary key. The flags are captured by reference, which holds because
    // decode() calls this without suspending.
    auto openSecret = [this, &sawPlain, &sawFailed](const QString &slot, const QString &stored) -> QString {
        const SecretBox::Opened opened = m_box->open(stored);
        if (opened.wasPlain)
            sawPlain = true;
        if (opened.failed) {
            sawFailed = true;
            m_keptSealed.insert(slot, stored);
        }
        if (!stored.isEmpty())
            m_storedForms.insert(slot, stored);
        if (!opened.value.isEmpty())
            m_formOfValue.insert(opened.value, stored);
        return opened.value;
    };

    decode(o, openSecret);

    // Runs before registerSecrets(), so whatever it adds to the playlists is registered too.
    completePlaylists();
    registerSecrets();

    if (sawFailed)
        CrashLog::note(QStringLiteral(
            "EINSTELLUNGEN: geschuetzte Zugangsdaten nicht lesbar (Schluessel fehlt oder passt nicht), Felder leer"));

    // Values of an older version that lie in the clear are protected now,
    // not at some later save; with a key of this session only they stay as
    // they are until a start that has a lasting key.
    if (sawPlain && !m_writeGuard) {
        // The key may not have been fetched yet: a file with plain values alone skipped the step
        // above. keyIsTemporary() is asked after this wait, once the key is settled.
        auto box = m_box;
        co_await box->ensureKey();
    }
    if (sawPlain && !m_writeGuard && !m_box->keyIsTemporary()) {
        // A failed rewrite is noted and not passed on, since the values are already in memory and
        // the start can continue.
        try {
            co_await _write();
        } catch (const std::exception &e) {
            CrashLog::note(QStringLiteral("EINSTELLUNGEN: Schutz der Passwoerter nicht gespeichert: ")
                           + QString::fromUtf8(e.what()));
        }
    }
}

// --- writing ----------------------------------------------------------------------------

QCoro::Task<void> AppSettings::_write()
{
    // Comes before the early returns, so a new secret is masked in logs even when nothing is
    // written.
    registerSecrets();
    if (m_writeGuard && !isConfigured())
        co_return; // a damaged file is never overwritten by defaults
    // Reached with a configured source or without a guard; from here on later saves write again,
    // even if the source is removed.
    m_writeGuard = false;
    if (!m_file)
        co_return;
    const QString file = *m_file;
    // encode() is synchronous and cannot wait for the key, so it has to be ready before the write
    // is queued.
    if (anySecretSet()) {
        auto box = m_box;
        co_await box->ensureKey();
    }
    // The singleton is never destroyed; the queue encodes the state as it
    // is when this write's turn comes, so the last write carries the newest.
    AppSettings *self = this;
    co_await writeSafe(file, std::function<QString()>([self] { return self->encode(); }));
}

// --- save operations ---------------------------------------------------------------------

QCoro::Task<void> AppSettings::saveTmdbKey(QString key)
{
    tmdbApiKey = key.trimmed();
    // An empty value makes storedFormOf() fall back to the kept sealed text. Without this line,
    // clearing the key would write the unreadable old one back.
    m_keptSealed.remove(SlotTmdb);
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveRecordingsDir(std::optional<QString> path)
{
    // A blank path means the default folder, the same as passing none.
    if (!path || path->trimmed().isEmpty())
        recordingsPath.reset();
    else
        recordingsPath = path->trimmed();
    co_await _write();
}

QCoro::Task<void> AppSettings::saveControls(std::optional<bool> bundle, std::optional<bool> tv)
{
    // A missing argument leaves its field as it is, so one switch can be saved without knowing the
    // other.
    if (tv) {
        tvMode = *tv;
        tvModeChosen = true;
    }
    if (bundle)
        bundleChannels = *bundle;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveTvErkannt()
{
    tvMode = true;
    tvModeChosen = true;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveBuffer(bool autoBuffer, int seconds)
{
    // The seconds are stored even while automatic mode is on; effectiveBufferSecs() ignores them
    // until it is turned off.
    bufferSecs = std::clamp(seconds, 3, 120);
    bufferAuto = autoBuffer;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveLearnedBuffer(bool live, int seconds)
{
    const int value = std::clamp(seconds, 3, 120);
    int &field = live ? bufferLearnedLive : bufferLearnedVod;
    // Compared after clamping, so a measured 200 with 120 already stored causes no write.
    if (field == value)
        co_return;
    field = value;
    co_await _write();
}

QCoro::Task<void> AppSettings::resetLearnedBuffer()
{
    // 0 means nothing learned, so automatic mode returns to 30 seconds.
    bufferLearnedLive = 0;
    bufferLearnedVod = 0;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveKeymap(QMap<QString, int> map)
{
    keymap = std::move(map);
    co_await _write();
}

QCoro::Task<void> AppSettings::saveRadio(bool on)
{
    radio = on;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveBetaUpdates(bool on)
{
    betaUpdates = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveSafeLiveDecoder(bool on)
{
    safeLiveDecoder = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveSafeFilmDecoder(bool on)
{
    safeFilmDecoder = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveVideoScale(double scale)
{
    if (!std::isfinite(scale))
        co_return;
    // Exactly 0.0 means automatic and must not be pulled up to 0.4; otherwise 0.1 becomes 0.4 and
    // 1.5 becomes 1.0. NaN was turned away above because std::clamp would let it through.
    videoScale = scale == 0.0 ? 0.0 : std::clamp(scale, 0.4, 1.0);
    co_await _write();
}

QCoro::Task<void> AppSettings::savePlayerVolume(double volume)
{
    if (!std::isfinite(volume))
        co_return;
    playerVolume = std::clamp(volume, 0.0, 100.0);
    co_await _write();
}

QCoro::Task<void> AppSettings::saveTmdbHintShown()
{
    tmdbHintShown = true;
    co_await _write();
}

// Takes no value: it writes the fields as they stand, so the caller sets the auto-start fields
// first.
QCoro::Task<void> AppSettings::saveAutoStart() { co_await _write(); }

QCoro::Task<void> AppSettings::saveSupportName(QString name)
{
    supportName = name.trimmed();
    co_await _write();
}

QCoro::Task<void> AppSettings::saveLeistungsStufe(int level)
{
    leistungsStufe = level;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveBildwegTextur()
{
    bildwegTextur = true;
    co_await _write();
}

QCoro::Task<void> AppSettings::setzeExoPlayerFilmeAusErkennung(bool value)
{
    // A detected value gives way to a configured one. The configured flag is left alone here, so a
    // later detection may still change the value.
    if (exoPlayerFilmeConfigured || value == exoPlayerFilme)
        co_return;
    exoPlayerFilme = value;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveLearnedPixelRate(QString key, double rate)
{
    // The negated comparison also catches NaN, for which "rate <= 0" would be false; infinity
    // needs the second test.
    if (!(rate > 0) || !std::isfinite(rate))
        co_return;
    learnedPixelRates.insert(key, rate);
    co_await _write();
}

} // namespace vyl
