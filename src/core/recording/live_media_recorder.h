#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vyl {

// How one run of a media recorder ended.
struct MediaRecordEnd {
    // Empty when the stream ended or the run was cancelled; else why it
    // stopped (no media in time, the playlist could not be read, ...).
    QString failure;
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
    // this run appended so far, each time that number grew.
    virtual QCoro::Task<MediaRecordEnd> record(QString url, QString file, QObject *cancel,
                                               std::function<void(qint64 written)> written) = 0;
};

} // namespace vyl
