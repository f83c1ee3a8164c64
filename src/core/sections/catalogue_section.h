#pragma once

#include "core/models/live_channel.h"
#include "core/models/series_item.h"
#include "core/models/vod_category.h"
#include "core/models/vod_item.h"
#include "core/vod/vod_list_rules.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QObject;

namespace vyl {

// The three catalogue sections with a category list.
enum class SectionKind { live, movies, series };

// The section's categories after the shared steps of a load.
struct SectionCategories {
    // In the user's order without hidden ones; for a kids profile only the
    // allowed ones that are not adult.
    VodCategoryList categories;
    // The kids filter of the active profile.
    KidsFilter kids;
    // The chosen category (none: all).
    std::optional<QString> selected;
};

// One catalogue section's load without widgets, the same for live channels,
// movies and series: the provider's categories, put in the user's order,
// narrowed for a kids profile, the category of the last visit restored
// once, the items, the new-items sync under the current source's account
// and the section's background worker. The screen keeps one section for its
// lifetime (shared with its running loads) and shows what the loads return.
class CatalogueSection {
public:
    explicit CatalogueSection(SectionKind kind) : m_kind(kind) {}

    SectionKind kind() const { return m_kind; }
    // The section's key in the stores ("live", "vod", "series").
    QString key() const;

    // Order store, kids filter and the restored category. The stored
    // category is restored at the first call only; later calls keep the
    // current choice.
    SectionCategories arrange(const VodCategoryList &received);
    // A category (none: all) chosen on the page: kept for the next load and
    // stored as the section's last category.
    void choose(const std::optional<QString> &id);
    const std::optional<QString> &selected() const { return m_selected; }
    bool restored() const { return m_restored; }

    // The new-items tracker's account key of the current source (every m3u
    // playlist and the broadcaster have keys of their own).
    static QString accountKey();

    // Hands the tracker the complete list: the loaded one when it is the
    // whole source (no category chosen), else the whole source asked anew.
    // A list that cannot be had skips this sync.
    static QCoro::Task<void> syncNewMovies(std::optional<VodItemList> complete);
    static QCoro::Task<void> syncNewSeries(std::optional<SeriesItemList> complete);
    // Every live channel id; not awaited by the page (channels that this
    // sync marks as new count from the next load on).
    static QCoro::Task<void> syncNewChannels(const LiveChannelList &channels);

private:
    SectionKind m_kind;
    bool m_restored = false;
    std::optional<QString> m_selected;
};

// One load of the movie section.
struct MovieSectionLoad {
    SectionCategories categories;
    QHash<QString, QString> names; // category id -> name, of every category received
    VodItemList items;
};

// One load of the series section.
struct SeriesSectionLoad {
    SectionCategories categories;
    SeriesItemList items;
};

// One load of the live section: every channel in the provider's order and
// the categories as the provider gave them (the page arranges them, since it
// counts new channels before the sync).
struct LiveSectionLoad {
    LiveChannelList channels;
    VodCategoryList categories;
};

// The loads of the three sections (requests with context as their parent).
QCoro::Task<MovieSectionLoad> loadMovieSection(std::shared_ptr<CatalogueSection> section, QObject *context);
QCoro::Task<SeriesSectionLoad> loadSeriesSection(std::shared_ptr<CatalogueSection> section, QObject *context);
QCoro::Task<LiveSectionLoad> loadLiveSection(QObject *context);

} // namespace vyl
