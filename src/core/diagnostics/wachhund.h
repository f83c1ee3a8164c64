#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

// The watchdog worker over the crash log.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet. start() completes
// at once without a worker; the issue that builds the diagnostics replaces it.
class Wachhund {
public:
    static QCoro::Task<void> start(QString crashLogPath);

private:
    Wachhund() = delete;
};

} // namespace vyl
