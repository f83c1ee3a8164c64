#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The one-time invitation to set a TMDB key.
//
// PLACEHOLDER: the settings pages are not built yet. maybeShow stores the
// flag as the finished hint does but shows no dialog; the issue that builds
// the settings replaces it.
class TmdbHint {
public:
    static QCoro::Task<void> maybeShow(QWidget *context);

private:
    TmdbHint() = delete;
};

} // namespace vyl
