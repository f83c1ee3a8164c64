#pragma once

#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"
#include "core/models/vod_category.h"
#include "core/profiles/kids_filter.h"
#include "core/search/quality_variants.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vyl::live {

// The id of the page's own category of newly added channels; it exists only
// in the live page's category list and is never stored or restored.
inline QString newCategoryId()
{
    return QStringLiteral("__neu__");
}

// What the live list shows of the loaded channels.
struct ChannelFilter {
    // The active profile's kids filter (lets everything through for other
    // profiles).
    KidsFilter kids;
    // The chosen category: none for all channels, newCategoryId() for the new ones.
    std::optional<QString> category;
    // The profile's hidden live categories (only applied to all channels).
    QSet<QString> hidden;
    // The search text, trimmed.
    QString query;
    bool favoritesOnly = false;
};

// Lookups into the services the filters read (new-item tracker, favourites).
struct ChannelLookups {
    std::function<bool(int)> isNew;
    std::function<bool(int)> isFavorite;
};

// The shown channels without bundling, in the provider's order.
LiveChannelList applyFilters(const LiveChannelList &all, const ChannelFilter &filter, const ChannelLookups &lookups);
// The channels handed to bundling: the kids rule, and for all channels the
// hidden categories dropped.
LiveChannelList baseChannels(const LiveChannelList &all, const ChannelFilter &filter);
// Whether a bundle is listed under the filter.
bool bundleMatches(const ChannelBundle &bundle, const ChannelFilter &filter, const ChannelLookups &lookups);
// The channels the live player may switch between: every channel, or for a
// kids profile only those the kids rule lets through (so a quality switch or
// a failover never tunes a forbidden variant).
LiveChannelList playerChannels(const LiveChannelList &all, const KidsFilter &kids);

// The rows of the channel list: one channel per row and, with bundling, the
// bundle the row stands for (index into bundles).
struct LiveRows {
    LiveChannelList channels;
    QList<int> bundleOf; // empty without bundling
    std::shared_ptr<const QList<ChannelBundle>> bundles;

    int size() const { return int(channels.size()); }
    const ChannelBundle *bundleAt(int row) const
    {
        return bundleOf.isEmpty() || !bundles ? nullptr : &bundles->at(bundleOf.at(row));
    }
};

// Builds the rows of one load under changing filters. Bundling all channels
// is the costly step, so the bundles of the two possible base lists (all
// channels with hidden categories dropped, or every channel for a category)
// are made once per load and kids filter and reused for every category,
// search and favourites change.
class LiveListBuilder {
public:
    LiveListBuilder() = default;
    LiveListBuilder(LiveChannelList all, KidsFilter kids, QSet<QString> hidden);

    const LiveChannelList &all() const { return m_all; }
    LiveRows rows(const ChannelFilter &filter, const ChannelLookups &lookups, bool bundling) const;

private:
    std::shared_ptr<const QList<ChannelBundle>> bundlesFor(const ChannelFilter &filter) const;

    LiveChannelList m_all;
    KidsFilter m_kids;
    QSet<QString> m_hidden;
    mutable std::shared_ptr<const QList<ChannelBundle>> m_bundlesAll;      // all channels (hidden dropped)
    mutable std::shared_ptr<const QList<ChannelBundle>> m_bundlesCategory; // every channel
    // Category id -> indices of the bundles with a variant in it (ascending).
    mutable std::shared_ptr<const QHash<QString, QList<int>>> m_byCategory;
};

// The categories of the sidebar: the provider's (already ordered and
// without hidden ones), for a kids profile only the allowed and not adult
// ones, and for other profiles the new-channels category first when there
// are new channels.
VodCategoryList sidebarCategories(const VodCategoryList &ordered, const KidsFilter &kids, int newCount,
                                  const QString &newName);
// The category the page opens with: the remembered one when it is a real
// category of the list, else the first real category; none when the list
// has no real category (the selection stays as it is).
std::optional<QString> categoryToRestore(const std::optional<QString> &saved, const VodCategoryList &categories);

// A row is a favourite when its channel is, or for a bundle any variant.
bool rowIsFavorite(const LiveChannel &channel, const ChannelBundle *bundle, const std::function<bool(int)> &isFavorite);
// The ids to toggle for a row's star: a bundle with favourite variants
// loses all of them; otherwise its best variant (or the channel) is added.
QList<int> favoriteToggles(const LiveChannel &channel, const ChannelBundle *bundle,
                           const std::function<bool(int)> &isFavorite);

// What a tap on a row does: preview it (wide window, not yet previewed) or
// open the full-screen player.
enum class TapAction { Preview, OpenPlayer };
TapAction tapAction(bool wide, bool previewOn, std::optional<int> previewId, int channelId);

// The row that shows a channel: its own row, else the row of the bundle
// that holds it as a variant; -1 when no row does.
int rowShowing(const LiveRows &rows, int channelId);

// The list column's width beside the preview: a third, 320 to 520 px.
int listColumnWidth(int availableWidth);
constexpr int WideFromWidth = 900;

// Programme texts and values of the rows and the preview pane.
// "HH:mm" in local time.
QString clockText(const QDateTime &t);
// The first entry running at now, or null.
EpgEntryPtr currentEntry(const EpgEntryList &entries, const QDateTime &now);
// "Now: 20:15–21:45" in the interface language.
QString nowLineTimes(const EpgEntry &entry);
// Elapsed share of the programme, 0..1 (0 when it has no length).
double programmeProgress(const EpgEntry &entry, const QDateTime &now);
// "20:15–21:45   ·   12 min left", or "… ending now" in the last minute (interface language).
QString programmeTimeLine(const EpgEntry &entry, const QDateTime &now);
// The entries starting after now, in the given order, at most limit.
EpgEntryList upcomingEntries(const EpgEntryList &entries, const QDateTime &now, int limit = 6);

} // namespace vyl::live
