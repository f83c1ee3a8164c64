#pragma once

// What the parts of MpvPlayerController share: the wake-up record, the
// engine's reply and observation ids, and small helpers around the
// engine's types. Only for the player's own sources.

#include "player/mpv_player_controller.h"

#include <QLoggingCategory>
#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mpv/client.h>
#include <mutex>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcPlayer)

namespace vyl {

// Shared with libmpv's wake-up callback, which runs on mpv's threads. The
// target is cleared under the lock before the engine goes away, so a late
// callback never reaches a destroyed player.
struct MpvWakeup {
    std::mutex lock;
    MpvPlayerController *target = nullptr;
    std::atomic<bool> scheduled{false};
    std::function<void()> drain;
};

namespace mpvparts {

inline constexpr qint64 PositionThrottleMs = 250;
// Marks the reply of a reload issued without waiting; the rest is the
// generation it belongs to.
inline constexpr uint64_t ReloadReply = uint64_t(1) << 63;
// Marks the answer whether the stream held for its first frame shows a
// picture at all; the rest is the generation it belongs to.
inline constexpr uint64_t PictureReply = uint64_t(1) << 62;
inline constexpr uint64_t GenerationBits = PictureReply - 1;
inline constexpr qint64 ErrorDelayMs = 1200;
// How long a video decoder's failure before the first picture waits for
// that picture.
inline constexpr qint64 DecoderGraceMs = 10000;

enum Observed : uint64_t {
    ObsPause = 1,
    ObsTimePos,
    ObsDuration,
    ObsCoreIdle,
    ObsPausedForCache,
    ObsIdleActive,
    ObsEof,
    ObsSeekable,
    ObsTrackList,
    ObsMetadata,
    ObsCurrentAo,
    ObsVideoFormat,
    ObsHwdecCurrent,
    ObsPixelFormat,
};

// The protocols lavf may open inside a stream (HLS segments, keys, nested
// playlists). Local files, descriptors and content URIs are deliberately
// absent: a provider's playlist must not reach into the local disk. Local
// recordings still play through the engine's own file stream.
inline const char *const ProtocolWhitelist[] = {"udp", "rtp", "tcp", "tls", "data", "http", "https", "crypto", "ftp"};

// The engine's report that the sound output did not open ("Could not
// open/initialize audio device -> no sound."): the picture plays on.
inline bool isSoundOutputFailure(const QString &text)
{
    return text.contains(QLatin1String("audio device"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("audio output"), Qt::CaseInsensitive);
}

inline QMap<QString, QString> &engineOverrides()
{
    static QMap<QString, QString> o;
    return o;
}

inline void onWakeup(void *ctx)
{
    auto *w = static_cast<MpvWakeup *>(ctx);
    std::lock_guard guard(w->lock);
    if (!w->target || w->scheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(w->target, w->drain, Qt::QueuedConnection);
}

inline std::optional<QString> trimmedOrNone(const char *s)
{
    if (!s)
        return std::nullopt;
    const QString t = QString::fromUtf8(s).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

inline const mpv_node *mapValue(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (qstrcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    return nullptr;
}

inline std::optional<QString> nodeText(const mpv_node *n)
{
    if (!n)
        return std::nullopt;
    switch (n->format) {
    case MPV_FORMAT_STRING: return QString::fromUtf8(n->u.string);
    case MPV_FORMAT_INT64: return QString::number(n->u.int64);
    case MPV_FORMAT_DOUBLE: return QString::number(n->u.double_);
    case MPV_FORMAT_FLAG: return n->u.flag ? QStringLiteral("yes") : QStringLiteral("no");
    default: return std::nullopt;
    }
}

inline std::optional<int> nodeInt(const mpv_node *n)
{
    if (!n)
        return std::nullopt;
    if (n->format == MPV_FORMAT_INT64)
        return int(n->u.int64);
    if (n->format == MPV_FORMAT_DOUBLE)
        return int(n->u.double_);
    return std::nullopt;
}

inline bool nodeFlag(const mpv_node *n) { return n && n->format == MPV_FORMAT_FLAG && n->u.flag; }



// A command's arguments as the engine takes them: UTF-8 texts and a
// null-ended list of pointers to them, valid while this lives.
class EngineArgs {
public:
    explicit EngineArgs(const QStringList &args)
    {
        m_bytes.reserve(args.size());
        for (const QString &a : args)
            m_bytes.push_back(a.toUtf8());
        for (const QByteArray &b : m_bytes)
            m_argv.push_back(b.constData());
        m_argv.push_back(nullptr);
    }
    const char **data() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<const char *> m_argv;
};

} // namespace mpvparts

} // namespace vyl
