#pragma once

#include "core/models/vod_item.h"
#include "core/profiles/kids_filter.h"
#include "core/profiles/viewing_data.h"

#include <QHash>
#include <QString>
#include <optional>

namespace vyl {
class L;
}

namespace vyl::moviedetail {

using CategoryNames = QHash<QString, QString>;

// The poster is decoded at this width.
inline constexpr int PosterDecodeWidth = 500;

// "4K", "FHD", "HD", "SD" or "Standard" for a quality rank.
QString qualityLabel(int rank);

// The quality rank of a movie, read from its name and the name of its
// category (when the map knows the movie's category).
int rankOf(const VodItem &item, const CategoryNames &categoryNames);

// Years match when either is missing or they differ by at most one.
bool yearsMatch(std::optional<int> a, std::optional<int> b);

// The movies of the library with the base key of title and a matching year
// that the kids filter lets through (ratings from the age-rating cache),
// best quality first (stable among equal ranks).
VodItemList candidatesFor(const QString &title, std::optional<int> year, const VodItemList &library,
                          const CategoryNames &categoryNames, const KidsFilter &kids);

// The quality variants of item: the candidates when at least two were
// found, else none.
VodItemList variantsOf(const VodItem &item, const VodItemList &library, const CategoryNames &categoryNames,
                       const KidsFilter &kids);

// "Published on dd.MM.yyyy", else the year, else "Year unknown".
QString releaseLabel(const VodItem &details, const L &texts);

// "<m> Min." or "<h> Std. <m> Min."; none for a missing or non-positive
// running time.
std::optional<QString> runtimeLabel(std::optional<int> seconds);

// The rating with one decimal and a point; none for 0 or a missing rating.
std::optional<QString> ratingLabel(std::optional<double> rating);

// The stored position the play button names ("Resume at") and the external
// player starts from: any unfinished progress, also one of 30 s or less
// (playback itself then starts from the beginning); none without progress
// or for a finished movie.
std::optional<qint64> storedPositionMs(const std::optional<MediaProgress> &progress);

} // namespace vyl::moviedetail
