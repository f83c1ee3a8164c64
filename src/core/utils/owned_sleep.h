#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>

namespace vyl {

// A pause on the application clock (Clock) for work an object does:
//   co_await ownedSleep(this, 400);
// It ends at its time or when its owner is destroyed, whichever comes
// first, so a coroutine that works for an object never outlives it waiting
// on a timer that may not come (a clock that is replaced drops its timers).
// What follows the pause checks its QPointer to the owner first, as after
// every await: it runs at once for a plain QObject (its pointers are cleared
// by then) and from the event loop for a widget, which is still half there
// while it reports its end. Without an owner (or with one already gone)
// there is no pause.
struct OwnedSleep {
    QPointer<QObject> owner;
    qint64 ms;
    bool await_ready() const noexcept { return ms <= 0 || !owner; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

inline OwnedSleep ownedSleep(QObject *owner, qint64 ms) { return OwnedSleep{owner, ms}; }

} // namespace vyl
