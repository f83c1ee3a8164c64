/*
 * Selects, sorts, counts and labels the movies and series of the catalogue lists. filterMovies and
 * filterSeries first ask virtualList for a finished list; in the normal mode they go on to
 * selectNormal and then to one of the sort helpers. The templates are shared by both item types,
 * with MovieKind and SeriesKind supplying the differences. Knowledge about the titles, the current
 * time included, arrives through ListFacts, so the filters read no clock themselves. What lasts
 * between calls sits in objects the caller owns: the TitleCase memo and the UpdateThrottle.
 */
#include "core/vod/vod_list_rules.h"

#include "l10n/app_localizations.h"

#include <algorithm>

namespace vyl {

// Clamping comes before the cast, so a stored index outside the range still gives a real order: -1
// becomes alphabetical and 7 becomes releaseDesc. This relies on the enumerators counting up from
// 0 and on kListSortCount matching their number.
VodSort vodSortAt(int index)
{
    return static_cast<VodSort>(std::clamp(index, 0, kListSortCount - 1));
}

// The same index means different orders in the two lists: 1 is yearDesc here but addedDesc for
// movies.
SeriesSort seriesSortAt(int index)
{
    return static_cast<SeriesSort>(std::clamp(index, 0, kListSortCount - 1));
}

QString vodSortName(VodSort sort)
{
    switch (sort) {
    case VodSort::alphabetical:
        return QStringLiteral("alphabetical");
    case VodSort::addedDesc:
        return QStringLiteral("addedDesc");
    case VodSort::releaseDesc:
        return QStringLiteral("releaseDesc");
    }
    // Reached only by a value that is no enumerator. Without a default case above, the compiler
    // can warn when a new order is added but not named.
    return {};
}

QStringList vodSortLabels()
{
    // The position of a label is its sort index, so this order has to follow the enumerators of
    // VodSort.
    const auto t = L::of();
    return {t->vsSortAlphabetical(), t->vsSortAddedDesc(), t->vsSortReleaseDesc()};
}

QStringList seriesSortLabels()
{
    const auto t = L::of();
    return {t->vsSortAlphabetical(), t->vsSortYearDesc(), t->vsSortRatingDesc()};
}

// Looks the title up under its original spelling and lower-cases it only on the first request. The
// reference points into the hash, and a later insert can move the entry, so callers that need
// several titles at once must copy them.
const QString &TitleCase::of(const QString &title)
{
    auto it = m_lower.constFind(title);
    if (it == m_lower.constEnd())
        it = m_lower.insert(title, title.toLower());
    return *it;
}

namespace {

// What differs between movies and series for the shared rules.
struct MovieKind {
    using Item = VodItem;
    static int id(const VodItem &m) { return m.streamId; }
    static KidsRecord record(const VodItem &m, std::optional<int> fsk) { return KidsRecord::movie(m, fsk); }
};

struct SeriesKind {
    using Item = SeriesItem;
    static int id(const SeriesItem &s) { return s.seriesId; }
    static KidsRecord record(const SeriesItem &s, std::optional<int> fsk) { return KidsRecord::series(s, fsk); }
};

// The kids filter for one title with the rating the facts know.
template <typename Kind>
bool passesKids(const typename Kind::Item &item, const KidsFilter &kids, const ListFacts &facts, UnknownRating unknown)
{
    // Outside a kids profile no rating is looked up at all.
    if (!kids.isKids())
        return true;
    // An empty std::function throws when called, so a missing fsk lookup is treated like an
    // unknown rating. The parameter unknown then decides how the filter judges such a title.
    return kids.allows(Kind::record(item, facts.fsk ? facts.fsk(Kind::id(item)) : std::nullopt), unknown);
}

// A stamp below 1 means there is none. The window includes its end: a stamp exactly 24 hours old
// is still fresh, one millisecond more is not. A stamp later than nowMs gives a negative age and
// counts as fresh.
bool fresh(qint64 stamp, qint64 nowMs)
{
    return stamp >= 1 && nowMs - stamp <= kNewWindowMs;
}

// Computes the key once per element, sorts the pairs and writes the items back in place. Equal
// keys keep their previous order.
template <typename Ptr, typename Key>
void sortByKeyDesc(QList<Ptr> &list, Key key)
{
    // Precomputed keys, so the comparison does not look anything up.
    QList<std::pair<qint64, Ptr>> keyed;
    keyed.reserve(list.size());
    for (const Ptr &p : list)
        keyed.append({key(*p), p});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        list[i] = keyed[i].second;
}

// The three virtual lists; nullopt for the normal mode.
template <typename Kind>
std::optional<QList<std::shared_ptr<const typename Kind::Item>>>
virtualList(const QList<std::shared_ptr<const typename Kind::Item>> &list, const ListFilter &filter,
            const ListFacts &facts)
{
    using Ptr = std::shared_ptr<const typename Kind::Item>;
    QList<Ptr> out;
    // Each virtual list goes by its own facts and the kids filter; search, category, favourites
    // and sort index of the filter have no effect here.
    switch (filter.mode) {
    case ListMode::Normal:
        return std::nullopt;
    case ListMode::Resume:
        for (const Ptr &p : list)
            if (facts.resumeAt.contains(Kind::id(*p)) &&
                passesKids<Kind>(*p, filter.kids, facts, UnknownRating::counts99))
                out.append(p);
        sortByKeyDesc(out, [&](const auto &item) { return facts.resumeAt.value(Kind::id(item)); });
        return out;
    case ListMode::Gemerkt: {
        // The set makes the membership test cheap for long lists. Titles come out in the order of
        // the catalogue list, not in the order in which the watch list holds them.
        const QSet<qint64> marked(facts.gemerkt.cbegin(), facts.gemerkt.cend());
        for (const Ptr &p : list)
            if (marked.contains(Kind::id(*p)) && passesKids<Kind>(*p, filter.kids, facts, UnknownRating::counts99))
                out.append(p);
        return out;
    }
    case ListMode::New:
        for (const Ptr &p : list) {
            // Without a firstSeen lookup each stamp is 0, which is never fresh. The result then
            // stays empty, and the sort below never gets to call the missing function.
            const qint64 seen = facts.firstSeen ? facts.firstSeen(Kind::id(*p)) : 0;
            if (!fresh(seen, facts.nowMs) || !passesKids<Kind>(*p, filter.kids, facts, UnknownRating::counts99))
                continue;
            // A title without a category cannot be hidden, so the empty id is not looked up.
            if (!p->categoryId.isEmpty() && facts.hidden.contains(p->categoryId))
                continue;
            out.append(p);
        }
        sortByKeyDesc(out, [&](const auto &item) { return facts.firstSeen(Kind::id(item)); });
        return out;
    }
    return out;
}

// The normal mode's selection before sorting.
template <typename Kind>
QList<std::shared_ptr<const typename Kind::Item>>
selectNormal(const QList<std::shared_ptr<const typename Kind::Item>> &list, const ListFilter &filter,
             const ListFacts &facts, TitleCase &lc)
{
    using Ptr = std::shared_ptr<const typename Kind::Item>;
    // Lower-cased once for the whole pass; it is matched against titles lower-cased the same way,
    // so the search ignores case.
    const QString needle = filter.search.toLower();
    QList<Ptr> out;
    out.reserve(list.size());
    for (const Ptr &p : list) {
        // Stricter than the virtual lists: there an unknown rating goes in as counts99, here as
        // excludes.
        if (!passesKids<Kind>(*p, filter.kids, facts, UnknownRating::excludes))
            continue;
        // Hidden categories are left out only while all categories are shown. Once a category is
        // chosen, its titles are listed even if it is hidden.
        if (!filter.category) {
            if (!p->categoryId.isEmpty() && facts.hidden.contains(p->categoryId))
                continue;
        } else if (p->categoryId != *filter.category) {
            continue;
        }
        // Runs after the kids and category checks, so titles they reject are not lower-cased for
        // the search.
        if (!needle.isEmpty() && !lc.of(p->name).contains(needle))
            continue;
        if (filter.favoritesOnly && !facts.favorites.contains(Kind::id(*p)))
            continue;
        out.append(p);
    }
    return out;
}

// Sorts by a key (greater first, none last) and then by lower-cased title.
template <typename Ptr, typename Key>
void sortByKeyThenTitle(QList<Ptr> &list, TitleCase &lc, Key key)
{
    struct Row {
        std::optional<qint64> key;
        QString title; // a shared copy: the memo's storage moves as it grows
        Ptr item;
    };
    QList<Row> rows;
    rows.reserve(list.size());
    for (const Ptr &p : list)
        rows.append({key(*p), lc.of(p->name), p});
    // Three steps: a row with a key goes before one without, then the greater key wins, then the
    // smaller title. Keys 2019, none and 2021 come out as 2021, 2019, none. Two rows without a key
    // fall through to the title comparison, as do two equal keys.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.key.has_value() != b.key.has_value())
            return a.key.has_value();
        if (a.key && *a.key != *b.key)
            return *a.key > *b.key;
        return a.title < b.title;
    });
    for (qsizetype i = 0; i < rows.size(); ++i)
        list[i] = rows[i].item;
}

