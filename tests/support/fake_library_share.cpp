/*
 * Serves a folder tree kept in memory as WebDAV listings, HTML index pages and file bodies. The
 * HTTP server's fallback hands requests to answer, which tests the configured misbehaviour in a
 * fixed order before it looks the path up: trickle, login, redirect, hold, WebDAV refusal, general
 * failure. Paths are stored decoded, without a leading or trailing "/", and hrefOf turns them into
 * encoded addresses. A folder has to be in m_folders to be listed, which is why adding a file also
 * adds the folders above it. writeTo copies the same tree to disk.
 */
#include "support/fake_library_share.h"

#include "support/fake_posters.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace vyl::test {

namespace {

// "a/b/c" gives "a/b" and a bare "a" gives "", the root. The root is its own parent by this rule,
// so callers have to treat it apart.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString leafOf(const QString &path)
{
    // Without a slash lastIndexOf is -1, so mid starts at 0 and returns the whole name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray contentTypeOf(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return "image/jpeg";
    if (lower.endsWith(QLatin1String(".png")))
        return "image/png";
    if (lower.endsWith(QLatin1String(".mkv")))
        return "video/x-matroska";
    if (lower.endsWith(QLatin1String(".mp4")))
        return "video/mp4";
    if (lower.endsWith(QLatin1String(".ts")))
        return "video/mp2t";
    return "application/octet-stream";
}

QByteArray escapeXml(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

FakeLibraryShare::FakeLibraryShare(QObject *parent) : QObject(parent)
{
    // addFolder stops before the empty path and never adds the root, so without this line "/"
    // would answer 404.
    m_folders.insert(QString());
    // As a fallback this runs last: a route that a test adds through http() takes precedence for
    // its path.
    m_http.setFallback([this](const FakeHttpServer::Request &req) { return answer(req); });
}

quint16 FakeLibraryShare::listen(quint16 port)
{
    return m_http.listen(port);
}

// Segments are encoded one by one so that the slashes between them survive: "filme/Der Berg.mkv"
// gives "/filme/Der%20Berg.mkv". The root gives an empty string, and callers append the "/" that
// marks a folder.
QString FakeLibraryShare::hrefOf(const QString &path) const
{
    QString out;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out += QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(segment));
    return out;
}

QString FakeLibraryShare::folderUrl(const QString &folder) const
{
    return baseUrl() + hrefOf(folder) + QLatin1Char('/');
}

void FakeLibraryShare::addFolder(const QString &path)
{
    // For "a/b/c" this inserts "a/b/c", "a/b" and "a".
    for (QString p = path; !p.isEmpty(); p = parentOf(p))
        m_folders.insert(p);
}

// Adding a path again replaces its body.
void FakeLibraryShare::addFile(const QString &path, const QByteArray &body)
{
    addFolder(parentOf(path));
    m_files.insert(path, body);
}

// Leaving both user and password empty switches the login check off.
void FakeLibraryShare::setLogin(const QString &user, const QString &password, int denyStatus)
{
    m_user = user;
    m_password = password;
    m_denyStatus = denyStatus;
}

// Compares the method text as it was logged, so a verb the server library does not know is counted
// under the name it was given there.
int FakeLibraryShare::count(const QByteArray &method) const
{
    int n = 0;
    for (const auto &r : m_http.requests())
        n += r.method == method ? 1 : 0;
    return n;
}

QStringList FakeLibraryShare::childrenOf(const QString &folder) const
{
    QStringList out;
    for (const QString &f : m_folders)
        if (!f.isEmpty() && parentOf(f) == folder)
            out.append(leafOf(f) + QLatin1Char('/'));
    for (auto it = m_files.begin(); it != m_files.end(); ++it)
        if (parentOf(it.key()) == folder)
            out.append(leafOf(it.key()));
    // Set and hash have no fixed order; sorting gives the same listing on each run.
    out.sort();
    return out;
}

// The folder's own entry comes first and its direct children follow, as a PROPFIND of depth 1 is
// answered. The Depth value itself is not read, so other depths get the same list.
FakeHttpServer::Reply FakeLibraryShare::multistatus(const QString &folder) const
{
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    auto response = [&xml](const QString &href, bool isFolder, qint64 size) {
        xml += "<D:response><D:href>" + escapeXml(href) + "</D:href><D:propstat><D:prop>";
        xml += isFolder ? QByteArray("<D:resourcetype><D:collection/></D:resourcetype>")
                        : "<D:resourcetype/><D:getcontentlength>" + QByteArray::number(size) + "</D:getcontentlength>";
        xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    };
    response(hrefOf(folder) + QLatin1Char('/'), true, 0);
    for (const QString &child : childrenOf(folder)) {
        const bool isFolder = child.endsWith(QLatin1Char('/'));
        const QString path = prefix + (isFolder ? child.chopped(1) : child);
        response(hrefOf(path) + (isFolder ? QStringLiteral("/") : QString()), isFolder, m_files.value(path).size());
    }
    xml += "</D:multistatus>\n";
    return FakeHttpServer::Reply::text(xml, 207, "application/xml; charset=utf-8");
}

FakeHttpServer::Reply FakeLibraryShare::index(const QString &folder) const
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><title>Index of /" + escapeXml(folder)
                      + "</title></head><body>\n<h1>Index of /" + escapeXml(folder) + "</h1>\n<table>\n";
    // What index pages carry besides the entries: the parent, icons,
    // sort links and absolute addresses.
    html += "<tr><td><img src=\"/icons/back.gif\"></td><td><a href=\"../\">Parent Directory</a></td></tr>\n";
    html += "<tr><td><a href=\"?C=N;O=D\">Name</a></td><td><a href=\"/icons/blank.png\">icon</a></td></tr>\n";
    html += "<tr><td><a href=\"" + baseUrl().toUtf8() + "/elsewhere.mkv\">elsewhere</a></td></tr>\n";
    for (const QString &child : childrenOf(folder)) {
        const bool isFolder = child.endsWith(QLatin1Char('/'));
        const QString name = isFolder ? child.chopped(1) : child;
        // The link is relative to the folder's address, so it resolves properly only if that
        // address ends in "/". Encoding also covers a ":" in the name, which could otherwise be
        // read as the end of a URL scheme.
        const QByteArray href = QUrl::toPercentEncoding(name) + (isFolder ? "/" : "");
        html += "<tr><td><a href=\"" + href + "\">" + escapeXml(child) + "</a></td></tr>\n";
    }
    html += "</table></body></html>\n";
    return FakeHttpServer::Reply::text(html, 200, "text/html; charset=utf-8");
}

