#pragma once

#include "core/models/catalogue.h"
#include "core/shell/caused_error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// A failure the catalogue client or a source itself detects (German text,
// also for the crash log; a refused login is told apart by its cause).
// Network failures arrive as HttpError instead.
class XtreamError : public CausedError {
public:
    explicit XtreamError(const QString &message, FailureCause cause = FailureCause::Other)
        : CausedError(message.toStdString(), cause), m_message(message)
    {
    }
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

// One kind of catalogue source (Xtream API, M3U playlist, Stalker portal,
// broadcaster library). XtreamClient picks one for its configuration and
// hands every catalogue request to it.
//
// The tasks a source hands out hold their own state: they may be awaited
// after the source object is gone. Whatever a source keeps between clients
// lives in its process-wide state.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;

    // kind: "live", "vod", anything else for series.
    virtual QCoro::Task<VodCategoryList> categoriesFor(QString kind) = 0;
    virtual QCoro::Task<LiveChannelList> getLiveStreams() = 0;
    virtual QCoro::Task<VodItemList> getVodStreams() = 0;
    virtual QCoro::Task<SeriesItemList> getSeries() = 0;
    virtual QCoro::Task<EpisodeList> episodesOf(int seriesId) = 0;

    // The lists of one category (a null id: all). By default the whole list
    // narrowed to the category.
    virtual QCoro::Task<VodItemList> vodStreamsIn(QString categoryId);
    virtual QCoro::Task<SeriesItemList> seriesIn(QString categoryId);
    // By default episodesOf grouped by season in the order received, every
    // other field absent.
    virtual QCoro::Task<SeriesDetails> seriesDetails(int seriesId);
    // The movie's decoded details answer; by default empty.
    virtual QCoro::Task<QVariantMap> vodInfo(int vodId);
    // The listed movie completed from its details; by default unchanged.
    virtual QCoro::Task<VodItemPtr> vodDetails(VodItemPtr item);
    // By default every field absent.
    virtual QCoro::Task<VodMeta> vodMeta(int vodId);
    // By default no entries.
    virtual QCoro::Task<EpgEntryList> shortEpg(int streamId, int limit);
    // By default the empty account.
    virtual QCoro::Task<XtreamAccount> account();
};

// The whole list narrowed to one category (a null id keeps all).
template<typename List>
List inCategory(List all, const QString &categoryId)
{
    if (categoryId.isNull())
        return all;
    List filtered;
    for (const auto &item : all)
        if (item->categoryId == categoryId)
            filtered.append(item);
    return filtered;
}

} // namespace vyl
