#pragma once

#include "support/fake_http_server.h"

#include <QJsonObject>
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

    // ---- pairing ("/pair.php", fake_backend_pair.cpp) -------------------
    // The blob last put under a code value, while younger than 600 s on the
    // current clock.
    std::optional<QString> pairBlob(const QString &code) const;
    static constexpr qint64 PairLifetimeMs = 600'000;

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

private:
    void installHelpRoutes();
    void installSyncRoutes();
    void installPairRoutes();
    void installReportRoutes();
    void installUpdateRoutes();

    FakeHttpServer m_http;
    QString m_stateDir;
    QString m_token;
    bool m_neverAnswer = false;
    int m_failStatus = 0;
};

} // namespace vyl::test
