#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace vyl {

// Where a segment stands in its media playlist: the media sequence number
// the playlist gives it and its discontinuity sequence (the playlist's
// EXT-X-DISCONTINUITY-SEQUENCE plus the discontinuities before it).
struct SegmentNumber {
    qint64 discontinuity = 0;
    qint64 sequence = 0;
    bool operator==(const SegmentNumber &) const = default;
};

// What a recorder needs of one answer of an HLS playlist: whether it is a
// master playlist (it names variants) and, for a media playlist, the number
// of each segment by the address it is fetched from.
struct MediaPlaylist {
    bool master = false;
    // By segmentAddress() of the segment's address (and, for a byte range,
    // its offset in the file); a later segment of the same address wins.
    QHash<QString, SegmentNumber> segments;
    // The initialisation sections (EXT-X-MAP) it names, which every run
    // needs again, by segmentAddress().
    QSet<QString> initSections;
    qint64 count = 0;     // segments listed
    SegmentNumber newest; // of the last one listed

    // Reads text; base is the address the answer came from (after any
    // redirect), against which segment addresses are resolved.
    static MediaPlaylist parse(const QString &text, const QString &base);
    // The form a segment's address is looked up by: resolved, normalised,
    // with "#<offset>" for a byte range (offset < 0: none); the reader's
    // "crypto+" prefix of an encrypted segment is dropped.
    static QString segmentAddress(QString address, qint64 offset = -1);
};

} // namespace vyl
