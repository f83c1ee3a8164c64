/*
 * Runs the TMDB lookups of a title page as coroutines that first wait at a shared gate and then
 * for a short delay. With automatic playback the gate opens on the first playing report, on a
 * timer or on destruction; otherwise only the delay applies. A movie's cast, age rating and
 * trailer each wait and look up the id on their own, while a series does all three in one chain
 * started by cast(). Since the page can go during any wait, the coroutines copy the members they
 * need beforehand and check a QPointer before touching the object again.
 */
#include "core/metadata/deferred_tmdb.h"

#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/utils/clock.h"
#include "core/utils/owned_sleep.h"

#include <QPointer>
#include <coroutine>
#include <vector>

namespace vyl {

// Opens once: at the first playing report, after the longest wait, or when
// the object goes (then gone is set). Waiters resume when it opens.
struct DeferredTmdb::Turn {
    bool open = false;
    bool gone = false;
    std::vector<std::coroutine_handle<>> waiters;

    // Resumes the waiters synchronously, inside the caller's stack. The gate is marked open and
    // the list moved out first, so a resumed coroutine that awaits again passes straight through
    // and cannot change the list being walked.
    void release()
    {
        if (open)
            return;
        open = true;
        const auto ready = std::exchange(waiters, {});
        for (const auto h : ready)
            h.resume();
    }
    // Shares ownership of the gate, which therefore outlives the DeferredTmdb for as long as a
    // coroutine is suspended on it.
    struct Awaiter {
        std::shared_ptr<Turn> turn;
        bool await_ready() const noexcept { return turn->open; }
        void await_suspend(std::coroutine_handle<> h) const { turn->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

namespace {

bool keyConfigured()
{
    return AppSettings::instance().tmdbKeyConfigured();
}

std::shared_ptr<TmdbClient> client()
{
    return std::make_shared<TmdbClient>(AppSettings::instance().tmdbApiKey);
}

} // namespace

DeferredTmdb::DeferredTmdb(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_turn(std::make_shared<Turn>())
{
    // The longest wait for the first playing report counts from here.
    if (m_setup.afterPlayback) {
        // Held weakly, so a pending timer does not keep the gate alive after the object.
        std::weak_ptr<Turn> turn = m_turn;
        Clock::instance().startTimer(FirstPlayWaitMs, this, [turn] {
            if (auto t = turn.lock())
                t->release();
        });
    }
}

DeferredTmdb::~DeferredTmdb()
{
    // Must be set before release(), which resumes the waiters at once. A QPointer is still
    // non-null here, as it is cleared only in the QObject destructor, so this flag is what tells
    // them to stop.
    m_turn->gone = true;
    m_turn->release();
}

void DeferredTmdb::playbackStarted()
{
    m_turn->release();
}

QCoro::Task<bool> DeferredTmdb::turn()
{
    QPointer<DeferredTmdb> self = this;
    std::shared_ptr<Turn> turn = m_turn;
    if (!m_setup.afterPlayback) {
        co_await ownedSleep(this, DelayMs);
        co_return bool(self);
    }
    co_await Turn::Awaiter{turn};
    if (turn->gone)
        co_return false;
    // Counts from the moment this caller passes the gate. Without a playing report, a caller
    // waiting from the start goes on after 20 + 3 = 23 s; one that comes when the gate is already
    // open still waits the 3 s.
    co_await ownedSleep(this, AfterPlayMs);
    co_return bool(self);
}

QCoro::Task<std::optional<int>> DeferredTmdb::tmdbId()
{
    // Copied before the title is awaited, because the object may be gone afterwards; the rest uses
    // only locals and the settings.
    const Kind kind = m_setup.kind;
    const std::optional<TmdbTitle> title = m_setup.title ? co_await m_setup.title() : std::nullopt;
    if (!title)
        co_return std::nullopt;
    if (title->tmdbId)
        co_return title->tmdbId;
    TmdbClient tmdb(AppSettings::instance().tmdbApiKey);
    if (kind == Kind::movie)
        co_return co_await tmdb.findMovieId(title->name, title->year);
    co_return co_await tmdb.findTvId(title->name, title->year);
}

QCoro::Task<PersonList> DeferredTmdb::cast()
{
    return m_setup.kind == Kind::movie ? movieCast() : seriesChain();
}

void DeferredTmdb::start()
{
    if (m_setup.kind != Kind::movie)
        return;
    // Neither task is awaited: QCoro tasks start at once and run on when the returned Task is
    // dropped, so the two lookups proceed side by side.
    movieAgeRating();
    movieTrailer();
}

QCoro::Task<PersonList> DeferredTmdb::movieCast()
{
    QPointer<DeferredTmdb> self = this;
    if (!co_await turn() || !keyConfigured())
        co_return PersonList{};
    Q_EMIT workStarted(QStringLiteral("cast"));
    // A failing title load is not caught here and reaches whoever awaits cast().
    const std::optional<int> id = co_await tmdbId();
    if (!id || !self)
        co_return PersonList{};
    co_return co_await client()->getMovieCast(*id);
}

QCoro::Task<void> DeferredTmdb::movieAgeRating()
{
    QPointer<DeferredTmdb> self = this;
    const int catalogueId = m_setup.catalogueId;
    if (!co_await turn())
        co_return;
    try {
        FskCache &cache = FskCache::instance();
        co_await cache.init();
        // A stored entry, even an empty one, ends the work before any request or signal.
        if (cache.hasMovie(catalogueId) || !keyConfigured() || !self)
            co_return;
        Q_EMIT workStarted(QStringLiteral("fsk"));
        // From here on only the local id and the cache are needed, so a rating is stored even if
        // the page closes meanwhile; just the signal at the end needs the object.
        const std::optional<int> id = co_await tmdbId();
        std::optional<int> rating;
        if (id)
            rating = co_await client()->getMovieFskDE(*id);
        // Also "none found", so the next visit does not ask again.
        cache.putMovie(catalogueId, rating);
        co_await cache.save();
    } catch (const std::exception &) {
        co_return; // nothing stored; the next visit asks again
    }
    if (self)
        Q_EMIT ageRatingStored();
}

QCoro::Task<void> DeferredTmdb::movieTrailer()
{
    QPointer<DeferredTmdb> self = this;
    if (!co_await turn() || !keyConfigured())
        co_return;
    Q_EMIT workStarted(QStringLiteral("trailer"));
    try {
        const std::optional<int> id = co_await tmdbId();
        if (!id || !self)
            co_return;
        co_await trailer(client(), *id);
    } catch (const std::exception &) {
        // The details did not load: no trailer button.
    }
}

QCoro::Task<PersonList> DeferredTmdb::seriesChain()
{
    QPointer<DeferredTmdb> self = this;
    if (!co_await turn() || !keyConfigured())
        co_return PersonList{};
    Q_EMIT workStarted(QStringLiteral("cast"));
    std::shared_ptr<TmdbClient> tmdb = client();
    const std::optional<int> tvId = co_await tmdbId();
    if (!tvId || !self)
        co_return PersonList{};
    // Awaited before the cast, but a failure only yields false and the chain goes on.
    const bool stored = co_await storeAgeRating(tmdb, *tvId);
    if (!self)
        co_return PersonList{};
    if (stored)
        Q_EMIT ageRatingStored();
    // Not awaited, so the trailer search cannot hold up the cast. It keeps its own reference to
    // the client and catches its own exceptions.
    trailer(tmdb, *tvId);
    co_return co_await tmdb->getTvCast(*tvId);
}

QCoro::Task<bool> DeferredTmdb::storeAgeRating(std::shared_ptr<TmdbClient> tmdb, int id)
{
    const int catalogueId = m_setup.catalogueId;
    try {
        FskCache &cache = FskCache::instance();
        co_await cache.init();
        if (cache.hasSeries(catalogueId))
            co_return false;
        const std::optional<int> rating = co_await tmdb->getTvFskDE(id);
        // An empty rating is stored too, which makes hasSeries() end the next visit's lookup
        // early.
        cache.putSeries(catalogueId, rating);
        co_await cache.save();
        co_return true;
    } catch (const std::exception &) {
        co_return false; // without an age rating the page shows none
    }
}

QCoro::Task<void> DeferredTmdb::trailer(std::shared_ptr<TmdbClient> tmdb, int id)
{
    QPointer<DeferredTmdb> self = this;
    const Kind kind = m_setup.kind;
    try {
        const QStringList keys = kind == Kind::movie ? co_await tmdb->movieTrailerKeys(id)
                                                     : co_await tmdb->tvTrailerKeys(id);
        if (keys.isEmpty() || !self)
            co_return;
        const QString embeddable = co_await tmdb->firstEmbeddable(keys);
        if (!self)
            co_return;
        // With no embeddable trailer the first key is reported instead; keys is known not to be
        // empty here.
        Q_EMIT trailerFound(embeddable.isEmpty() ? keys.first() : embeddable);
    } catch (const std::exception &) {
        // No trailer button.
    }
}

// Emits no workStarted, and a failing request passes its exception to the caller.
QCoro::Task<std::optional<CollectionPart>> DeferredTmdb::nextPart()
{
    QPointer<DeferredTmdb> self = this;
    if (!keyConfigured())
        co_return std::nullopt;
    const std::optional<int> id = co_await tmdbId();
    if (!id || !self)
        co_return std::nullopt;
    co_return co_await client()->nextCollectionPart(*id);
}

} // namespace vyl
