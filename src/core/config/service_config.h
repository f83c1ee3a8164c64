#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace vyl {

// Where the service backend is and the fixed values the online services
// share with it: the base address, the application token and the three tags
// of profile synchronisation. The build sets the defaults; the file
// "service.json" of the application-support folder may override each value:
//   {"backendUrl": "http://127.0.0.1:8090", "appToken": "...",
//    "syncAccountTag": "...", "syncEncTag": "...", "syncLegacyTag": "...",
//    "pairTag": "...", "pairLookupTag": "...", "chatInfo": "...",
//    "radioDirectory": ["...", ...]}
// A token written there in plain text is sealed in place on first load.
struct ServiceConfig {
    QUrl backendUrl; // empty: no backend, the online services stay off
    QString appToken;
    QString syncAccountTag;
    QString syncEncTag;
    QString syncLegacyTag;
    QString pairTag;       // before the code: the payload's key
    QString pairLookupTag; // before the code: the value the backend keeps it under
    // The radio directory's base addresses, tried in this order: its two
    // mirrors, then its load-balanced address ("radioDirectory" in the file).
    QStringList radioDirectory;
    QString chatInfo; // key-derivation info text of the support chat

    bool hasBackend() const { return backendUrl.isValid() && !backendUrl.isEmpty(); }

    // Where a backend may be: https on any host, plain http only on this
    // machine (a local test backend).
    static bool trustedBackendUrl(const QUrl &url);
    // Plain http to this machine ("localhost" or a loopback address).
    static bool isLoopbackHttp(const QUrl &url);

    // The values the build was made with.
    static ServiceConfig defaults();
    // The values in force: the defaults until load() read the file.
    static const ServiceConfig &current();
    // Reads "service.json" once (later calls return at once). Never throws;
    // a broken file keeps the defaults and is noted in the crash log.
    static QCoro::Task<void> load();

    static constexpr const char *FileName = "service.json";

    // Test hooks: fixed values (marked as loaded), or back to the start.
    static void setForTest(const ServiceConfig &config);
    static void resetForTest();
};

} // namespace vyl
