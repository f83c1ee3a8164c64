/*
 * Reads an HLS playlist answer line by line and files each segment's number under its normalised
 * address. Tags only change the running state (sequence, discontinuity, byte range); the next
 * address line uses it up. segmentAddress() builds the lookup key for the same table, so both must
 * normalise and append offsets alike or lookups miss.
 */
#include "core/recording/media_playlist.h"

#include <QStringView>
#include <QUrl>

namespace vyl {

namespace {

QString normalised(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

qint64 numberAfter(QStringView line, QLatin1String tag)
{
    // Text that is not a whole number gives 0, toLongLong()'s result on failure.
    return line.mid(tag.size()).trimmed().toLongLong();
}

} // namespace

QString MediaPlaylist::segmentAddress(QString address, qint64 offset)
{
    for (QLatin1String prefix : {QLatin1String("crypto+"), QLatin1String("crypto:")})
        if (address.startsWith(prefix))
            address = address.mid(prefix.size());
    QString key = normalised(QUrl(address, QUrl::TolerantMode));
    if (offset >= 0)
        key += QLatin1Char('#') + QString::number(offset);
    return key;
}

MediaPlaylist MediaPlaylist::parse(const QString &text, const QString &base)
{
    static const QLatin1String Sequence("#EXT-X-MEDIA-SEQUENCE:");
    static const QLatin1String DiscontinuitySequence("#EXT-X-DISCONTINUITY-SEQUENCE:");
    // The sequence tag above begins with the same text, so this one is matched as a whole line.
    static const QLatin1String Discontinuity("#EXT-X-DISCONTINUITY");
    static const QLatin1String ByteRange("#EXT-X-BYTERANGE:");
    MediaPlaylist out;
    const QUrl baseUrl(base, QUrl::TolerantMode);
    qint64 sequence = 0;
    qint64 discontinuity = 0;
    qint64 rangeSize = -1; // of the next segment, when it is a byte range
    qint64 rangeOffset = 0;
    bool segmentNext = false; // an address line after "#EXTINF:" is a segment
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("#EXT-X-STREAM-INF:"))) {
            out.master = true;
        } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
            segmentNext = true;
        } else if (line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            static const QLatin1String Uri("URI=\"");
            const qsizetype from = line.indexOf(Uri);
            // A missing URI or closing quote leaves this at -1, so the test below skips the tag.
            const qsizetype to = from < 0 ? -1 : line.indexOf(QLatin1Char('"'), from + Uri.size());
            if (to > from)
                out.initSections.insert(normalised(
                    baseUrl.resolved(QUrl(line.mid(from + Uri.size(), to - from - Uri.size()).toString(), QUrl::TolerantMode))));
        } else if (line.startsWith(Sequence)) {
            sequence = numberAfter(line, Sequence);
        } else if (line.startsWith(DiscontinuitySequence)) {
            discontinuity = numberAfter(line, DiscontinuitySequence);
        } else if (line == Discontinuity) {
            ++discontinuity;
        } else if (line.startsWith(ByteRange)) {
            // "<size>[@<offset>]"; without an offset it follows the last range.
            const QStringView range = line.mid(ByteRange.size());
            const qsizetype at = range.indexOf(QLatin1Char('@'));
            rangeSize = range.left(at < 0 ? range.size() : at).trimmed().toLongLong();
            if (at >= 0)
                rangeOffset = range.mid(at + 1).trimmed().toLongLong();
        } else if (!line.startsWith(QLatin1Char('#')) && segmentNext) {
            segmentNext = false;
            const QUrl resolved = baseUrl.resolved(QUrl(line.toString(), QUrl::TolerantMode));
            QString key = normalised(resolved);
            if (rangeSize >= 0) {
                key += QLatin1Char('#') + QString::number(rangeOffset);
                // Moves to the end of this range for a following one without an offset: "1000@0"
                // and then "500" give the keys "#0" and "#1000".
                rangeOffset += rangeSize;
                rangeSize = -1;
            } else {
                rangeOffset = 0;
            }
            // The number is taken before sequence advances, so with a media sequence of 100 the
            // first two segments get 100 and 101. A repeated address replaces its table entry but
            // still adds to count.
            out.newest = {discontinuity, sequence};
            out.segments.insert(key, out.newest);
            ++out.count;
            ++sequence;
        }
    }
    return out;
}

} // namespace vyl
