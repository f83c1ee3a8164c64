/*
 * Turns the loaded channels into the rows of the live list and answers the small questions around
 * a row: star, tap, position, width and programme texts. LiveListBuilder::rows is the main path:
 * without bundling it filters channel by channel through applyFilters, with bundling it takes
 * cached bundles from bundlesFor and tests them with bundleMatches. The builder's caches are
 * filled on first use and depend on the list, kids filter and hidden set given to its constructor.
 * The remaining functions keep no state and work on their arguments.
 */
#include "core/live/live_list_rules.h"

#include "l10n/app_localizations.h"

#include <QLocale>
#include <algorithm>

namespace vyl::live {

namespace {

bool containsFolded(const QString &text, const QString &foldedQuery)
{
    return text.contains(foldedQuery, Qt::CaseInsensitive);
}

bool categoryPasses(const LiveChannel &c, const ChannelFilter &filter, const ChannelLookups &lookups)
{
    if (!filter.category) {
        // A channel without a category id passes here whatever is hidden, and baseChannels keeps
        // the same rule, so both list modes agree.
        return filter.hidden.isEmpty() || c.categoryId.isNull() || !filter.hidden.contains(c.categoryId);
    }
    if (*filter.category == newCategoryId())
        return lookups.isNew && lookups.isNew(c.id);
    return c.categoryId == *filter.category;
}

} // namespace

LiveChannelList applyFilters(const LiveChannelList &all, const ChannelFilter &filter, const ChannelLookups &lookups)
{
    LiveChannelList out;
    const QString query = filter.query.toLower();
    for (const LiveChannelPtr &c : all) {
        if (!filter.kids.allowsChannel(*c))
            continue;
        if (!categoryPasses(*c, filter, lookups))
            continue;
        if (!query.isEmpty() && !containsFolded(c->name, query))
            continue;
        // With no isFavorite lookup set, nothing counts as a favourite and the list comes out
        // empty.
        if (filter.favoritesOnly && !(lookups.isFavorite && lookups.isFavorite(c->id)))
            continue;
        out.append(c);
    }
    return out;
}

LiveChannelList baseChannels(const LiveChannelList &all, const ChannelFilter &filter)
{
    const bool dropHidden = !filter.category && !filter.hidden.isEmpty();
    // With nothing to drop the list is handed back as it is, which spares the copy loop.
    if (!filter.kids.isKids() && !dropHidden)
        return all;
    LiveChannelList out;
    for (const LiveChannelPtr &c : all) {
        if (!filter.kids.allowsChannel(*c))
            continue;
        if (dropHidden && !c->categoryId.isNull() && filter.hidden.contains(c->categoryId))
            continue;
        out.append(c);
    }
    return out;
}

// Each condition may be met by a different variant: a bundle is listed when one variant lies in
// the category and another one is the favourite. The bundle must hold at least one variant, as the
// search reads the first.
bool bundleMatches(const ChannelBundle &bundle, const ChannelFilter &filter, const ChannelLookups &lookups)
{
    const LiveChannelList &variants = bundle.variants();
    if (filter.category) {
        const bool isNewView = *filter.category == newCategoryId();
        const bool any = std::any_of(variants.cbegin(), variants.cend(), [&](const LiveChannelPtr &c) {
            return isNewView ? (lookups.isNew && lookups.isNew(c->id)) : c->categoryId == *filter.category;
        });
        if (!any)
            return false;
    }
    if (!filter.query.isEmpty()) {
        const QString query = filter.query.toLower();
        // The cleaned name is tried first and the raw names after it, so a search finds the row by
        // either form.
        bool hit = containsFolded(QualityVariants::cleanName(variants.first()->name), query);
        for (qsizetype i = 0; !hit && i < variants.size(); ++i)
            hit = containsFolded(variants.at(i)->name, query);
        if (!hit)
            return false;
    }
    if (filter.favoritesOnly) {
        if (!lookups.isFavorite)
            return false;
        if (std::none_of(variants.cbegin(), variants.cend(),
                         [&](const LiveChannelPtr &c) { return lookups.isFavorite(c->id); }))
            return false;
    }
    return true;
}

LiveChannelList playerChannels(const LiveChannelList &all, const KidsFilter &kids)
{
    return kids.channels(all);
}

LiveListBuilder::LiveListBuilder(LiveChannelList all, KidsFilter kids, QSet<QString> hidden)
    : m_all(std::move(all)), m_kids(std::move(kids)), m_hidden(std::move(hidden))
{}

std::shared_ptr<const QList<ChannelBundle>> LiveListBuilder::bundlesFor(const ChannelFilter &filter) const
{
    // With no hidden categories both views have the same base list, so they share the second slot
    // and the bundling runs once.
    const bool allView = !filter.category && !m_hidden.isEmpty();
    auto &slot = allView ? m_bundlesAll : m_bundlesCategory;
    if (!slot) {
        ChannelFilter base;
        base.kids = m_kids;
        base.hidden = m_hidden;
        // baseChannels looks only at whether a category is set, not at its value, so one slot
        // serves every category.
        if (!allView)
            base.category = QString(); // any category: the hidden set is not applied
        slot = std::make_shared<const QList<ChannelBundle>>(QualityVariants::bundle(baseChannels(m_all, base)));
    }
    return slot;
}

LiveRows LiveListBuilder::rows(const ChannelFilter &given, const ChannelLookups &lookups, bool bundling) const
{
    ChannelFilter filter = given;
    // The builder's own kids filter and hidden set replace the given ones, because the cached
    // bundles were made with them; a caller who changes either needs a new builder.
    filter.kids = m_kids;
    filter.hidden = m_hidden;
    LiveRows out;
    if (!bundling) {
        out.channels = applyFilters(m_all, filter, lookups);
        return out;
    }
    out.bundles = bundlesFor(filter);
    const QList<ChannelBundle> &bundles = *out.bundles;
    // In the plain view every bundle becomes a row without a test: kids rule and hidden categories
    // were already applied before bundling.
    const bool plain = !filter.category && filter.query.isEmpty() && !filter.favoritesOnly;
    if (plain) {
        out.channels.reserve(bundles.size());
        out.bundleOf.reserve(bundles.size());
    }
    auto take = [&](int i) {
        if (!plain && !bundleMatches(bundles.at(i), filter, lookups))
            return;
        out.channels.append(bundles.at(i).variants().first());
        out.bundleOf.append(i);
    };
    if (filter.category && *filter.category != newCategoryId()) {
        // A real category: only the bundles with a variant in it are looked at.
        if (!m_byCategory) {
            // The index holds positions in m_bundlesCategory. It stays valid because a set
            // category makes bundlesFor return that same list on each call.
            QHash<QString, QList<int>> index;
            for (int i = 0; i < int(bundles.size()); ++i)
                for (const LiveChannelPtr &c : bundles.at(i).variants())
                    if (!c->categoryId.isNull()) {
                        QList<int> &list = index[c->categoryId];
                        // Bundles are visited in ascending order, so a repeat can only be the last
                        // entry. If bundle 4 has two variants in the category, the second finds 4
                        // at the end and is skipped, and the bundle gets one row.
                        if (list.isEmpty() || list.last() != i)
                            list.append(i);
                    }
            m_byCategory = std::make_shared<const QHash<QString, QList<int>>>(std::move(index));
        }
        for (int i : m_byCategory->value(*filter.category))
            take(i);
        return out;
    }
    // The new-channels view comes through here too: its members are known from lookups.isNew and
    // not from a category id, so the index cannot serve it.
    for (int i = 0; i < int(bundles.size()); ++i)
        take(i);
    return out;
}

VodCategoryList sidebarCategories(const VodCategoryList &ordered, const KidsFilter &kids, int newCount,
                                  const QString &newName)
{
    // A kids profile gets no new-channels category, whatever newCount says.
    if (kids.isKids())
        return kids.categories(kids_section::live, ordered);
    VodCategoryList out;
    if (newCount > 0)
        out.append(VodCategory::make({.id = newCategoryId(), .name = newName, .count = newCount, .isAdult = false}));
    out.append(ordered);
    return out;
}

std::optional<QString> categoryToRestore(const std::optional<QString> &saved, const VodCategoryList &categories)
{
    if (saved && !saved->isEmpty() && *saved != newCategoryId()) {
        for (const VodCategoryPtr &c : categories)
            if (c->id == *saved)
                return saved;
    }
    for (const VodCategoryPtr &c : categories)
        if (c->id != newCategoryId())
            return c->id;
    return std::nullopt;
}

bool rowIsFavorite(const LiveChannel &channel, const ChannelBundle *bundle, const std::function<bool(int)> &isFavorite)
{
    if (!isFavorite)
        return false;
    if (!bundle)
        return isFavorite(channel.id);
    const LiveChannelList &v = bundle->variants();
    return std::any_of(v.cbegin(), v.cend(), [&](const LiveChannelPtr &c) { return isFavorite(c->id); });
}

QList<int> favoriteToggles(const LiveChannel &channel, const ChannelBundle *bundle,
                           const std::function<bool(int)> &isFavorite)
{
    if (!bundle)
        return {channel.id};
    // For variants 7, 8 and 9 with 8 and 9 marked the result is {8, 9}, which clears the star in
    // one go; with none marked it is {7}, the first variant.
    QList<int> marked;
    for (const LiveChannelPtr &c : bundle->variants())
        if (isFavorite && isFavorite(c->id))
            marked.append(c->id);
    if (!marked.isEmpty())
        return marked;
    return {bundle->variants().first()->id};
}

TapAction tapAction(bool wide, bool previewOn, std::optional<int> previewId, int channelId)
{
    // An empty previewId equals no channel, so in a wide window the first tap previews and a
    // second tap on the same channel opens the player.
    if (wide && !(previewOn && previewId == channelId))
        return TapAction::Preview;
    return TapAction::OpenPlayer;
}

int rowShowing(const LiveRows &rows, int channelId)
{
    // All rows are searched for the channel itself before any variants are, so its own row wins
    // even over an earlier bundle that contains it. Without bundling the second pass finds
    // nothing, as bundleAt returns null.
    for (int i = 0; i < rows.size(); ++i)
        if (rows.channels.at(i)->id == channelId)
            return i;
    for (int i = 0; i < rows.size(); ++i)
        if (const ChannelBundle *bundle = rows.bundleAt(i))
            for (const LiveChannelPtr &variant : bundle->variants())
                if (variant->id == channelId)
                    return i;
    return -1;
}

int listColumnWidth(int availableWidth)
{
    // A width of 900 gives 300 and is raised to 320, 1200 gives 400, and 1800 gives 600 and is cut
    // to 520.
    return std::clamp(availableWidth / 3, 320, 520);
}

QString clockText(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}

EpgEntryPtr currentEntry(const EpgEntryList &entries, const QDateTime &now)
{
    for (const EpgEntryPtr &e : entries)
        if (e && e->isNowAt(now))
            return e;
    return nullptr;
}

QString nowLineTimes(const EpgEntry &entry)
{
    const auto texts = L::of();
    return texts->liveNowTimes(
        l10n::leftToRight(*texts, clockText(entry.start) + QStringLiteral("\u2013") + clockText(entry.stop)));
}

double programmeProgress(const EpgEntry &entry, const QDateTime &now)
{
    const qint64 total = entry.start.secsTo(entry.stop);
    // Guards the division below against entries that end at or before their start.
    if (total <= 0)
        return 0.0;
    const qint64 elapsed = entry.start.secsTo(now);
    // Thirty minutes into a 90-minute programme gives about 0.33; the clamp holds times before the
    // start at 0 and after the end at 1.
    return std::clamp(double(elapsed) / double(total), 0.0, 1.0);
}

QString programmeTimeLine(const EpgEntry &entry, const QDateTime &now)
{
    // Whole minutes, rounded down: 119 seconds left reads as 1 minute, while 59 seconds, or an end
    // already past, gives the "ending now" text.
    const qint64 minutes = now.secsTo(entry.stop) / 60;
    const auto texts = L::of();
    const QString rest = minutes > 0 ? texts->liveMinutesLeft(int(minutes)) : texts->liveEndingNow();
    return l10n::leftToRight(*texts, clockText(entry.start) + QStringLiteral("\u2013") + clockText(entry.stop)) +
           QStringLiteral("   \u00b7   ") + rest;
}

EpgEntryList upcomingEntries(const EpgEntryList &entries, const QDateTime &now, int limit)
{
    EpgEntryList out;
    for (const EpgEntryPtr &e : entries) {
        if (out.size() >= limit)
            break;
        // The whole list is scanned up to the limit, so it need not be sorted. An entry that
        // starts exactly at now is not upcoming.
        if (e && e->start > now)
            out.append(e);
    }
    return out;
}

} // namespace vyl::live
