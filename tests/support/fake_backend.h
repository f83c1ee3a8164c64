#pragma once

#include "support/fake_http_server.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vyl::test {

// The service backend on 127.0.0.1, for tests and for trying the online
// services by hand. Each area of the backend (synchronisation, and later
// pairing, chat, remote help, reports, updates, help pages) adds its routes
// in a file of its own (fake_backend_<area>.cpp) through route(); its state
// lives in files under stateDir()/<area>/, so a restarted backend keeps it.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    // token: the application token requests must carry (the build's default
    // when empty).
    explicit FakeBackend(QString stateDir, QString token = {}, QObject *parent = nullptr);
    ~FakeBackend() override;

    quint16 listen(quint16 port = 0);
    QString baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }
    QString stateDir() const { return m_stateDir; }
    QString token() const { return m_token; }

    // While on, no request is answered (the connections stay open).
    void setNeverAnswer(bool on) { m_neverAnswer = on; }
    // While set, every request is answered 200 with one byte every this
    // many ms and never ends (0: off).
    void setTrickle(int intervalMs) { m_trickleMs = intervalMs; }
    // While on, every request fails with this status (0: off).
    void setFailStatus(int status) { m_failStatus = status; }

    // Called with every request before it is answered (tests: another
    // installation that acts at that moment).
    std::function<void(const FakeHttpServer::Request &)> onRequest;

    // Adds a route of an area. With needsToken, a request without the right
    // "X-App-Token" is answered 401 {"ok": false, "error": "token"}.
    void route(const QString &path, bool needsToken, FakeHttpServer::Handler handler);

    // The state files of an area: JSON objects under stateDir()/<area>/<name>.json.
    std::optional<QJsonObject> readState(const QString &area, const QString &name) const;
    void writeState(const QString &area, const QString &name, const QJsonObject &value) const;

    // ---- synchronisation ("/sync.php", fake_backend_sync.cpp) ------------
    struct SyncEntry {
        qint64 rev = 0;
        QString blob;
        qint64 updatedAt = 0;
    };
    std::optional<SyncEntry> syncEntry(const QString &accountKey) const;
    // Stores a blob directly (a bundle another installation left).
    void putSyncEntry(const QString &accountKey, const SyncEntry &entry) const;
    // While set, every upload (POST) is answered with this status and
    // stores nothing, while reads are answered as usual (0: off).
    void setSyncUploadStatus(int status) { m_syncUploadStatus = status; }

    // ---- pairing ("/pair.php", fake_backend_pair.cpp) -------------------
    // The blob last put under a code value, while younger than 600 s on the
    // current clock.
    std::optional<QString> pairBlob(const QString &code) const;
    static constexpr qint64 PairLifetimeMs = 600'000;
    // As a backend that knows the codes boxes wait for: a put under a code
    // value no box has asked for ("take") within the lifetime is refused
    // with 404 {"ok": false, "error": "code"}. Off unless set.
    void setPairNeedsWaitingBox(bool on) { m_pairNeedsWaitingBox = on; }

    // ---- problem reports ("/report.php", fake_backend_report.cpp) --------
    // The bodies received, oldest first (kept under stateDir()/report/).
    QList<QJsonObject> reports() const;

    // ---- updates ("/version.json", "/update/...", fake_backend_update.cpp)
    // The version file served (empty object until set).
    void setVersionFile(const QJsonObject &sections) const;
    // A package served as bytes under
    //   /update/pkg/<name>          with Content-Length
    //   /update/nolength/<name>     without (the body ends with the connection)
    //   /update/redirect/<name>     302 to /update/pkg/<name>
    //   /update/redirect-out/<name> 302 to a plain http address elsewhere
    void putUpdatePackage(const QString &name, const QByteArray &bytes) const;
    // Offers the package "Vyl-1.19.214.tar.gz" as version 1.19.214 (286) in
    // the section given (for trying the update by hand).
    void offerDemoUpdate(const QString &section) const;
    static QString sha256Hex(const QByteArray &bytes);

    // ---- help pages ("/hilfe/api.php", fake_backend_help.cpp) ----------
    // Topics in German and English (other languages: none). An answer set
    // here replaces the one for that language and topic (empty topic: the
    // list) and is sent as it stands.
    void setHelpAnswer(const QString &language, const QString &topic, const QByteArray &body) const;
    // ---- support chat ("/chat.php", "/attach.php", "/support.php",
    //      fake_backend_chat.cpp) ---------------------------------------
    // The test supporter's key pair: fixed, so messages wrapped for it can
    // be read by hand and in tests. Every account has support unless
    // setChatWithoutSupport is on (then only attached accounts have it).
    static QByteArray supporterSeed();
    static QString supporterPublicKey();
    void setChatWithoutSupport(bool on) { m_chatWithoutSupport = on; }
    // Another supporter key (tests of a changed key; empty: the test key).
    void setSupporterSeedForTest(const QByteArray &seed) { m_supporterSeedOverride = seed; }
    // Every supporter login expires: their tokens are answered 401.
    void expireSupporterLogins() { m_supporterTokens.clear(); }
    // A reply of the supporter, wrapped for every device key the account
    // sent (what "/support.php?do=send" stores). False without a device key.
    bool supporterSays(const QString &accountKey, const QString &text);
    // A message as stored before device keys were kept apart: one "k_cust".
    void putLegacyChatMessage(const QString &accountKey, const QString &sender, const QString &body,
                              const QString &kCust);
    // How many device keys of one account are kept (the newest).
    static constexpr int MaxChatDevices = 16;
    // The readable texts of an account's chat, oldest first, as "c: text" /
    // "s: text" (the customer's through the supporter's wrap).
    QStringList chatTranscript(const QString &accountKey) const;
    std::optional<QJsonObject> chatState(const QString &accountKey) const;
    // The supporter login: user, password and the one-time code.
    static constexpr const char *SupporterUser = "support";
    static constexpr const char *SupporterPassword = "geheim 1";
    static constexpr const char *SupporterOtp = "123456";
    // Attach codes the fake accepts: code -> reseller name.
    static QMap<QString, QString> attachCodes();

    // ---- remote help ("/remote.php", fake_backend_remote.cpp) ----------
    // The supporter side: connects the device that shows code (a new
    // session with an empty queue), queues a command for it in the open
    // session (false, and nothing queued, without one), ends the session
    // (its queue is dropped), and reads what the device acknowledged.
    bool remoteConnect(const QString &code);
    bool remoteQueue(const QString &device, const QJsonObject &command);
    void remoteDisconnect(const QString &device);
    // Puts a command into the device's queue as it stands, session or not:
    // what a backend that keeps queues across sessions would deliver.
    void remoteInject(const QString &device, const QJsonObject &command);
    // Opens a session for the device as if a supporter had connected with
    // code, whatever the device was given (empty: the poll answer names no
    // code, as a backend that does not name it).
    void remoteOpenSession(const QString &device, const QString &code);
    // The name of the device's open session (empty: none).
    QString remoteSession(const QString &device) const { return m_remoteDevices.value(device).session; }
    bool remoteActive(const QString &device) const { return m_remoteDevices.value(device).active; }
    QString remoteDeviceOfCode(const QString &code) const;
    QString remoteLastCode() const { return m_remoteLastCode; }
    QList<QJsonObject> remoteAcks() const { return m_remoteAcks; }

