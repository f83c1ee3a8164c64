/*
 * Supplies the fallback answers of a catalogue source, built on the list requests each source must
 * implement. The narrowing and grouping defaults call the source's own list method and hand its
 * task to a free coroutine that awaits it; the others wrap an empty or unchanged value.
 */
#include "core/source/catalogue_source.h"

#include <algorithm>

namespace vyl {

EpisodeList SeriesDetails::season(int number) const
{
    // The first match wins, so a repeated season number would hide the later one.
    for (const auto &s : episodes)
        if (s.number == number)
            return s.episodes;
    return {};
}

namespace {

// Task and id are taken by value to live in the coroutine frame; references could dangle once the
// caller returns.
template<typename List>
QCoro::Task<List> narrowed(QCoro::Task<List> all, QString categoryId)
{
    co_return inCategory(co_await std::move(all), categoryId);
}

QCoro::Task<SeriesDetails> groupedBySeason(QCoro::Task<EpisodeList> all)
{
    const EpisodeList episodes = co_await std::move(all);
    SeriesDetails d;
    for (const auto &ep : episodes) {
        // Seasons met as 2, 1, 2 give two groups: 2 with two episodes, then 1. Entries must not be
        // null.
        auto it = std::find_if(d.episodes.begin(), d.episodes.end(),
                               [&](const SeriesDetails::Season &x) { return x.number == ep->season; });
        if (it == d.episodes.end())
            d.episodes.append({ep->season, {ep}});
        else
            it->episodes.append(ep);
    }
    co_return d;
}

template<typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

} // namespace

QCoro::Task<VodItemList> CatalogueSource::vodStreamsIn(QString categoryId)
{
    // The virtual call runs here, while the source still exists; the coroutine itself never
    // touches it.
    return narrowed(getVodStreams(), std::move(categoryId));
}
QCoro::Task<SeriesItemList> CatalogueSource::seriesIn(QString categoryId)
{
    return narrowed(getSeries(), std::move(categoryId));
}
QCoro::Task<SeriesDetails> CatalogueSource::seriesDetails(int seriesId)
{
    return groupedBySeason(episodesOf(seriesId));
}
QCoro::Task<QVariantMap> CatalogueSource::vodInfo(int) { return ready(QVariantMap()); }
QCoro::Task<VodItemPtr> CatalogueSource::vodDetails(VodItemPtr item) { return ready(std::move(item)); }
QCoro::Task<VodMeta> CatalogueSource::vodMeta(int) { return ready(VodMeta()); }
QCoro::Task<EpgEntryList> CatalogueSource::shortEpg(int, int) { return ready(EpgEntryList()); }
QCoro::Task<XtreamAccount> CatalogueSource::account() { return ready(XtreamAccount()); }

} // namespace vyl
