/*
 * Adapts the shared catalogue grid to series by overriding its hooks for tiles, texts, requests
 * and preference writes. A section load ends in applyLoad(), which hands categories and items to
 * the base; filtering then works on what facts() gathers from the profile, the category settings
 * and the metadata caches. Those singletons are asked by series id, so the screen keeps no
 * ratings, favourites or resume points itself. Rating updates from the background worker arrive as
 * a signal and lead to workerMoved() for kids profiles, limited by a throttle.
 */
#include "features/series/series_list_screen.h"

#include "core/catalogue/kategorie_bestand.h"
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/profiles/profile_manager.h"
#include "core/sections/catalogue_section.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_dialog.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QPushButton>

namespace vyl {

namespace {

// The key under which this screen looks up hidden categories, favourites and marked series; a
// different text here would find other sets.
const QString Section = QStringLiteral("series");

} // namespace

SeriesListScreen::SeriesListScreen(QWidget *parent)
    : CatalogueListScreen(Setup{Section, &L::navSeries, &L::vsSearchSeriesHint, seriesSortLabels,
                                QStringLiteral("tv"), QSize(96, 184), 320, 3},
                          ProfileManager::instance().seriesSortIndex, ProfileManager::instance().seriesGridView,
                          QStringLiteral("series-resume-menu"), parent)
{
    // With this as the receiver, Qt drops the connection when the screen is destroyed, so the
    // worker can go on emitting afterwards.
    connect(&SeriesFskWorker::instance(), &SeriesFskWorker::updatesChanged, this, &SeriesListScreen::onFskUpdate);

    // The section is captured by value, so the load itself does not touch the screen; only the
    // second function, which takes the result, uses this. Both must be set before start().
    loader()->setLoad<SeriesSectionLoad>(
        [section = section()](QObject *context) { return loadSeriesSection(section, context); },
        [this](SeriesSectionLoad loaded) { applyLoad(std::move(loaded)); });
    loader()->start();
}

SeriesListScreen::~SeriesListScreen() = default;

void SeriesListScreen::applyLoad(SeriesSectionLoad loaded)
{
    applySection(std::move(loaded.categories), std::move(loaded.items));
}

ListFacts SeriesListScreen::facts() const
{
    ListFacts f;
    // Rating and first-seen date are functions asked per id when needed, whereas the sets and
    // resume times below are copied at this moment.
    f.fsk = [](int id) { return FskCache::instance().seriesFsk(id); };
    f.firstSeen = [](int id) { return NewItemsTracker::instance().firstSeenSeries(id); };
    f.hidden = CategoryOrderStore::instance().hiddenFor(Section);
    ProfileManager &pm = ProfileManager::instance();
    const QList<qint64> &favs = pm.favoritesFor(Section).items();
    f.favorites = QSet<qint64>(favs.cbegin(), favs.cend());
    f.gemerkt = pm.gemerkteFor(Section).items();
    const auto resume = pm.allSeriesResume();
    for (qint64 id : resume.keys())
        f.resumeAt.insert(id, resume.value(id).at);
    // The time is read once, so whatever is computed from these facts measures age against the
    // same moment.
    f.nowMs = Clock::instance().nowMs();
    return f;
}

CatalogueTile SeriesListScreen::tileAt(int row)
{
    // A row outside the shown list gives an empty tile instead of an out-of-range access.
    if (row < 0 || row >= shownItems().size())
        return {};
    const SeriesItem &s = *shownItems().at(row);
    CatalogueTile t;
    t.id = s.seriesId;
    t.title = s.name;
    t.subtitle = seriesMetaLine(s);
    t.poster = s.cover;
    t.fsk = FskCache::instance().seriesFsk(s.seriesId);
    t.isNew = NewItemsTracker::instance().isNewSeries(s.seriesId);
    t.moreButton = filter().mode == ListMode::Resume;
    return t;
}

QString SeriesListScreen::countText()
{
    return L::of()->vsSeriesCount(int(shownItems().size()), int(items().size()));
}

void SeriesListScreen::openDetail(const SeriesItemPtr &series, bool autoResume)
{
    if (series)
        routes::open(this, routes::series(series, autoResume));
}

QHash<qint64, ResumeMark> SeriesListScreen::resumeMarks() const
{
    QHash<qint64, ResumeMark> marks;
    const auto resume = ProfileManager::instance().allSeriesResume();
    for (qint64 id : resume.keys()) {
        const SeriesResume &r = resume.value(id);
        // Each mark holds the time, the watched share and the episode code. With pos 600 and dur
        // 2400 the share is 0.25; an unknown length (dur 0) gives 0.0 instead of a division by
        // zero.
        marks.insert(id,
                     {r.at, r.dur > 0 ? double(r.pos) / double(r.dur) : 0.0, episodeCode(r.season, r.episodeNum)});
    }
    return marks;
}

// Needs a series that is not null. The stored point is removed first, so that resumeChanged()
// already works with the reduced set.
void SeriesListScreen::clearResume(const SeriesItemPtr &series)
{
    ProfileManager::instance().clearSeriesResume(series->seriesId, series->name, series->year);
    resumeChanged();
}

SeriesListScreen::StartOver SeriesListScreen::startOver() const
{
    const auto texts = L::of();
    return {texts->vsStartOver(), texts->vsResetSeriesHistory(), false};
}

QCoro::Task<SeriesItemList> SeriesListScreen::loadAll()
{
    XtreamClient client(AppSettings::instance().xtreamConfig(), this);
    return client.getSeries();
}

QCoro::Task<SeriesItemList> SeriesListScreen::loadItems(const std::optional<QString> &category)
{
    return KategorieBestand::instance().serien(category.value_or(QString()));
}

void SeriesListScreen::saveSort(int index)
{
    ProfileManager::instance().saveUiPrefs(std::nullopt, index, std::nullopt, std::nullopt);
}

void SeriesListScreen::saveGrid(bool grid)
{
    ProfileManager::instance().saveUiPrefs(grid, std::nullopt, std::nullopt, std::nullopt);
}

void SeriesListScreen::reloadAll()
{
    loader()->start();
}

QString SeriesListScreen::emptyText()
{
    // An empty list has three explanations: no match for an ordinary profile, and for a kids
    // profile either no category is allowed or no series passes the age rating.
    if (!filter().kids.isKids())
        return L::of()->liveNoMatches();
    return kidsEmptyReason(filter().kids, kids_section::series) == KidsEmptyReason::noCategoryAllowed
               ? L::of()->vsNoKidsCategories()
               : L::of()->vsNoFskSeries();
}

void SeriesListScreen::onFskUpdate()
{
    // The throttle is asked before the profile kind, so it sees the updates that arrive under an
    // adult profile too.
    if (!m_fskThrottle.accept(Clock::instance().nowMs()))
        return;
    if (!filter().kids.isKids())
        return; // an adult profile's list does not depend on age ratings
    workerMoved();
}

} // namespace vyl
