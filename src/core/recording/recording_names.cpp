/*
 * Turns titles, addresses and answer headers into file names, index keys and decisions about a
 * stream. Name building runs in layers: sanitize() replaces separators, safeName() trims and
 * shortens its result, and firstFreeName() joins a base with an extension and asks its caller
 * which paths are taken. The functions share no state and touch no file contents, so they can be
 * called in any order.
 */
#include "core/recording/recording_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace vyl::recording {

QString sanitize(const QString &title)
{
    static const QRegularExpression forbidden(QStringLiteral(R"([<>:"/\\|?*])"));
    QString s = title;
    s.replace(forbidden, QStringLiteral("_"));
    return s.simplified();
}

namespace {

bool isTrimmable(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace();
}

QString trimDotsAndBlanks(QString s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isTrimmable(s.at(from)))
        ++from;
    while (to > from && isTrimmable(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

int utf8Length(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000)
        return 3;
    return 4;
}

} // namespace

QString safeName(const QString &title)
{
    QString s = sanitize(title);
    // Tabs and line breaks are already blanks here, because simplified() ran in sanitize(); only
    // the other control characters turn into "_".
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    s = trimDotsAndBlanks(s);

    // Cut on a character boundary (a surrogate pair is one character).
    int bytes = 0;
    qsizetype end = 0;
    while (end < s.size()) {
        char32_t cp = s.at(end).unicode();
        qsizetype len = 1;
        if (s.at(end).isHighSurrogate() && end + 1 < s.size() && s.at(end + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s.at(end), s.at(end + 1));
            len = 2;
        } else if (s.at(end).isSurrogate()) {
            cp = 0xFFFD; // a lone half is written as the replacement character
        }
        // Tested before counting, so a character is kept whole or not at all: with 149 bytes used,
        // a two-byte "ä" ends the loop.
        if (bytes + utf8Length(cp) > MaxNameBytes)
            break;
        bytes += utf8Length(cp);
        end += len;
    }
    // The cut can leave a blank or dot at the new end, hence the second trim. A title such as
    // "..." is empty by now and gets the fallback name.
    s = trimDotsAndBlanks(s.left(end));
    return s.isEmpty() ? QStringLiteral("Aufnahme") : s;
}

QString timestamp(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
}

bool isPlainExtension(const QString &ext)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,4}$"));
    return plain.match(ext).hasMatch();
}

QString movieExtension(const QString &streamUrl)
{
    // path() leaves out the query, so "/film/12.mkv?x=a.b" gives "mkv". A dot in a folder does no
    // harm: "/v1.2/film" yields "2/film", which is refused for its slash.
    const QString path = QUrl(streamUrl).path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("mp4");
    const QString ext = path.mid(dot + 1);
    return isPlainExtension(ext) ? ext : QStringLiteral("mp4");
}

QString episodeExtension(const QString &ext)
{
    return isPlainExtension(ext) ? ext : QStringLiteral("mp4");
}

QString metaKey(const QString &path)
{
    // "/media/Serie/E01.ts" becomes "Serie/E01.ts", so the key stays the same when the folders
    // above move. An empty path gives an empty key.
    const QStringList parts = QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return parts.at(parts.size() - 2) + QLatin1Char('/') + parts.last();
    return parts.isEmpty() ? QString() : parts.first();
}

bool liesInside(const QString &folder, const QString &path)
{
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The closing slash keeps "/rec" from matching "/recordings/a.ts"; a root of "/" already has
    // it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return target.size() > prefix.size() && target.startsWith(prefix);
}

QString firstFreeName(const QString &folder, const QString &base, const QString &ext,
                      const std::function<bool(const QString &path)> &taken)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(base + QLatin1Char('.') + ext);
    for (int n = 2; taken(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext));
    return candidate;
}

std::optional<qint64> downloadSize(const QByteArray &contentRange, const QByteArray &contentLength,
                                   bool hasContentRange)
{
    QByteArray text = contentLength;
    if (hasContentRange) {
        // A partial answer's length counts only the part sent, so the range's total wins: "bytes
        // 100-199/5000" gives 5000. An unknown total, "*", fails the conversion and gives none,
        // without falling back to contentLength.
        const qsizetype slash = contentRange.lastIndexOf('/');
        text = slash >= 0 ? contentRange.mid(slash + 1) : contentRange;
    }
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n;
}

bool isNotVideo(const QByteArray &contentType)
{
    const QByteArray t = contentType.toLower();
    return t.contains("text/html") || t.contains("application/json");
}

bool isPlaylistAddress(const QString &streamUrl)
{
    return QUrl(streamUrl).path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

bool isPlaylistType(const QByteArray &contentType)
{
    // Parameters after ";" are cut off first, since the types are compared whole.
    const QByteArray t = contentType.split(';').first().trimmed().toLower();
    return t == "application/vnd.apple.mpegurl" || t == "application/x-mpegurl" || t == "audio/mpegurl" ||
           t == "audio/x-mpegurl";
}

bool startsAsPlaylist(const QByteArray &bodyStart)
{
    QByteArray b = bodyStart;
    // The byte order mark is not white space to trimmed(), so it must go first.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    return b.trimmed().startsWith("#EXTM3U");
}

} // namespace vyl::recording
