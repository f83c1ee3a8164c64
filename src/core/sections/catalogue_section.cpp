#include "core/sections/catalogue_section.h"

#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/live_channel_library.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/source_key.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/load_failure.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

namespace {

// The complete movie list of the last sync from a section that went through,
// known by its identity: the library hands out the same list until it loads
// anew, and a new list never shares its storage and its first and last
// records with the old one.
struct SyncedMovies {
    const void *data = nullptr;
    qsizetype size = 0;
    std::weak_ptr<const VodItem> first;
    std::weak_ptr<const VodItem> last;
    QString account;
    quint64 revision = 0;

    bool sameAs(const VodItemList &list, const QString &accountKey, quint64 trackerRevision) const
    {
        return !list.isEmpty() && list.constData() == data && list.size() == size && first.lock() == list.first() &&
               last.lock() == list.last() && accountKey == account && trackerRevision == revision;
    }
};

SyncedMovies &lastMovieSync()
{
    static SyncedMovies last;
    return last;
}

void noteSkippedSync(const QString &what)
{
    CrashLog::note(QStringLiteral("Neuheiten: %1 ohne Abgleich (%2)")
                       .arg(what, LoadFailure::from(std::current_exception()).text));
}

} // namespace

QString CatalogueSection::key() const
{
    switch (m_kind) {
    case SectionKind::live:
        return QStringLiteral("live");
    case SectionKind::movies:
        return QStringLiteral("vod");
    case SectionKind::series:
        break;
    }
    return QStringLiteral("series");
}

SectionCategories CatalogueSection::arrange(const VodCategoryList &received)
{
    const QString section = key();
    SectionCategories out;
    out.categories = CategoryOrderStore::instance().apply(section, received);
    // A kids profile sees only the categories it allows, in every section
    // alike (with none allowed it sees none).
    out.kids = KidsFilter::active();
    out.categories = out.kids.categories(section, out.categories);
    if (!m_restored) {
        QStringList ids;
        for (const VodCategoryPtr &c : std::as_const(out.categories))
            ids.append(c->id);
        m_selected = restoredCategory(ProfileManager::instance().lastCategoryFor(section), ids);
        m_restored = true;
    }
    out.selected = m_selected;
    return out;
}

void CatalogueSection::choose(const std::optional<QString> &id)
{
    m_selected = id;
    ProfileManager::instance().saveLastCategory(key(), id);
}

QString CatalogueSection::accountKey()
{
    return newItemsAccountKey(AppSettings::instance().xtreamConfig());
}

QCoro::Task<void> CatalogueSection::syncNewMovies(std::optional<VodItemList> complete)
{
    // The key of the source the list comes from, before anything is awaited.
    const QString account = accountKey();
    VodItemList all;
    try {
        all = complete ? *complete : co_await VodLibrary::instance().get();
    } catch (...) {
        noteSkippedSync(QStringLiteral("Filme"));
        co_return;
    }
    NewItemsTracker &tracker = NewItemsTracker::instance();
    // The same list under the same account, and nothing touched the tracker's
    // movies since: a sync would change nothing (every open of the section
    // would otherwise hash the whole library again).
    if (lastMovieSync().sameAs(all, account, tracker.movieRevision()))
        co_return;
    QHash<int, std::optional<QDateTime>> added;
    added.reserve(all.size());
    for (const VodItemPtr &m : std::as_const(all))
        added.insert(m->streamId, m->added.isValid() ? std::optional<QDateTime>(m->added) : std::nullopt);
    const quint64 before = tracker.movieRevision();
    co_await tracker.syncVod(std::move(added), account);
    // Only when this sync was the one that went through.
    if (tracker.movieRevision() == before + 1 && !all.isEmpty())
        lastMovieSync() = {all.constData(), all.size(), all.first(), all.last(), account, before + 1};
}

QCoro::Task<void> CatalogueSection::syncNewSeries(std::optional<SeriesItemList> complete)
{
    const QString account = accountKey();
    SeriesItemList all;
    try {
        if (complete)
            all = *complete;
        else
            all = co_await XtreamClient(AppSettings::instance().xtreamConfig()).getSeries();
    } catch (...) {
        noteSkippedSync(QStringLiteral("Serien"));
        co_return;
    }
    QHash<int, QString> stamps;
    stamps.reserve(all.size());
    for (const SeriesItemPtr &s : std::as_const(all))
        stamps.insert(s->seriesId, s->lastModified);
    co_await NewItemsTracker::instance().syncSeries(std::move(stamps), account);
}

QCoro::Task<void> CatalogueSection::syncNewChannels(const LiveChannelList &channels)
{
    QSet<int> ids;
    ids.reserve(channels.size());
    for (const LiveChannelPtr &c : channels)
        ids.insert(c->id);
    return NewItemsTracker::instance().syncLive(std::move(ids), accountKey());
}

QCoro::Task<MovieSectionLoad> loadMovieSection(std::shared_ptr<CatalogueSection> section, QObject *context)
{
    XtreamClient client(AppSettings::instance().xtreamConfig(), context);
    QCoro::Task<VodCategoryList> categoriesTask = client.getVodCategories();
    co_await ReleaseDateCache::instance().init();
    co_await FskCache::instance().init();
    const VodCategoryList received = co_await std::move(categoriesTask);
    MovieSectionLoad out;
    for (const VodCategoryPtr &c : received)
        out.names.insert(c->id, c->name);
    out.categories = section->arrange(received);
    const std::optional<QString> selected = out.categories.selected;
    out.items = co_await KategorieBestand::instance().filme(selected.value_or(QString()));
    CatalogueSection::syncNewMovies(selected ? std::nullopt : std::optional<VodItemList>(out.items));
    ReleaseDateWorker::instance().ensureStarted(out.items, ReleaseDateCache::instance());
    co_return out;
}

QCoro::Task<SeriesSectionLoad> loadSeriesSection(std::shared_ptr<CatalogueSection> section, QObject *context)
{
    XtreamClient client(AppSettings::instance().xtreamConfig(), context);
    QCoro::Task<VodCategoryList> categoriesTask = client.getSeriesCategories();
    co_await FskCache::instance().init();
    const VodCategoryList received = co_await std::move(categoriesTask);
    SeriesSectionLoad out;
    out.categories = section->arrange(received);
    const std::optional<QString> selected = out.categories.selected;
    out.items = co_await KategorieBestand::instance().serien(selected.value_or(QString()));
    CatalogueSection::syncNewSeries(selected ? std::nullopt : std::optional<SeriesItemList>(out.items));
    SeriesFskWorker::instance().ensureStarted(out.items);
    co_return out;
}

QCoro::Task<LiveSectionLoad> loadLiveSection(QObject *context)
{
    XtreamClient client(AppSettings::instance().xtreamConfig(), context);
    // Both requests run at the same time; the channels are the one shared
    // list that the other readers of the live channels use too.
    QCoro::Task<LiveChannelList> streams = LiveChannelLibrary::instance().get();
    QCoro::Task<VodCategoryList> categories = client.getLiveCategories();
    LiveSectionLoad out;
    out.channels = co_await std::move(streams);
    out.categories = co_await std::move(categories);
    co_return out;
}

} // namespace vyl
