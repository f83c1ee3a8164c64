#pragma once

#include "core/config/source_kind.h"
#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace vyl {

// The Xtream API as a catalogue source: GET "/player_api.php" with user
// name, password and action. Lists and playlists are decoded on a worker
// (so are the small answers); a failed connection is tried twice more.
class XtreamSource : public CatalogueSource {
public:
    struct Timeouts {
        int connectMs = 15000;
        int receiveMs = 30000;
        // Overall limits of one request: the big lists, everything else.
        int listDeadlineMs = 120000;
        int answerDeadlineMs = 30000;
    };

    // owner: when given, running requests stop once it is destroyed.
    XtreamSource(XtreamConfig config, Timeouts timeouts, QObject *owner = nullptr);
    ~XtreamSource() override;

    QCoro::Task<VodCategoryList> categoriesFor(QString kind) override;
    QCoro::Task<LiveChannelList> getLiveStreams() override;
    QCoro::Task<VodItemList> getVodStreams() override;
    QCoro::Task<SeriesItemList> getSeries() override;
    QCoro::Task<EpisodeList> episodesOf(int seriesId) override;

    // The provider filters by "category_id".
    QCoro::Task<VodItemList> vodStreamsIn(QString categoryId) override;
    QCoro::Task<SeriesItemList> seriesIn(QString categoryId) override;
    QCoro::Task<SeriesDetails> seriesDetails(int seriesId) override;
    QCoro::Task<QVariantMap> vodInfo(int vodId) override;
    QCoro::Task<VodItemPtr> vodDetails(VodItemPtr item) override;
    QCoro::Task<VodMeta> vodMeta(int vodId) override;
    QCoro::Task<EpgEntryList> shortEpg(int streamId, int limit) override;
    QCoro::Task<XtreamAccount> account() override;

    // Where movie details report the release dates they read.
    static void setReleaseDateSink(std::function<void(int vodId, const QDateTime &date)> sink);

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