private:
    void installHelpRoutes();
    void installSyncRoutes();
    void installPairRoutes();
    void installReportRoutes();
    void installUpdateRoutes();
    void installChatRoutes();
    void installSupportRoutes();
    void installRemoteRoutes();
    QByteArray activeSupporterSeed() const;
    void putChatState(const QString &accountKey, const QJsonObject &state) const;

    int m_syncUploadStatus = 0;
    bool m_chatWithoutSupport = false;
    bool m_pairNeedsWaitingBox = false;
    QHash<QString, qint64> m_pairWaiting; // code value -> time of the last take
    QByteArray m_supporterSeedOverride;
    QMap<QString, QString> m_supporterTokens; // token -> user
    int m_loginFailures = 0;
    struct RemoteDevice {
        QString key;
        QString sessionKey; // the key the supporter connected under
        QString session;    // the open session's name (empty: none)
        QString code;
        QString sessionCode; // the code the open session was opened with
        bool active = false;
        QList<QJsonObject> queue;
    };
    QMap<QString, RemoteDevice> m_remoteDevices; // device id -> state
    QString m_remoteLastCode;
    QList<QJsonObject> m_remoteAcks;

    FakeHttpServer m_http;
    QString m_stateDir;
    QString m_token;
    bool m_neverAnswer = false;
    int m_trickleMs = 0;
    int m_failStatus = 0;
};

} // namespace vyl::test
