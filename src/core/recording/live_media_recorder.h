#pragma once

#include "core/recording/media_playlist.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vyl {

// How one run of a media recorder ended.
struct MediaRecordEnd {
    // Empty when the stream ended or the run was cancelled; else why it
    // stopped (no media in time, the playlist could not be read, ...).
    QString failure;
    // The media time this run appended, from the stream's own time stamps,
    // in milliseconds; -1 when the recorder cannot tell.
    qint64 mediaMs = -1;
};

// What the runs of one recording have taken from its stream so far: the
// next run, after a break, delivers only what came after. A segment is known
// by its number in its media playlist (addresses change from answer to
// answer: tokens, hosts, names that wrap around); one whose number is not
// known, by its address. Used by one run at a time.
class MediaRecordMemory {
public:
    // playlist: which of the stream's media playlists (the order in which a
    // run first reads them).
    bool delivered(const QString &playlist, SegmentNumber number) const;
    void remember(const QString &playlist, SegmentNumber number);
    // An answer of playlist listed `count` segments up to `newest`: numbers
    // that went back further than that window started over, and what was
    // delivered before no longer tells what is new. An answer without
    // segments changes nothing.
    void listed(const QString &playlist, SegmentNumber newest, qint64 count);
    // Whether any segment was delivered by its number.
    bool hasNumbers() const { return !m_newest.isEmpty(); }

    bool delivered(const QString &address) const { return m_known.contains(address); }
    void remember(const QString &address);

private:
    static constexpr int Keep = 4096; // more than any playlist's window
    QHash<QString, SegmentNumber> m_newest; // the last delivered, by playlist
    QStringList m_addresses;                // those without a number, oldest first
    QSet<QString> m_known;                  // the same, for lookups
};

// What the recording service needs to record a stream it cannot simply
// download: a playlist of segments (HLS) that has to be followed, its
// variants chosen and its segments joined into one MPEG-TS stream. Served
// by the player layer's media libraries; the service keeps the decisions
// (sections, pauses, giving up, progress).
class LiveMediaRecorder {
public:
    virtual ~LiveMediaRecorder();

    // Follows the playlist at url and appends its media as MPEG-TS to file
    // until the stream ends, fails, brings no media for a while, or cancel
    // is destroyed. written() is called on the calling thread with the bytes
    // this run appended so far, each time that number grew. memory holds
    // what earlier runs of the same recording delivered; this run skips it
    // and adds its own.
    virtual QCoro::Task<MediaRecordEnd> record(QString url, QString file, QObject *cancel,
                                               std::function<void(qint64 written)> written,
                                               std::shared_ptr<MediaRecordMemory> memory) = 0;
};

} // namespace vyl
