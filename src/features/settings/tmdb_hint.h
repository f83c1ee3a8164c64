#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The one-time invitation to set a TMDB key, offered after the home shell's
// first frame while no key is set. The flag is stored before the dialog
// opens, so the hint comes once per installation even when it is never
// answered. "Set up now" opens the TMDB API settings in the browser (not in
// TV mode, where the QR code leads another device there) and then the TMDB
// page.
class TmdbHint {
public:
    static QCoro::Task<void> maybeShow(QWidget *context);

    // The QR card of the TMDB API settings address (the hint's content).
    static QWidget *codeCard(QWidget *parent);

private:
    TmdbHint() = delete;
};

} // namespace vyl
