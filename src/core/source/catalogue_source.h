#pragma once

#include "core/models/episode.h"
#include "core/models/live_channel.h"
#include "core/models/series_item.h"
#include "core/models/vod_category.h"
#include "core/models/vod_item.h"

#include <qcoro/qcorotask.h>

namespace vyl {

// A source that is not the Xtream API (M3U playlist, Stalker portal,
// broadcaster library): XtreamClient creates one for each call and hands
// the catalogue requests to it. Whatever a source keeps lives in its
// process-wide state, so a new object per call loses nothing.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;

    // kind: "live", "vod", anything else for series.
    virtual QCoro::Task<VodCategoryList> categoriesFor(QString kind) = 0;
    virtual QCoro::Task<LiveChannelList> getLiveStreams() = 0;
    virtual QCoro::Task<VodItemList> getVodStreams() = 0;
    virtual QCoro::Task<SeriesItemList> getSeries() = 0;
    virtual QCoro::Task<EpisodeList> episodesOf(int seriesId) = 0;
};

} // namespace vyl