FakeHttpServer::Reply FakeLibraryShare::answer(const FakeHttpServer::Request &req) const
{
    // Comes before the login check, so a trickling share does not ask for credentials. Each second
    // one chunk of m_trickle bytes goes out, with no length announced.
    if (m_trickle > 0)
        return FakeHttpServer::Reply::streamed(std::make_shared<FakeHttpServer::Reply::Stream>(), -1, -1, 1000,
                                               m_trickle);
    if (!m_user.isEmpty() || !m_password.isEmpty()) {
        const QByteArray expected =
            "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
        // The header must match byte for byte, including the spelling of "Basic".
        if (req.header("Authorization") != expected) {
            FakeHttpServer::Reply denied = FakeHttpServer::Reply::text("Zugang verweigert", m_denyStatus);
            if (m_denyStatus == 401)
                denied.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"NAS\"")));
            return denied;
        }
    }
    QString path = req.path;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // The trailing slash decides how a path is read: "/filme/" is the folder "filme", "/filme" is
    // looked up as a file first, and "/" is the root.
    const bool asFolder = path.isEmpty() || path.endsWith(QLatin1Char('/'));
    if (asFolder && !path.isEmpty())
        path.chop(1);
    // Checked before the lookup, so a redirected folder need not exist in the share. A request
    // without the trailing slash does not match here.
    if (asFolder && m_redirects.contains(path)) {
        FakeHttpServer::Reply moved = FakeHttpServer::Reply::text("moved", 302);
        moved.headers.append(qMakePair(QByteArray("Location"), m_redirects.value(path).toUtf8()));
        return moved;
    }
    // Holding "serien" stalls "serien/Die Küste/" but not "serien/" itself, which can still be
    // listed. Files are not held either.
    if (asFolder && !m_holdInside.isNull() && path.startsWith(m_holdInside + QLatin1Char('/'))) {
        FakeHttpServer::Reply held;
        held.stall = true;
        return held;
    }
    // The fake's server library names WebDAV verbs "UNKNOWN"; PROPFIND is
    // the only one that carries a Depth.
    const bool propfind = req.method == "PROPFIND" || (req.method != "GET" && !req.header("Depth").isEmpty());
    // Only PROPFIND is refused here; a GET of the same folder still gets its index page, so a
    // client can fall back to that.
    if (propfind) {
        if (m_dav == Dav::MethodNotAllowed)
            return FakeHttpServer::Reply::text("Method Not Allowed", 405);
        if (m_dav == Dav::ServerError)
            return FakeHttpServer::Reply::text("Internal Server Error", 500);
    }
    if (m_failAll)
        return FakeHttpServer::Reply::text("Internal Server Error", 500);
    if (asFolder) {
        if (!m_folders.contains(path))
            return FakeHttpServer::Reply::text("Not Found", 404);
        return propfind ? multistatus(path) : index(path);
    }
    if (!m_files.contains(path)) {
        // A folder asked for without its slash is sent to the address with one, which the relative
        // links of the index page depend on.
        if (m_folders.contains(path)) {
            FakeHttpServer::Reply moved = FakeHttpServer::Reply::text("moved", 301);
            moved.headers.append(qMakePair(QByteArray("Location"), (hrefOf(path) + QLatin1Char('/')).toUtf8()));
            return moved;
        }
        return FakeHttpServer::Reply::text("Not Found", 404);
    }
    const QByteArray body = m_files.value(path);
    const QByteArray range = req.header("Range");
    // Several ranges at once or a unit other than bytes are answered with the whole file and
    // status 200, as if no range had been asked for.
    if (!m_ranges || !range.startsWith("bytes=") || range.contains(',')) {
        FakeHttpServer::Reply whole = FakeHttpServer::Reply::text(body, 200, contentTypeOf(path));
        if (m_ranges)
            whole.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        return whole;
    }
    // "bytes=first-", "bytes=first-last" or "bytes=-suffix".
    const QByteArray spec = range.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    const qint64 size = body.size();
    qint64 first = 0;
    qint64 last = size - 1;
    bool ok = dash >= 0;
    // The suffix form counts from the end: "-500" of a 2000 byte file starts at 1500. A suffix
    // longer than the file starts at 0.
    if (ok && dash == 0) {
        first = std::max<qint64>(0, size - spec.mid(1).toLongLong(&ok));
    } else if (ok) {
        // "100-" runs to the last byte, and "100-5000" of 2000 bytes is cut to 100-1999.
        first = spec.left(dash).toLongLong(&ok);
        if (ok && dash + 1 < spec.size())
            last = std::min(last, spec.mid(dash + 1).toLongLong(&ok));
    }
    // An empty file lands here for any range, since first is never below a size of 0. "bytes=-0"
    // does too, as its start equals the size.
    if (!ok || first >= size || first > last) {
        FakeHttpServer::Reply refused = FakeHttpServer::Reply::text("", 416, contentTypeOf(path));
        refused.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
        return refused;
    }
    // Both ends are inclusive, hence the + 1: "bytes=0-99" yields 100 bytes.
    FakeHttpServer::Reply part = FakeHttpServer::Reply::text(body.mid(first, last - first + 1), 206, contentTypeOf(path));
    part.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    part.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-'
                                                                   + QByteArray::number(last) + '/'
                                                                   + QByteArray::number(size)));
    return part;
}

