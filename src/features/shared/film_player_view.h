#pragma once

#include "core/utils/clock.h"
#include "core/vod/film_playback_rules.h"
#include "core/vod/film_player_session.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPropertyAnimation;
class QLabel;
class QSlider;
class QToolButton;

namespace vyl {

class BusySpinner;
class FlowLayout;

class BildschirmWach;
class PlayerController;
class PlayerFactory;
class Vollbild;

// The player of a film page (a movie or an episode): one engine of its own,
// the picture with a control overlay that hides itself 5 s after it was last
// shown while the film plays, stepped seek (1/10/60 s steps), jumps, the
// audio, subtitle and volume controls, and full screen or embedded.
//
// The owning page decides where the view sits: it follows
// fullscreenChanged (full screen: the view alone fills the page; embedded:
// the view in the page's list). The page stores progress through the
// progress sink and hears the film's end through the end handler; both are
// called by the rules of core/vod/film_playback_rules.h. The page calls
// finish() in its own destructor (the final save needs the page's state).
//
//   auto *player = new FilmPlayerView(players, this);
//   player->setProgressSink([this](qint64 pos, qint64 dur) { store(pos, dur); });
//   player->setEndHandler([this] { offerNext(); });
//   player->start(url, resumeMs);
class FilmPlayerView : public QWidget {
    Q_OBJECT
public:
    using ProgressSink = std::function<void(qint64 positionMs, qint64 durationMs)>;
    using EndHandler = std::function<void()>;

    // The view's player comes from players.
    explicit FilmPlayerView(PlayerFactory &players, QWidget *parent = nullptr);
    ~FilmPlayerView() override;

    // A save of position and length (length for both when the film counts
    // as watched).
    void setProgressSink(ProgressSink sink) { m_session->setProgressSink(std::move(sink)); }
    // The film reached its end while started (after the watched save).
    void setEndHandler(EndHandler handler) { m_session->setEndHandler(std::move(handler)); }
    // The size of the full-screen jumps (60 s unless set).
    void setJumpMs(qint64 ms) { m_jumpMs = ms; }
    // TV mode: leaving full screen stops playback (else the film goes on
    // embedded). Follows AppSettings::tvMode unless set.
    void setStopOnLeave(bool on) { m_stopOnLeave = on; }
    // A control of the page in the control row (before the volume control).
    void addControl(QWidget *control);

    // Plays url from startAtMs (none: the beginning), in full screen with
    // the controls shown. Ignored until the player is ready.
    void start(const QString &url, std::optional<qint64> startAtMs);
    // Another address of the same film at the current position (while
    // started; otherwise only remembered for nothing).
    void switchSource(const QString &url);
    // Saves by the rules, stops the player and leaves the picture.
    QCoro::Task<void> stop();
    // The final save of a page that goes away: the position when above 30 s
    // of a known length, without the other rules. Then nothing more is
    // reported.
    void finish();

    void setFullscreen(bool on);
    void toggleFullscreen();
    // Back or the exit key in full screen.
    void leaveFullscreen();

    // Control actions (also used by the keys).
    void showControls();
    void toggleControls();
    void steppedSeek(int direction);
    void jumpSeek(int direction);
    void stopSeekMode(bool notify = true);
    void seekTo(qint64 ms);
    void toStart();
    void toEnd();
    void playOrPause();

    // State, for the page and for tests.
    PlayerController *controller() const { return m_controller.get(); }
    FilmPlayerSession *session() const { return m_session; }
    bool isReady() const { return m_session->isReady(); }
    bool isStarted() const { return m_session->isStarted(); }
    bool isFullscreen() const { return m_fullscreen; }
    bool isPlaying() const { return m_session->isPlaying(); }
    bool isBuffering() const { return m_session->isBuffering(); }
    std::optional<QString> error() const { return m_session->error(); }
    qint64 positionMs() const { return m_session->positionMs(); }
    qint64 durationMs() const { return m_session->durationMs(); }
    std::optional<qint64> startAtMs() const { return m_session->startAtMs(); }
    QString url() const { return m_session->url(); }
    std::optional<QString> osdText() const { return m_osdText; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool seekModeRunning() const { return m_seek.running(); }
    int seekStepMs() const { return int(m_seek.stepMs()); }
    QToolButton *playButton() const { return m_playButton; }
    QSlider *timebar() const { return m_slider; }
    QWidget *controlsRegion() const { return m_controls; }
    // Where the focus goes when the embedded player's controls hide while
    // one of them holds it (the page's play or resume button); without one
    // the player itself takes it. In full screen the player always does.
    void setFocusAfterHide(std::function<QWidget *()> target) { m_focusAfterHide = std::move(target); }
    // The controls' opacity, 0 to 1 (they fade in and out).
    double controlsOpacity() const;
    // The height of the control overlay at the view's width (its buttons
    // take a second line when they do not fit on one).
    int controlsHeight() const;
    QWidget *videoSurface() const { return m_video; }

Q_SIGNALS:
    // init finished: the page may enable its play button.
    void readyChanged(bool ready);
    void startedChanged(bool started);
    void fullscreenChanged(bool fullscreen);
    void playingChanged(bool playing);
    // A fatal player error (shown by the page under the embedded player), or
    // cleared (empty).
    void errorChanged(const QString &message);
    // Playback was started anew (a start or a source switch).
    void opened();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectSession();
    void buildView();
    void buildSurface();
    void buildControls();
    QHBoxLayout *buildTimeRow();
    FlowLayout *buildButtonRow();
    void repaintControls();
    void updateSpinner();
    void placeOverlays();
    void onPosition();
    void seekTick();
    void setOsd(std::optional<QString> text);
    void focusVideoSoon();
    // The film ended: the page's control after the player takes the focus.
    bool focusPageAfterEnd();
    bool handleControlsKey(QKeyEvent *event);
    void onSliderMoved(int value);
    void onHideTimer();
    void hideControls();
    void fadeControls(bool in);

    std::unique_ptr<PlayerController> m_controller;
    std::unique_ptr<FilmPlayerEngine> m_engine;
    FilmPlayerSession *m_session = nullptr;
    qint64 m_jumpMs = filmplayback::DefaultJumpMs;
    std::optional<bool> m_stopOnLeave;

    bool m_fullscreen = false;
    bool m_controlsVisible = true;
    bool m_awaitingPicture = false; // opened, its picture not played yet
    qint64 m_lastRepaint = 0;
    filmplayback::SteppedSeek m_seek;
    std::optional<QString> m_osdText;
    ClockTimer m_seekTimer;
    ClockTimer m_osdTimer;
    ClockTimer m_hideTimer;

    QWidget *m_video = nullptr;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_osd = nullptr;
    QWidget *m_controls = nullptr;
    QGraphicsOpacityEffect *m_controlsOpacity = nullptr;
    QPropertyAnimation *m_controlsFade = nullptr;
    std::function<QWidget *()> m_focusAfterHide;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QSlider *m_slider = nullptr;
    bool m_settingSlider = false;
    FlowLayout *m_buttonRow = nullptr;
    int m_pageControlsAt = 0;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_fullscreenButton = nullptr;
    BildschirmWach *m_keepAwake = nullptr;
    QPointer<Vollbild> m_fullscreenHold;
};

} // namespace vyl
