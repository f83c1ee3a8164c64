#include "core/utils/owned_sleep.h"

#include "core/utils/clock.h"

#include <QCoreApplication>
#include <memory>

namespace vyl {

void OwnedSleep::await_suspend(std::coroutine_handle<> h) const
{
    // Shared by the timer and the owner's farewell: the first resumes, the
    // other finds it done.
    struct Wake {
        std::coroutine_handle<> handle;
        bool done = false;
        QMetaObject::Connection gone;
    };
    auto wake = std::make_shared<Wake>();
    wake->handle = h;
    wake->gone = QObject::connect(owner, &QObject::destroyed, [wake, watched = owner] {
        if (wake->done)
            return;
        wake->done = true;
        if (watched.isNull()) {
            wake->handle.resume();
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = wake->handle] { h.resume(); }, Qt::QueuedConnection);
    });
    Clock::instance().startTimer(ms, nullptr, [wake] {
        if (wake->done)
            return;
        wake->done = true;
        QObject::disconnect(wake->gone);
        wake->handle.resume(); // may end the coroutine
    });
}

} // namespace vyl
