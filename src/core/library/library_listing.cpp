#include "core/library/library_listing.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace vyl::liblisting {

namespace {

// The next place of a needle at or after a position. The search only ever
// moves forward, so a whole pass over a text costs one scan per needle
// however many times it is asked (the readers below stay linear in the
// length of the body).
class Forward {
public:
    Forward(QStringView text, QStringView needle, Qt::CaseSensitivity cs = Qt::CaseSensitive)
        : m_text(text), m_needle(needle), m_cs(cs)
    {
    }
    qsizetype from(qsizetype pos)
    {
        if (!m_valid || pos < m_searchedFrom || (m_found >= 0 && m_found < pos)) {
            m_searchedFrom = pos;
            m_found = m_text.indexOf(m_needle, pos, m_cs);
            m_valid = true;
        }
        return m_found;
    }

private:
    QStringView m_text;
    QStringView m_needle;
    Qt::CaseSensitivity m_cs;
    qsizetype m_found = -1; // -1: none at or after m_searchedFrom
    qsizetype m_searchedFrom = 0;
    bool m_valid = false;
};

bool isSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

QString decodeEntities(QStringView text)
{
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out.append(c);
            continue;
        }
        // An entity is short; a longer run is no entity.
        const qsizetype semi = text.mid(i, 12).indexOf(QLatin1Char(';'));
        if (semi < 2) {
            out.append(c);
            continue;
        }
        const QStringView name = text.mid(i + 1, semi - 1);
        std::optional<char32_t> code;
        if (name == u"amp")
            code = U'&';
        else if (name == u"lt")
            code = U'<';
        else if (name == u"gt")
            code = U'>';
        else if (name == u"quot")
            code = U'"';
        else if (name == u"apos")
            code = U'\'';
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint value = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                code = char32_t(value);
        }
        if (!code) {
            out.append(c);
            continue;
        }
        const char32_t one[] = {*code};
        out += QString::fromUcs4(one, 1);
        i += semi;
    }
    return out;
}

QList<DavItem> webDavItems(const QString &body, QStringList *folders)
{
    // Every tag that mentions "href", the text up to the next tag:
    // "<[^>]*href[^>]*>([^<]+)<" read in one forward pass.
    const QStringView text(body);
    Forward lt(text, u"<");
    Forward gt(text, u">");
    Forward href(text, u"href", Qt::CaseInsensitive);
    QList<DavItem> items;
    QList<qsizetype> itemEnds;  // where each item's href text ends
    QList<qsizetype> hrefEnds;  // where every href text ends, folders included
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = lt.from(pos);
        if (open < 0)
            break;
        const qsizetype close = gt.from(open + 1);
        if (close < 0)
            break;
        const qsizetype h = href.from(open + 1);
        if (h < 0 || h + 4 > close) {
            pos = close + 1; // no tag starting before close can match
            continue;
        }
        const qsizetype next = lt.from(close + 1);
        if (next < 0)
            break;
        if (next == close + 1) {
            pos = close + 1;
            continue;
        }
        pos = next + 1;
        hrefEnds.append(next);
        const QString value = decodeEntities(text.mid(close + 1, next - close - 1)).trimmed();
        if (value.endsWith(QLatin1Char('/'))) {
            if (folders)
                folders->append(value); // a folder, the listed one among them
            continue;
        }
        const QString name = value.mid(value.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.isEmpty()) {
            items.append(DavItem{name, std::nullopt});
            itemEnds.append(next);
        }
    }
    // The length a response gives for its file: the first
    // "getcontentlength" after the item's href, before the next href.
    Forward length(text, u"getcontentlength", Qt::CaseInsensitive);
    Forward tagEnd(text, u">");
    qsizetype bound = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        while (bound < hrefEnds.size() && hrefEnds.at(bound) <= itemEnds.at(i))
            ++bound;
        const qsizetype limit = bound < hrefEnds.size() ? hrefEnds.at(bound) : text.size();
        const qsizetype at = length.from(itemEnds.at(i));
        if (at < 0 || at >= limit)
            continue;
        const qsizetype valueStart = tagEnd.from(at) + 1;
        if (valueStart <= 0 || valueStart >= limit)
            continue;
        qsizetype end = valueStart;
        while (end < limit && end - valueStart < 19 && text.at(end).isDigit() && text.at(end).unicode() < 0x80)
            ++end;
        bool ok = false;
        const qint64 size = text.mid(valueStart, end - valueStart).toLongLong(&ok);
        if (ok && end < limit && text.at(end) == u'<')
            items[i].size = size;
    }
    return items;
}

