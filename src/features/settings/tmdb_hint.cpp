#include "features/settings/tmdb_hint.h"

#include "core/config/app_settings.h"

#include <exception>

namespace vyl {

QCoro::Task<void> TmdbHint::maybeShow(QWidget *)
{
    AppSettings &s = AppSettings::instance();
    if (s.tmdbKeyConfigured() || s.tmdbHintShown)
        co_return;
    try {
        co_await s.saveTmdbHintShown();
    } catch (const std::exception &) {
        // A failed write leaves the hint for the next start.
    }
}

} // namespace vyl
