/*
 * Turns library sources, kinds and file names into the words and decisions the library works with.
 * The word functions map enum values to stored text and back, with Video and Local as the
 * fallback. A source's label() is its short name; nameAmong() compares labels within a category
 * and switches to address() when two collide. The libfiles functions judge a file by its extension
 * alone, without opening it, and the same two tables feed both the tests and mediaExtensions().
 */
#include "core/library/library_types.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vyl {

QString kindWord(PrivateKind kind)
{
    switch (kind) {
    case PrivateKind::Series:
        return QStringLiteral("series");
    case PrivateKind::Image:
        return QStringLiteral("image");
    case PrivateKind::Video:
        break;
    }
    return QStringLiteral("video");
}

QString sourceTypeWord(SourceType type)
{
    switch (type) {
    case SourceType::Http:
        return QStringLiteral("http");
    case SourceType::Ftp:
        return QStringLiteral("ftp");
    case SourceType::Smb:
        return QStringLiteral("smb");
    case SourceType::Local:
        break;
    }
    return QStringLiteral("local");
}

// The match is exact and case-sensitive, so "Series" with a capital gives Video. A new kind has to
// be added here and in kindWord together, or it reads back from the file as Video.
PrivateKind kindFromWord(const QString &word)
{
    if (word == u"series")
        return PrivateKind::Series;
    if (word == u"image")
        return PrivateKind::Image;
    return PrivateKind::Video;
}

SourceType sourceTypeFromWord(const QString &word)
{
    if (word == u"http")
        return SourceType::Http;
    if (word == u"ftp")
        return SourceType::Ftp;
    if (word == u"smb")
        return SourceType::Smb;
    return SourceType::Local;
}

QString LibrarySource::label() const
{
    if (type == SourceType::Local) {
        // Windows network paths use backslashes, device folders slashes.
        static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
        // Skipping empty parts lets a path end in a separator: "D:/Filme/" splits into "D:" and
        // "Filme" and gives "Filme". A bare "/" leaves no pieces, so the path itself is returned.
        const QStringList pieces = path.split(separators, Qt::SkipEmptyParts);
        return pieces.isEmpty() ? path : pieces.last();
    }
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid())
        return path;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // On host "nas" the path "/a/b/" gives "nas/b", and "/" gives just "nas". The port is left
    // out, so two servers on one host can share a label; nameAmong settles that through address().
    if (!segments.isEmpty())
        return url.host() + QLatin1Char('/') + segments.last();
    return url.host();
}

QString LibrarySource::address() const
{
    if (type == SourceType::Local)
        return path;
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return label();
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString(QUrl::DecodeReserved);
}

QString LibrarySource::nameAmong(const QList<LibrarySource> &sources) const
{
    const QString own = label();
    // Comparing ids lets the list contain this source itself. With "/a/Filme" and "/b/Filme" both
    // labels are "Filme", so each of the two is shown with its full path.
    for (const LibrarySource &other : sources)
        if (other.id != id && other.label() == own)
            return address();
    return own;
}

LibImage LibImage::fromEntry(const MediaEntry &entry)
{
    return LibImage{entry.name, entry.file, entry.url, entry.headers, entry.sourceId};
}

namespace libfiles {

QString extOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toLower();
}

namespace {

const QStringList &videoExtensions()
{
    static const QStringList list{QStringLiteral("mp4"),  QStringLiteral("mkv"),  QStringLiteral("avi"),
                                  QStringLiteral("mov"),  QStringLiteral("ts"),   QStringLiteral("m4v"),
                                  QStringLiteral("webm"), QStringLiteral("flv"),  QStringLiteral("mpg"),
                                  QStringLiteral("mpeg"), QStringLiteral("wmv"),  QStringLiteral("3gp"),
                                  QStringLiteral("m2ts"), QStringLiteral("vob"),  QStringLiteral("ogv")};
    return list;
}

const QStringList &imageExtensions()
{
    static const QStringList list{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                  QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
    return list;
}

} // namespace

bool isVideo(const QString &name)
{
    // Built once, on the first call. Both iterators must come from the same list, which holds
    // because videoExtensions() returns a reference to one static object and not a copy.
    static const QSet<QString> video(videoExtensions().cbegin(), videoExtensions().cend());
    return video.contains(extOf(name));
}

bool isImage(const QString &name)
{
    static const QSet<QString> image(imageExtensions().cbegin(), imageExtensions().cend());
    return image.contains(extOf(name));
}

QStringList mediaExtensions()
{
    return videoExtensions() + imageExtensions();
}

bool passesKind(const QString &name, PrivateKind kind)
{
    return kind == PrivateKind::Image ? isImage(name) : isVideo(name);
}

} // namespace libfiles

} // namespace vyl