// QString's operator< compares character codes, not by the rules of a language, so a title
// starting with "ä" comes after one starting with "z". Equal lower-cased titles keep the list's
// order.
template <typename Ptr>
void sortByTitle(QList<Ptr> &list, TitleCase &lc)
{
    QList<std::pair<QString, Ptr>> rows; // shared copies: the memo's storage moves as it grows
    rows.reserve(list.size());
    for (const Ptr &p : list)
        rows.append({lc.of(p->name), p});
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < rows.size(); ++i)
        list[i] = rows[i].second;
}

template <typename Kind>
int countNew(const QList<std::shared_ptr<const typename Kind::Item>> &list, const KidsFilter &kids,
             const ListFacts &facts)
{
    // The loop calls firstSeen without a further check, so a missing lookup has to end here.
    if (!facts.firstSeen)
        return 0;
    int n = 0;
    for (const auto &p : list) {
        if (!fresh(facts.firstSeen(Kind::id(*p)), facts.nowMs))
            continue;
        // Unknown ratings are treated as in the normal list, with excludes.
        if (!passesKids<Kind>(*p, kids, facts, UnknownRating::excludes))
            continue;
        if (!p->categoryId.isEmpty() && facts.hidden.contains(p->categoryId))
            continue;
        ++n;
    }
    return n;
}

} // namespace

