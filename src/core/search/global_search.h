#pragma once

#include "core/library/library_types.h"
#include "core/models/catalogue.h"
#include "core/models/live_channel.h"
#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "core/search/lowered_titles.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vyl {

// The areas in the order in which the search screen starts them.
enum class SearchArea { Vod, Series, Live, Mediathek, Private, Recordings };


// A recording file that a search found (its full path).
struct RecordingFile {
    QString path;
};

// One ranked search result. Immutable.
class SearchHit {
public:
    using Payload = std::variant<VodItemPtr, SeriesItemPtr, LiveChannelPtr, MediaEntry, RecordingFile>;

    SearchHit(SearchArea area, QString title, QString subtitle, QString image, Payload payload)
        : m_area(area), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_image(std::move(image)),
          m_payload(std::move(payload))
    {}

    SearchArea area() const { return m_area; }
    const QString &title() const { return m_title; }
    // Null when there is none.
    const QString &subtitle() const { return m_subtitle; }
    const QString &image() const { return m_image; }
    const Payload &payload() const { return m_payload; }

private:
    SearchArea m_area;
    QString m_title;
    QString m_subtitle;
    QString m_image;
    Payload m_payload;
};

// Answers a text query per area over the provider's movies, series and
// channels, the private library and the recordings folder, ranked and
// filtered by what the active profile may see. Keeps the channel and series
// lists and category names of one settings revision between queries; every
// title is lower-cased once per list load.
class GlobalSearch {
public:
    static GlobalSearch &instance();

    // Where the data comes from; tests replace single entries.
    struct Sources {
        std::function<QCoro::Task<VodItemList>()> movies;
        std::function<QCoro::Task<LiveChannelList>()> liveStreams;
        std::function<QCoro::Task<SeriesItemList>()> series;
        // kind "vod", "series" or "live"
        std::function<QCoro::Task<VodCategoryList>(QString kind)> categories;
        std::function<QList<PrivateCategory>(bool leaveOutAdult)> privateCategories;
        std::function<QCoro::Task<QList<MediaEntry>>(PrivateCategory)> scanCategory;
        std::function<QCoro::Task<QString>()> recordingsDirectory;
        // The recordings index's entry of a file (owner, age rating ...).
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString path)> recordingMeta;
    };
    static Sources defaultSources();
    void setSourcesForTest(Sources sources);

    // Ranked hits; a query of fewer than 2 characters answers none at once.
    // Fails when the provider's list of the area or the recordings folder
    // cannot be had.
    QCoro::Task<QList<SearchHit>> search(SearchArea area, QString query);
    // The kept channel list, only the channels a kids profile may see; empty
    // when loading fails.
    QCoro::Task<LiveChannelList> allLiveChannels();
    // Drops the kept lists and category names (the settings revision seen stays).
    void forget();

    int seenRevision() const { return m_seenRevision; }
    void resetForTest();

    // A list with each title lower-cased once.
    template <typename Ptr>
    struct Indexed {
        QList<Ptr> items;
        LoweredTitles lowered;
    };
    using NameMap = QHash<QString, QString>;

    // Sorts by rank against the prepared query, then by lower-cased title.
    static QList<SearchHit> _ranked(QList<SearchHit> hits, const QString &query);
    // The same with each hit's lower-cased title at hand.
    static QList<SearchHit> _ranked(QList<SearchHit> hits, QList<QStringView> lowered, const QString &query);

private:
    GlobalSearch();

    void _checkRevision();
    QFuture<std::shared_ptr<const Indexed<LiveChannelPtr>>> _liveList();
    QFuture<std::shared_ptr<const Indexed<SeriesItemPtr>>> _seriesList();
    QFuture<NameMap> _namesFor(const QString &kind);
    QCoro::Task<std::shared_ptr<const Indexed<LiveChannelPtr>>> _awaitLive();
    QCoro::Task<std::shared_ptr<const Indexed<SeriesItemPtr>>> _awaitSeries();
    QCoro::Task<std::shared_ptr<const Indexed<VodItemPtr>>> _movieList();

    QCoro::Task<QList<SearchHit>> _searchMovies(QString query);
    QCoro::Task<QList<SearchHit>> _searchSeries(QString query);
    QCoro::Task<QList<SearchHit>> _searchLive(QString query);
    QCoro::Task<QList<SearchHit>> _searchPrivate(QString query);
    QCoro::Task<QList<SearchHit>> _searchRecordings(QString query);

    Sources m_sources;
    int m_seenRevision = -1;
    std::optional<QFuture<std::shared_ptr<const Indexed<LiveChannelPtr>>>> m_liveChannels;
    std::optional<QFuture<std::shared_ptr<const Indexed<SeriesItemPtr>>>> m_seriesItems;
    QHash<QString, QFuture<NameMap>> m_categoryNames;
    quint64 m_loadTokens = 0;  // numbers the list loads
    quint64 m_liveToken = 0;   // the kept channel load
    quint64 m_seriesToken = 0; // the kept series load
    // The lower-cased titles of the last movie list handed out by the library.
    std::shared_ptr<const Indexed<VodItemPtr>> m_movies;
};

} // namespace vyl
