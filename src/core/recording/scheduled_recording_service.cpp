#include "core/recording/scheduled_recording_service.h"

namespace vyl {

ScheduledRecordingService &ScheduledRecordingService::instance()
{
    static ScheduledRecordingService *s = new ScheduledRecordingService();
    return *s;
}

QCoro::Task<void> ScheduledRecordingService::init() { co_return; } // placeholder

} // namespace vyl
