#pragma once

#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "core/profiles/kids_filter.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace vyl {

// The movie list's sort orders; the index is what the profile stores.
enum class VodSort { alphabetical, addedDesc, releaseDesc };
// The series list's sort orders; the index is what the profile stores.
enum class SeriesSort { alphabetical, yearDesc, ratingDesc };
inline constexpr int kListSortCount = 3;

// A stored index clamped to the three orders.
VodSort vodSortAt(int index);
SeriesSort seriesSortAt(int index);
// The order's own name ("alphabetical", "addedDesc", ...), for diagnostics.
QString vodSortName(VodSort sort);
// The localised labels of the orders, in index order.
QStringList vodSortLabels();
QStringList seriesSortLabels();

// Which list a catalogue page shows: the category (or all) with search,
// favourites and sort, or one of the three virtual lists.
enum class ListMode { Normal, New, Resume, Gemerkt };

// Why a kids profile's list is empty: no category of the section is allowed
// at all, or the allowed ones hold nothing of a fitting age rating.
enum class KidsEmptyReason { noCategoryAllowed, noFittingRating };
KidsEmptyReason kidsEmptyReason(const KidsFilter &kids, const QString &section);

// What the user chose on the page.
struct ListFilter {
    ListMode mode = ListMode::Normal;
    QString search;                  // trimmed; empty: none
    std::optional<QString> category; // none: all
    bool favoritesOnly = false;
    int sortIndex = 0;
    KidsFilter kids; // lets everything through for an adult profile
};

// What the services know about the titles, handed in so the rules stay pure.
struct ListFacts {
    std::function<std::optional<int>(int id)> fsk;           // none: unknown (also the none-found mark)
    std::function<qint64(int id)> firstSeen;                 // new-items stamp, 0: none
    std::function<std::optional<QDate>(int id)> releaseDate; // movies only
    QSet<QString> hidden;                                    // hidden category ids of the section
    QSet<qint64> favorites;
    QList<qint64> gemerkt;          // the watch list
    QHash<qint64, qint64> resumeAt; // id -> time of the resume entry's last change
    qint64 nowMs = 0;
};

// Lower-cased titles, kept while the same list is filtered again.
class TitleCase {
public:
    // Valid until the next call (the memo's storage moves as it grows).
    const QString &of(const QString &title);
    void clear() { m_lower.clear(); }
    int size() const { return int(m_lower.size()); }

private:
    QHash<QString, QString> m_lower;
};

// The new window of both lists.
inline constexpr qint64 kNewWindowMs = 24LL * 3600 * 1000;

// The filtered and sorted list for the page's choice. Ties that the order
// does not break keep the list's order (stable sorts).
VodItemList filterMovies(const VodItemList &list, const ListFilter &filter, const ListFacts &facts, TitleCase &lc);
SeriesItemList filterSeries(const SeriesItemList &list, const ListFilter &filter, const ListFacts &facts,
                            TitleCase &lc);

// The "new" entry's count: fresh, allowed (unknown ratings excluded) and not
// in a hidden category.
int countNewMovies(const VodItemList &list, const KidsFilter &kids, const ListFacts &facts);
int countNewSeries(const SeriesItemList &list, const KidsFilter &kids, const ListFacts &facts);
// Movies of the list that lie in hidden categories.
int countInHidden(const VodItemList &list, const QSet<QString> &hidden);

// The category a page opens with: the stored one while it still exists,
// else the first; none only without categories ("all" is never restored).
std::optional<QString> restoredCategory(const std::optional<QString> &stored, const QStringList &categoryIds);

// The memo key of a filter pass: the list's identity, the choice and the
// background work's revision.
QString listMemoKey(const void *listIdentity, qsizetype listSize, const ListFilter &filter, int workerRevision);
// The new count's memo key.
QString newCountKey(const void *listIdentity, qsizetype listSize, const KidsFilter &kids, int hiddenCount);

// A rating with one decimal and a decimal comma ("7,5").
QString ratingText(double rating);
// "S01E05".
QString episodeCode(int season, int episode);
// The line under a movie's title. genreFallback: the genre cache's entry.
QString vodSubtitle(const VodItem &m, VodSort sort, const std::optional<QString> &genreFallback,
                    const std::optional<QDate> &releaseDate);
// The line under a series' title: year and rating, "—" when neither.
QString seriesMetaLine(const SeriesItem &s);

// Paging: how many rows are built. Near the end (within kPageEdgePx of the
// scroll extent) another kPageStep rows are added while some are missing.
inline constexpr int kPageStep = 60;
inline constexpr int kPageEdgePx = 800;
int grownShown(int shown, int total, int distanceToEndPx);

// Whether the continue-watching row is shown: never in TV mode, while a
// search text is typed or with favourites only.
bool resumeRowShown(bool tvMode, const ListFilter &filter);
// The category the column marks: the choice of the normal list; none while
// a virtual list (new, resume, watch list) is shown.
std::optional<QString> markedCategory(const ListFilter &filter);

// Lists longer than this are noted with memory while open.
inline constexpr int kLongListRows = 2000;

// Accepts an event when at least intervalMs passed since the last accepted
// one; the ones in between are dropped, not deferred.
class UpdateThrottle {
public:
    explicit UpdateThrottle(qint64 intervalMs) : m_interval(intervalMs) {}
    bool accept(qint64 nowMs);

private:
    qint64 m_interval;
    qint64 m_last = 0; // the epoch: the first event passes
};

// The entries of the continue-watching row: ids of list members with a
// resume entry, newest change first, at most max.
QList<qint64> resumeRowIds(const QList<qint64> &listIds, const QHash<qint64, qint64> &resumeAt, int max = 12);
// The titles of that row: the list's titles with a resume point that the
// kids filter lets through (an unknown rating as in the resume list).
VodItemList resumeRowMovies(const VodItemList &list, const QHash<qint64, qint64> &resumeAt, const KidsFilter &kids,
                            const ListFacts &facts, int max = 12);
SeriesItemList resumeRowSeries(const SeriesItemList &list, const QHash<qint64, qint64> &resumeAt,
                               const KidsFilter &kids, const ListFacts &facts, int max = 12);

} // namespace vyl
