#pragma once

#include "core/config/source_kind.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QJsonObject;

namespace vyl {

class SecretBox;

// One stored source ("playlist") of settings.json. All values are texts.
struct PlaylistRecord {
    QString id;   // creation time in microseconds, base 36
    QString name; // display name
    QString host; // server or portal address; empty for m3u and ard
    QString user; // user name, or the MAC address (upper case) for stalker
    QString pass; // password for xtream (stored protected); else empty
    QString kind = QStringLiteral("xtream"); // "xtream", "m3u", "stalker", "ard"
    QString url;  // m3u address (stored protected); else empty
    // Records made by saveAccess (and the one completed from an older file)
    // carry only id, name, host, user and pass until they are changed.
    bool hasKindAndUrl = true;

    SourceKind sourceKind() const { return sourceKindFromWord(kind); }
    bool operator==(const PlaylistRecord &) const = default;
};

// The persisted values of the settings with their defaults, in file order.
struct SettingsValues {
    QString xtreamHost;
    QString xtreamUsername;
    QString xtreamPassword;
    QString tmdbApiKey;
    std::optional<QString> recordingsPath; // none: the default folder
    bool tvMode = false;
    bool tvModeChosen = false; // not persisted: the file held a tvMode, or a save set it
    bool bundleChannels = true;
    double playerVolume = 100.0;
    int bufferSecs = 30;
    bool bufferAuto = true;
    bool autoStartOnBoot = false;
    bool autoStartOnWake = false;
    bool betaUpdates = false;
    bool tmdbHintShown = false;
    int bufferLearnedLive = 0;
    int bufferLearnedVod = 0;
    int vodSortIndex = 0;
    bool vodGridView = true;
    bool seriesGridView = true;
    QMap<QString, int> keymap; // action name -> logical key id
    QString supportName;
    QString accent;
    bool glassDesign = true;
    QString optik;
    bool mediathek = true;
    bool radio = true;
    bool safeLiveDecoder = true;
    bool safeFilmDecoder = false;
    double videoScale = 0.0; // 0: automatic, else 0.4..1.0
    QMap<QString, double> learnedPixelRates; // "copy" / "direct" -> pixels per second
    bool exoPlayerLive = false;
    bool exoPlayerFilme = true;
    bool exoPlayerFilmeConfigured = false;
    bool tunneling = false;
    bool afr = false;
    bool pufferAufFilmgroesse = false;
    bool bildwegTextur = true;
    int leistungsStufe = 0;
    QString appLanguage;
    SourceKind sourceKind = SourceKind::xtream;
    QString m3uUrl; // carries the provider's access data: stored protected
    QList<PlaylistRecord> playlists;
    QString activePlaylistId;
    // The login of the private library's FTP sources that have no user name.
    QString libraryFtpAnonymousUser = QStringLiteral("anonymous");
    QString libraryFtpAnonymousPassword = QStringLiteral("ftpguest1@");

    bool operator==(const SettingsValues &) const = default;
};

// The device-wide settings ("settings.json" in the application-support
// folder). Fields are read directly; every change goes through a save
// operation, which writes the whole file. Saves that change what screens
// show raise the revision counter.
class AppSettings : public QObject, public SettingsValues {
    Q_OBJECT
public:
    static AppSettings &instance();

    static constexpr const char *FileName = "settings.json";
    static constexpr const char *TmdbPlaceholder = "HIER_TMDB_KEY_EINTRAGEN";
    static constexpr const char *ArdName = "ARD Mediathek";

    // --- revision ---------------------------------------------------------
    int revision() const { return m_revision; }
    // Raises the revision by one (also used by profiles, category pages and
    // remote help to make screens rebuild).
    void bumpRevision();

    // --- loading and state ------------------------------------------------
    // Reads settings.json once at start. Never throws.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_file.has_value(); }
    // The file existed but could not be read: nothing is written until a
    // source is configured again.
    bool writeGuard() const { return m_writeGuard; }
    std::optional<QString> settingsFile() const { return m_file; }

