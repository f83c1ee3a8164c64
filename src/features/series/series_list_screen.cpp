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

const QString Section = QStringLiteral("series");

} // namespace

SeriesListScreen::SeriesListScreen(QWidget *parent)
    : CatalogueGridPage(Setup{Section, L::of()->navSeries(), L::of()->vsSearchSeriesHint(), seriesSortLabels(),
                              QStringLiteral("tv"), QSize(96, 184), 320, 3},
                        ProfileManager::instance().seriesSortIndex, ProfileManager::instance().seriesGridView, parent),
      m_section(std::make_shared<CatalogueSection>(SectionKind::series))
{
    connect(&SeriesFskWorker::instance(), &SeriesFskWorker::updatesChanged, this, &SeriesListScreen::onFskUpdate);

    std::shared_ptr<CatalogueSection> section = m_section;
    loader()->setLoad<SeriesSectionLoad>(
        [section](QObject *context) { return loadSeriesSection(section, context); },
        [this](SeriesSectionLoad loaded) { applyLoad(std::move(loaded)); });
    loader()->start();
}

SeriesListScreen::~SeriesListScreen() = default;

void SeriesListScreen::applyLoad(SeriesSectionLoad loaded)
{
    setKids(std::move(loaded.categories.kids));
    setCategories(std::move(loaded.categories.categories), loaded.categories.selected);
    m_items = std::move(loaded.items);
    m_lc.clear();
    rebuild();
}

ListFacts SeriesListScreen::facts() const
{
    ListFacts f;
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
    f.nowMs = Clock::instance().nowMs();
    return f;
}

CatalogueGridPage::FilterResult SeriesListScreen::runFilter()
{
    const QString key = listMemoKey(m_items.constData(), m_items.size(), filter(), m_workerRevision);
    const bool dirty = takeMemoDirty();
    if (!dirty && key == m_memoKey)
        return {int(m_memo.size()), false};
    m_memoKey = key;
    m_countBase = m_items;
    m_memo = filterSeries(m_items, filter(), facts(), m_lc);
    ++m_filterPasses;
    return {int(m_memo.size()), true};
}

CatalogueTile SeriesListScreen::tileAt(int row)
{
    if (row < 0 || row >= m_memo.size())
        return {};
    const SeriesItem &s = *m_memo.at(row);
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
    return L::of()->vsSeriesCount(int(m_memo.size()), int(m_items.size()));
}

QList<CatalogueTile> SeriesListScreen::resumeTiles()
{
    m_resumeItems.clear();
    const auto resume = ProfileManager::instance().allSeriesResume();
    if (resume.isEmpty())
        return {};
    QHash<qint64, qint64> at;
    for (qint64 id : resume.keys())
        at.insert(id, resume.value(id).at);
    QList<qint64> ids;
    QHash<qint64, SeriesItemPtr> byId;
    for (const SeriesItemPtr &s : m_items) {
        if (at.contains(s->seriesId)) {
            ids.append(s->seriesId);
            byId.insert(s->seriesId, s);
        }
    }
    QList<CatalogueTile> tiles;
    for (qint64 id : resumeRowIds(ids, at)) {
        const SeriesItemPtr s = byId.value(id);
        const SeriesResume &r = resume.value(id);
        CatalogueTile t;
        t.id = id;
        t.title = s->name;
        t.subtitle = episodeCode(r.season, r.episodeNum);
        t.poster = s->cover;
        t.progress = r.dur > 0 ? std::clamp(double(r.pos) / double(r.dur), 0.0, 1.0) : 0.0;
        tiles.append(t);
        m_resumeItems.append(s);
    }
    return tiles;
}

void SeriesListScreen::tapRow(int row)
{
    if (row < 0 || row >= m_memo.size())
        return;
    if (filter().mode == ListMode::Resume)
        showResumeMenu(m_memo.at(row));
    else
        openDetail(m_memo.at(row), false);
}

void SeriesListScreen::menuRow(int row)
{
    if (row < 0 || row >= m_memo.size())
        return;
    if (filter().mode == ListMode::Resume)
        showResumeMenu(m_memo.at(row));
    else
        showMerkenMenu(m_memo.at(row));
}

void SeriesListScreen::tapResume(int index)
{
    if (index >= 0 && index < m_resumeItems.size())
        openDetail(m_resumeItems.at(index), true);
}

