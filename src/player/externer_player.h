#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Hands a stream address to another player application through the
// system's handler for addresses.
class ExternerPlayer {
public:
    // Only network streams leave the application: http, https, rtsp, rtmp,
    // rtmps and ftp. Anything else (local files, other handlers) gives false.
    static QCoro::Task<bool> oeffnen(QString url, std::chrono::milliseconds position, QString label);
    // How many other players can take a stream (asked once per process).
    static QCoro::Task<int> anzahl();

    static bool isAllowedScheme(const QString &scheme);

    // Test hook: replaces the system's handler (nullptr restores it).
    using Opener = std::function<bool(const QString &url)>;
    static void setOpenerForTest(Opener opener);

private:
    ExternerPlayer() = delete;
};

} // namespace vyl
