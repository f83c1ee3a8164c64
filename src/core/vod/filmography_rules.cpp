/*
 * Finds which of a person's movie credits exist in the library. loadPersonMovies fetches the
 * credits, then the library, then prepares the age ratings, and hands the results to match, which
 * needs no network itself.
 */
#include "core/vod/filmography_rules.h"

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/vod/movie_detail_rules.h"

#include <QHash>
#include <QSet>

namespace vyl::filmography {

VodItemList match(const QList<PersonMovieCredit> &credits, const VodItemList &library, const KidsFilter &kids)
{
    // Indexed by normalised title, so each credit costs a lookup instead of a pass over the
    // library. Several movies may share one title.
    QHash<QString, VodItemList> byTitle;
    for (const VodItemPtr &m : kids.movies(library))
        if (m)
            byTitle[TmdbClient::normalizeTitle(m->name)].append(m);

    VodItemList out;
    QSet<int> seen;
    for (const PersonMovieCredit &credit : credits) {
        QStringList keys{TmdbClient::normalizeTitle(credit.title)};
        if (!credit.originalTitle.isEmpty()) {
            const QString original = TmdbClient::normalizeTitle(credit.originalTitle);
            if (original != keys.first())
                keys.append(original);
        }
        for (const QString &key : keys) {
            // A title that normalises to nothing would otherwise pair with library names that do
            // the same.
            if (key.isEmpty())
                continue;
            const auto it = byTitle.constFind(key);
            if (it == byTitle.constEnd())
                continue;
            for (const VodItemPtr &m : *it) {
                // A credit from 1999 takes a movie from 2000 but not one from 2001. The id check
                // keeps a movie found through both titles, or through two credits, from appearing
                // twice.
                if (!moviedetail::yearsMatch(credit.year, m->year) || seen.contains(m->streamId))
                    continue;
                seen.insert(m->streamId);
                out.append(m);
            }
        }
    }
    return out;
}

QCoro::Task<PersonMovies> loadPersonMovies(int personId, QObject *owner)
{
    const TmdbClient tmdb(AppSettings::instance().tmdbApiKey, owner);
    const QList<PersonMovieCredit> credits = co_await tmdb.getPersonMovieCredits(personId);
    const VodItemList library = co_await VodLibrary::instance().get();
    // Has to be ready before match, whose kids filter reads the ratings.
    co_await FskCache::instance().init();
    // The profile active when the list is made.
    co_return PersonMovies{match(credits, library, KidsFilter::active()), int(credits.size())};
}

} // namespace vyl::filmography
