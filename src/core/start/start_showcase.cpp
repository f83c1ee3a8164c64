/*
 * Runs the automatic cycle of the start page's boards and loads what the start pages show. A
 * change of index is announced with currentChanged(), requests details and arms a cycle;
 * startCycle() later sets the timers, and the advance timer calls next(), which closes the loop.
 * Both arm() and stop() raise m_armGeneration, so a start still queued from before is ignored.
 * Details arrive on their own path through loadDetails(), keyed by schluessel(), and boardAt()
 * prefers them to the list data. The two free coroutines at the end share no state with the class.
 */
#include "core/start/start_showcase.h"

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/source_key.h"
#include "core/profiles/profile_manager.h"
#include "core/xtream/xtream_client.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace vyl {

StartShowcase::StartShowcase(QObject *parent) : QObject(parent) {}

StartShowcase::~StartShowcase() = default;

void StartShowcase::setBoards(QList<Tafel> boards)
{
    m_boards = std::move(boards);
    m_index = 0;
    Q_EMIT currentChanged(0);
    if (m_boards.isEmpty()) {
        stop();
        return;
    }
    ensureDetails(0);
    arm();
}

Tafel StartShowcase::boardAt(int i) const
{
    if (m_boards.isEmpty())
        return {};
    // With 5 boards, index -1 gives board 0 and index 9 gives board 4.
    const Tafel &t = m_boards.at(std::clamp(i, 0, count() - 1));
    return m_details.value(t.schluessel(), t);
}

Tafel StartShowcase::current() const
{
    return boardAt(m_index);
}

void StartShowcase::ensureDetails(int i)
{
    loadDetails(i);
}

QCoro::Task<void> StartShowcase::loadDetails(int i)
{
    if (i < 0 || i >= count())
        co_return;
    // A copy, because setBoards() may replace m_boards while the fetch is awaited.
    const Tafel board = m_boards.at(i);
    const QString key = board.schluessel();
    if (m_requested.contains(key))
        co_return;
    // Marked before the await, so that a second call for the same key returns at once. The mark
    // stays after a failed fetch, which is therefore not repeated.
    m_requested.insert(key);
    if (board.film && !m_details.contains(key) && m_fetch) {
        // The model may be destroyed during the await; no member may be touched after it until
        // self is checked.
        QPointer<StartShowcase> self(this);
        VodItemPtr item;
        try {
            item = co_await m_fetch(board.film);
        } catch (...) {
            // The board keeps its list data.
        }
        if (!self)
            co_return;
        if (item) {
            m_details.insert(key, board.mitDetails(item));
            if (i == m_index && m_index < count() && m_boards.at(m_index).schluessel() == key)
                Q_EMIT currentDetailsArrived();
        }
    }
    if (count() == 0)
        co_return;
    // Starting at board 1 of 3, the chain loads 1, 2, 0 and ends because 1 is already requested.
    // The count is read anew, since the list may have changed during the fetch.
    const int n = (i + 1) % count();
    if (n != i && !m_requested.contains(m_boards.at(n).schluessel()))
        ensureDetails(n);
}

void StartShowcase::stop()
{
    m_plotTimer.stop();
    m_advanceTimer.stop();
    m_armPending = false;
    ++m_armGeneration;
}

void StartShowcase::arm()
{
    // Must come first: it clears m_armPending and raises the generation captured below. Two calls
    // in a row on a new model queue starts with generations 1 and 2, and only the second passes
    // the check in startCycle().
    stop();
    m_armPending = true;
    const int generation = m_armGeneration;
    // Once the page laid out the board, so that the plot's size is known.
    QTimer::singleShot(0, this, [this, generation] { startCycle(generation); });
}

void StartShowcase::startCycle(int generation)
{
    if (generation != m_armGeneration)
        return;
    m_armPending = false;
    const BoardTiming t = timingFor(m_probe ? m_probe() : 0);
    if (t.plotStartMs) {
        const qint64 duration = t.plotDurationMs;
        m_plotTimer.start(*t.plotStartMs, [this, duration] { Q_EMIT plotScrollRequested(duration); });
    }
    m_advanceTimer.start(t.advanceMs, [this] { next(); });
}

void StartShowcase::show(int i)
{
    // The index is not checked here, so callers must pass a valid one. The signal goes out before
    // arm(), so the page can rebuild before the overflow is measured.
    m_index = i;
    Q_EMIT currentChanged(i);
    ensureDetails(i);
    arm();
}

