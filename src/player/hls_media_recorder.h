#pragma once

#include "core/recording/live_media_recorder.h"

namespace vyl {

// Records an HLS stream with the media libraries the player brings: the
// playlist is followed by FFmpeg's HLS reader (variants, reloads, AES-128,
// discontinuities), the best variant's picture and sound are taken without
// decoding and written again as MPEG-TS. Each run has a thread of its own.
class HlsMediaRecorder final : public LiveMediaRecorder {
public:
    // stallMs: a run ends when no media came for this long (also before
    // the first media). maxPlaylistBytes: a playlist answer longer than
    // this is refused, and so said, counted as it is read (a media playlist
    // of a long programme with long addresses has tens of megabytes).
    explicit HlsMediaRecorder(int stallMs = DefaultStallMs, qint64 maxPlaylistBytes = DefaultMaxPlaylistBytes);

    static constexpr int DefaultStallMs = 15000;
    static constexpr qint64 DefaultMaxPlaylistBytes = qint64(64) * 1024 * 1024;

    QCoro::Task<MediaRecordEnd> record(QString url, QString file, QObject *cancel,
                                       std::function<void(qint64 written)> written,
                                       std::shared_ptr<MediaRecordMemory> memory) override;

private:
    int m_stallMs;
    qint64 m_maxPlaylistBytes;
};

} // namespace vyl
