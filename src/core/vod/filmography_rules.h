#pragma once

#include "core/metadata/tmdb_client.h"
#include "core/models/vod_item.h"
#include "core/profiles/kids_filter.h"

namespace vyl::filmography {

// The library movies a person played in: for every credit in order, the
// movies whose normalised title equals the credit's title (then its
// original title) and whose year matches within one (a missing year always
// matches). Each stream id once, at its first match. Only the movies the
// kids filter lets through take part (ratings from the age-rating cache).
VodItemList match(const QList<PersonMovieCredit> &credits, const VodItemList &library, const KidsFilter &kids);

// A person's movies in the library and the number of their movie credits.
struct PersonMovies {
    VodItemList movies;
    int creditCount = 0;
};

// Asks TMDB for the person's credits and matches them against the active
// source's library. Fails with the TMDB or library error. owner: the page
// that shows them; its destruction aborts the TMDB request.
QCoro::Task<PersonMovies> loadPersonMovies(int personId, QObject *owner = nullptr);

} // namespace vyl::filmography
