#pragma once

#include "core/library/library_listing.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

// What listing one FTP directory gave.
struct FtpListing {
    QList<liblisting::FtpItem> items; // those read before a failure included
    bool ok = false;
    QString error; // the transfer library's message; never holds the login
};

// Lists one FTP directory through libcurl: logs in, changes to the target's
// directory and reads its machine listing (the classic listing when the
// server has none). The login goes only to the server; it never appears in
// an address or a message.
class FtpLister {
public:
    // Runs on a worker thread; the caller's thread stays free.
    static QCoro::Task<FtpListing> list(liblisting::FtpTarget target);
    // The same, blocking.
    static FtpListing listBlocking(const liblisting::FtpTarget &target);

    static constexpr long ConnectTimeoutSecs = 10;
    // A transfer that moves no data for this long is given up.
    static constexpr long StallTimeoutSecs = 30;

private:
    FtpLister() = delete;
};

} // namespace vyl
