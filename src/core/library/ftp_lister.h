#pragma once

#include "core/library/library_listing.h"

#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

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
    // Blocking: run on the threads of the source (threadsFor).
    static FtpListing listBlocking(const liblisting::FtpTarget &target, const FtpLimits &limits = {});

    // Fetches the file name of the target's directory (as listed) with the
    // target's login; blocking.
    static FtpFile fetchBlocking(const liblisting::FtpTarget &target, const QString &name,
                                 const FtpLimits &limits = {});

    // The threads of one source's transfers (its listings, its photos and
    // its connection test), ThreadsPerSource of them: a source whose server
    // keeps its answers holds only its own threads, never those of another
    // source nor the application's shared pool. sourceId empty: the
    // server's (host and port) threads. Kept for the process: a transfer
    // still running at its end stops with it.
    static QThreadPool &threadsFor(const QString &sourceId, const liblisting::FtpTarget &target);
    // As many as one scan reads at once (LibraryScanner::Limits::foldersAtOnce).
    static constexpr int ThreadsPerSource = 4;

    static constexpr long ConnectTimeoutSecs = 10;
    // A transfer that moves no data for this long is given up.
    static constexpr long StallTimeoutSecs = 30;

private:
    FtpLister() = delete;
};

} // namespace vyl
