#pragma once

#include "core/config/source_kind.h"
#include "core/models/catalogue.h"
#include "core/source/catalogue_source.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace vyl {

// One playlist entry.
struct M3uEntry {
    QString title;       // never empty
    QString url;         // the address line (trimmed)
    QString logo;        // "tvg-logo"; null when absent
    QString group;       // "group-title" trimmed; null when absent or blank
    QString description; // "tvg-description" or "tvg-plot"; null when absent
};

// A playlist sorted into the catalogue.
struct M3uContent {
    LiveChannelList live;                 // in playlist order
    VodItemList movies;                   // in playlist order
    SeriesItemList series;                // in the order of each series' first episode
    QHash<int, EpisodeList> episodes;     // by SeriesItem::seriesId, sorted by season and number
};

// Pure functions (parseM3u runs on a worker). The text is the playlist's
// bytes (UTF-8; each ill-formed sequence becomes U+FFFD, the entries around
// it stay).
QList<M3uEntry> parseM3uEntries(const QByteArray &text);
M3uContent parseM3u(const QByteArray &text);
// Title cleaning: "Movie.Name.2019" -> "Movie Name 2019", runs of white
// space become one blank, trimmed.
QString _clean(const QString &text);

// The M3U playlist source of XtreamClient. The parsed playlists are kept
// per address for six hours, process-wide. A download of a source with an
// owner stops when the owner is destroyed.
class M3uSource : public CatalogueSource {
public:
    explicit M3uSource(XtreamConfig config, QObject *owner = nullptr);
    ~M3uSource() override;

    QCoro::Task<VodCategoryList> categoriesFor(QString kind) override;
    QCoro::Task<LiveChannelList> getLiveStreams() override;
    QCoro::Task<VodItemList> getVodStreams() override;
    QCoro::Task<SeriesItemList> getSeries() override;
    QCoro::Task<EpisodeList> episodesOf(int seriesId) override;

    // Drops every kept playlist (the settings call it on a playlist switch).
    static void forget();

    static constexpr qint64 CacheMs = 6LL * 60 * 60 * 1000;
    static constexpr int ConnectTimeoutMs = 20000;
    static constexpr int ReceiveTimeoutMs = 180000;
    // The whole playlist, however slowly it trickles in; above the receive
    // time-out, since some providers think for minutes before they answer.
    static constexpr int DeadlineMs = 300000;

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
