// The active profile's viewing data: progress, favourites, the watch list
// and the list preferences. Every change asks for the delayed write.
#include "core/profiles/profile_manager.h"
#include "core/profiles/profile_manager_detail.h"

#include "core/metadata/title_key.h"

namespace vyl {

using namespace profiles_detail;

// The normalised title and the year are joined with a bar, so a normalised "x" gives "x|1999" with
// the year 1999 and "x|" without one. These are different keys: an entry saved with a year is not
// found by a lookup that has none.
QString ProfileManager::titleKey(const QString &title, std::optional<int> year)
{
    return normalizeTitle(title) + QLatin1Char('|') + (year ? QString::number(*year) : QString());
}

// Only memory changes here. Unlike the savers below, this method does not request a write itself.
void ProfileManager::resetData()
{
    vodSortIndex = 0;
    seriesSortIndex = 0;
    vodGridView = true;
    seriesGridView = true;
    prefsAt = 0;
    lastTab = 0;
    lastCategory.clear();
    lastLiveChannel.reset();
    favorites.clear();
    // Each known section gets an empty set because toggleIn refuses a section that the map does
    // not hold. Without these entries no favourite or watch-list item could be added after a
    // reset.
    for (const QString &s : FavoriteSections)
        favorites.insert(s, IdSet());
    gemerkt.clear();
    for (const QString &s : GemerktSections)
        gemerkt.insert(s, IdSet());
    favoritesChanges.clear();
    gemerktChanges.clear();
    radioFavorites.clear();
    movies.clear();
    moviesByTitle.clear();
    episodes.clear();
    series.clear();
    seriesByTitle.clear();
}

// Movies

void ProfileManager::saveMovieProgress(int streamId, ms position, ms duration, const QString &title,
                                       std::optional<int> year)
{
    // The entry goes in with deleted false, so playing a cleared movie again replaces its deletion
    // mark. The same value is stored under the stream id and under the title key, which lets
    // movieProgressFor find it when the id is unknown.
    const MediaProgress p{position.count(), duration.count(), nowMs(), false};
    movies.insert(streamId, p);
    moviesByTitle.insert(titleKey(title, year), p);
    _persistData();
}

std::optional<MediaProgress> ProfileManager::movieProgressFor(int streamId, const QString &title,
                                                              std::optional<int> year) const
{
    // An entry under the id decides alone, even when it is finished. The title key is tried only
    // when the id has no entry, so an older unfinished title entry cannot override a deletion
    // mark.
    if (const MediaProgress *p = movies.find(streamId))
        return p->isFinished() ? std::nullopt : std::optional(*p);
    const MediaProgress *p = moviesByTitle.find(titleKey(title, year));
    if (!p || p->isFinished())
        return std::nullopt;
    return *p;
}

void ProfileManager::clearMovieProgress(int streamId, const QString &title, std::optional<int> year)
{
    // With deleted set, isFinished is true before it looks at the duration, so the zeros do no
    // harm and movieProgressFor returns nothing.
    const MediaProgress mark{0, 0, nowMs(), true};
    movies.insert(streamId, mark);
    moviesByTitle.insert(titleKey(title, year), mark);
    _persistData();
}

// The result follows the insertion order of the stored movies, not the time of viewing: saving a
// movie again keeps its place. A caller that needs the newest first has to sort by the entries'
// time.
OrderedMap<qint64, MediaProgress> ProfileManager::unfinishedMovies() const
{
    OrderedMap<qint64, MediaProgress> out;
    for (qint64 id : movies.keys()) {
        const MediaProgress &p = movies.value(id);
        // The first 30 seconds do not count as started: position 30,000 is left out, 30,001 is
        // taken. Of a movie of 6,000,000 ms, position 1,800,000 is listed, while 5,700,000 is 95 %
        // and counts as finished.
        if (!p.deleted && !p.isFinished() && p.pos > 30'000)
            out.insert(id, p);
    }
    return out;
}

// Episodes and series

void ProfileManager::saveEpisodeProgress(int seriesId, const Episode &episode, ms position, ms duration,
                                         const QString &seriesTitle, std::optional<int> year)
{
    // One time is taken for both entries, so the episode's progress and the series' resume point
    // carry the same moment of change.
    const qint64 now = nowMs();
    episodes.insert(episode.id, MediaProgress{position.count(), duration.count(), now, false});
    SeriesResume r;
    r.episodeId = episode.id;
    r.season = episode.season;
    r.episodeNum = episode.episodeNum;
    r.title = episode.title;
    r.pos = position.count();
    r.dur = duration.count();
    r.at = now;
    // The resume point is replaced as a whole. It therefore follows the episode saved last, even
    // when that one comes earlier in the series than the one before.
    series.insert(seriesId, r);
    seriesByTitle.insert(titleKey(seriesTitle, year), r);
    _persistData();
}

void ProfileManager::completeEpisode(int seriesId, const Episode &finished, ms duration, const Episode *next,
                                     const QString &seriesTitle, std::optional<int> year)
{
    // A player duration below 1 ms counts as unknown, and the episode's own length in seconds
    // takes its place: 1500 becomes 1,500,000 ms. With a known length, position and duration are
    // stored equal, a ratio of 1, which isFinished accepts.
    qint64 d = duration.count();
    if (d < 1)
        d = qint64(finished.durationSecs.value_or(0)) * 1000;
    const qint64 now = nowMs();
    episodes.insert(finished.id, MediaProgress{d, std::max<qint64>(d, 1), now, false});
    SeriesResume r;
    r.at = now;
    if (!next) {
        // A deletion mark, not a removal: a merge with another device must
        // not bring the finished series back into "continue watching".
        r.deleted = true;
    } else {
        r.episodeId = next->id;
        r.season = next->season;
        r.episodeNum = next->episodeNum;
        r.title = next->title;
        r.pos = 0;
        // The value is widened before the multiplication, so the product is formed in 64 bits. A
        // missing length gives 0, which stands for a duration not given.
        r.dur = qint64(next->durationSecs.value_or(0)) * 1000;
    }
    series.insert(seriesId, r);
    seriesByTitle.insert(titleKey(seriesTitle, year), r);
    _persistData();
}

// Nothing is returned both for an episode without an entry and for a finished one; episodeFinished
// tells the two apart.
std::optional<MediaProgress> ProfileManager::episodeProgressFor(int episodeId) const
{
    const MediaProgress *p = episodes.find(episodeId);
    if (!p || p->isFinished())
        return std::nullopt;
    return *p;
}

bool ProfileManager::episodeFinished(int episodeId) const
{
    const MediaProgress *p = episodes.find(episodeId);
    return p && p->isFinished();
}

std::optional<SeriesResume> ProfileManager::seriesResumeFor(int seriesId, const QString &title,
                                                            std::optional<int> year) const
{
    // As with movies, an entry under the id settles the answer. A deletion mark there ends the
    // search, and the title entry is not consulted.
    if (const SeriesResume *r = series.find(seriesId))
        return r->deleted ? std::nullopt : std::optional(*r);
    const SeriesResume *r = seriesByTitle.find(titleKey(title, year));
    if (!r || r->deleted)
        return std::nullopt;
    return *r;
}

OrderedMap<qint64, SeriesResume> ProfileManager::allSeriesResume() const
{
    OrderedMap<qint64, SeriesResume> out;
    for (qint64 id : series.keys())
        if (!series.value(id).deleted)
            out.insert(id, series.value(id));
    return out;
}

void ProfileManager::clearSeriesResume(int seriesId, const QString &title, std::optional<int> year)
{
    const qint64 now = nowMs();
    // The episode id has to be read before the series entry is overwritten below, because the new
    // mark carries no episode. Marking the episode too keeps its old position from being offered
    // by episodeProgressFor.
    if (const SeriesResume *r = series.find(seriesId))
        episodes.insert(r->episodeId, MediaProgress{0, 0, now, true});
    SeriesResume mark;
    mark.at = now;
    mark.deleted = true;
    series.insert(seriesId, mark);
    seriesByTitle.insert(titleKey(title, year), mark);
    _persistData();
}

// Favourites and watch list

namespace {

// Favourites and the watch list are the same kind of thing: a set of ids per
// section, where only the sections the map was made with exist.
const IdSet &idsIn(const QMap<QString, IdSet> &sets, const QString &section)
{
    // The function returns a reference, so an unknown section needs an empty set that outlives the
    // call. A local one would be gone when the caller reads it.
    static const IdSet none;
    auto it = sets.constFind(section);
    return it == sets.constEnd() ? none : *it;
}

// Adds or removes id and notes the change with its time (so that a
// synchronisation carries removals too); false for a section the map does
// not have.
bool toggleIn(QMap<QString, IdSet> &sets, ListChanges &changes, const QString &section, qint64 id)
{
    // A lookup with find does not create anything, whereas the index operator would add the
    // unknown section to the map.
    auto it = sets.find(section);
    if (it == sets.end())
        return false;
    const bool removing = it->contains(id);
    if (removing)
        it->remove(id);
    else
        it->insert(id);
    // Only the last change of an id is kept. If id 7 is added and then removed, one entry remains,
    // with the later time and the removal flag set. The section's inner map is created on its
    // first change.
    changes[section].insert(id, ListChange{nowMs(), removing});
    return true;
}

} // namespace

// The reference is to the live set, so a later toggle shows through it. Copy the set if it must
// stay as it was.
const IdSet &ProfileManager::favoritesFor(const QString &section) const { return idsIn(favorites, section); }

bool ProfileManager::isFavorite(const QString &section, qint64 id) const { return favoritesFor(section).contains(id); }

void ProfileManager::toggleFavorite(const QString &section, qint64 id)
{
    if (toggleIn(favorites, favoritesChanges, section, id))
        _persistData();
}

const IdSet &ProfileManager::gemerkteFor(const QString &section) const { return idsIn(gemerkt, section); }

bool ProfileManager::isGemerkt(const QString &section, qint64 id) const { return gemerkteFor(section).contains(id); }

void ProfileManager::toggleGemerkt(const QString &section, qint64 id)
{
    if (toggleIn(gemerkt, gemerktChanges, section, id))
        _persistData();
}

// List preferences and last places

void ProfileManager::saveUiPrefs(std::optional<bool> seriesGrid, std::optional<int> seriesSort,
                                 std::optional<bool> vodGrid, std::optional<int> vodSort)
{
    // An argument without a value leaves its preference as it is, so a page can save its own
    // settings without knowing the others.
    if (seriesGrid)
        seriesGridView = *seriesGrid;
    if (seriesSort)
        seriesSortIndex = *seriesSort;
    if (vodGrid)
        vodGridView = *vodGrid;
    if (vodSort)
        vodSortIndex = *vodSort;
    // All four preferences share this one time; it does not tell which of them changed.
    prefsAt = nowMs();
    _persistData();
}

void ProfileManager::saveLastTab(int index)
{
    if (index == lastTab)
        return;
    lastTab = index;
    _persistData();
}

void ProfileManager::saveLastCategory(const QString &section, const std::optional<QString> &categoryId)
{
    // No category is stored as an empty string, which lastCategoryFor turns back into no value. A
    // section never saved reads the same way.
    lastCategory.insert(section, categoryId.value_or(QString()));
    _persistData();
}

std::optional<QString> ProfileManager::lastCategoryFor(const QString &section) const
{
    const QString id = lastCategory.value(section);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void ProfileManager::saveLastLiveChannel(qint64 channelId)
{
    // An optional without a value is unequal to every id, so the first channel after a reset is
    // stored even when its id is 0.
    if (lastLiveChannel == channelId)
        return;
    lastLiveChannel = channelId;
    _persistData();
}

} // namespace vyl