    // --- save operations (each writes the whole file; a failed write
    //     throws IoError and does not raise the revision; memory keeps the
    //     change for this run). A caller awaits each: StoreWrite::of turns
    //     the failure into a result to say. ------------------------------
    [[nodiscard]] QCoro::Task<void> saveTmdbKey(QString key);
    [[nodiscard]] QCoro::Task<void> saveRecordingsDir(std::optional<QString> path);
    [[nodiscard]] QCoro::Task<void> saveControls(std::optional<bool> bundle = std::nullopt, std::optional<bool> tv = std::nullopt);
    [[nodiscard]] QCoro::Task<void> saveTvErkannt();
    [[nodiscard]] QCoro::Task<void> saveBuffer(bool autoBuffer, int seconds);
    [[nodiscard]] QCoro::Task<void> saveLearnedBuffer(bool live, int seconds);
    [[nodiscard]] QCoro::Task<void> resetLearnedBuffer();
    [[nodiscard]] QCoro::Task<void> saveKeymap(QMap<QString, int> map);
    [[nodiscard]] QCoro::Task<void> saveRadio(bool on);
    [[nodiscard]] QCoro::Task<void> saveBetaUpdates(bool on);
    [[nodiscard]] QCoro::Task<void> saveSafeLiveDecoder(bool on);
    [[nodiscard]] QCoro::Task<void> saveSafeFilmDecoder(bool on);
    [[nodiscard]] QCoro::Task<void> saveVideoScale(double scale);
    [[nodiscard]] QCoro::Task<void> savePlayerVolume(double volume);
    [[nodiscard]] QCoro::Task<void> saveTmdbHintShown();
    [[nodiscard]] QCoro::Task<void> saveAutoStart();
    [[nodiscard]] QCoro::Task<void> saveSupportName(QString name);
    [[nodiscard]] QCoro::Task<void> saveLeistungsStufe(int level);
    [[nodiscard]] QCoro::Task<void> saveBildwegTextur();
    [[nodiscard]] QCoro::Task<void> setzeExoPlayerFilmeAusErkennung(bool value);
    [[nodiscard]] QCoro::Task<void> saveLearnedPixelRate(QString key, double rate);

    // --- sources and playlists (all raise the revision) -------------------
    [[nodiscard]] QCoro::Task<void> saveAccess(QString host, QString pass, QString user);
    [[nodiscard]] QCoro::Task<void> saveM3u(QString url);
    [[nodiscard]] QCoro::Task<void> saveStalker(QString mac, QString portal);
    [[nodiscard]] QCoro::Task<void> saveArd();
    [[nodiscard]] QCoro::Task<void> addSourcePlaylist(QString host, SourceKind kind, QString name, QString pass, QString url,
                                        QString user);
    [[nodiscard]] QCoro::Task<void> switchPlaylist(QString id);
    [[nodiscard]] QCoro::Task<void> deletePlaylist(QString id);
    [[nodiscard]] QCoro::Task<bool> renamePlaylist(QString id, QString name);

    // True when the active source's password (or playlist address) in
    // memory is not the one the file holds: the key that seals it lasts only
    // for this run, so the file keeps the value it held before and this one
    // is gone at the next start. Asked after a source save, so the page can
    // say so instead of "saved".
    bool sourceSecretKeptForThisRun() const;

    // The active playlist (first record whose id is activePlaylistId).
    const PlaylistRecord *activePlaylist() const;

    // --- derived values -----------------------------------------------------
    bool isConfigured() const;
    XtreamConfig xtreamConfig() const;
    bool tmdbKeyConfigured() const;
    int effectiveBufferSecs(bool live) const;
    double learnedPixelRateFor(const QString &key) const;