// A virtual list is returned as it is, already in its own order. Only the normal mode reaches the
// sort index.
VodItemList filterMovies(const VodItemList &list, const ListFilter &filter, const ListFacts &facts, TitleCase &lc)
{
    if (auto virtualRows = virtualList<MovieKind>(list, filter, facts))
        return *virtualRows;
    VodItemList out = selectNormal<MovieKind>(list, filter, facts, lc);
    switch (vodSortAt(filter.sortIndex)) {
    case VodSort::alphabetical:
        sortByTitle(out, lc);
        break;
    case VodSort::addedDesc: {
        // Undated movies after all dated ones; no further tie-break.
        QList<std::pair<qint64, VodItemPtr>> keyed;
        keyed.reserve(out.size());
        // The smallest qint64 stands for a missing date, so that such movies sink to the end
        // without a separate case in the comparison.
        for (const VodItemPtr &m : out)
            keyed.append({m->added.isValid() ? m->added.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), m});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < keyed.size(); ++i)
            out[i] = keyed[i].second;
        break;
    }
    // The key is the exact release date where the lookup knows one, else 1 January of the movie's
    // year. A movie known only as 2020 therefore comes after one dated 3 May 2020 and before one
    // dated 31 December 2019.
    case VodSort::releaseDesc:
        sortByKeyThenTitle(out, lc, [&](const VodItem &m) -> std::optional<qint64> {
            std::optional<QDate> d = facts.releaseDate ? facts.releaseDate(m.streamId) : std::nullopt;
            if (!d && m.year)
                d = QDate(*m.year, 1, 1);
            // QDate accepts impossible values such as year 0 but marks them invalid; they are
            // sorted like a missing date.
            if (!d || !d->isValid())
                return std::nullopt;
            // The Julian day is a running day number, so a greater key is a later date.
            return d->toJulianDay();
        });
        break;
    }
    return out;
}

// Works like filterMovies, but the sort index is read as a SeriesSort, and the two keyed orders
// both break ties by title.
SeriesItemList filterSeries(const SeriesItemList &list, const ListFilter &filter, const ListFacts &facts, TitleCase &lc)
{
    if (auto virtualRows = virtualList<SeriesKind>(list, filter, facts))
        return *virtualRows;
    SeriesItemList out = selectNormal<SeriesKind>(list, filter, facts, lc);
    switch (seriesSortAt(filter.sortIndex)) {
    case SeriesSort::alphabetical:
        sortByTitle(out, lc);
        break;
    case SeriesSort::yearDesc:
        sortByKeyThenTitle(out, lc, [](const SeriesItem &s) -> std::optional<qint64> {
            if (!s.year)
                return std::nullopt;
            return *s.year;
        });
        break;
    case SeriesSort::ratingDesc:
        // A missing rating counts as -1, below every given one (0 included).
        sortByKeyThenTitle(out, lc, [](const SeriesItem &s) -> std::optional<qint64> {
            // Keys are whole numbers, so the rating is scaled to thousandths: 7.5 becomes 7500 and
            // 7.25 becomes 7250. Without the scaling both could round to the same key or to
            // neighbours that hide the difference.
            return s.rating ? qint64(std::llround(*s.rating * 1000)) : qint64(-1000);
        });
        break;
    }
    return out;
}

