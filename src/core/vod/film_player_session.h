#pragma once

#include "core/playback/address_resolver.h"
#include "core/utils/clock.h"
#include "core/vod/film_playback_rules.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BufferTuner;

// What a film session needs of a player: the calls of the film, episode and
// file players, so the session runs against a stand-in in tests.
class FilmPlayerEngine {
public:
    using Headers = QMap<QString, QString>;

    virtual ~FilmPlayerEngine();
    virtual QCoro::Task<void> init() = 0;
    // Plays url (with the caller's request headers) from startAtMs (none:
    // the beginning).
    virtual QCoro::Task<void> open(QString url, std::optional<Headers> headers, std::optional<qint64> startAtMs) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<void> playOrPause() = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setBufferSecs(int seconds) = 0;
};

// The playback of one film, episode or file without widgets: the player's
// start (init, the stored volume), what it reports (playing, buffering,
// position, length, end, errors), the buffer tuner, a resume position that
// lies beyond the end, and when the viewing progress is saved. The view
// feeds the player's reports into on...() (the player layer connects them)
// and shows the state on the signals; reports before init has finished are
// not taken.
class FilmPlayerSession : public QObject {
    Q_OBJECT
public:
    using Headers = FilmPlayerEngine::Headers;
    using ProgressSink = std::function<void(qint64 positionMs, qint64 durationMs)>;
    using EndHandler = std::function<void()>;

    struct Setup {
        // Names the player in the crash log.
        QString logName = QStringLiteral("Filmplayer");
        // Whether every buffering report counts as a stall for the tuner
        // (else only a start of buffering).
        bool everyBufferingReportStalls = false;
    };

    // engine must outlive the session.
    FilmPlayerSession(FilmPlayerEngine *engine, Setup setup, QObject *parent = nullptr);
    explicit FilmPlayerSession(FilmPlayerEngine *engine, QObject *parent = nullptr)
        : FilmPlayerSession(engine, Setup{}, parent)
    {
    }
    ~FilmPlayerSession() override;

    // A save of position and length (length for both when the film counts
    // as watched).
    void setProgressSink(ProgressSink sink) { m_sink = std::move(sink); }
    // The film reached its end while started (after the watched save).
    void setEndHandler(EndHandler handler) { m_onEnd = std::move(handler); }

    // init, then the stored volume. A failure stays in error() and leaves
    // the session not ready.
    QCoro::Task<void> init();
    // A start in two steps, so the view can show itself in between: begin
    // takes the address (ignored until ready; returns whether it began),
    // open plays it.
    bool begin(const QString &url, std::optional<qint64> startAtMs, std::optional<Headers> headers = std::nullopt);
    QCoro::Task<void> open();
    // begin and open in one.
    void start(const QString &url, std::optional<qint64> startAtMs, std::optional<Headers> headers = std::nullopt);
    // Another address of the same film at the current position (while
    // started; else only remembered). False when it is the same address.
    bool switchSource(const QString &url);
    // Saves by the rules and stops the player; true when it was started.
    QCoro::Task<bool> stop();
    // The final save of a page that goes away: the position when above 30 s
    // of a known length. Then nothing more is reported.
    void finish();
    // The page goes away: the tuner stops and reports are no longer taken.
    void dispose();

    void seekTo(qint64 ms);
    void playOrPause();

    // The player's reports.
    void onPlaying(bool playing);
    void onBuffering(bool buffering);
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void onCompleted(bool completed);
    void onError(const QString &message);

    // A picture that does not come: PictureWaitMs after an open or a seek
    // without a first picture, or that long with the clock standing while
    // it plays, and neither waiting for data (the spinner says that) nor
    // paused, the error line says that no picture arrives. It goes away as
    // soon as the picture or the clock moves again.
    static constexpr qint64 PictureWaitMs = 10'000;

    // State.
    bool isReady() const { return m_ready; }
    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    bool isPlaying() const { return m_playing; }
    bool isBuffering() const { return m_buffering; }
    // The film played to its end and stands there (until it is opened
    // again, sought or played on).
    bool atEnd() const { return m_atEnd; }
    std::optional<QString> error() const { return m_error; }
    qint64 positionMs() const { return m_position; }
    qint64 durationMs() const { return m_duration; }
    std::optional<qint64> startAtMs() const { return m_startAt; }
    QString url() const { return m_url; }
    BufferTuner *tunerIfCreated() const { return m_tuner.get(); }

Q_SIGNALS:
    void readyChanged(bool ready);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    // A fatal player error, or cleared (empty).
    void errorChanged(const QString &message);
    // Playback was started anew (a start or a source switch).
    void opened();

private:
    BufferTuner &tuner();
    void setError(std::optional<QString> message);
    void watchPicture();
    void pictureOverdue();
    bool taking() const { return m_ready && !m_disposed; }

    FilmPlayerEngine *m_engine;
    AddressResolver m_addresses;
    Setup m_setup;
    std::unique_ptr<BufferTuner> m_tuner;
    ProgressSink m_sink;
    EndHandler m_onEnd;
    filmplayback::ProgressRule m_progress;

    QString m_url;
    std::optional<Headers> m_headers;
    bool m_ready = false;
    bool m_started = false;
    bool m_finished = false;
    bool m_disposed = false;
    bool m_playing = false;
    bool m_buffering = false;
    bool m_atEnd = false;
    std::optional<QString> m_error;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    std::optional<qint64> m_startAt;
    // Since the last open or seek.
    bool m_pictureSeen = false;
    bool m_noPictureShown = false;
    ClockTimer m_pictureWatch;
};

} // namespace vyl
