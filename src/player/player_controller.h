#pragma once

#include "core/player/player_meter_readings.h"
#include "core/player/player_tracks.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QWidget;

namespace vyl {

// Raised by every player operation before init() and after dispose().
class PlayerStateError : public std::logic_error {
public:
    PlayerStateError();
    QString message() const { return QString::fromUtf8(what()); }
};

// The player every playing screen owns: one engine, one video surface.
// Created by the screen when it opens, disposed of when it closes. All
// calls come from the UI thread; the streams are Qt signals.
class PlayerController : public QObject {
    Q_OBJECT
public:
    using Headers = QMap<QString, QString>;
    using VideoInfo = PlayerVideoInfo;

    static constexpr const char *NotInitialisedMessage = "PlayerController.init() wurde nicht aufgerufen.";

    // A film player: the picture path follows AppSettings::safeFilmDecoder.
    static std::unique_ptr<PlayerController> fuerFilm(QObject *parent = nullptr);

    ~PlayerController() override;

    // Must come first: creates the engine and registers the player.
    virtual QCoro::Task<void> init() = 0;
    // Plays url in place of whatever played. Caller headers are sent with
    // every request of the stream (a caller "User-Agent" replaces ours);
    // startAt of at least one microsecond starts there.
    virtual QCoro::Task<void> open(QString url, std::optional<Headers> headers = std::nullopt,
                                   std::optional<std::chrono::microseconds> startAt = std::nullopt) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> playOrPause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(std::chrono::microseconds position) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    // An id that is not listed does nothing.
    virtual QCoro::Task<void> setAudioTrack(QString id) = 0;
    // None switches subtitles off.
    virtual QCoro::Task<void> setSubtitleTrack(std::optional<QString> id) = 0;
    // Read-ahead in seconds, clamped to 3..120.
    virtual QCoro::Task<void> setBufferSecs(int seconds) = 0;
    virtual QCoro::Task<void> setDeinterlace(bool on) = 0;
    // None when the engine cannot tell.
    virtual QCoro::Task<std::optional<bool>> isInterlaced() = 0;
    // None while the picture height is unknown.
    virtual QCoro::Task<std::optional<VideoInfo>> videoInfo() = 0;
    // The video surface bound to this player (the same widget on every
    // call while it lives; the caller's layout owns it).
    virtual QWidget *buildVideo(bool showControls = true) = 0;
    virtual QCoro::Task<void> dispose() = 0;

    // Makes the engine now, ahead of init, for a page built ahead (its
    // picture is made on it before it opens); nothing for a player without
    // such a step. Throws when the engine cannot start.
    virtual void prepare() {}
    // Frames are dropped while more than 2 s are buffered: the picture path,
    // not the network, is the limit. False for a player that cannot tell.
    virtual bool videoBottleneck() const { return false; }
    // The read-ahead seconds init applies (the settings' value).
    virtual int bufferSecs();
    // The player waits for a picture that has not come (a stream that
    // loads, or one whose pictures stopped coming). False for a player that
    // cannot tell.
    virtual bool awaitsPicture() const { return false; }

    // Live players are stopped, not paused, when the application leaves
    // the foreground.
    virtual bool isLive() const = 0;
    // The last published track state.
    virtual PlayerTracks tracks() const = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferingChanged(bool buffering);
    void errorOccurred(const QString &message); // fatal engine errors only
    void tracksChanged(const vyl::PlayerTracks &tracks);
    void nowPlayingChanged(const QString &title); // null: no title

protected:
    explicit PlayerController(QObject *parent = nullptr);
};

} // namespace vyl
