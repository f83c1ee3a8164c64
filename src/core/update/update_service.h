#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace vyl {

// The self-update service.
//
// PLACEHOLDER: the update subsystem is not built yet. check() answers false
// at once; the issue that builds the updates replaces it.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static UpdateService &instance();

    // Fetches the version file (at most every 6 h unless forced). False on
    // network or format errors.
    QCoro::Task<bool> check(bool force = false);

private:
    UpdateService() = default;
};

} // namespace vyl
