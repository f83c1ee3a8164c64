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

const QString Section = QStringLiteral("vod");

} // namespace

VodListScreen::VodListScreen(QWidget *parent)
    : CatalogueGridPage(Setup{Section, L::of()->vsVodTitle(), L::of()->vsSearchTitleHint(), vodSortLabels(),
                              QStringLiteral("movie"), QSize(96, 170), 240, 2},
                        ProfileManager::instance().vodSortIndex, ProfileManager::instance().vodGridView, parent),
      m_section(std::make_shared<CatalogueSection>(SectionKind::movies))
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
    updateWorkerRow();
    connect(&ReleaseDateWorker::instance(), &ReleaseDateWorker::progressChanged, this, [this] {
        updateWorkerRow();
        onWorkerProgress();
    });

    std::shared_ptr<CatalogueSection> section = m_section;
    loader()->setLoad<MovieSectionLoad>(
        [section](QObject *context) { return loadMovieSection(section, context); },
        [this](MovieSectionLoad loaded) { applyLoad(std::move(loaded)); });
    loader()->start();
}

VodListScreen::~VodListScreen() = default;

void VodListScreen::applyLoad(MovieSectionLoad loaded)
{
    m_categoryNames = std::move(loaded.names);
    MovieCategoryNames::instance().remember(m_categoryNames);
    setKids(std::move(loaded.categories.kids));
    setCategories(std::move(loaded.categories.categories), loaded.categories.selected);
    m_items = std::move(loaded.items);
    m_lc.clear();
    rebuild();
}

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

CatalogueGridPage::FilterResult VodListScreen::runFilter()
{
    const QString key = listMemoKey(m_items.constData(), m_items.size(), filter(), m_workerRevision);
    const bool dirty = takeMemoDirty();
    if (!dirty && key == m_memoKey)
        return {int(m_memo.size()), false};
    m_memoKey = key;
    m_countBase = m_items;
    m_memo = filterMovies(m_items, filter(), facts(), m_lc);
    ++m_filterPasses;
    return {int(m_memo.size()), true};
}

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
    if (row < 0 || row >= m_memo.size())
        return {};
    const VodItem &m = *m_memo.at(row);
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
    QString text = texts->vsMovieCount(int(m_memo.size()), int(m_items.size()));
    const ListFilter &f = filter();
    if (!f.category && f.mode != ListMode::New && f.mode != ListMode::Resume) {
        const int hidden = countInHidden(m_items, CategoryOrderStore::instance().hiddenFor(Section));
        if (hidden > 0)
            text += QLatin1Char(' ') + texts->vsHiddenCategoriesNote(hidden);
    }
    return text + QStringLiteral(" • ") + setup().sortLabels.value(f.sortIndex);
}

QList<CatalogueTile> VodListScreen::resumeTiles()
{
    m_resumeItems.clear();
    const auto unfinished = ProfileManager::instance().unfinishedMovies();
    if (unfinished.isEmpty())
        return {};
    QHash<qint64, qint64> at;
    for (qint64 id : unfinished.keys())
        at.insert(id, unfinished.value(id).at);
    QList<qint64> ids;
    QHash<qint64, VodItemPtr> byId;
    for (const VodItemPtr &m : m_items) {
        if (at.contains(m->streamId)) {
            ids.append(m->streamId);
            byId.insert(m->streamId, m);
        }
    }
    QList<CatalogueTile> tiles;
    for (qint64 id : resumeRowIds(ids, at)) {
        const VodItemPtr m = byId.value(id);
        const MediaProgress &p = unfinished.value(id);
        CatalogueTile t;
        t.id = id;
        t.title = m->name;
        t.poster = m->icon;
        t.progress = p.dur > 0 ? std::clamp(double(p.pos) / double(p.dur), 0.0, 1.0) : 0.0;
        tiles.append(t);
        m_resumeItems.append(m);
    }
    return tiles;
}

void VodListScreen::tapRow(int row)
{
    if (row < 0 || row >= m_memo.size())
        return;
    if (filter().mode == ListMode::Resume)
        showResumeMenu(m_memo.at(row));
    else
        openDetail(m_memo.at(row), false);
}

void VodListScreen::menuRow(int row)
{
    if (row < 0 || row >= m_memo.size())
        return;
    if (filter().mode == ListMode::Resume)
        showResumeMenu(m_memo.at(row));
    else
        showMerkenMenu(m_memo.at(row));
}

void VodListScreen::tapResume(int index)
{
    if (index >= 0 && index < m_resumeItems.size())
        openDetail(m_resumeItems.at(index), true);
}

