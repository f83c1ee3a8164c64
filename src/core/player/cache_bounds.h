#pragma once

#include <QtGlobal>

namespace vyl {

// How much of a stream the engine's packet cache may hold for one player,
// from the player's read-ahead seconds (the buffer setting) and its kind.
//
// Forward: the read-ahead, one MiB per second within 16..192 MiB. Back (the
// past kept for seeking back within the cache): a film keeps as much as it
// reads ahead, and the engine may lend unused forward room to it. A live
// stream is never played backwards from the cache: a pause continues from
// the forward buffer, and going back in time opens the provider's archive
// (a new stream). Its past only serves the engine itself (a sound track
// switched mid-stream starts from it), so it keeps an eighth of the forward
// bound and borrows nothing: a live stream otherwise fills forward and back
// bound with past at its bitrate, which on a low-bitrate channel is a
// steady growth over the first quarter of an hour or more.
struct CacheBounds {
    static constexpr qint64 MiB = 1048576;
    static constexpr qint64 MinForwardBytes = 16 * MiB;
    static constexpr qint64 MaxForwardBytes = 192 * MiB;
    static constexpr int LiveBackShare = 8; // a live stream's past: forward / 8

    qint64 forwardBytes = 0; // "demuxer-max-bytes"
    qint64 backBytes = 0;    // "demuxer-max-back-bytes"
    bool lendForward = true; // "demuxer-donate-buffer": unused forward room may hold past packets

    // The most the cache holds, forward and back together (lent room is
    // forward room that holds no future).
    qint64 totalBytes() const { return forwardBytes + backBytes; }

    static CacheBounds forBuffer(int bufferSecs, bool live);
    bool operator==(const CacheBounds &) const = default;
};

} // namespace vyl
