#pragma once

// A Qt header first: moc cannot read the standard coroutine header before one.
#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace vyl {

// One running load that any number of callers await. The task starts at
// once; every caller receives a copy of the same value (for Qt's lists: the
// same shared data) or the same error, whether it asks while the load runs
// or after it has finished. Copies of a SharedLoad share the one load.
// Everything runs on the UI thread.
template<typename T>
class SharedLoad {
public:
    SharedLoad() = default;
    explicit SharedLoad(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        drive(m_state, std::move(task));
    }

    bool isNull() const { return !m_state; }
    bool isFinished() const { return m_state && m_state->done; }
    // The same load (not merely an equal value).
    bool operator==(const SharedLoad &other) const { return m_state == other.m_state; }

    // Waits for the load; rethrows its error. Must not be called on a null load.
    QCoro::Task<T> result() const { return wait(m_state); }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Finished {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) const { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto h : waiters)
            h.resume();
    }

    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        co_await Finished{state};
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each caller (QCoro would move out of a named value).
        co_return T(*state->value);
    }

    std::shared_ptr<State> m_state;
};

// Awaits a load whose failure the caller treats as having no value (a page
// that goes on with what its list gave it): the value, or none when the load
// failed.
template<typename T>
QCoro::Task<std::optional<T>> valueOrNone(QCoro::Task<T> task)
{
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(task));
    } catch (const std::exception &) {
        // No value: the caller's fallback applies.
    }
    co_return value;
}

template<typename T>
QCoro::Task<std::optional<T>> valueOrNone(SharedLoad<T> load)
{
    return valueOrNone(load.result());
}

} // namespace vyl