void VodListScreen::menuResume(int index)
{
    if (index >= 0 && index < m_resumeItems.size())
        showResumeMenu(m_resumeItems.at(index));
}

void VodListScreen::openDetail(const VodItemPtr &item, bool autoplay)
{
    if (item)
        routes::open(this, routes::movie(item, autoplay));
}

void VodListScreen::clearProgress(const VodItemPtr &item)
{
    ProfileManager::instance().clearMovieProgress(item->streamId, item->name, item->year);
    invalidateView();
    rebuild();
}

void VodListScreen::showMerkenMenu(const VodItemPtr &item)
{
    if (item)
        CatalogueGridPage::showMerkenMenu(item->name, item->streamId);
}

void VodListScreen::showResumeMenu(const VodItemPtr &item)
{
    if (!item)
        return;
    const auto texts = L::of();
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(QStringLiteral("vod-resume-menu"));
    dialog->setTitle(item->name);
    QPointer<VodListScreen> self(this);
    dialog->addCustomAction(
        texts->continueWatching(),
        [dialog, self, item] {
            dialog->closeWith(0);
            if (self)
                self->openDetail(item, true);
        },
        true, true);
    dialog->addCustomAction(texts->vsPlayFromStart(), [dialog, self, item] {
        dialog->closeWith(1);
        if (!self)
            return;
        self->clearProgress(item);
        self->openDetail(item, true);
    });
    dialog->addCustomAction(texts->vsRemoveFromContinue(), [dialog, self, item] {
        dialog->closeWith(2);
        if (self)
            self->clearProgress(item);
    });
    const bool marked = ProfileManager::instance().isGemerkt(Section, item->streamId);
    dialog->addCustomAction(marked ? texts->gemNichtMehrMerken() : texts->gemMerken(), [dialog, self, item] {
        dialog->closeWith(3);
        if (self)
            self->toggleMerken(item->streamId);
    });
    dialog->run();
}

void VodListScreen::loadCategory(const std::optional<QString> &id, int generation)
{
    CrashLog::note(QStringLiteral("vod: Kategorie=") + (id ? *id : QStringLiteral("ALLE")));
    m_section->choose(id);
    runGuarded<VodItemList>(generation, KategorieBestand::instance().filme(id.value_or(QString())),
                            [this](VodItemList list) {
                                m_items = std::move(list);
                                m_lc.clear();
                            });
}

void VodListScreen::openResume()
{
    const int generation = beginModeLoad(ListMode::Resume);
    runGuarded<VodItemList>(generation, VodLibrary::instance().get(), [this](VodItemList all) {
        if (filter().mode != ListMode::Resume)
            return;
        const auto unfinished = ProfileManager::instance().unfinishedMovies();
        VodItemList out;
        for (const VodItemPtr &m : all)
            if (unfinished.contains(m->streamId))
                out.append(m);
        m_items = std::move(out);
        m_lc.clear();
    });
}

void VodListScreen::openGemerkt()
{
    const int generation = beginModeLoad(ListMode::Gemerkt);
    runGuarded<VodItemList>(generation, VodLibrary::instance().get(), [this](VodItemList all) {
        if (filter().mode != ListMode::Gemerkt)
            return;
        const IdSet &marked = ProfileManager::instance().gemerkteFor(Section);
        VodItemList out;
        for (const VodItemPtr &m : all)
            if (marked.contains(m->streamId))
                out.append(m);
        m_items = std::move(out);
        m_lc.clear();
    });
}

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

int VodListScreen::newCount()
{
    const QSet<QString> &hidden = CategoryOrderStore::instance().hiddenFor(Section);
    const QString key = newCountKey(m_countBase.constData(), m_countBase.size(), filter().kids, int(hidden.size()));
    if (key != m_newCountKey) {
        m_newCountKey = key;
        m_newCountValue = countNewMovies(m_countBase, filter().kids, facts());
    }
    return m_newCountValue;
}

int VodListScreen::resumeCount()
{
    return ProfileManager::instance().unfinishedMovies().size();
}

int VodListScreen::gemerktCount()
{
    return ProfileManager::instance().gemerkteFor(Section).size();
}

QString VodListScreen::emptyText()
{
    return filter().kids ? L::of()->vsNoFskMovies() : L::of()->liveNoMatches();
}

QString VodListScreen::loadingName() const
{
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
    const std::optional<ReleaseWorkerProgress> &p = ReleaseDateWorker::instance().progress();
    if (p && p->running)
        return;
    if (vodSortAt(filter().sortIndex) == VodSort::releaseDesc || filter().kids) {
        ++m_workerRevision;
        rebuildWhenVisible();
    }
}

} // namespace vyl
