#pragma once

#include "core/config/app_settings.h"
#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "core/profiles/kids_filter.h"
#include "core/profiles/viewing_data.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vyl {

class Profile;

// One board of the showcase start page: exactly one of film and serie is set.
struct Tafel {
    VodItemPtr film;
    SeriesItemPtr serie;

    // "s" and the series id for a series board, else "v" and the stream id.
    QString schluessel() const;
    // The age rating from the age-rating cache; none when not stored.
    std::optional<int> fsk() const;
    // A movie board of the given movie (the same movie with its details).
    Tafel mitDetails(VodItemPtr item) const { return Tafel{std::move(item), nullptr}; }

    bool isSeries() const { return serie != nullptr; }
    QString titel() const;
    // The movie's icon, else the series' cover.
    QString imageUrl() const;
    // The plot, trimmed; empty when there is none.
    QString plotText() const;
    std::optional<int> releaseYear() const;
    std::optional<double> ratingValue() const;
};

// What the new-items tracker and the age-rating cache know, as functions so
// that the rules below can be fed by tests.
struct NewItemFacts {
    std::function<bool(int)> isNewMovie;
    std::function<bool(int)> isNewSeries;
    std::function<qint64(int)> firstSeenMovie;
    std::function<qint64(int)> firstSeenSeries;
    std::function<std::optional<int>(int)> movieFsk;
    std::function<std::optional<int>(int)> seriesFsk;

    // The tracker and the cache of the running application, with the
    // given window.
    static NewItemFacts fromServices(qint64 windowMs);
};

// The start settings of a profile that decide which titles are shown.
struct StartChoice {
    bool filme = true;
    bool serien = true;
    QStringList movieCategories;
    QStringList seriesCategories;
    // What a kids profile may see (lets everything through for others).
    KidsFilter kids;

    static StartChoice of(const Profile &profile);
};

constexpr int MaxBoards = 8;
constexpr int MaxRow = 20;

// An empty selection allows everything; otherwise the category id must be
// present and selected.
bool kategorieErlaubt(const QStringList &selection, const QString &categoryId);

// The movie and series boards of the new titles (in list order).
QList<Tafel> movieBoards(const VodItemList &movies, const StartChoice &selection, const NewItemFacts &quelle);
QList<Tafel> seriesBoards(const SeriesItemList &series, const StartChoice &selection, const NewItemFacts &quelle);
// The boards sorted newest first (the provider's added time, else the first
// sight), at most MaxBoards.
QList<Tafel> newestBoards(QList<Tafel> tafeln, const NewItemFacts &quelle);

// The name of the active line: the active playlist's trimmed name, else the
// host without its scheme and port.
QString lineName(const QList<PlaylistRecord> &playlists, const QString &activeId, const QString &host);

// "1 h 30 min", "1 h", "0 min"; empty for a missing or non-positive time.
QString runtimeText(std::optional<int> seconds);
// The rating with one decimal and a decimal comma ("8,0").
QString ratingWithComma(double rating);

// Where the card of a board puts its poster, for the space it gets.
struct CardFit {
    bool wide = false;   // poster beside the info panel
    bool compact = false; // the info panel without its plot
    QSizeF poster;
};
CardFit cardFit(QSizeF available);

// The plot timer and the advance timer of one board: with an overflow above
// 4 px the plot starts scrolling after 10 s at 38 px per second and the
// board moves on 13 s after the scroll began; otherwise after 15 s.
struct BoardTiming {
    std::optional<qint64> plotStartMs; // none: the plot does not scroll
    qint64 plotDurationMs = 0;
    qint64 advanceMs = 0;
};
BoardTiming timingFor(qreal overflowPx);
constexpr qint64 PlotStartMs = 10000;
constexpr qint64 AdvanceAfterPlotMs = 13000;
constexpr qint64 AdvanceWithoutPlotMs = 15000;
constexpr qint64 AdvanceAfterTouchMs = 20000;
constexpr qreal PlotPxPerSecond = 38;

// The tiles of the tile start page and where an arrow key leads from each.
enum class Tile { Live, Movies, Series, Settings, Profile };
// The tile the key leads to; none leaves the key to the normal focus movement.
std::optional<Tile> tileNeighbour(Tile from, int key);

// The tile page's clock: shown again when the minute changed.
bool clockStale(const QDateTime &shown, const QDateTime &now);
// "09:05" and "07.03.2026".
QString clockText(const QDateTime &zeit);
QString dateText(const QDateTime &zeit);

// The watched fraction of a started movie (0: no bar).
double progressOf(const std::optional<MediaProgress> &progress);

// The rows of the tile start page.
struct ShowcaseContent {
    VodItemList started;
    VodItemList newMovies;
    SeriesItemList newSeries;
    VodItemPtr featured;
};
// Started movies sorted by their latest change, new movies and new series
// newest first (each at most MaxRow); the featured movie is the first new
// movie with a plot, else the first new movie. series: none when the series
// list could not be loaded.
// Of the profile's choice only the kids limits apply (rating, allowed
// categories).
ShowcaseContent arrangeShowcase(const VodItemList &movies, const OrderedMap<qint64, MediaProgress> &unfinished,
                                     const std::optional<SeriesItemList> &series, const StartChoice &profil,
                                     const NewItemFacts &quelle);
// The facts line of the featured movie: year, genre and "★ 7.5", joined.
QString featuredFacts(const VodItem &movie);

} // namespace vyl