QStringList webDavNames(const QString &body)
{
    QStringList names;
    for (const DavItem &item : webDavItems(body))
        names.append(item.name);
    return names;
}

QStringList indexNames(const QString &html, QStringList *folders)
{
    // Anchor tags: "<a", a blank, then "href=" and a quoted target, read in
    // one forward pass. The target's entities are decoded ("&amp;" is how
    // pages write "&"); a query or fragment is no part of the file.
    const QStringView text(html);
    Forward anchor(text, u"<a", Qt::CaseInsensitive);
    Forward gt(text, u">");
    Forward href(text, u"href=", Qt::CaseInsensitive);
    Forward dq(text, u"\"");
    Forward sq(text, u"'");
    QStringList names;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype a = anchor.from(pos);
        if (a < 0)
            break;
        if (a + 2 >= text.size() || !isSpace(text.at(a + 2))) {
            pos = a + 2;
            continue;
        }
        const qsizetype close = gt.from(a + 3);
        const qsizetype end = close < 0 ? text.size() : close;
        qsizetype h = href.from(a + 3);
        qsizetype valueStart = -1;
        QChar quote;
        // The first "href=" in the tag that a quote follows.
        while (h >= 0 && h < end) {
            const qsizetype q = h + 5;
            if (q < text.size() && (text.at(q) == u'"' || text.at(q) == u'\'')) {
                valueStart = q + 1;
                quote = text.at(q);
                break;
            }
            h = href.from(h + 1);
        }
        if (valueStart < 0) {
            pos = end; // no anchor starting before end has a target
            continue;
        }
        const qsizetype valueEnd = (quote == u'"' ? dq : sq).from(valueStart);
        if (valueEnd < 0)
            break;
        pos = valueEnd + 1;
        QString target = decodeEntities(text.mid(valueStart, valueEnd - valueStart));
        for (qsizetype i = 0; i < target.size(); ++i)
            if (target.at(i) == u'#' || target.at(i) == u'?') {
                target.truncate(i);
                break;
            }
        target = target.trimmed();
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1String(".."))
            || target.startsWith(QLatin1String("http")))
            continue;
        if (target.endsWith(QLatin1Char('/'))) {
            if (folders && target != u"./")
                folders->append(target);
            continue;
        }
        names.append(target);
    }
    return names;
}

std::optional<QString> insideFolder(const QString &base, const QString &listed)
{
    // As an address part: what may not stand in a path is escaped (a "#"
    // or "?" in a name is part of it), escapes already there stay, and an
    // escaped dot counts as the dot it is.
    QByteArray encoded;
    for (const char c : listed.toUtf8()) {
        const uchar u = uchar(c);
        const bool keep = (u < 0x80 && std::isalnum(u)) || (c != '\0' && std::strchr("-._~!$&'()*+,;=:@/%", c));
        if (keep) {
            encoded.append(c);
        } else {
            encoded.append('%');
            encoded.append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
        }
    }
    encoded.replace("%2e", ".").replace("%2E", ".");
    // A colon in the first segment is part of a file name, not a scheme.
    const qsizetype colon = encoded.indexOf(':');
    if (colon >= 0 && (encoded.indexOf('/') < 0 || colon < encoded.indexOf('/')))
        encoded.prepend("./");
    const QUrl relative = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    const QUrl folder = QUrl(base).adjusted(QUrl::NormalizePathSegments);
    if (!relative.isValid() || !folder.isValid() || !relative.scheme().isEmpty() || !relative.authority().isEmpty())
        return std::nullopt;
    const QUrl resolved = folder.resolved(relative);
    const QString folderPath = folder.path(QUrl::FullyEncoded);
    const QString path = resolved.path(QUrl::FullyEncoded);
    if (resolved.scheme() != folder.scheme() || resolved.authority() != folder.authority()
        || !folderPath.endsWith(QLatin1Char('/')) || !path.startsWith(folderPath) || path.size() == folderPath.size()
        || resolved.hasQuery() || resolved.hasFragment())
        return std::nullopt;
    const QString rest = path.mid(folderPath.size());
    // Escaped separators are still separators to many servers.
    const std::optional<QString> plain = decodeName(rest);
    if (!plain)
        return rest; // the broken escape is the caller's to judge
    QString segments = *plain;
    segments.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QStringView segment : QStringView(segments).split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return std::nullopt;
    return rest;
}

