#pragma once

#include "core/models/catalogue.h"

#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

namespace vyl {

// Fills the German age ratings of series from TMDB in the background, a
// small batch at a time, waiting at the workload gate while anything plays.
// Works only with a TMDB key. One run at a time; lives for the process.
class SeriesFskWorker : public QObject {
    Q_OBJECT
public:
    static SeriesFskWorker &instance();

    static constexpr int SaveEvery = 200;  // titles between cache saves
    static constexpr int UpdateEvery = 20; // titles between update signals

    // Runs over the series without an age rating; completes when the run
    // ends, at once when one is going on, no key is configured or nothing
    // is to do.
    QCoro::Task<void> ensureStarted(SeriesItemList series);

    // Raised after every 20 titles and at the end of a run: the age-rating
    // badges of series may have changed.
    int updates() const { return m_updates; }
    bool isRunning() const { return m_running; }
    const QSet<int> &failedIds() const { return m_failed; }

    // Test hook: forgets flags, failed ids and the update count; a run still
    // going on ends without raising anything more.
    void resetForTest();

Q_SIGNALS:
    void updatesChanged(int updates);

private:
    SeriesFskWorker() = default;
    void raiseUpdates();

    int m_updates = 0;
    bool m_running = false;
    QSet<int> m_failed;
    quint64 m_generation = 0;
};

} // namespace vyl