// If the clip cannot be opened the video files are still added, with empty bodies.
void FakeLibraryShare::fillDemo(const QString &clipPath)
{
    QFile clip(clipPath);
    const QByteArray video = clip.open(QIODevice::ReadOnly) ? clip.readAll() : QByteArray();
    const QStringList movies{QStringLiteral("Der Berg (2019).mkv"), QStringLiteral("Sommer.am.See.2021.1080p.WEB-DL.mp4"),
                             QStringLiteral("Urlaub_Italien_2023.ts"), QStringLiteral("Stadt der Lichter.mkv")};
    for (const QString &m : movies)
        addFile(QStringLiteral("filme/") + m, video);
    addFile(QStringLiteral("filme/cover.jpg"), FakePosters::jpeg(9001, QStringLiteral("Filme"), QStringLiteral("movie")));
    const QStringList series{QStringLiteral("Die Küste"), QStringLiteral("Nachtschicht")};
    for (int s = 0; s < series.size(); ++s) {
        const QString folder = QStringLiteral("serien/") + series.at(s);
        // Episode numbers are padded to two digits, giving "S01E01" to "S01E03".
        for (int e = 1; e <= 3; ++e)
            addFile(folder + QStringLiteral("/%1 S01E%2.mkv").arg(series.at(s)).arg(e, 2, 10, QLatin1Char('0')), video);
        addFile(folder + QStringLiteral("/folder.jpg"),
                FakePosters::jpeg(9100 + s, series.at(s), QStringLiteral("series")));
    }
    for (int p = 1; p <= 6; ++p)
        addFile(QStringLiteral("fotos/Urlaub %1.jpg").arg(p),
                FakePosters::jpeg(9200 + p, QStringLiteral("Foto %1").arg(p), QStringLiteral("movie")));
}

// Existing files of the same name are overwritten and others are left alone. The first failure
// returns false, and what was written until then stays.
bool FakeLibraryShare::writeTo(const QString &folder) const
{
    const QDir root(folder);
    // Folders come first because QFile does not create missing directories. The root maps to ".",
    // so the target itself is made even for an empty share.
    for (const QString &f : m_folders)
        if (!root.mkpath(f.isEmpty() ? QStringLiteral(".") : f))
            return false;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        QFile file(root.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

} // namespace vyl::test
