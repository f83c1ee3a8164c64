/*
 * Decides what a kids profile may see. Movies, series and channels are first reduced to a
 * KidsRecord, and allows() judges them all by the same rule; the list methods fetch the ratings
 * and keep the entries that pass. Categories and recordings have their own, shorter checks. A
 * filter holds copies of the profile's limits, so one made by of() or active() does not follow
 * later profile changes and has to be made again.
 */
#include "core/profiles/kids_filter.h"

#include "core/config/adult_filter.h"
#include "core/metadata/metadata_caches.h"
#include "core/profiles/profile.h"
#include "core/profiles/profile_manager.h"

#include <algorithm>

namespace vyl {

namespace {

// What an unknown rating stands for in the lists that do not leave it out.
constexpr int UnknownAs = 99;

// A rating function passed by the caller replaces the cache completely: when it returns none, the
// cache is not asked as a second source.
std::optional<int> movieRating(const KidsFilter::Ratings &ratings, int id)
{
    return ratings.movie ? ratings.movie(id) : FskCache::instance().movieFsk(id);
}

std::optional<int> seriesRating(const KidsFilter::Ratings &ratings, int id)
{
    return ratings.series ? ratings.series(id) : FskCache::instance().seriesFsk(id);
}

// Copies the passing entries in their order. Null pointers are dropped before pass() sees them, so
// the predicates may take references.
template <typename Ptr, typename Pass>
QList<Ptr> kept(const QList<Ptr> &list, Pass pass)
{
    QList<Ptr> out;
    out.reserve(list.size());
    for (const Ptr &p : list)
        if (p && pass(*p))
            out.append(p);
    return out;
}

} // namespace

KidsRecord KidsRecord::movie(const VodItem &m, std::optional<int> fsk)
{
    // Movies carry the provider's adult mark; their names are not tested.
    return KidsRecord{kids_section::movies, m.categoryId, fsk, m.name, m.isAdult};
}

KidsRecord KidsRecord::series(const SeriesItem &s, std::optional<int> fsk)
{
    // No separate adult mark is read for a series, so its name decides.
    return KidsRecord{kids_section::series, s.categoryId, fsk, s.name, AdultFilter::isAdultName(s.name)};
}

KidsRecord KidsRecord::channel(const LiveChannel &c)
{
    return KidsRecord{kids_section::live, c.categoryId, std::nullopt, c.name, AdultFilter::isAdultName(c.name)};
}

// Using this constructor is what switches the limits on; a default-constructed filter keeps m_kids
// false and lets everything through.
KidsFilter::KidsFilter(QMap<QString, QSet<QString>> allowed, int maxFsk, QString profileId)
    : m_kids(true), m_allowed(std::move(allowed)), m_maxFsk(maxFsk), m_profileId(std::move(profileId))
{}

KidsFilter KidsFilter::of(const Profile &profile)
{
    // The open filter still carries the profile id, so profileId() answers for grown-up profiles
    // too.
    if (!profile.isKids) {
        KidsFilter open;
        open.m_profileId = profile.id;
        return open;
    }
    // Every section gets an entry. One the profile does not mention gets an empty set, which
    // allows nothing.
    QMap<QString, QSet<QString>> allowed;
    for (const QString &section : {kids_section::live, kids_section::movies, kids_section::series})
        allowed.insert(section, profile.allowedFor(section));
    return KidsFilter(std::move(allowed), profile.maxFsk, profile.id);
}

KidsFilter KidsFilter::active()
{
    return of(ProfileManager::instance().active());
}

bool KidsFilter::allows(const KidsRecord &record, UnknownRating unknown) const
{
    if (!m_kids)
        return true;
    // The adult mark comes before the category test, so allowing a category never lets an adult
    // title through.
    if (record.adult)
        return false;
    // A record without a category cannot be matched to an allowed one and is refused. An unknown
    // section yields an empty set here and is refused as well.
    if (record.categoryId.isEmpty() || !m_allowed.value(record.section).contains(record.categoryId))
        return false;
    if (record.section == kids_section::live)
        return true; // channels carry no age rating
    // With a limit of 12, a rating of 12 passes and 16 does not. A rating of none or -1 is refused
    // under excludes; under counts99 it stays 99 and fails the comparison with 12.
    int rating = UnknownAs;
    if (record.fsk && *record.fsk >= 0)
        rating = *record.fsk;
    else if (unknown == UnknownRating::excludes)
        return false;
    return rating <= m_maxFsk;
}

bool KidsFilter::allowsMovie(const VodItem &m, std::optional<int> fsk, UnknownRating unknown) const
{
    return allows(KidsRecord::movie(m, fsk), unknown);
}

bool KidsFilter::allowsSeries(const SeriesItem &s, std::optional<int> fsk, UnknownRating unknown) const
{
    return allows(KidsRecord::series(s, fsk), unknown);
}

bool KidsFilter::allowsChannel(const LiveChannel &c) const
{
    return allows(KidsRecord::channel(c));
}

bool KidsFilter::allowsCategory(const QString &section, const VodCategory &category) const
{
    if (!m_kids)
        return true;
    return !AdultFilter::isAdultCategory(category) && m_allowed.value(section).contains(category.id);
}

bool KidsFilter::allowsRecording(const std::optional<QString> &owner, std::optional<int> fsk) const
{
    if (!m_kids)
        return true;
    // A recording without an owner belongs to nobody in particular and stays hidden from kids
    // profiles.
    if (!owner || owner->isEmpty() || *owner != m_profileId)
        return false;
    // Unlike in allows(), an unknown rating passes here, as the recording is already known to be
    // the profile's own.
    return !fsk || *fsk < 0 || *fsk <= m_maxFsk;
}

VodItemList KidsFilter::movies(const VodItemList &list, UnknownRating unknown, const Ratings &ratings) const
{
    // The early return hands back the list unchanged, null entries included, and asks for no
    // ratings.
    if (!m_kids)
        return list;
    return kept(list, [&](const VodItem &m) { return allowsMovie(m, movieRating(ratings, m.streamId), unknown); });
}

SeriesItemList KidsFilter::seriesList(const SeriesItemList &list, UnknownRating unknown, const Ratings &ratings) const
{
    if (!m_kids)
        return list;
    return kept(list, [&](const SeriesItem &s) { return allowsSeries(s, seriesRating(ratings, s.seriesId), unknown); });
}

LiveChannelList KidsFilter::channels(const LiveChannelList &list) const
{
    if (!m_kids)
        return list;
    return kept(list, [&](const LiveChannel &c) { return allowsChannel(c); });
}

VodCategoryList KidsFilter::categories(const QString &section, const VodCategoryList &list) const
{
    if (!m_kids)
        return list;
    return kept(list, [&](const VodCategory &c) { return allowsCategory(section, c); });
}

QString KidsFilter::key() const
{
    // Open filters share one key whatever their profile, since they let the same things through.
    if (!m_kids)
        return QStringLiteral("-");
    QStringList parts{QString::number(m_maxFsk), m_profileId};
    for (auto it = m_allowed.cbegin(); it != m_allowed.cend(); ++it) {
        QStringList ids(it.value().cbegin(), it.value().cend());
        // QSet has no fixed order, so without sorting, equal filters could give different keys.
        // The sections need no sorting because QMap iterates by key. Limit 12, profile "p1" and
        // live ids 7 and 3 give "12;p1;live=3,7".
        std::sort(ids.begin(), ids.end());
        parts << it.key() + QLatin1Char('=') + ids.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace vyl
