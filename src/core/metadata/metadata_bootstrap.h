#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The background metadata work of a process: three seconds after start-up
// it loads the release-date and age-rating caches, refreshes the account
// status (and warns of an account that expires soon), and starts the
// release-date worker over all movies and, with a TMDB key, the series
// age-rating worker over all series. Neither worker is waited for.
class MetadataBootstrap {
public:
    static constexpr qint64 StartDelayMs = 3000;

    // Only the first call of a process does anything.
    static QCoro::Task<void> start();

    static void resetForTest();

private:
    MetadataBootstrap() = delete;
};

} // namespace vyl
