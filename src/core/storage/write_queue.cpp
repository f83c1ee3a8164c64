/*
 * Orders writes with one lane per absolute path and a rising ticket number. run() draws a ticket
 * and sleeps until a newer write has covered it or it is the newest and the lane is free; a
 * finished write wakes all sleepers, which check again. idle() sleeps in the same list without a
 * ticket. The lanes have no lock, so calls and resumes must stay on one thread.
 */
#include "core/storage/write_queue.h"

#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <vector>

namespace vyl {

namespace {

struct Lane {
    quint64 issued = 0;      // last ticket handed out
    quint64 done = 0;        // highest ticket covered by a finished write
    bool running = false;
    std::exception_ptr doneError; // outcome of the write that covered `done`
    std::vector<std::coroutine_handle<>> waiters;
};

QHash<QString, Lane> &lanes()
{
    static QHash<QString, Lane> l;
    return l;
}

QString keyFor(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

struct WaitTurn {
    QString key;
    bool await_ready() const noexcept { return false; }
    // Looks the lane up by key, as a reference into the hash may not survive an insert.
    void await_suspend(std::coroutine_handle<> h) const { lanes()[key].waiters.push_back(h); }
    void await_resume() const noexcept {}
};

void wakeAll(const QString &key)
{
    auto waiters = std::move(lanes()[key].waiters);
    lanes()[key].waiters.clear();
    // Resuming through the event loop lets the finished run() complete its own step first. The
    // list was emptied before, so a waiter that sleeps again joins the next round.
    for (auto h : waiters)
        QTimer::singleShot(0, [h] { h.resume(); });
}

} // namespace

bool WriteQueue::busy(const QString &path)
{
    auto it = lanes().constFind(keyFor(path));
    return it != lanes().constEnd() && (it->running || it->issued > it->done);
}

bool WriteQueue::busyUnder(const QString &folder)
{
    const QString prefix = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    for (auto it = lanes().constBegin(); it != lanes().constEnd(); ++it) {
        if ((it->running || it->issued > it->done) && it.key().startsWith(prefix))
            return true;
    }
    return false;
}

QCoro::Task<void> WriteQueue::idle(const QString &path)
{
    const QString key = keyFor(path);
    while (busy(key))
        co_await WaitTurn{key};
}

QCoro::Task<void> WriteQueue::run(const QString &path, Job job)
{
    const QString key = keyFor(path);
    const quint64 ticket = ++lanes()[key].issued;

    for (;;) {
        Lane &lane = lanes()[key];
        if (lane.done >= ticket) {
            // A newer write covered this one.
            if (lane.doneError)
                std::rethrow_exception(lane.doneError);
            co_return;
        }
        // With ticket 1 running and 2 and 3 waiting, the end of 1 wakes both: 2 sees issued at 3
        // and sleeps again, 3 runs and sets done to 3, and 2 then returns as covered.
        if (!lane.running && lane.issued == ticket)
            break; // newest waiter and the lane is free: our turn
        co_await WaitTurn{key};
    }

    lanes()[key].running = true;
    std::exception_ptr error;
    try {
        co_await job();
    } catch (...) {
        error = std::current_exception();
    }
    // Fetched anew, since other paths may have added lanes during the job.
    Lane &lane = lanes()[key];
    lane.running = false;
    lane.done = ticket;
    // A success stores null here and so clears the error of an earlier write.
    lane.doneError = error;
    wakeAll(key);
    if (error)
        std::rethrow_exception(error);
}

} // namespace vyl
