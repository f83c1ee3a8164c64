/*
 * Copies a record and overwrites the fields given a value.
 */
#include "core/models/vod_item.h"

namespace vyl {

VodItem::Ptr VodItem::copyWith(const Changes &c) const
{
    VodItem v = *this;
    if (c.durationSecs)
        v.durationSecs = c.durationSecs;
    // An empty but non-null text counts as given and replaces the old one.
    if (!c.genre.isNull())
        v.genre = c.genre;
    if (!c.plot.isNull())
        v.plot = c.plot;
    if (!c.releaseDate.isNull())
        v.releaseDate = c.releaseDate;
    if (c.tmdbId)
        v.tmdbId = c.tmdbId;
    if (c.year)
        v.year = c.year;
    return make(std::move(v));
}

} // namespace vyl
