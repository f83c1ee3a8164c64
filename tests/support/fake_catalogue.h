#pragma once

#include <QByteArray>
#include <QString>

namespace vyl::test {

// How much a generated provider catalogue holds.
struct CatalogueSizes {
    int liveCategories = 6;
    int channels = 40;
    int vodCategories = 6;
    int movies = 40;
    int seriesCategories = 4;
    int series = 10;
    int seasons = 2;
    int episodesPerSeason = 4;
    int m3uEntries = 0; // 0: one playlist line per channel, movie and episode
    // Live channels broadcast as HLS (a live media playlist and MPEG-TS
    // segments, see FakeProvider), listed before the others in the first
    // category: the first three are one station in FHD, HD and SD, the
    // fourth offers two variant streams in a master playlist, the rest are
    // plain.
    int hlsChannels = 0;
    // When set (seconds since the epoch): movie i was added (movies - 1 - i)
    // times 3 hours before it, so the last eight count as new on that day.
    // 0: fixed times in 2020, one every 37 s (tests run on a clock set there).
    qint64 newestAddedSecs = 0;
};

// A deterministic provider catalogue in the Xtream API's JSON shapes (PHP
// style: escaped slashes, some unicode escapes, numbers sometimes as text),
// and the same catalogue as an M3U playlist.
class FakeCatalogue {
public:
    explicit FakeCatalogue(CatalogueSizes sizes = {}) : m_sizes(sizes) {}
    const CatalogueSizes &sizes() const { return m_sizes; }
    // Where poster and cover addresses point ("http://host:port/images/").
    void setImageBase(const QString &base) { m_imageBase = base; }
    QString imageBase() const { return m_imageBase; }

    // Ids of the i-th item (i from 0).
    static int channelId(int i) { return 1000 + i; }
    // Ids of the HLS channels (i from 0 to hlsChannels - 1).
    static int hlsChannelId(int i) { return 100 + i; }
    // The index of an HLS channel's id, or -1 for every other id.
    int hlsIndex(int streamId) const;
    // An HLS channel whose playlist is a master playlist of variant streams.
    bool hasVariantStreams(int streamId) const { return hlsIndex(streamId) == 3; }
    static int movieId(int i) { return 100000 + i; }
    static int seriesId(int i) { return 5000 + i; }
    // The TMDB id of movie i, as the movie details give it and FakeTmdb knows it.
    static constexpr int movieTmdbId(int i) { return 600 + i; }
    static int episodeId(int series, int season, int episode) { return 900000 + series * 1000 + season * 100 + episode; }
    // Category ids: live 1.., vod 101.., series 201..
    static QString liveCategoryId(int i) { return QString::number(1 + i); }
    static QString vodCategoryId(int i) { return QString::number(101 + i); }
    static QString seriesCategoryId(int i) { return QString::number(201 + i); }

    QString channelName(int i) const;
    QString hlsChannelName(int i) const;
    QString movieTitle(int i) const; // as listed, often with " (year)"
    QString seriesTitle(int i) const;
    // When movie i was added (the list's "added").
    qint64 addedSecs(int movie) const;

    QByteArray liveCategories() const;
    QByteArray vodCategories() const;
    QByteArray seriesCategories() const;
    // categoryId empty: all.
    QByteArray liveStreams(const QString &categoryId = {}) const;
    QByteArray vodStreams(const QString &categoryId = {}) const;
    QByteArray seriesList(const QString &categoryId = {}) const;
    QByteArray seriesInfo(int seriesId) const;   // "{}"-like when unknown
    QByteArray vodInfo(int vodId) const;
    QByteArray shortEpg(int streamId, int limit, qint64 nowSecs) const;
    QByteArray account(qint64 nowSecs) const;
    // The playlist with stream addresses under base (http://host:port).
    QByteArray m3u(const QString &base, const QString &user, const QString &pass) const;

private:
    CatalogueSizes m_sizes;
    QString m_imageBase = QStringLiteral("http://127.0.0.1:8080/images/");
};

// A get_vod_streams answer of count movies (about 300 bytes each).
QByteArray generateVodStreams(int count);
// An M3U playlist of count entries: a mix of live channels, movies and
// series episodes with tvg- attributes and group titles.
QByteArray generateM3u(int count, const QString &base = QStringLiteral("http://127.0.0.1:8080"));

} // namespace vyl::test