void StartShowcase::next()
{
    if (m_boards.isEmpty())
        return;
    show((m_index + 1) % count());
}

void StartShowcase::prev()
{
    if (count() < 2)
        return;
    // Adding count() keeps the sum from going negative: at board 0 of 5, (0 + 5 - 1) % 5 gives 4.
    show((m_index + count() - 1) % count());
}

void StartShowcase::select(int j)
{
    if (j == m_index || j < 0 || j >= count())
        return;
    show(j);
}

void StartShowcase::plotTouched()
{
    // Also voids a start still queued by arm(), which would otherwise replace this wait with the
    // normal timings.
    stop();
    m_advanceTimer.start(AdvanceAfterTouchMs, [this] { next(); });
}

void StartShowcase::pauseAdvance()
{
    m_advanceTimer.stop();
}

void StartShowcase::onSectionChanged(int section)
{
    if (section != 0) {
        stop();
        return;
    }
    // Arms only when nothing runs or is queued, so a repeated report of section 0 does not restart
    // a running cycle.
    if (!m_plotTimer.isActive() && !m_advanceTimer.isActive() && !m_armPending && !m_boards.isEmpty())
        arm();
}

// ---------------------------------------------------------------------------
// Loads

namespace {
qint64 fensterMs(const Profile &p)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(p.startFenster()).count();
}
} // namespace

QCoro::Task<QList<Tafel>> collectBoards(XtreamClient client)
{
    const Profile profile = ProfileManager::instance().active();
    const StartChoice selection = StartChoice::of(profile);
    const NewItemFacts quelle = NewItemFacts::fromServices(fensterMs(profile));
    const AppSettings &settings = AppSettings::instance();
    const QString account = newItemsAccountKey(settings.xtreamConfig());
    QList<Tafel> tafeln;
    std::exception_ptr failure;
    try {
        co_await FskCache::instance().init();
        if (selection.filme) {
            const VodItemList movies = co_await VodLibrary::instance().get();
            QHash<int, std::optional<QDateTime>> added;
            // A movie without a valid date still enters the map, with no value, so its id reaches
            // the tracker.
            for (const VodItemPtr &m : movies)
                added.insert(m->streamId, m->added.isValid() ? std::optional<QDateTime>(m->added) : std::nullopt);
            co_await NewItemsTracker::instance().syncVod(std::move(added), account);
            tafeln += movieBoards(movies, selection, quelle);
        }
        if (selection.serien) {
            const SeriesItemList series = co_await client.getSeries();
            QHash<int, QString> stamps;
            for (const SeriesItemPtr &s : series)
                stamps.insert(s->seriesId, s->lastModified);
            co_await NewItemsTracker::instance().syncSeries(std::move(stamps), account);
            tafeln += seriesBoards(series, selection, quelle);
        }
    } catch (...) {
        // Movies are loaded first, so a failing getSeries() leaves their boards in tafeln, while a
        // failing movie list skips the series too.
        failure = std::current_exception();
    }
    // What was collected until a failure is shown; a failure before any
    // board is no answer about what is new.
    if (failure && tafeln.isEmpty())
        std::rethrow_exception(failure);
    co_return newestBoards(std::move(tafeln), quelle);
}

QCoro::Task<ShowcaseContent> ladeSchaufenster(QObject *owner)
{
    const Profile profile = ProfileManager::instance().active();
    const NewItemFacts quelle = NewItemFacts::fromServices(fensterMs(profile));
    VodItemList movies;
    try {
        movies = co_await VodLibrary::instance().get();
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("START Filme"));
        co_return ShowcaseContent{};
    }
    // The page only reads the tracker: what earlier runs saw is in its file.
    co_await NewItemsTracker::instance().load();
    const OrderedMap<qint64, MediaProgress> unfinished = ProfileManager::instance().unfinishedMovies();
    // Empty marks a failed load, which arrangeShowcase() can tell from a list that loaded without
    // entries.
    std::optional<SeriesItemList> series;
    try {
        series = co_await XtreamClient(AppSettings::instance().xtreamConfig(), owner).getSeries();
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("START Serien"));
        series.reset();
    }
    co_return arrangeShowcase(movies, unfinished, series, StartChoice::of(profile), quelle);
}

} // namespace vyl
