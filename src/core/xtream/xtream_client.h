#pragma once

#include "core/config/source_kind.h"
#include "core/models/catalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// A failure the catalogue client itself detects (German text for the
// user). Network failures arrive as HttpError instead.
class XtreamError : public std::runtime_error {
public:
    explicit XtreamError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The provider account's state; the empty account has trial false and
// every other field absent.
struct XtreamAccount {
    QString status;           // the provider's text, unchanged; null when absent
    QDateTime expiry;         // local date-time of the account's end; null when none
    bool trial = false;
    std::optional<int> activeConnections;
    std::optional<int> maxConnections;
};

// The details of one series. Seasons keep the order in which they were met.
struct SeriesDetails {
    struct Season {
        int number = 0;
        EpisodeList episodes;
    };
    std::optional<int> episodeRunTime;
    QString plot;
    QString cast;
    std::optional<double> rating;
    QDateTime releaseDate;
    QList<Season> episodes;

    // The episodes of one season (empty when there is no such season).
    EpisodeList season(int number) const;
};

// The metadata of one movie that the release-date worker needs.
struct VodMeta {
    QString genre;
    QDateTime releaseDate;
    std::optional<int> tmdbId;
};

// The one facade through which screens and services read the catalogue of
// the active source. Build a new client from AppSettings::xtreamConfig()
// for each use; it keeps nothing between calls but its HTTP client. For the
// Xtream API it speaks to the provider itself; M3U, Stalker and broadcaster
// sources answer through their source objects.
//
// Every operation may be awaited after the client object is gone: the
// requests hold their own state.
class XtreamClient {
public:
    explicit XtreamClient(XtreamConfig config);

    const XtreamConfig &config() const;

    QCoro::Task<VodCategoryList> getLiveCategories() const;
    QCoro::Task<VodCategoryList> getVodCategories() const;
    QCoro::Task<VodCategoryList> getSeriesCategories() const;
    QCoro::Task<LiveChannelList> getLiveStreams() const;
    // categoryId null: all movies.
    QCoro::Task<VodItemList> getVodStreams(QString categoryId = {}) const;
    QCoro::Task<SeriesItemList> getSeries(QString categoryId = {}) const;
    QCoro::Task<SeriesDetails> getSeriesDetails(int seriesId) const;
    // The decoded "get_vod_info" answer; empty for other source kinds.
    QCoro::Task<QVariantMap> getVodInfo(int vodId) const;
    // The listed movie completed from its details (the same record when the
    // provider has none).
    QCoro::Task<VodItemPtr> getVodDetails(VodItemPtr item) const;
    QCoro::Task<VodMeta> getVodMeta(int vodId) const;
    QCoro::Task<EpgEntryList> getShortEpg(int streamId, int limit) const;
    QCoro::Task<XtreamAccount> getAccountInfo() const;
    // The catch-up address of a stream: durationMinutes from start.
    QString timeshiftUrl(int durationMinutes, const QDateTime &start, int streamId) const;

    static constexpr int ConnectTimeoutMs = 15000;
    static constexpr int ReceiveTimeoutMs = 30000;
    static constexpr const char *UserAgent = "Vyl/1.19.213";

    // Where movie details report the release dates they read (the release
    // date cache connects itself here).
    static void setReleaseDateSink(std::function<void(int vodId, const QDateTime &date)> sink);

    // Test hook: other time-outs for clients built afterwards (0: the normal ones).
    static void setTimeoutsForTest(int connectMs, int receiveMs);

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
