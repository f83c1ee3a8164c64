#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// Scheduled recordings ("scheduled_recordings.json").
//
// PLACEHOLDER: the recording subsystem is not built yet. init() completes at
// once and arms nothing; the issue that builds the recordings replaces it.
class ScheduledRecordingService {
public:
    static ScheduledRecordingService &instance();

    // Reads the schedule, drops past entries, arms the rest.
    QCoro::Task<void> init();

private:
    ScheduledRecordingService() = default;
};

} // namespace vyl
