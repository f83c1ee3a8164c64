// "/version.json" and the update packages of the fake backend.
//   GET /version.json?t=...   the version file (no token)
//   GET /update/<how>/<name>  a package (see fake_backend.h)
#include "support/fake_backend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpSocket>

namespace vyl::test {

namespace {

// The version file is the state entry "version" of this area; packages lie as plain files in its
// "files" directory below m_stateDir.
const QString kArea = QStringLiteral("update");

// Shared by the writer and the route, so both accept the same names. The first character must be a
// letter or digit and a slash does not match, which keeps a name from leading out of the files
// directory.
bool plainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
    return re.match(name).hasMatch();
}

} // namespace

QString FakeBackend::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void FakeBackend::setVersionFile(const QJsonObject &sections) const { writeState(kArea, QStringLiteral("version"), sections); }

void FakeBackend::putUpdatePackage(const QString &name, const QByteArray &bytes) const
{
    // A refused name is dropped without a word to the caller; a later request for it gets a 404.
    if (!plainName(name))
        return;
    const QDir dir(QDir(m_stateDir).filePath(kArea + QStringLiteral("/files")));
    QDir().mkpath(dir.path());
    // QSaveFile writes beside the target and puts the file in place on commit, so a reader does
    // not meet a half-written package. It does not create directories, hence the mkpath before.
    QSaveFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.commit();
    }
}

void FakeBackend::offerDemoUpdate(const QString &section) const
{
    const QString name = QStringLiteral("Vyl-1.19.214.tar.gz");
    QByteArray bytes;
    // The letters a to z over and over, 200000 bytes: the content, and with it the checksum, is
    // the same on each run.
    for (int i = 0; i < 200000; ++i)
        bytes += char('a' + i % 26);
    putUpdatePackage(name, bytes);
    // The address is fixed at this moment, so baseUrl() must already be the one clients reach. The
    // checksum is taken from the same bytes that were stored above.
    setVersionFile({{section, QJsonObject{{"version", "1.19.214"},
                                          {"versionCode", 286},
                                          {"url", baseUrl() + QStringLiteral("/update/pkg/") + name},
                                          {"changelog", "Schnellere Senderlisten."},
                                          {"sha256", sha256Hex(bytes)}}}});
}

void FakeBackend::installUpdateRoutes()
{
    route(QStringLiteral("/version.json"), false, [this](const FakeHttpServer::Request &) {
        // Without a stored version file the answer is an empty object, not an error.
        return FakeHttpServer::Reply::json(
            QJsonDocument(readState(kArea, QStringLiteral("version")).value_or(QJsonObject())).toJson(QJsonDocument::Compact));
    });
    route(QStringLiteral("/update/"), false, [this](const FakeHttpServer::Request &req) {
        // "/update/pkg/a.tar.gz" gives the three parts "update", "pkg" and "a.tar.gz"; fewer or
        // more parts are a 404.
        const QStringList parts = req.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 3 || !plainName(parts.at(2)))
            return FakeHttpServer::Reply::text("not found", 404);
        const QString how = parts.at(1), name = parts.at(2);
        FakeHttpServer::Reply r;
        // Redirects are answered before the file is looked at, so a missing package shows up only
        // when the client follows. "redirect-out" leads to a host under the reserved .invalid
        // domain, which does not resolve.
        if (how == QLatin1String("redirect") || how == QLatin1String("redirect-out")) {
            r.status = 302;
            const QString to = how == QLatin1String("redirect") ? baseUrl() + QStringLiteral("/update/pkg/") + name
                                                                 : QStringLiteral("http://example.invalid/") + name;
            r.headers = {{"Location", to.toUtf8()}};
            r.contentType = "text/plain";
            return r;
        }
        QFile f(QDir(m_stateDir).filePath(kArea + QStringLiteral("/files/") + name));
        if (!f.open(QIODevice::ReadOnly))
            return FakeHttpServer::Reply::text("not found", 404);
        const QByteArray bytes = f.readAll();
        if (how == QLatin1String("pkg"))
            return FakeHttpServer::Reply::text(bytes, 200, "application/octet-stream");
        if (how != QLatin1String("nolength"))
            return FakeHttpServer::Reply::text("not found", 404);
        // Writes the answer by hand to leave out Content-Length: the client learns the end of the
        // body from the closed connection. The bytes are captured by value because the local array
        // is gone once the handler has returned.
        r.raw = [bytes](QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            socket->write(bytes);
            socket->flush();
            // Closes after the pending bytes are written, so the body is not cut short.
            socket->disconnectFromHost();
        };
        return r;
    });
}

} // namespace vyl::test