int countNewMovies(const VodItemList &list, const KidsFilter &kids, const ListFacts &facts)
{
    return countNew<MovieKind>(list, kids, facts);
}

int countNewSeries(const SeriesItemList &list, const KidsFilter &kids, const ListFacts &facts)
{
    return countNew<SeriesKind>(list, kids, facts);
}

int countInHidden(const VodItemList &list, const QSet<QString> &hidden)
{
    if (hidden.isEmpty())
        return 0;
    int n = 0;
    // Counts by category alone; the kids filter and the age of a title play no part.
    for (const VodItemPtr &m : list)
        if (!m->categoryId.isEmpty() && hidden.contains(m->categoryId))
            ++n;
    return n;
}

std::optional<QString> restoredCategory(const std::optional<QString> &stored, const QStringList &categoryIds)
{
    // An empty stored id is never restored, even if the list of ids contains an empty one.
    if (stored && !stored->isEmpty() && categoryIds.contains(*stored))
        return stored;
    if (categoryIds.isEmpty())
        return std::nullopt;
    return categoryIds.first();
}

// The address alone cannot identify a list, because it may be reused after the list is freed; the
// size tells many such cases apart. The prefix "c:" keeps a category whose id is "-" distinct from
// no category, which is written as a bare "-".
QString listMemoKey(const void *listIdentity, qsizetype listSize, const ListFilter &filter, int workerRevision)
{
    const QChar sep = QLatin1Char('|');
    return QString::number(quintptr(listIdentity), 16) + QLatin1Char(':') + QString::number(listSize) + sep +
           filter.search + sep + (filter.category ? QStringLiteral("c:") + *filter.category : QStringLiteral("-")) +
           sep + QString::number(int(filter.favoritesOnly)) + sep + QString::number(int(filter.mode == ListMode::New)) +
           sep + QString::number(int(filter.mode == ListMode::Resume)) + sep +
           QString::number(int(filter.mode == ListMode::Gemerkt)) + sep + QString::number(filter.sortIndex) + sep +
           QString::number(workerRevision);
}

QString newCountKey(const void *listIdentity, qsizetype listSize, const KidsFilter &kids, int hiddenCount)
{
    return QString::number(quintptr(listIdentity), 16) + QLatin1Char('|') + QString::number(listSize) +
           QLatin1Char('|') + kids.key() + QLatin1Char('|') + QString::number(hiddenCount);
}

// QString::number writes a point whatever the locale, so the replacement is enough to get the
// comma: 7.46 becomes "7,5" and 8 becomes "8,0".
QString ratingText(double rating)
{
    return QString::number(rating, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Two is a minimum width, padded with zeros: season 1, episode 5 gives "S01E05", while episode 120
// gives "S01E120".
QString episodeCode(int season, int episode)
{
    return QStringLiteral("S%1E%2").arg(season, 2, 10, QLatin1Char('0')).arg(episode, 2, 10, QLatin1Char('0'));
}

// Joins year, rating and genre in this order, for example "2020 • ★ 7,5 • Drama". A missing year
// leaves a dash, while a missing rating or genre leaves out its separator too. The movie's own
// genre wins over the fallback, and blanks count as no genre.
QString vodSubtitle(const VodItem &m, VodSort sort, const std::optional<QString> &genreFallback,
                    const std::optional<QDate> &releaseDate)
{
    const auto t = L::of();
    const QString dateFormat = QStringLiteral("dd.MM.yyyy");
    QString year = m.year ? QString::number(*m.year) : QStringLiteral("—");
    QString genre;
    if (!m.genre.trimmed().isEmpty())
        genre = QStringLiteral(" • ") + m.genre.trimmed();
    else if (genreFallback && !genreFallback->trimmed().isEmpty())
        genre = QStringLiteral(" • ") + genreFallback->trimmed();
    // A rating of 0 is shown like a missing one.
    const QString rating = (m.rating && *m.rating > 0) ? QStringLiteral(" • ★ ") + ratingText(*m.rating) : QString();
    if (sort == VodSort::addedDesc && m.added.isValid())
        return year + rating + genre + QStringLiteral(" • ") + t->vsAddedOn(m.added.date().toString(dateFormat));
    // The release text takes the place of the year, whereas the added date above is appended at
    // the end.
    if (sort == VodSort::releaseDesc && releaseDate && releaseDate->isValid())
        year = t->vsReleasedOn(releaseDate->toString(dateFormat));
    return year + rating + genre;
}

QString seriesMetaLine(const SeriesItem &s)
{
    QStringList parts;
    if (s.year)
        parts.append(QString::number(*s.year));
    if (s.rating && *s.rating > 0)
        parts.append(QStringLiteral("★ ") + ratingText(*s.rating));
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" • "));
}

