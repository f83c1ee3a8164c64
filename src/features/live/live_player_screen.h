#pragma once

#include "core/models/live_channel.h"
#include "core/utils/clock.h"
#include "features/shared/section_page.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace vyl {

class BusySpinner;
class BildschirmWach;
class LivePlayerSession;
class LiveRecorder;
class LiveTimeshift;
class RecordingBadge;
class LivePlayerEngine;
class PlayerController;
class PlayerFactory;
class TrackMenus;
class VolumeControl;
class XtreamClient;

// Plays one live channel full screen and zaps through the list it was
// opened with. The overlay (channel, guide lines, controls) hides after
// 5 s; the session below keeps the channel playing by itself. A page
// without a top bar: the picture and its layers fill the content, and the
// overlay's own back button is the page's back control.
class LivePlayerScreen : public SectionPage {
    Q_OBJECT
public:
    static constexpr int OverlayMs = 5000;
    static constexpr int FadeMs = 250;
    static constexpr int TopReserve = 96;
    static constexpr int BottomReserve = 130;

    // The page's player and its engine come from players.
    LivePlayerScreen(LiveChannelList channels, int index, LiveChannelList allChannels, PlayerFactory &players,
                     QWidget *parent = nullptr);
    ~LivePlayerScreen() override;

    // The page built ahead and hidden, for host's window (the one that will
    // show it): its idle engine, its picture output and its controls are
    // made now, nothing plays. The channel starts when the page is first
    // shown; a page that is never shown goes with host or when deleted.
    static LivePlayerScreen *prepare(LiveChannelList channels, int index, LiveChannelList allChannels,
                                     PlayerFactory &players, QWidget *host);
    // Whether the page waits for its first show to start the channel.
    bool startsOnShow() const { return m_startOnShow; }
    // A page built ahead starts its channel now, as it is about to be
    // shown: the engine loads it as soon as the picture output is ready,
    // whether that comes before or after the page's first show (its widgets
    // shown and laid out), so neither waits for the other.
    void startBeforeShow();

    // For tests and the benchmark.
    LivePlayerSession *session() const { return m_session.get(); }
    PlayerController *player() const { return m_player.get(); }
    QWidget *videoNode() const { return m_videoNode; }
    QWidget *videoSurface() const { return m_video; }
    QLabel *pauseMark() const { return m_pauseMark; }
    QWidget *barsNode() const { return m_bars; }
    QToolButton *pauseButton() const { return m_pauseButton; }
    QToolButton *qualityChip() const { return m_qualityChip; }
    bool overlayVisible() const { return m_overlayVisible; }
    QString titleText() const;
    QStringList epgLines() const;
    QString errorLine() const;

    bool handleBack() override;

    // The quality menu (also opened by the chip).
    void _showVariantPicker();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LivePlayerScreen(LiveChannelList channels, int index, LiveChannelList allChannels, PlayerFactory &players,
                     QWidget *parent, bool ahead);
    void buildPage();
    void buildPicture(QWidget *host);
    void buildStatus(QWidget *host);
    void buildBars(QWidget *host);
    QWidget *buildTopBar();
    QWidget *buildBottomBar();
    // Keeps the old picture from a zap until the new channel's first frame.
    void holdPicture(bool hold);
    void rebuild();
    void _buildEpgLines();
    void placeLayers();
    void layersResized();
    // Keys that reach the layers unused (see keyPressEvent).
    bool layerKey(QKeyEvent *event);
    void loadLogo();

    void _showOverlay();
    void _bumpOverlay();
    // Every key while the page is shown keeps a visible overlay up.
    void watchKeys();
    void hideOverlay();
    void fadeBars(bool in);
    bool _barHasFocus() const;
    bool _onKey(QKeyEvent *event);
    void _back();
    // What the page closes with: the id of the channel it shows.
    std::optional<QVariant> lastChannelResult() const;
    void _openEpgGuide();

    // Pause, programme restart, back to live and recording: the buttons are
    // laid out here; their actions live in the timeshift part of the screen.
    void _togglePause();
    void _restartProgramme();
    void _backToLive();
    void _toggleRecording();
    // Wires pause, the archive and recording (in the timeshift part).
    void setUpTimeshift();

    XtreamClient &client();

    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<LivePlayerEngine> m_engine;
    std::unique_ptr<LivePlayerSession> m_session;
    std::unique_ptr<XtreamClient> m_client;

    QWidget *m_layers = nullptr; // the page's content: picture, touch area, bars
    QWidget *m_video = nullptr;
    // Ends a picture hold that no first frame ended.
    ClockTimer m_holdTimer;
    QWidget *m_videoNode = nullptr;
    QWidget *m_bars = nullptr;
    QWidget *m_topBar = nullptr;
    QWidget *m_bottomBar = nullptr;
    QGraphicsOpacityEffect *m_barsOpacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_pauseMark = nullptr; // over the picture while it stands paused
    QLabel *m_errorLabel = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_epgColumn = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_pauseButton = nullptr;
    QToolButton *m_restartButton = nullptr;
    QToolButton *m_liveButton = nullptr;
    QToolButton *m_recordButton = nullptr;
    QToolButton *m_qualityChip = nullptr;
    LiveTimeshift *m_timeshift = nullptr;
    LiveRecorder *m_recorder = nullptr;
    RecordingBadge *m_recordingBadge = nullptr;
    BildschirmWach *m_keepAwake = nullptr;

    bool m_overlayVisible = true;
    // What the bars show now: a report that changes none of it repaints
    // nothing (every repaint over the picture costs a whole composition).
    std::optional<bool> m_shownPaused;
    std::optional<bool> m_shownRecording;
    QStringList m_shownEpgLines;
    int m_shownEpgWidth = -1;
    ClockTimer m_overlayTimer;
    QString m_logoUrl;
    int m_logoGeneration = 0;
    bool m_leaving = false;
    bool m_startOnShow = false;
    QMetaObject::Connection m_hostTie; // a page built ahead outside a window goes with its host

    // A press of a touch screen or stylus on the picture, for swipes.
    bool m_swipeTracking = false;
    QPoint m_swipeFrom;
    QElapsedTimer m_swipeClock;
};

} // namespace vyl
