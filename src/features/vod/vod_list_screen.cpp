/*
 * Adapts the shared catalogue list to movies. The page load brings category names, categories and
 * items in one result; applyLoad keeps the names and hands the rest to the base class. The
 * overrides then supply what the list needs for filtering, tiles, counts and resume marks, reading
 * profile, caches and trackers anew on each call. Progress signals from the metadata worker update
 * a status row and, once the worker has stopped, may make the list react to the new data.
 */
#include "features/vod/vod_list_screen.h"

#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/movie_category_names.h"
#include "core/catalogue/vod_library.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/release_date_worker.h"
#include "core/profiles/profile_manager.h"
#include "core/sections/catalogue_section.h"
#include "core/utils/clock.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace vyl {

namespace {

// Hidden categories, favourites and marked movies are all looked up under this key, so it has to
// match the one they were saved with.
const QString Section = QStringLiteral("vod");

} // namespace

VodListScreen::VodListScreen(QWidget *parent)
    : CatalogueListScreen(Setup{Section, &L::vsVodTitle, &L::vsSearchTitleHint, vodSortLabels,
                                QStringLiteral("movie"), QSize(96, 170), 240, 2},
                          ProfileManager::instance().vodSortIndex, ProfileManager::instance().vodGridView,
                          QStringLiteral("vod-resume-menu"), parent)
{
    // The background metadata pass: a progress line while it runs.
    m_workerRow = new QWidget(this);
    m_workerRow->setObjectName(QStringLiteral("vod-worker"));
    auto *row = new QHBoxLayout(m_workerRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(m_workerRow);
    icon->setPixmap(appPixmap(u"hourglass_top", QColor(255, 255, 255, 200), 12));
    icon->setFixedSize(12, 12);
    m_workerText = plainLabel(QString(), m_workerRow);
    row->addWidget(icon);
    row->addWidget(m_workerText, 1);
    setExtraStatusRow(m_workerRow);
    // The signal connected below reports only later changes, so the row takes its first state
    // here. Row and label must already exist, as both are used without a null check.
    updateWorkerRow();
    connect(&ReleaseDateWorker::instance(), &ReleaseDateWorker::progressChanged, this, [this] {
        updateWorkerRow();
        onWorkerProgress();
    });

    // The load function captures a copy of the section key instead of the screen; only the second
    // function, which receives the result, touches the screen's members. Both must be set before
    // start().
    loader()->setLoad<MovieSectionLoad>(
        [section = section()](QObject *context) { return loadMovieSection(section, context); },
        [this](MovieSectionLoad loaded) { applyLoad(std::move(loaded)); });
    loader()->start();
}

VodListScreen::~VodListScreen() = default;

void VodListScreen::languageChanged()
{
    updateWorkerRow();
}

// The names are stored before applySection runs, so loadingName can already resolve a category if
// the list asks for it during that call.
void VodListScreen::applyLoad(MovieSectionLoad loaded)
{
    m_categoryNames = std::move(loaded.names);
    MovieCategoryNames::instance().remember(m_categoryNames);
    applySection(std::move(loaded.categories), std::move(loaded.items));
}

// Mixes live lookups with a snapshot. The three functions query their caches whenever they are
// called, while hidden categories, favourites, marks and resume times are fixed at this moment.
// The single nowMs gives one filter pass the same present for every movie.
ListFacts VodListScreen::facts() const
{
    ListFacts f;
    f.fsk = [](int id) { return FskCache::instance().movieFsk(id); };
    f.firstSeen = [](int id) { return NewItemsTracker::instance().firstSeenMovie(id); };
    f.releaseDate = [](int id) { return ReleaseDateCache::instance().dateFor(id); };
    f.hidden = CategoryOrderStore::instance().hiddenFor(Section);
    ProfileManager &pm = ProfileManager::instance();
    const QList<qint64> &favs = pm.favoritesFor(Section).items();
    f.favorites = QSet<qint64>(favs.cbegin(), favs.cend());
    f.gemerkt = pm.gemerkteFor(Section).items();
    const auto unfinished = pm.unfinishedMovies();
    for (qint64 id : unfinished.keys())
        f.resumeAt.insert(id, unfinished.value(id).at);
    f.nowMs = Clock::instance().nowMs();
    return f;
}

// Keeps one repeating log timer alive while the filtered list is longer than kLongListRows.
// Further long results reuse the running timer; a result of exactly kLongListRows or fewer ends
// it.
void VodListScreen::filtered(int total)
{
    if (total > kLongListRows) {
        CrashLog::note(QStringLiteral("vod: gefiltert %1 Eintraege (sortiert nach %2)")
                           .arg(total)
                           .arg(vodSortName(vodSortAt(filter().sortIndex))));
        if (!m_rssWatch) {
            m_rssWatch = new QTimer(this);
            m_rssWatch->setInterval(2000);
            connect(m_rssWatch, &QTimer::timeout, this, [] { CrashLog::note(QStringLiteral("vod: Liste offen")); });
            m_rssWatch->start();
        }
    } else if (m_rssWatch) {
        m_rssWatch->stop();
        // The timer is destroyed only later, from the event loop. Clearing the pointer at once
        // lets the next long result create a new timer and keeps longListWatchRunning from reading
        // a deleted one.
        m_rssWatch->deleteLater();
        m_rssWatch = nullptr;
    }
}

bool VodListScreen::longListWatchRunning() const
{
    return m_rssWatch && m_rssWatch->isActive();
}

CatalogueTile VodListScreen::tileAt(int row)
{
    // An empty list has no valid row, not even 0, and gets a default tile.
    if (row < 0 || row >= shownItems().size())
        return {};
    const VodItem &m = *shownItems().at(row);
    CatalogueTile t;
    t.id = m.streamId;
    t.title = m.name;
    t.subtitle = vodSubtitle(m, vodSortAt(filter().sortIndex), GenreCache::instance().genreFor(m.streamId),
                             ReleaseDateCache::instance().dateFor(m.streamId));
    t.poster = m.icon;
    t.fsk = FskCache::instance().movieFsk(m.streamId);
    t.isNew = NewItemsTracker::instance().isNewMovie(m.streamId);
    t.moreButton = filter().mode == ListMode::Resume;
    return t;
}

QString VodListScreen::countText()
{
    const auto texts = L::of();
    QString text = texts->vsMovieCount(int(shownItems().size()), int(items().size()));
    const ListFilter &f = filter();
    if (!f.category && f.mode != ListMode::New && f.mode != ListMode::Resume) {
        // Counted over the loaded items, not the shown ones, so a search does not change the note.
        // It is left out when a category is chosen and in the new and resume lists.
        const int hidden = countInHidden(items(), CategoryOrderStore::instance().hiddenFor(Section));
        if (hidden > 0)
            text += QLatin1Char(' ') + texts->vsHiddenCategoriesNote(hidden);
    }
    return text + QStringLiteral(" • ") + setup().sortLabels().value(f.sortIndex);
}

void VodListScreen::openDetail(const VodItemPtr &item, bool autoplay)
{
    if (item)
        routes::open(this, routes::movie(item, autoplay));
}

QHash<qint64, ResumeMark> VodListScreen::resumeMarks() const
{
    QHash<qint64, ResumeMark> marks;
    const auto unfinished = ProfileManager::instance().unfinishedMovies();
    for (qint64 id : unfinished.keys()) {
        const MediaProgress &p = unfinished.value(id);
        // The share watched, for example 1800 of 7200 gives 0.25. An unknown duration of 0 gives
        // 0.0 instead of a division by zero.
        marks.insert(id, {p.at, p.dur > 0 ? double(p.pos) / double(p.dur) : 0.0, QString()});
    }
    return marks;
}

// The item must not be null. The progress is cleared before resumeChanged, so the list reacts to
// the updated state.
void VodListScreen::clearResume(const VodItemPtr &item)
{
    ProfileManager::instance().clearMovieProgress(item->streamId, item->name, item->year);
    resumeChanged();
}

VodListScreen::StartOver VodListScreen::startOver() const
{
    return {L::of()->vsPlayFromStart(), QString(), true};
}

QCoro::Task<VodItemList> VodListScreen::loadAll()
{
    return VodLibrary::instance().get();
}

QCoro::Task<VodItemList> VodListScreen::loadItems(const std::optional<QString> &category)
{
    return KategorieBestand::instance().filme(category.value_or(QString()));
}

void VodListScreen::loadCategory(const std::optional<QString> &id, int generation)
{
    CrashLog::note(QStringLiteral("vod: Kategorie=") + (id ? *id : QStringLiteral("ALLE")));
    CatalogueListScreen::loadCategory(id, generation);
}

// The position of the argument selects the preference: the sort index is fourth, the grid flag in
// saveGrid third.
void VodListScreen::saveSort(int index)
{
    ProfileManager::instance().saveUiPrefs(std::nullopt, std::nullopt, std::nullopt, index);
}

void VodListScreen::saveGrid(bool grid)
{
    ProfileManager::instance().saveUiPrefs(std::nullopt, std::nullopt, grid, std::nullopt);
}

void VodListScreen::reloadAll()
{
    VodLibrary::instance().refresh();
    loader()->start();
}

QString VodListScreen::emptyText()
{
    if (!filter().kids.isKids())
        return L::of()->liveNoMatches();
    return kidsEmptyReason(filter().kids, kids_section::movies) == KidsEmptyReason::noCategoryAllowed
               ? L::of()->vsNoKidsCategories()
               : L::of()->vsNoFskMovies();
}

QString VodListScreen::loadingName() const
{
    // The category's own name is used only in normal mode and when it is known. Until the first
    // load has delivered the names, the general loading text appears.
    const std::optional<QString> &id = filter().category;
    if (id && !m_categoryNames.value(*id).isEmpty() && filter().mode == ListMode::Normal)
        return m_categoryNames.value(*id);
    return L::of()->loading();
}

void VodListScreen::updateWorkerRow()
{
    const std::optional<ReleaseWorkerProgress> &p = ReleaseDateWorker::instance().progress();
    if (!p || !p->running) {
        m_workerRow->hide();
        return;
    }
    setPlainText(m_workerText, L::of()->vsWorkerMetadata(p->done, p->total));
    m_workerRow->show();
}

void VodListScreen::onWorkerProgress()
{
    // Progress steps of a running worker end here, so the list is not disturbed at each one. After
    // the stop, only the release-date order and the kids filter lead to workerMoved.
    const std::optional<ReleaseWorkerProgress> &p = ReleaseDateWorker::instance().progress();
    if (p && p->running)
        return;
    if (vodSortAt(filter().sortIndex) == VodSort::releaseDesc || filter().kids.isKids())
        workerMoved();
}

} // namespace vyl
