#pragma once

#include "core/library/library_listing.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vyl {

// What listing one FTP directory gave.
struct FtpListing {
    QList<liblisting::FtpItem> items; // those read before a failure included
    bool ok = false;
    bool tooLarge = false; // refused: the listing grew past the cap
    QString error; // the transfer library's message; never holds the login
    // Why it failed; none when it was read whole or was stopped.
    std::optional<SourceFailure> failure;
};

// What fetching one FTP file gave.
struct FtpFile {
    QByteArray body;
    bool ok = false;
    QString error;
};

// Bounds of every FTP transfer of the library.
struct FtpLimits {
    // A listing longer than this is refused (nothing of it is used).
    qint64 maxListingBytes = qint64(16) << 20;
    // A file fetched whole (a photo) may be this long.
    qint64 maxFileBytes = qint64(64) << 20;
    // Each call (a listing with its second attempt, or one file) ends
    // within this time, however slowly the data keeps coming.
    int deadlineMs = 60000;
    // Once set, a transfer ends within about a second and counts as
    // failed (a scan that was cancelled, a page that closed).
    std::shared_ptr<const std::atomic<bool>> stop;
};

// Lists one FTP directory through libcurl: logs in, changes to the target's
// directory and reads its machine listing (the classic listing when the
// server has none). The login goes only to the server; it never appears in
// an address or a message.
class FtpLister {
public:
    // Blocking: run through FtpTransfers::start.
    static FtpListing listBlocking(const liblisting::FtpTarget &target, const FtpLimits &limits = {});

    // Fetches the file name of the target's directory (as listed) with the
    // target's login; blocking.
    static FtpFile fetchBlocking(const liblisting::FtpTarget &target, const QString &name,
                                 const FtpLimits &limits = {});

    static constexpr long ConnectTimeoutSecs = 10;
    // A transfer that moves no data for this long is given up.
    static constexpr long StallTimeoutSecs = 30;

private:
    FtpLister() = delete;
};

// The threads of every FTP transfer of the library (listings, photos and
// connection tests of all sources), shared and bounded: at most PerServer
// transfers to one server (host and port) at a time, at most Threads in all.
// A transfer waiting for its server's turn holds no thread, and servers
// with work waiting take the free threads in turn: a server that keeps its
// answers holds PerServer threads, never the turn of another server while
// threads are free. Kept for the process: a transfer still running at its
// end stops with it.
class FtpTransfers {
public:
    // Runs job(limits) on a transfer thread once the target's server has a
    // turn. The time spent waiting counts against limits.deadlineMs: the
    // job gets what is left. A job still waiting when its time is up or
    // limits.stop is set runs at once without a turn (its transfers then
    // fail at once without connecting).
    template <typename Job>
    static QFuture<std::invoke_result_t<Job &, const FtpLimits &>> start(const liblisting::FtpTarget &target,
                                                                        FtpLimits limits, Job job)
    {
        using Result = std::invoke_result_t<Job &, const FtpLimits &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        const QDeadlineTimer until(limits.deadlineMs);
        enqueue(serverOf(target), until, limits.stop, [promise, limits, until, job = std::move(job)]() mutable {
            FtpLimits left = limits;
            left.deadlineMs = int(std::max<qint64>(0, until.remainingTime()));
            try {
                promise->addResult(job(std::as_const(left)));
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

    // "host:port" of a target, as its transfers are counted.
    static QString serverOf(const liblisting::FtpTarget &target);

private:
    static void enqueue(const QString &server, QDeadlineTimer until, std::shared_ptr<const std::atomic<bool>> stop,
                        std::function<void()> work);
    FtpTransfers() = delete;
};

} // namespace vyl