void SeriesListScreen::menuResume(int index)
{
    if (index >= 0 && index < m_resumeItems.size())
        showResumeMenu(m_resumeItems.at(index));
}

void SeriesListScreen::openDetail(const SeriesItemPtr &series, bool autoResume)
{
    if (series)
        routes::open(this, routes::series(series, autoResume));
}

void SeriesListScreen::clearResume(const SeriesItemPtr &series)
{
    ProfileManager::instance().clearSeriesResume(series->seriesId, series->name, series->year);
    invalidateView();
    rebuild();
}

void SeriesListScreen::showMerkenMenu(const SeriesItemPtr &series)
{
    if (series)
        CatalogueGridPage::showMerkenMenu(series->name, series->seriesId);
}

void SeriesListScreen::showResumeMenu(const SeriesItemPtr &series)
{
    if (!series)
        return;
    const auto texts = L::of();
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(QStringLiteral("series-resume-menu"));
    dialog->setTitle(series->name);
    QPointer<SeriesListScreen> self(this);
    dialog->addCustomAction(
        texts->continueWatching(),
        [dialog, self, series] {
            dialog->closeWith(0);
            if (self)
                self->openDetail(series, true);
        },
        true, true);
    QPushButton *over = dialog->addCustomAction(texts->vsStartOver(), [dialog, self, series] {
        dialog->closeWith(1);
        if (!self)
            return;
        self->clearResume(series);
        self->openDetail(series, false);
    });
    over->setToolTip(texts->vsResetSeriesHistory());
    dialog->addCustomAction(texts->vsRemoveFromContinue(), [dialog, self, series] {
        dialog->closeWith(2);
        if (self)
            self->clearResume(series);
    });
    const bool marked = ProfileManager::instance().isGemerkt(Section, series->seriesId);
    dialog->addCustomAction(marked ? texts->gemNichtMehrMerken() : texts->gemMerken(), [dialog, self, series] {
        dialog->closeWith(3);
        if (self)
            self->toggleMerken(series->seriesId);
    });
    dialog->run();
}

void SeriesListScreen::loadCategory(const std::optional<QString> &id, int generation)
{
    m_section->choose(id);
    runGuarded<SeriesItemList>(generation, KategorieBestand::instance().serien(id.value_or(QString())),
                               [this](SeriesItemList list) {
                                   m_items = std::move(list);
                                   m_lc.clear();
                               });
}

void SeriesListScreen::openModeList(ListMode mode)
{
    const int generation = beginModeLoad(mode);
    XtreamClient client(AppSettings::instance().xtreamConfig(), this);
    runGuarded<SeriesItemList>(generation, client.getSeries(), [this, mode](SeriesItemList all) {
        if (filter().mode != mode)
            return;
        ProfileManager &pm = ProfileManager::instance();
        const auto resume = pm.allSeriesResume();
        const IdSet &marked = pm.gemerkteFor(Section);
        SeriesItemList out;
        for (const SeriesItemPtr &s : all)
            if (mode == ListMode::Resume ? resume.contains(s->seriesId) : marked.contains(s->seriesId))
                out.append(s);
        m_items = std::move(out);
        m_lc.clear();
    });
}

void SeriesListScreen::openResume()
{
    openModeList(ListMode::Resume);
}

void SeriesListScreen::openGemerkt()
{
    openModeList(ListMode::Gemerkt);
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

int SeriesListScreen::newCount()
{
    const QSet<QString> &hidden = CategoryOrderStore::instance().hiddenFor(Section);
    const QString key = newCountKey(m_countBase.constData(), m_countBase.size(), filter().kids, int(hidden.size()));
    if (key != m_newCountKey) {
        m_newCountKey = key;
        m_newCountValue = countNewSeries(m_countBase, filter().kids, facts());
    }
    return m_newCountValue;
}

int SeriesListScreen::resumeCount()
{
    return ProfileManager::instance().allSeriesResume().size();
}

int SeriesListScreen::gemerktCount()
{
    return ProfileManager::instance().gemerkteFor(Section).size();
}

QString SeriesListScreen::emptyText()
{
    return filter().kids ? L::of()->vsNoFskSeries() : L::of()->liveNoMatches();
}

void SeriesListScreen::onFskUpdate()
{
    if (!m_fskThrottle.accept(Clock::instance().nowMs()))
        return;
    if (!filter().kids)
        return; // an adult profile's list does not depend on age ratings
    ++m_workerRevision;
    rebuildWhenVisible();
}

} // namespace vyl
