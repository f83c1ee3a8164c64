#pragma once

#include "core/models/catalogue.h"

#include <QObject>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class ReleaseDateCache;

// How far a release-date run has come: titles processed, titles selected,
// and whether the run still goes on.
struct ReleaseWorkerProgress {
    int done = 0;
    int total = 0;
    bool running = false;
};

// Fills the release date, the genre and (with a TMDB key) the German age
// rating of movies in the background, a small batch at a time, through the
// provider's movie details and TMDB, into the metadata caches. It waits at
// the workload gate while anything plays. One run at a time; lives for the
// process.
class ReleaseDateWorker : public QObject {
    Q_OBJECT
public:
    static ReleaseDateWorker &instance();

    static constexpr int SaveEvery = 200;   // titles between cache saves
    static constexpr int PublishEvery = 30; // titles between progress values

    // Runs over the movies that still lack an entry; completes when the run
    // ends, at once when one is going on or nothing is to do.
    QCoro::Task<void> ensureStarted(VodItemList movies, ReleaseDateCache &cache);
    // The running loop ends before its next batch.
    void stop();

    // None: nothing to do. Every published value notifies, equal or not.
    const std::optional<ReleaseWorkerProgress> &progress() const { return m_progress; }
    bool isRunning() const { return m_running; }
    // Movies whose lookup failed in this process; not tried again.
    const QSet<int> &failedIds() const { return m_failed; }

    // The movies of a run, in order: those that need work and did not fail,
    // in TV mode (unless collecting on request) the 400 newest by added
    // time, newest first (movies without that time last), capped by the
    // workload gate.
    static VodItemList selectForRun(const VodItemList &movies, const ReleaseDateCache &cache, bool withTmdb,
                                    const QSet<int> &failed);

    // Test hook: forgets flags, failed ids and progress; a run still going
    // on ends without publishing anything more.
    void resetForTest();

Q_SIGNALS:
    void progressChanged();

private:
    ReleaseDateWorker() = default;
    void publish(std::optional<ReleaseWorkerProgress> value);

    std::optional<ReleaseWorkerProgress> m_progress;
    bool m_running = false;
    bool m_stop = false;
    QSet<int> m_failed;
    quint64 m_generation = 0;
};

} // namespace vyl