// Grows by a whole step without capping at total: 180 of 200 becomes 240. A caller that uses the
// result as a row count has to limit it itself.
int grownShown(int shown, int total, int distanceToEndPx)
{
    if (distanceToEndPx <= kPageEdgePx && shown < total)
        return shown + kPageStep;
    return shown;
}

// A dropped event leaves m_last alone, so a steady stream cannot hold back the next accepted one.
// With an interval of 1000, an event at 5000 passes, 5600 is dropped and 6000 passes again.
bool UpdateThrottle::accept(qint64 nowMs)
{
    if (nowMs - m_last < m_interval)
        return false;
    m_last = nowMs;
    return true;
}

bool resumeRowShown(bool tvMode, const ListFilter &filter)
{
    return !tvMode && filter.search.isEmpty() && !filter.favoritesOnly;
}

std::optional<QString> markedCategory(const ListFilter &filter)
{
    return filter.mode == ListMode::Normal ? filter.category : std::nullopt;
}

// An id that occurs twice in listIds yields one row. Entries with the same time keep the order of
// listIds, and a max of 0 or less gives an empty list.
QList<qint64> resumeRowIds(const QList<qint64> &listIds, const QHash<qint64, qint64> &resumeAt, int max)
{
    QList<std::pair<qint64, qint64>> rows; // (time, id)
    QSet<qint64> seen;
    for (qint64 id : listIds) {
        auto it = resumeAt.constFind(id);
        if (it != resumeAt.constEnd() && !seen.contains(id)) {
            seen.insert(id);
            rows.append({*it, id});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<qint64> out;
    for (qsizetype i = 0; i < rows.size() && i < max; ++i)
        out.append(rows[i].second);
    return out;
}

namespace {

template <typename Kind>
QList<std::shared_ptr<const typename Kind::Item>>
resumeRow(const QList<std::shared_ptr<const typename Kind::Item>> &list, const QHash<qint64, qint64> &resumeAt,
          const KidsFilter &kids, const ListFacts &facts, int max)
{
    QList<qint64> ids;
    QHash<qint64, std::shared_ptr<const typename Kind::Item>> byId;
    for (const auto &item : list) {
        const qint64 id = Kind::id(*item);
        // The kids filter runs before the cut to max, so a blocked title does not use up one of
        // the places.
        if (!resumeAt.contains(id) || !passesKids<Kind>(*item, kids, facts, UnknownRating::counts99))
            continue;
        ids.append(id);
        byId.insert(id, item);
    }
    QList<std::shared_ptr<const typename Kind::Item>> out;
    // resumeRowIds decides order and number; the hash then leads from each id back to its title.
    // Each id it returns came from ids, so the lookup finds an item.
    for (qint64 id : resumeRowIds(ids, resumeAt, max))
        out.append(byId.value(id));
    return out;
}

} // namespace

VodItemList resumeRowMovies(const VodItemList &list, const QHash<qint64, qint64> &resumeAt, const KidsFilter &kids,
                            const ListFacts &facts, int max)
{
    return resumeRow<MovieKind>(list, resumeAt, kids, facts, max);
}

SeriesItemList resumeRowSeries(const SeriesItemList &list, const QHash<qint64, qint64> &resumeAt,
                               const KidsFilter &kids, const ListFacts &facts, int max)
{
    return resumeRow<SeriesKind>(list, resumeAt, kids, facts, max);
}

// Looks only at the allowed categories of the section. It does not check that the list is empty;
// the answer makes sense only when the caller has found that out.
KidsEmptyReason kidsEmptyReason(const KidsFilter &kids, const QString &section)
{
    return kids.allowed(section).isEmpty() ? KidsEmptyReason::noCategoryAllowed : KidsEmptyReason::noFittingRating;
}

} // namespace vyl
