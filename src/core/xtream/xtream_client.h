#pragma once

#include "core/config/source_kind.h"
#include "core/models/catalogue.h"
#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vyl {

// The one facade through which screens and services read the catalogue of
// the active source. Build a new client from AppSettings::xtreamConfig()
// for each use; it keeps nothing between calls but its source. It picks one
// CatalogueSource for the configuration's kind (Xtream API, M3U playlist,
// Stalker portal, broadcaster library) and hands every operation to it.
//
// Every operation may be awaited after the client object is gone: the
// requests hold their own state. With an owner, running requests stop once
// the owner is destroyed (a screen that is left cancels its loads).
class XtreamClient {
public:
    explicit XtreamClient(XtreamConfig config, QObject *owner = nullptr);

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
    // Overall limits of one request, however slowly the answer trickles in.
    static constexpr int ListDeadlineMs = 120000;
    static constexpr int AnswerDeadlineMs = 30000;

    // Where movie details report the release dates they read (the release
    // date cache connects itself here).
    static void setReleaseDateSink(std::function<void(int vodId, const QDateTime &date)> sink);

    // Test hook: other time-outs for clients built afterwards (0: the normal ones).
    static void setTimeoutsForTest(int connectMs, int receiveMs);
    // Test hook: other overall limits for clients built afterwards (0: the normal ones).
    static void setDeadlinesForTest(int listMs, int answerMs);

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
