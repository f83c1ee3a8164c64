#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace vyl::recording {

// The name rules of recording files. Titles come from outside (provider
// lists, guide data): every rule here keeps the result a plain file name.

// The nine characters < > : " / \ | ? * become "_", every run of white
// space one blank, leading and trailing white space goes.
QString sanitize(const QString &title);

// sanitize(), then control characters become "_", leading and trailing dots
// (and the blanks they uncover) go, the name is cut to at most MaxNameBytes
// UTF-8 bytes on a character boundary, and an empty result is "Aufnahme".
// Never "." or "..", never holds a separator.
QString safeName(const QString &title);
inline constexpr int MaxNameBytes = 150;

// "<year>-<MM>-<dd>_<HH>-<mm>" of a local time.
QString timestamp(const QDateTime &local);

// True for 1 to 4 ASCII letters or digits.
bool isPlainExtension(const QString &ext);
// The text after the last "." of the address' path when it is a plain
// extension, else "mp4".
QString movieExtension(const QString &streamUrl);
// The caller's extension when it is a plain one, else "mp4".
QString episodeExtension(const QString &ext);

// The index key of a file or folder: its last two path segments joined by
// "/", or the only one.
QString metaKey(const QString &path);

// True when path, made absolute and cleaned, lies strictly inside folder.
bool liesInside(const QString &folder, const QString &path);

// "<base>.<ext>", or "<base> (2).<ext>", "<base> (3).<ext>", ... : the first
// name in folder for which taken() is false.
QString firstFreeName(const QString &folder, const QString &base, const QString &ext,
                      const std::function<bool(const QString &path)> &taken);

// The size of a download from its answer's headers: the text after the last
// "/" of contentRange when present, else contentLength; none unless it is a
// whole number greater than 0.
std::optional<qint64> downloadSize(const QByteArray &contentRange, const QByteArray &contentLength,
                                   bool hasContentRange);

// True for content types that are never a video file (error pages).
bool isNotVideo(const QByteArray &contentType);

// A live stream that is a playlist of segments (HLS) rather than the media
// itself: known by its address (a path ending in ".m3u8"), by its answer's
// content type (the HLS and M3U playlist types), or by a body that starts
// with "#EXTM3U" (after an optional byte order mark and white space).
bool isPlaylistAddress(const QString &streamUrl);
bool isPlaylistType(const QByteArray &contentType);
bool startsAsPlaylist(const QByteArray &bodyStart);
// Bytes of a body's start that startsAsPlaylist needs to decide.
inline constexpr int PlaylistProbeBytes = 16;

} // namespace vyl::recording