namespace {

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

} // namespace

std::optional<QString> childFolder(const QString &base, const QString &href)
{
    QString listed = href.trimmed();
    // A whole address counts by its path, on the listed folder's server only.
    const qsizetype scheme = listed.indexOf(QLatin1String("://"));
    if (scheme > 0 && !listed.left(scheme).contains(QLatin1Char('/'))) {
        const QUrl whole = QUrl::fromEncoded(listed.toUtf8(), QUrl::TolerantMode);
        const QUrl folder(base);
        if (!whole.isValid() || whole.scheme().compare(folder.scheme(), Qt::CaseInsensitive) != 0
            || whole.host().compare(folder.host(), Qt::CaseInsensitive) != 0
            || whole.port(defaultPort(whole)) != folder.port(defaultPort(folder)))
            return std::nullopt;
        listed = whole.path(QUrl::FullyEncoded);
    }
    while (listed.endsWith(QLatin1Char('/')))
        listed.chop(1);
    if (listed.isEmpty())
        return std::nullopt;
    const std::optional<QString> rest = insideFolder(base, listed);
    if (!rest)
        return std::nullopt;
    const std::optional<QString> plain = decodeName(*rest);
    if (!plain || plain->contains(QLatin1Char('/')) || plain->contains(QLatin1Char('\\')))
        return std::nullopt;
    return rest;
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

AddressLogin takeLogin(const QString &address)
{
    AddressLogin out;
    out.address = address;
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return out;
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = address.size();
    for (qsizetype i = hostStart; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\') {
            hostEnd = i;
            break;
        }
    }
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return out;
    const QString info = address.mid(hostStart, at - hostStart);
    const qsizetype colon = info.indexOf(QLatin1Char(':'));
    const auto decoded = [](const QString &part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    out.user = decoded(colon < 0 ? info : info.left(colon));
    out.password = colon < 0 ? QString() : decoded(info.mid(colon + 1));
    out.address = address.left(hostStart) + address.mid(at + 1);
    out.hadLogin = true;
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
                              const QByteArray &authorization, const QString &sourceId,
                              const QList<std::optional<qint64>> &sizes)
{
    QList<MediaEntry> out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &item = names.at(i);
        // Only what lies inside the listed folder, on its server.
        const std::optional<QString> listed = insideFolder(base, item);
        if (!listed)
            continue;
        const std::optional<QString> name = decodeName(*listed);
        if (!name || !libfiles::passesKind(*name, kind))
            continue;
        MediaEntry e;
        e.name = *name;
        e.isImage = libfiles::isImage(*name);
        e.url = base + *listed;
        e.size = sizes.value(i);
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

namespace {
// A name a server lists must name an entry of the listed folder: one with a
// separator in it ("../x", "a\\b") would reach outside it.
bool plainFtpName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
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
        if (typed && plainFtpName(item.name))
            out.append(item);
    }
    return out;
}

namespace {

// Classic listing lines are read field by field (no pattern that could
// backtrack over a long line).
struct Field {
    qsizetype begin;
    qsizetype end;
};

bool blank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v';
}

bool allDigits(QStringView s, qsizetype min, qsizetype max)
{
    if (s.size() < min || s.size() > max)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "10:00" or "2023".
bool timeOrYear(QStringView s)
{
    const qsizetype colon = s.indexOf(u':');
    if (colon < 0)
        return allDigits(s, 4, 4);
    return allDigits(s.left(colon), 1, 2) && allDigits(s.mid(colon + 1), 2, 2);
}

bool month(QStringView s)
{
    if (s.size() != 3)
        return false;
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// "-rw-r--r-- 1 owner [group] 1234 Jan 01 10:00 name": owners are one or
// two fields, two tried first.
std::optional<FtpItem> unixItem(QStringView line, const QList<Field> &f, int owners)
{
    const auto at = [&](int i) { return line.mid(f.at(i).begin, f.at(i).end - f.at(i).begin); };
    const int size = 2 + owners;
    if (f.size() < size + 4 || !allDigits(at(size), 1, 19) || !month(at(size + 1)) || !allDigits(at(size + 2), 1, 2)
        || !timeOrYear(at(size + 3)))
        return std::nullopt;
    const qsizetype nameStart = f.at(size + 3).end + 1; // exactly one blank
    if (nameStart >= line.size())
        return std::nullopt;
    const QChar type = line.at(0);
    FtpItem item;
    item.name = line.mid(nameStart).toString();
    item.isDir = type == u'd';
    if (type == u'l') {
        const qsizetype arrow = item.name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            item.name.truncate(arrow);
    } else if (!item.isDir) {
        item.size = at(size).toLongLong();
    }
    return item;
}

// "01-02-24  10:00AM  <DIR>  name" or "... 1234 name".
std::optional<FtpItem> dosItem(QStringView line, const QList<Field> &f)
{
    if (f.size() < 4)
        return std::nullopt;
    const auto at = [&](int i) { return line.mid(f.at(i).begin, f.at(i).end - f.at(i).begin); };
    const QStringView date = at(0);
    const QList<QStringView> parts = date.split(u'-');
    if (parts.size() != 3 || !allDigits(parts.at(0), 2, 2) || !allDigits(parts.at(1), 2, 2)
        || !allDigits(parts.at(2), 2, 4))
        return std::nullopt;
    QStringView time = at(1);
    if (time.size() > 2 && (time.endsWith(u"AM", Qt::CaseInsensitive) || time.endsWith(u"PM", Qt::CaseInsensitive)))
        time.chop(2);
    const qsizetype colon = time.indexOf(u':');
    if (colon < 0 || !allDigits(time.left(colon), 1, 2) || !allDigits(time.mid(colon + 1), 2, 2))
        return std::nullopt;
    const QStringView kind = at(2);
    const bool dir = kind == u"<DIR>";
    if (!dir && !allDigits(kind, 1, 19))
        return std::nullopt;
    FtpItem item;
    item.isDir = dir;
    if (!dir)
        item.size = kind.toLongLong();
    item.name = line.mid(f.at(3).begin).toString();
    return item;
}

} // namespace

QList<FtpItem> parseList(const QByteArray &listing)
{
    QList<FtpItem> out;
    for (const QByteArray &raw : lines(listing)) {
        const QString text = QString::fromUtf8(raw);
        const QStringView line(text);
        // The first fields; the name is what follows them, blanks included.
        QList<Field> fields;
        for (qsizetype i = 0; i < line.size() && fields.size() < 9;) {
            while (i < line.size() && blank(line.at(i)))
                ++i;
            if (i >= line.size())
                break;
            const qsizetype begin = i;
            while (i < line.size() && !blank(line.at(i)))
                ++i;
            fields.append({begin, i});
        }
        if (fields.isEmpty())
            continue;
        std::optional<FtpItem> item;
        const QChar type = line.at(0);
        if (fields.at(0).begin == 0 && QStringView(u"-dlbcps").contains(type) && fields.size() > 1
            && allDigits(line.mid(fields.at(1).begin, fields.at(1).end - fields.at(1).begin), 1, 19)) {
            item = unixItem(line, fields, 2);
            if (!item)
                item = unixItem(line, fields, 1);
            if (item && type != u'-' && type != u'd' && type != u'l')
                continue; // devices, pipes, sockets
        }
        if (!item)
            item = dosItem(line, fields);
        if (item && plainFtpName(item->name))
            out.append(*item);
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

QList<MediaEntry> keptEntries(const QList<MediaEntry> &lastGood, const QString &sourceId,
                              const QList<MediaEntry> &found)
{
    const auto where = [](const MediaEntry &e) { return e.file ? u'f' + *e.file : u'u' + e.url.value_or(QString()); };
    QSet<QString> read;
    for (const MediaEntry &e : found)
        read.insert(where(e));
    QList<MediaEntry> kept;
    for (const MediaEntry &e : lastGood)
        if (e.sourceId == sourceId && !read.contains(where(e)))
            kept.append(e);
    return kept;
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
