#pragma once

#include "core/models/episode.h"
#include "core/profiles/profile.h"
#include "core/profiles/viewing_data.h"
#include "core/storage/store_write.h"
#include "core/utils/clock.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The viewer profiles ("profiles.json" with its copy "profiles.bak.json")
// and the active profile's viewing data ("profile_<id>.json").
//
// Every awaitable operation returns after its files are written; callers
// await one operation before starting the next. Writes of one file never
// overlap (they run on the file's write queue).
class ProfileManager : public QObject {
    Q_OBJECT
public:
    static ProfileManager &instance();

    using ms = std::chrono::milliseconds;

    // ---- profiles ------------------------------------------------------
    QList<Profile> profiles;        // live profiles, in stored order
    QList<Profile> deletedProfiles; // tombstones, in stored order
    QString activeId = QStringLiteral("default");

    // Loads, repairs, deduplicates and tidies the profile list, then loads
    // the active profile's viewing data and category order.
    QCoro::Task<void> init();
    // Writes pending viewing data, forgets the list and runs init again
    // (after a synchronisation pull or import).
    QCoro::Task<void> reload();

    // The active profile, else the first; a shared empty placeholder (id "")
    // while there is none.
    const Profile &active() const;
    // The live profile with this id, or nullptr (valid until the list changes).
    Profile *profileById(const QString &id);
    QSet<QString> deletedIds() const;

    // What the list operations below report: whether the profile list was
    // written. Where memory keeps a change that was not written (creating,
    // deleting and switching: the device goes on for this run), the caller
    // says so; where a change of a profile's own fields was not written, it
    // is taken back, so the pages show what is stored.
    //
    // Returns the new profile, or the existing one with the same name.
    // Throws NotStored when the list was not written (memory keeps the new
    // profile for this run).
    QCoro::Task<Profile> createProfile(QString name, bool isKids);
    // Deleting the active profile asks who is watching (whoIsWatching);
    // until someone is chosen a profile of the device's kind holds the place.
    [[nodiscard]] QCoro::Task<StoreWrite> deleteProfile(QString id);
    [[nodiscard]] QCoro::Task<StoreWrite> switchTo(QString id);
    // Writes the list; with changedId, that profile is touched first.
    [[nodiscard]] QCoro::Task<StoreWrite> saveProfiles(std::optional<QString> changedId = std::nullopt);

    struct LookChange {
        std::optional<QString> accent;
        std::optional<QString> glass;
        std::optional<QString> language;
        std::optional<QString> optik;
        std::optional<QStringList> startFilmKategorien;
        std::optional<bool> startFilme;
        std::optional<bool> startSerien;
        std::optional<QStringList> startSerienKategorien;
        std::optional<int> startStunden;
        std::optional<bool> startseite;
    };
    // Sets the given fields. For the active profile the look is applied
    // again and the settings' revision raised, so the sections show the new
    // look and start page; a change of the language alone raises nothing:
    // the open screens take the new texts and keep what they loaded. A
    // change that is not written is taken back (nothing is applied).
    [[nodiscard]] QCoro::Task<StoreWrite> saveProfileLook(QString id, LookChange change);

    // A change of a profile's own fields (the profile pages); only the
    // fields given change.
    struct Edit {
        std::optional<QString> name;
        std::optional<int> avatarIndex;
        std::optional<bool> isKids;
        std::optional<int> maxFsk;
        // A new PIN, or an empty optional to remove it.
        std::optional<std::optional<QString>> pin;
        // The allowed categories of one section (section, category ids).
        std::optional<std::pair<QString, QStringList>> allowed;
    };
    // Applies edit to the stored profile at once and writes the list;
    // unchanged when the profile is gone (the change never lands on another
    // one). A change that is not written is taken back: the profile keeps
    // the values stored before (a PIN that is not stored is never shown as
    // set). Kids mode and age limit decide what every section shows: a
    // change of them raises the settings' revision counter once written.
    // Allowed categories do not: their editor raises it once when it closes
    // (AllowedCategoriesEdit), not on every tick.
    [[nodiscard]] QCoro::Task<StoreWrite> editProfile(QString id, Edit edit);

    // Drops automatically created profiles nobody used while another
    // profile without kids mode exists.
    [[nodiscard]] QCoro::Task<StoreWrite> dropUntouchedPlaceholder();

    // Groups of live profiles with the same name (trimmed, case-blind),
    // each of at least two, sorted by id.
    static QList<QList<Profile>> dedupeGroups(const QList<Profile> &list);

    // Writes both profile files and asks for an upload. Never throws: a
    // failed write, or a list that was unreadable at start (never
    // overwritten), is the result.
    [[nodiscard]] QCoro::Task<StoreWrite> _persistProfiles();

    bool profilesDamaged() const { return m_profilesDamaged; }

    // The look of the active profile is applied by the look layer; it
    // installs its step here (called after a switch and a look change).
    static void setLookApplier(std::function<void()> apply);

    // ---- viewing data of the active profile -----------------------------
    int vodSortIndex = 0;
    int seriesSortIndex = 0;
    bool vodGridView = true;
    bool seriesGridView = true;
    qint64 prefsAt = 0;
    int lastTab = 0;
    QMap<QString, QString> lastCategory;
    std::optional<qint64> lastLiveChannel;
    QMap<QString, IdSet> favorites; // exactly "live", "vod", "series"
    QMap<QString, IdSet> gemerkt;   // exactly "vod", "series"
    // The last change of each id of the two lists ("favoritesChanges",
    // "gemerktChanges"): a synchronisation keeps the newer of an addition
    // and a removal instead of uniting the lists. Removals older than
    // TombstoneKeepMs are forgotten at loading.
    ListChanges favoritesChanges;
    ListChanges gemerktChanges;
    QStringList radioFavorites;
    OrderedMap<qint64, MediaProgress> movies;
    OrderedMap<QString, MediaProgress> moviesByTitle;
    OrderedMap<qint64, MediaProgress> episodes;
    OrderedMap<qint64, SeriesResume> series;
    OrderedMap<QString, SeriesResume> seriesByTitle;