    // --- not stored -----------------------------------------------------------
    // The video platform of trailers (scheme and host, no path); tests point
    // it at loopback.
    static constexpr const char *DefaultVideoPlatformHost = "https://www.youtube.com";
    QString videoPlatformHost() const { return m_videoPlatformHost; }
    void setVideoPlatformHost(const QString &host) { m_videoPlatformHost = host; }

    // Default name of a new playlist: the host part of an http(s) address,
    // else "Meine Liste" (count 0) or "Liste <count + 1>".
    static QString _hostLabel(const QString &address, int count);
    // A new playlist id: microseconds since the epoch in base 36.
    static QString newPlaylistId();
    // The login an M3U address carries (its user info, else its "username"
    // and "password" parameters, else the segments of a path
    // "/playlist/<user>/<password>/...") and its origin ("http://host:port").
    // An address with none of these whose path has at least two segments
    // before its last ("/<user>/<password>/playlist.m3u") carries the login
    // as those segments: its streams share them at the same positions
    // ("/<user>/<password>/101.ts"). One segment alone ("/live/list.m3u")
    // is taken for a folder, not a login.
    struct AddressLogin {
        QString origin;
        QString user;
        QString password;
        QStringList pathLogin; // decoded, in path order
    };
    static AddressLogin loginOfAddress(const QString &address);

    // --- source caches of the catalogue -----------------------------------
    // Hooks called when the playlist is switched (or the active one deleted),
    // so the catalogue's source caches drop what belongs to the old source.
    using ForgetHook = std::function<void()>;
    static int registerForgetHook(ForgetHook hook);
    static void unregisterForgetHook(int id);

    // --- tests ------------------------------------------------------------
    // Restores every default in place (revision 0, no file, no guard) and
    // installs the given protector (nullptr: a random in-memory key).
    static void resetForTest(std::shared_ptr<SecretBox> box = nullptr);
    std::shared_ptr<SecretBox> secretBox() const { return m_box; }
    // The settings as they would be written now (protected secrets).
    QString encodeForTest() const { return encode(); }

Q_SIGNALS:
    void revisionChanged(int revision);

private:
    AppSettings();

    QCoro::Task<void> _write();
    QString encode() const;
    // What the file holds for a secret slot: sealed, or its old form while the key is only for this run.
    QString storedFormOf(const QString &slot, const QString &value) const;
    // Opens a stored secret of the given kept-sealed slot.
    using SecretOpener = std::function<QString(const QString &slot, const QString &stored)>;
    // Reads every key of a settings.json object into the fields.
    void decode(const QJsonObject &o, const SecretOpener &openSecret);
    static bool holdsSealedValue(const QJsonObject &o);
    bool anySecretSet() const;
    void registerSecrets() const;
    void registerAccounts() const;
    void completePlaylists();

    // The data of the active source as one of the source saves stores it.
    struct ActiveSource {
        SourceKind kind = SourceKind::xtream;
        QString host;
        QString user;
        QString pass;
        QString url;
    };
    QCoro::Task<void> storeActiveSource(ActiveSource source);
    // The active field's kept-sealed value follows the record's.
    void keepSealedFor(const QString &activeSlot, const QString &recordSlot);
    void forgetSourceCaches();
    PlaylistRecord *activePlaylistMutable();

    int m_revision = 0;
    std::optional<QString> m_file;
    bool m_writeGuard = false;
    std::shared_ptr<SecretBox> m_box;
    // Protected values that this key could not open, by slot; written back
    // unchanged until the value is set anew, so nothing is lost when the
    // secret store is only unavailable for a while.
    QHash<QString, QString> m_keptSealed;
    // Every secret as the file held it, by slot and by its plain value.
    // While the key lives only as long as this process, writes keep these
    // forms: a value sealed with that key could never be opened again.
    QHash<QString, QString> m_storedForms;
    QHash<QString, QString> m_formOfValue;
    QString m_videoPlatformHost = QString::fromLatin1(DefaultVideoPlatformHost);
};

} // namespace vyl
