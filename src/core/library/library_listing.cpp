#include "core/library/library_listing.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cctype>

namespace vyl::liblisting {

QStringList webDavNames(const QString &body)
{
    static const QRegularExpression href(QStringLiteral("<[^>]*href[^>]*>([^<]+)<"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = href.globalMatch(body); it.hasNext();) {
        const QString text = it.next().captured(1).trimmed();
        if (text.endsWith(QLatin1Char('/')))
            continue; // a folder, the listed one among them
        const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QStringList indexNames(const QString &html)
{
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*href=[\"']([^\"'#?]+)[\"']"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        const QString text = it.next().captured(1).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String(".."))
            || text.startsWith(QLatin1String("http")) || text.endsWith(QLatin1Char('/')))
            continue;
        names.append(text);
    }
    return names;
}

std::optional<QString> decodeName(const QString &raw)
{
    QByteArray bytes;
    const QByteArray utf8 = raw.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8.at(i + 1))) || !std::isxdigit(uchar(utf8.at(i + 2))))
            return std::nullopt;
        bytes.append(char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return out;
}

QByteArray basicAuthorization(const QString &user, const QString &password)
{
    if (user.isEmpty() && password.isEmpty())
        return {};
    return QByteArrayLiteral("Basic ") + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QString httpBase(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

HttpTarget httpTarget(const LibrarySource &source)
{
    HttpTarget t;
    t.base = httpBase(source.path);
    t.authorization = basicAuthorization(source.user, source.pass);
    QUrl url(t.base);
    if (url.isValid() && !url.userInfo().isEmpty()) {
        if (t.authorization.isEmpty())
            t.authorization = basicAuthorization(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
        url.setUserInfo(QString());
        t.base = url.toString(QUrl::FullyEncoded);
    }
    return t;
}

QList<MediaEntry> httpEntries(const QString &base, const QStringList &names, PrivateKind kind,
                              const QByteArray &authorization, const QString &sourceId)
{
    QList<MediaEntry> out;
    for (const QString &listed : names) {
        const std::optional<QString> name = decodeName(listed);
        if (!name || !libfiles::passesKind(*name, kind))
            continue;
        MediaEntry e;
        e.name = *name;
        e.isImage = libfiles::isImage(*name);
        e.url = base + listed;
        if (!authorization.isEmpty())
            e.headers = QMap<QString, QString>{{QStringLiteral("Authorization"), QString::fromLatin1(authorization)}};
        e.sourceId = sourceId;
        out.append(e);
    }
    return out;
}

QString relativeFolder(const QString &root, const QString &dir)
{
    if (root.size() >= dir.size())
        return {};
    QString rel = dir.mid(root.size());
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype lead = 0;
    while (lead < rel.size() && rel.at(lead) == QLatin1Char('/'))
        ++lead;
    return rel.mid(lead);
}

namespace {

QList<QByteArray> lines(const QByteArray &listing)
{
    QList<QByteArray> out;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

} // namespace

QList<FtpItem> parseMlsd(const QByteArray &listing)
{
    QList<FtpItem> out;
    for (const QByteArray &line : lines(listing)) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        FtpItem item;
        item.name = QString::fromUtf8(line.mid(space + 1));
        bool typed = false;
        for (const QByteArray &fact : line.left(space).split(';')) {
            const qsizetype eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1).toLower();
            if (key == "type") {
                typed = true;
                item.isDir = value == "dir" || value == "cdir" || value == "pdir";
            } else if (key == "size") {
                bool ok = false;
                const qint64 size = value.toLongLong(&ok);
                if (ok)
                    item.size = size;
            }
        }
        if (typed)
            out.append(item);
    }
    return out;
}

QList<FtpItem> parseList(const QByteArray &listing)
{
    static const QRegularExpression unixLine(QStringLiteral(
        "^([-dlbcps])\\S*\\s+\\d+\\s+(?:\\S+\\s+){1,2}(\\d+)\\s+[A-Za-z]{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    static const QRegularExpression dosLine(
        QStringLiteral("^\\d{2}-\\d{2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:[AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    QList<FtpItem> out;
    for (const QByteArray &raw : lines(listing)) {
        const QString line = QString::fromUtf8(raw);
        FtpItem item;
        if (const auto m = unixLine.match(line); m.hasMatch()) {
            const QChar type = m.captured(1).at(0);
            if (type != u'-' && type != u'd' && type != u'l')
                continue;
            item.isDir = type == u'd';
            item.name = m.captured(3);
            if (type == u'l') {
                const qsizetype arrow = item.name.indexOf(QLatin1String(" -> "));
                if (arrow >= 0)
                    item.name.truncate(arrow);
            } else if (!item.isDir) {
                item.size = m.captured(2).toLongLong();
            }
        } else if (const auto d = dosLine.match(line); d.hasMatch()) {
            item.isDir = d.captured(1) == u"<DIR>";
            if (!item.isDir)
                item.size = d.captured(1).toLongLong();
            item.name = d.captured(2);
        } else {
            continue;
        }
        out.append(item);
    }
    return out;
}

std::optional<FtpTarget> ftpTarget(const LibrarySource &source, const QString &anonymousUser,
                                   const QString &anonymousPassword)
{
    const QUrl url(source.path);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    FtpTarget t;
    t.host = url.host();
    t.port = url.port(21);
    t.directory = url.path(QUrl::FullyDecoded);
    if (t.directory.isEmpty())
        t.directory = QStringLiteral("/");
    if (!t.directory.endsWith(QLatin1Char('/')))
        t.directory += QLatin1Char('/');
    if (!t.directory.startsWith(QLatin1Char('/')))
        t.directory.prepend(QLatin1Char('/'));
    t.ownLogin = !source.user.isEmpty();
    t.user = t.ownLogin ? source.user : anonymousUser;
    t.password = source.pass.isEmpty() ? anonymousPassword : source.pass;
    return t;
}

QString ftpFileAddress(const FtpTarget &target, const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(target.host);
    if (target.port != 21)
        url.setPort(target.port);
    // The directory as an address path, then the name as one component.
    const QString dir = QString::fromUtf8(QUrl::toPercentEncoding(target.directory, "/"));
    return url.toString(QUrl::FullyEncoded) + dir + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

QList<MediaEntry> ftpEntries(const FtpTarget &target, const QList<FtpItem> &items, PrivateKind kind,
                             const QString &sourceId)
{
    QList<MediaEntry> out;
    for (const FtpItem &item : items) {
        if (item.isDir || item.name.isEmpty() || item.name == u"." || item.name == u".."
            || !libfiles::passesKind(item.name, kind))
            continue;
        MediaEntry e;
        e.name = item.name;
        e.isImage = libfiles::isImage(item.name);
        e.size = item.size;
        e.url = ftpFileAddress(target, item.name);
        e.sourceId = sourceId;
        out.append(e);
    }
    return out;
}

void sortByName(QList<MediaEntry> &entries)
{
    QList<std::pair<QString, MediaEntry>> keyed;
    keyed.reserve(entries.size());
    for (MediaEntry &e : entries)
        keyed.append({e.name.toLower(), std::move(e)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    entries.clear();
    for (auto &k : keyed)
        entries.append(std::move(k.second));
}

QList<MediaFolder> groupByFolder(const QList<MediaEntry> &sorted)
{
    QList<MediaFolder> groups;
    QHash<QString, qsizetype> index;
    for (const MediaEntry &e : sorted) {
        auto it = index.constFind(e.folder);
        if (it == index.constEnd()) {
            it = index.insert(e.folder, groups.size());
            groups.append(MediaFolder{e.folder, {}});
        }
        groups[*it].entries.append(e);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const MediaFolder &a, const MediaFolder &b) {
        if (a.name.isEmpty() != b.name.isEmpty())
            return b.name.isEmpty();
        return a.name.toLower() < b.name.toLower();
    });
    for (MediaFolder &g : groups)
        if (g.name.isEmpty())
            g.name = QString::fromLatin1(LooseFilesGroup);
    return groups;
}

} // namespace vyl::liblisting
