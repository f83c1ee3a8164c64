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

// A server's place in the line for the transfers: how many of its
// transfers run now, whether the transfer the user waits for (the viewer's
// picture) waits for it, and the parties (the scans of categories, the
// pictures of pages) with work waiting for it, each with how many of its
// transfers run on this server now, in the server's own line order.
struct FtpServerTurn {
    int running = 0;
    QList<int> parties;
    bool firstWaiting = false;
};

// Who goes next: the server's index in line and the party's index in its
// line; party -1 is the transfer the user waits for.
struct FtpTurn {
    qsizetype server = 0;
    qsizetype party = -1;
    bool operator==(const FtpTurn &) const = default;
};

// How many transfers the line lets run: to one server, one more for a
// party that has none running there (and the picture the user waits for),
// beyond the first transfer of each server, and in all.
struct TurnBounds {
    int perServer = 2;
    int spare = 1;
    int furtherAtOnce = 3;
    int all = 12;
};

// The threads of every FTP transfer of the library (listings, photos and
// connection tests of all sources), shared and bounded: at most PerServer
// transfers to one server (host and port) at a time (and Spare more, see
// nextInLine), at most Threads in all. A transfer waiting for its server's
// turn holds no thread. A server that has no transfer yet goes before
// another's second one, and second transfers take at most FurtherAtOnce
// threads: the others stay for servers that come later, so a few servers
// that keep their answers never hold the turn of another. The scans that
// use one server take turns on it (FtpLimits::party). Kept for the
// process: a transfer still running at its end stops with it.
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
        enqueue(serverOf(target), limits.party, limits.first, until, stop,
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
    // One connection more for a scan (or the picture the user waits for)
    // that has none running on a server whose connections other scans hold.
    static constexpr int Spare = 1;
    // Transfer threads in all.
    static constexpr int Threads = 12;
    // Threads that may carry a server's transfers beyond its first at once:
    // any Threads - FurtherAtOnce servers can each be asked at the same time,
    // whichever came first.
    static constexpr int FurtherAtOnce = 3;
    static constexpr TurnBounds Bounds{PerServer, Spare, FurtherAtOnce, Threads};

    // The waiting transfer whose limits.stop is stop goes ahead of the rest
    // on its server, as if started with limits.first (the viewer now shows
    // a picture the grid asked for).
    static void promote(const liblisting::FtpTarget &target, const std::shared_ptr<const std::atomic<bool>> &stop);

    // "host:port" of a target, as its transfers are counted.
    static QString serverOf(const liblisting::FtpTarget &target);

    // Who gets the next transfer, of the servers with work waiting (line,
    // next first); further: how many transfers beyond each server's first
    // run now, running: how many run in all. None while bounds.all run.
    // 1. The picture the user waits for, on a server below perServer +
    //    spare, whatever else waits.
    // 2. The first server without a transfer.
    // 3. While fewer than furtherAtOnce further transfers run: the first
    //    server below perServer; then the first server below perServer +
    //    spare where a party waits that has nothing running there.
    // Of a server's parties goes the one with the fewest transfers running
    // there, the first in its line of those; so the scans that use one
    // server take turns, and one scan's long queue holds no other's single
    // listing.
    static std::optional<FtpTurn> nextInLine(const QList<FtpServerTurn> &line, int further, int running,
                                             const TurnBounds &bounds = Bounds);

private:
    static void enqueue(const QString &server, quint64 party, bool first, QDeadlineTimer until,
                        std::shared_ptr<const std::atomic<bool>> stop, std::function<void(bool turn)> work);
    FtpTransfers() = delete;
};

} // namespace vyl
