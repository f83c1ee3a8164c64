#pragma once

#include "core/metadata/tmdb_client.h"
#include "core/models/person.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// What the TMDB lookups of a title start from: its TMDB id when the
// provider knows it, else its name and year for a search.
struct TmdbTitle {
    std::optional<int> tmdbId;
    QString name;
    std::optional<int> year;
};

// The deferred TMDB work of a movie or series page, without widgets: it
// waits for its turn (2 s after the page opened; with automatic playback
// 3 s after the first playing report, which is awaited at most 20 s), then
// finds the title on TMDB and fetches the cast, stores a missing age rating
// and finds the trailer. Nothing is asked without a TMDB key. The page shows
// what the signals and the cast bring; work still waiting when the object
// goes does nothing more.
//
//   auto *tmdb = new DeferredTmdb(setup, page);
//   connect(tmdb, &DeferredTmdb::trailerFound, page, ...);
//   castStrip = new CastStrip(tmdb->cast());
//   tmdb->start();
class DeferredTmdb : public QObject {
    Q_OBJECT
public:
    enum class Kind { movie, series };
    // Where the title comes from; none: nothing to look up. The movie page
    // hands its details load (a failing load ends the lookups that ask it).
    using TitleSource = std::function<QCoro::Task<std::optional<TmdbTitle>>()>;

    static constexpr qint64 DelayMs = 2'000;
    static constexpr qint64 AfterPlayMs = 3'000;
    static constexpr qint64 FirstPlayWaitMs = 20'000;

    struct Setup {
        Kind kind = Kind::movie;
        int catalogueId = 0;        // stream id or series id (the age-rating cache's key)
        bool afterPlayback = false; // the page starts playing at once
        TitleSource title;
    };

    explicit DeferredTmdb(Setup setup, QObject *parent = nullptr);
    ~DeferredTmdb() override;

    // The page's player reported playing (the first report counts).
    void playbackStarted();

    // The cast. For a series also the age rating and the trailer, one
    // after the other on the same lookup.
    QCoro::Task<PersonList> cast();
    // The movie's age rating and trailer, each on its own (a series does
    // both in cast()).
    void start();
    // The collection's next part after the movie (at once, no turn).
    QCoro::Task<std::optional<CollectionPart>> nextPart();

    // The title's TMDB id: the known one, else a search.
    QCoro::Task<std::optional<int>> tmdbId();

Q_SIGNALS:
    // A lookup begins after its turn ("cast", "fsk", "trailer").
    void workStarted(const QString &task);
    // A missing age rating was stored in the cache.
    void ageRatingStored();
    // The trailer's key (an embeddable one when there is one).
    void trailerFound(const QString &key);

private:
    struct Turn;
    QCoro::Task<bool> turn();
    QCoro::Task<PersonList> movieCast();
    QCoro::Task<PersonList> seriesChain();
    QCoro::Task<void> movieAgeRating();
    QCoro::Task<void> movieTrailer();
    QCoro::Task<void> trailer(std::shared_ptr<TmdbClient> tmdb, int id);
    QCoro::Task<bool> storeAgeRating(std::shared_ptr<TmdbClient> tmdb, int id);

    Setup m_setup;
    std::shared_ptr<Turn> m_turn;
};

} // namespace vyl
