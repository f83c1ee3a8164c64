#pragma once

#include "core/library/ftp_lister.h"
#include "core/library/library_listing.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vyl {

// A server's place in the line for the transfer threads: how many of its
// transfers run now (its work waits).
struct FtpServerTurn {
    int running = 0;
};

// The threads of every FTP transfer of the library (listings, photos and
// connection tests of all sources), shared and bounded: at most PerServer
// transfers to one server (host and port) at a time, at most Threads in all.
// A transfer waiting for its server's turn holds no thread. A server that
// has no transfer yet goes before another's second one, and second
// transfers take at most FurtherAtOnce threads: the others stay for servers
// that come later, so a few servers that keep their answers never hold the
// turn of another. Kept for the process: a transfer still running at its
// end stops with it.
class FtpTransfers {
public:
    // Runs job(limits) on a transfer thread once the target's server has a
    // turn. limits.deadlineMs counts from there; the wait is bounded only by
    // limits.until and limits.stop. A job still waiting when limits.until
    // has passed or limits.stop is set runs at once without a turn, with
    // missedTurn set (its transfers then fail at once without connecting).
    template <typename Job>
    static QFuture<std::invoke_result_t<Job &, const FtpLimits &>> start(const liblisting::FtpTarget &target,
                                                                         FtpLimits limits, Job job)
    {
        using Result = std::invoke_result_t<Job &, const FtpLimits &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        const QDeadlineTimer until = limits.until;
        const auto stop = limits.stop;
        enqueue(serverOf(target), limits.first, until, stop,
                [promise, limits, job = std::move(job)](bool turn) mutable {
                    FtpLimits own = limits;
                    own.missedTurn = !turn;
                    try {
                        promise->addResult(job(std::as_const(own)));
                    } catch (...) {
                        promise->setException(std::current_exception());
                    }
                    promise->finish();
                });
        return future;
    }

    // Transfers to one server at a time; many servers refuse more than a
    // few connections from one address.
    static constexpr int PerServer = 2;
    // Transfer threads in all.
    static constexpr int Threads = 12;
    // Threads that may carry a server's transfers beyond its first at once:
    // any Threads - FurtherAtOnce servers can each be asked at the same time,
    // whichever came first.
    static constexpr int FurtherAtOnce = 3;

    // "host:port" of a target, as its transfers are counted.
    static QString serverOf(const liblisting::FtpTarget &target);

    // Who gets a free thread: the index in line (the servers with work
    // waiting, next first) of the first server without a transfer, else of
    // the first one below PerServer while fewer than FurtherAtOnce second
    // transfers run (further: how many run now); none when nobody may go.
    static std::optional<qsizetype> nextInLine(const QList<FtpServerTurn> &line, int further);

private:
    static void enqueue(const QString &server, bool first, QDeadlineTimer until,
                        std::shared_ptr<const std::atomic<bool>> stop, std::function<void(bool turn)> work);
    FtpTransfers() = delete;
};

} // namespace vyl
