#pragma once

#include "core/library/library_listing.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace vyl {

// What listing one FTP directory gave.
struct FtpListing {
    QList<liblisting::FtpItem> items; // those read before a failure included
    bool ok = false;
    bool tooLarge = false; // refused: the listing grew past the cap
    QString error; // the transfer library's message; never holds the login
    // Why it failed; none when it was read whole or was stopped.
    std::optional<SourceFailure> failure;
    // NoAnswer: how long the server kept silent in its call; Slow: how
    // long it sent (seconds, rounded).
    int failedSecs = 0;
};

// What fetching one file of a share (FTP or HTTP) gave.
struct ShareFile {
    QByteArray body;
    bool ok = false;
    QString error;
    // Why it failed (none when it was stopped): Busy and Slow say nothing
    // about the file itself.
    std::optional<SourceFailure> failure;
    int failedSecs = 0; // as FtpListing's
};

// Bounds of every FTP transfer of the library.
struct FtpLimits {
    // A listing longer than this is refused (nothing of it is used).
    qint64 maxListingBytes = qint64(16) << 20;
    // A file fetched whole (a photo) may be this long.
    qint64 maxFileBytes = qint64(64) << 20;
    // Each call (a listing with its second attempt, or one file) ends
    // within this time from its own start (never from its wait for a turn), however slowly the data keeps
    // coming; cut short while data still came, it failed as Slow.
    int deadlineMs = 180000;
    // A transfer that receives nothing for this long (no greeting, no
    // answer, no data) is given up as NoAnswer.
    int silenceMs = 30000;
    // No call runs past this (what is left of a scan); a call that waited
    // for its turn until then is not made.
    QDeadlineTimer until{QDeadlineTimer::Forever};
    // Once set, a transfer ends within about a second and counts as
    // failed (a scan that was cancelled, a page that closed).
    std::shared_ptr<const std::atomic<bool>> stop;
    // The call the user waits for: it goes ahead of the calls waiting for
    // the same server.
    bool first = false;
    // Who the call is made for (a scan of a category, the pictures of the
    // pages): the parties that use one server take turns on it.
    quint64 party = 0;
    // Set by FtpTransfers for a call whose turn never came: it connects
    // nowhere and fails as Busy.
    bool missedTurn = false;
};

// Lists one FTP directory through libcurl: logs in, changes to the target's
// directory and reads its machine listing (the classic listing when the
// server has none). The login goes only to the server; it never appears in
// an address or a message.
class FtpLister {
public:
    // Blocking: run through FtpTransfers::start (ftp_transfers.h).
    static FtpListing listBlocking(const liblisting::FtpTarget &target, const FtpLimits &limits = {});

    // Fetches the file name of the target's directory (as listed) with the
    // target's login; blocking.
    static ShareFile fetchBlocking(const liblisting::FtpTarget &target, const QString &name,
                                 const FtpLimits &limits = {});

    static constexpr long ConnectTimeoutSecs = 10;

private:
    FtpLister() = delete;
};

} // namespace vyl
