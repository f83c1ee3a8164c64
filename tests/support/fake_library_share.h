#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace vyl::test {

// A network share on 127.0.0.1 as NAS boxes and web servers offer it: every
// folder answers PROPFIND with a WebDAV multistatus and GET with an HTML
// directory index; files are served whole. It can demand a login, refuse
// WebDAV, fail, and send a folder to another server.
class FakeLibraryShare : public QObject {
    Q_OBJECT
public:
    explicit FakeLibraryShare(QObject *parent = nullptr);

    quint16 listen(quint16 port = 0);
    QString baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }

    // The address of a folder of the share ("" is its root), ending in "/",
    // each segment percent-encoded.
    QString folderUrl(const QString &folder) const;

    // path: folders and name joined with "/", no leading "/". Folders on
    // the way are created.
    void addFile(const QString &path, const QByteArray &body = QByteArray());
    void addFolder(const QString &path);

    // Demands this login (HTTP Basic); without it every request is answered
    // with denyStatus (401 with a challenge, or 403).
    void setLogin(const QString &user, const QString &password, int denyStatus = 401);

    enum class Dav {
        Multistatus,      // 207 with the folder's entries
        MethodNotAllowed, // 405: a plain web server
        ServerError,      // 500
    };
    void setDav(Dav mode) { m_dav = mode; }
    // Status of every index page and file (500: a failing server).
    void setFailAll(bool fail) { m_failAll = fail; }
    // Files answer "Range" requests with the part asked for (206), as most
    // servers do; off: the whole file with 200, as many small servers do.
    void setRanges(bool honoured) { m_ranges = honoured; }
    // Every answer trickles: bytesPerSecond filler bytes a second, without
    // end (a server that never finishes its answer).
    void setTrickle(int bytesPerSecond) { m_trickle = bytesPerSecond; }
    // Requests for the folders inside this one (series folders) are held:
    // never answered while the share lives, the connection left open.
    void holdFoldersInside(const QString &folder) { m_holdInside = folder; }
    // Requests for this folder (GET and PROPFIND) are sent on to target.
    void redirectFolder(const QString &folder, const QString &target) { m_redirects.insert(folder, target); }

    // Requests that reached the share.
    QList<FakeHttpServer::Request> requests() const { return m_http.requests(); }
    int count(const QByteArray &method) const;

    // A share to try the library by hand: movies (the clip as video files),
    // series folders with episodes, and photos.
    void fillDemo(const QString &clipPath);
    // Writes the share's files into a local folder (to serve them by FTP or
    // to add them as a local folder).
    bool writeTo(const QString &folder) const;

private:
    FakeHttpServer::Reply answer(const FakeHttpServer::Request &req) const;
    FakeHttpServer::Reply multistatus(const QString &folder) const;
    FakeHttpServer::Reply index(const QString &folder) const;
    QStringList childrenOf(const QString &folder) const; // names; folders end in "/"
    QString hrefOf(const QString &path) const;

    FakeHttpServer m_http;
    QHash<QString, QByteArray> m_files; // path -> body
    QSet<QString> m_folders;            // "" is the root
    QHash<QString, QString> m_redirects;
    QString m_holdInside; // null: none held
    QString m_user;
    QString m_password;
    int m_denyStatus = 401;
    Dav m_dav = Dav::Multistatus;
    bool m_failAll = false;
    bool m_ranges = true;
    int m_trickle = 0;
};

} // namespace vyl::test