    // Normalised title, "|", the year (nothing when missing).
    static QString titleKey(const QString &title, std::optional<int> year);

    void _loadData();
    // The favourite and watch lists with their changes, and the viewing progress, of a profile's data file.
    void _loadLists(const QJsonObject &o);
    void _loadProgress(const QJsonObject &o);
    // Asks for the delayed write (3 s after the first change).
    void _persistData();
    // Writes a pending delayed write now.
    QCoro::Task<void> jetztSichern();
    QCoro::Task<void> _datenJetztSchreiben();
    bool dataWritePending() const { return m_saveTimer.isActive(); }

    void saveMovieProgress(int streamId, ms position, ms duration, const QString &title, std::optional<int> year);
    std::optional<MediaProgress> movieProgressFor(int streamId, const QString &title, std::optional<int> year) const;
    void clearMovieProgress(int streamId, const QString &title, std::optional<int> year);
    OrderedMap<qint64, MediaProgress> unfinishedMovies() const;

    void saveEpisodeProgress(int seriesId, const Episode &episode, ms position, ms duration, const QString &seriesTitle,
                             std::optional<int> year);
    void completeEpisode(int seriesId, const Episode &finished, ms duration, const Episode *next,
                         const QString &seriesTitle, std::optional<int> year);
    std::optional<MediaProgress> episodeProgressFor(int episodeId) const;
    bool episodeFinished(int episodeId) const;
    std::optional<SeriesResume> seriesResumeFor(int seriesId, const QString &title, std::optional<int> year) const;
    OrderedMap<qint64, SeriesResume> allSeriesResume() const;
    void clearSeriesResume(int seriesId, const QString &title, std::optional<int> year);

    const IdSet &favoritesFor(const QString &section) const;
    bool isFavorite(const QString &section, qint64 id) const;
    void toggleFavorite(const QString &section, qint64 id);
    const IdSet &gemerkteFor(const QString &section) const;
    bool isGemerkt(const QString &section, qint64 id) const;
    void toggleGemerkt(const QString &section, qint64 id);

    void saveUiPrefs(std::optional<bool> seriesGrid = std::nullopt, std::optional<int> seriesSort = std::nullopt,
                     std::optional<bool> vodGrid = std::nullopt, std::optional<int> vodSort = std::nullopt);
    void saveLastTab(int index);
    void saveLastCategory(const QString &section, const std::optional<QString> &categoryId);
    std::optional<QString> lastCategoryFor(const QString &section) const;
    void saveLastLiveChannel(qint64 channelId);

    // The viewing-data file text as it would be written now.
    QString dataText() const;
    // The profile-list file text as it would be written now.
    QString listText() const;

    // Test hook: forget everything (as at process start).
    void resetForTest();

    static constexpr qint64 SaveDelayMs = 3000;
    static constexpr qint64 TombstoneKeepMs = 7'776'000'000; // 90 days

Q_SIGNALS:
    // The profile list or the active profile changed.
    void profilesChanged();
    // The active profile went away or may no longer be kept, and no profile
    // took its place by itself: the device asks who is watching (after
    // profilesChanged). After a change of the list that no user made here
    // (a synchronisation pull, an import, the removal of an untouched
    // placeholder; see nextActiveProfile), and after the active profile was
    // deleted here.
    void whoIsWatching();

private:
    ProfileManager();

    bool _readProfiles(const QString &file);
    QCoro::Task<void> _writeAtomic(QString file, QString text);
    QCoro::Task<void> _dedupe();
    QCoro::Task<void> _absorbData(QString fromId, QString toId);
    bool _hasHistory(const QString &id) const;
    // Puts a profile's stored values back after a change was not written.
    void takeBack(const Profile &before);
    // Use of a profile kept outside its viewing data: a changed look or
    // start page, its own category order, its own radio stations.
    bool usedOutsideItsData(const Profile &p) const;
    void resetData();
    // Writes memory merged with what the file holds now (used before a
    // reload, so a synchronised file is not overwritten by older memory).
    QCoro::Task<void> writeDataMergedWithDisk();
    QCoro::Task<void> writeData(QString file, QString text);
    void onSaveTimer();
    void deleteFile(const QString &path);
    QCoro::Task<void> waitForDataWrites(QString file);
    // The active profile as the device knew it: as it was before a reload,
    // else its tombstone when it is no longer live; none when unknown.
    std::optional<Profile> activeBefore() const;
    // Makes the profile active that the device goes on with after the list
    // changed under it (nextActiveProfile).
    void takeNextActive(const std::optional<Profile> &before);
    // Emits whoIsWatching when a change asked for it.
    void announceWhoIsWatching();

    // A file of the support folder for a profile, or none for an id that
    // cannot name a file.
    static std::optional<QString> dataFileFor(const QString &id);
    static std::optional<QString> categoryFileFor(const QString &id);

    bool m_profilesDamaged = false;
    bool m_initRunning = false;
    bool m_pushPending = false;
    bool m_askWhoIsWatching = false;
    // The merge of equally named profiles gave the active one a namesake's
    // values (until the next active profile is chosen).
    bool m_activeReplaced = false;
    std::optional<Profile> m_activeBeforeReload;
    ClockTimer m_saveTimer;
};

} // namespace vyl
