/*
 * Puts the picture, the buffering spinner, the seek label and a fading control overlay on top of
 * each other in one widget and turns keys, mouse and timers into calls on a FilmPlayerSession.
 * Commands go down through the session; its signals come back through connectSession and repaint
 * the controls, move the spinner or go on to the page. m_controlsVisible, m_fullscreen and the
 * focus widget together decide where a key goes and who holds the focus next. The controls must be
 * shown before one of them is given the focus, and they must lose it before they hide. Timer
 * callbacks and the code after a wait hold the view through a QPointer, as it may be gone by then.
 */
#include "features/shared/film_player_view.h"

#include "core/config/app_settings.h"
#include "core/config/key_bindings.h"
#include "core/diagnostics/crash_log.h"
#include "core/recording/file_player_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/flow_layout.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/player_controls.h"
#include "features/shared/scroll_into_view.h"
#include "l10n/app_localizations.h"
#include "player/film_player_engine.h"
#include "player/player_controller.h"
#include "player/player_factory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

namespace vyl {

namespace {

// QSlider counts in whole numbers, so the timebar is a fraction of the length in ten-thousandths:
// a value of 2500 stands for 0.25.
constexpr int SliderSteps = 10000;

// Builds one white icon button of the overlay, owned by parent. StrongFocus lets it take the focus
// by click as well as by Tab, and handleControlsKey skips buttons that accept no focus.
QToolButton *controlButton(const QString &name, const QString &icon, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(appIcon(icon, Qt::white, 26));
    b->setIconSize(QSize(26, 26));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255, 255, 255, 40); border-radius: 18px;"
                                    " padding: 5px; }"));
    return b;
}

// Walks up the parents, so the ancestor itself counts as inside. A null w, as when no widget has
// the focus, gives false.
bool isInside(const QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

// The session works on the engine and the engine on the controller, so the members are built in
// that order. The session is a child of the view, so unlike the other two it is deleted by the
// base class and outlives them.
FilmPlayerView::FilmPlayerView(PlayerFactory &players, QWidget *parent)
    : QWidget(parent), m_controller(players.filmPlayer()),
      m_engine(players.filmEngine(m_controller.get())),
      m_session(new FilmPlayerSession(m_engine.get(), this))
{
    setObjectName(QStringLiteral("filmPlayerView"));
    // Embedded, the picture is no stop of the direction keys (it shows no
    // focus): its controls are. Full screen, it is the focus itself.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, moves arrive only while a button is held, and moving the pointer would not
    // bring the controls back. The picture covers the view, so buildSurface sets it there too.
    setMouseTracking(true);
    connectFilmSession(m_controller.get(), m_session);
    connectSession();
    // init creates the engine before it first waits, so the surface built
    // below works from the first frame.
    m_session->init();
    buildView();
}

// Shuts down while all members still exist. The session outlives the engine and the controller, so
// it is disposed here, before they go, and both links are cut so that no late signal reaches a
// view that is half destroyed.
FilmPlayerView::~FilmPlayerView()
{
    m_seekTimer.stop();
    m_osdTimer.stop();
    m_hideTimer.stop();
    m_session->dispose();
    m_session->disconnect(this);
    m_controller->disconnect(m_session);
    m_controller->dispose();
}

// Slots of one signal run in the order they were connected. The spinner and the controls are
// therefore up to date before the page hears playingChanged, errorChanged or opened.
void FilmPlayerView::connectSession()
{
    FilmPlayerSession *session = m_session;
    connect(session, &FilmPlayerSession::readyChanged, this, &FilmPlayerView::readyChanged);
    connect(session, &FilmPlayerSession::playingChanged, this, [this](bool playing) {
        m_keepAwake->setActive(playing);
        repaintControls();
        Q_EMIT playingChanged(playing);
    });
    connect(session, &FilmPlayerSession::bufferingChanged, this, &FilmPlayerView::updateSpinner);
    connect(session, &FilmPlayerSession::playingChanged, this, [this](bool playing) {
        // The first playing state after an open ends the wait for the picture. A pause does not
        // set the flag again; the next open does.
        if (playing)
            m_awaitingPicture = false;
        updateSpinner();
    });
    connect(session, &FilmPlayerSession::errorChanged, this, &FilmPlayerView::updateSpinner);
    connect(session, &FilmPlayerSession::opened, this, [this] {
        m_awaitingPicture = true;
        updateSpinner();
    });
    connect(session, &FilmPlayerSession::errorChanged, this, &FilmPlayerView::errorChanged);
    connect(session, &FilmPlayerSession::durationChanged, this, &FilmPlayerView::repaintControls);
    connect(session, &FilmPlayerSession::positionChanged, this, &FilmPlayerView::onPosition);
    connect(session, &FilmPlayerSession::opened, this, &FilmPlayerView::opened);
}

void FilmPlayerView::buildView()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    buildSurface();
    buildControls();
    // A child of no size, so it covers nothing. It starts inactive and then follows
    // playingChanged.
    m_keepAwake = new BildschirmWach(false, nullptr, this);
    m_keepAwake->setFixedSize(0, 0);
    // Gives the play button its icon, which buildButtonRow leaves to this first repaint.
    repaintControls();
}

// The picture, the buffering indicator and the seek label over it.
void FilmPlayerView::buildSurface()
{
    m_video = m_controller->buildVideo(false);
    m_video->setParent(this);
    m_video->setMouseTracking(true);
    // Mouse events go to the picture, which covers the view, so eventFilter picks them up there.
    m_video->installEventFilter(this);

    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("filmPlayerSpinner"));
    // Lets clicks through to the picture; otherwise a click in the middle of the view would not
    // toggle the controls while the spinner shows.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->setFixedSize(56, 56);
    m_spinner->hide();

    m_osd = plainLabel(QString(), this);
    m_osd->setObjectName(QStringLiteral("filmPlayerOsd"));
    m_osd->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_osd->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 138); border-radius: 10px;"
                                        " padding: 10px 18px;"));
    QFont osdFont = m_osd->font();
    osdFont.setPixelSize(22);
    osdFont.setBold(true);
    m_osd->setFont(osdFont);
    m_osd->hide();
}

// The control overlay: times and timebar, then the buttons; it fades in and
// out, and once faded out it leaves the view.
void FilmPlayerView::buildControls()
{
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("filmPlayerControls"));
    m_controls->setAttribute(Qt::WA_StyledBackground);
    m_controls->setStyleSheet(QStringLiteral("#filmPlayerControls { background: qlineargradient(x1:0, y1:1, x2:0, y2:0,"
                                             " stop:0 rgba(0, 0, 0, 222), stop:1 rgba(0, 0, 0, 0)); }"
                                             "#filmPlayerControls QLabel { color: rgba(255, 255, 255, 179); }"));
    auto *column = new QVBoxLayout(m_controls);
    column->setContentsMargins(16, 24, 16, 10);
    column->setSpacing(4);
    column->addLayout(buildTimeRow());
    column->addLayout(buildButtonRow());

    // Keys go to the focused widget first, so the filter must sit on each widget that can take the
    // focus. This runs after both rows are built, as it finds just the children that exist now;
    // addControl does the same for later ones.
    for (QWidget *w : m_controls->findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(this);

    m_controlsOpacity = new QGraphicsOpacityEffect(m_controls);
    m_controlsOpacity->setOpacity(1.0);
    m_controls->setGraphicsEffect(m_controlsOpacity);
    m_controlsFade = new QPropertyAnimation(m_controlsOpacity, "opacity", this);
    m_controlsFade->setDuration(filmplayback::ControlsFadeMs);
    // A finished fade-in ends here too, hence the check of the wanted state. Hiding waits for the
    // end of the fade, so the overlay stays visible while it fades.
    connect(m_controlsFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_controlsVisible)
            m_controls->hide();
    });
}

// Position, timebar, length.
QHBoxLayout *FilmPlayerView::buildTimeRow()
{
    auto *timeRow = new QHBoxLayout;
    m_positionLabel = plainLabel(fileplayer::timeText(0), m_controls);
    m_positionLabel->setObjectName(QStringLiteral("filmPlayerPosition"));
    m_durationLabel = plainLabel(fileplayer::timeText(0), m_controls);
    m_durationLabel->setObjectName(QStringLiteral("filmPlayerDuration"));
    QFont small = m_positionLabel->font();
    small.setPixelSize(12);
    m_positionLabel->setFont(small);
    m_durationLabel->setFont(small);
    m_slider = new QSlider(Qt::Horizontal, m_controls);
    m_slider->setObjectName(QStringLiteral("filmPlayerTimebar"));
    m_slider->setRange(0, SliderSteps);
    // One arrow step is 100 of 10000, 1 % of the length, and a page step is 1000, 10 %.
    m_slider->setSingleStep(SliderSteps / 100);
    m_slider->setPageStep(SliderSteps / 10);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // valueChanged also fires when repaintControls sets the value; m_settingSlider tells the two
    // apart.
    connect(m_slider, &QSlider::valueChanged, this, &FilmPlayerView::onSliderMoved);
    timeRow->addWidget(m_positionLabel);
    timeRow->addWidget(new FocusRing(m_slider, m_controls), 1);
    timeRow->addWidget(m_durationLabel);
    return timeRow;
}

// The buttons: transport, stop, tracks, the page's own controls (added
// later, before the volume), volume and full screen. Centred, on a second
// line when the view is too narrow for one (the embedded player of a small
// window).
FlowLayout *FilmPlayerView::buildButtonRow()
{
    auto texts = L::of(this);
    m_buttonRow = new FlowLayout(nullptr, 6);
    m_buttonRow->setCentred(true);
    auto *toStartBtn =
        controlButton(QStringLiteral("filmToStart"), QStringLiteral("skip_previous"), texts->vsToStart(), m_controls);
    connect(toStartBtn, &QToolButton::clicked, this, &FilmPlayerView::toStart);
    auto *rewind = controlButton(QStringLiteral("filmRewind"), QStringLiteral("fast_rewind"), texts->vsRewindTooltip(),
                                 m_controls);
    connect(rewind, &QToolButton::clicked, this, [this] { steppedSeek(-1); });
    m_playButton = controlButton(QStringLiteral("filmPlayPause"), QStringLiteral("play_arrow"), QString(), m_controls);
    connect(m_playButton, &QToolButton::clicked, this, &FilmPlayerView::playOrPause);
    auto *forward = controlButton(QStringLiteral("filmForward"), QStringLiteral("fast_forward"),
                                  texts->vsForwardTooltip(), m_controls);
    connect(forward, &QToolButton::clicked, this, [this] { steppedSeek(+1); });
    auto *toEndBtn =
        controlButton(QStringLiteral("filmToEnd"), QStringLiteral("skip_next"), texts->vsToEnd(), m_controls);
    connect(toEndBtn, &QToolButton::clicked, this, &FilmPlayerView::toEnd);
    auto *stopBtn = controlButton(QStringLiteral("filmStop"), QStringLiteral("stop"), QString(), m_controls);
    connect(stopBtn, &QToolButton::clicked, this, [this] {
        // Called with notify on to take the seek label away at once; the call inside stop() clears
        // the text but leaves the label as it is.
        stopSeekMode();
        stop();
    });
    for (QToolButton *b : {toStartBtn, rewind, m_playButton, forward, toEndBtn, stopBtn})
        m_buttonRow->addWidget(new FocusRing(b, 20, m_controls));
    m_buttonRow->addWidget(new TrackMenus(m_controller.get(), m_controls));
    // Six buttons and the track menus come before, so the first page control is inserted at 7, the
    // next at 8, and the volume control moves right each time.
    m_pageControlsAt = m_buttonRow->count();
    m_buttonRow->addWidget(new VolumeControl(m_controller.get(), m_controls));
    m_fullscreenButton = controlButton(QStringLiteral("filmFullscreen"), QStringLiteral("fullscreen"),
                                       texts->vsFullscreen(), m_controls);
    connect(m_fullscreenButton, &QToolButton::clicked, this, &FilmPlayerView::toggleFullscreen);
    m_buttonRow->addWidget(new FocusRing(m_fullscreenButton, 20, m_controls));
    return m_buttonRow;
}

// Page controls stand in the order they were added, because the insert position moves on with each
// call. The control becomes a child of the overlay and so is deleted with it.
void FilmPlayerView::addControl(QWidget *control)
{
    control->setParent(m_controls);
    m_buttonRow->insertWidget(m_pageControlsAt++, control);
    QList<QWidget *> focusable = control->findChildren<QWidget *>();
    // findChildren returns descendants only, so the control itself is added to the list.
    focusable.prepend(control);
    for (QWidget *w : focusable)
        if (w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(this);
    // One more control can push the row onto a second line, which changes the height of the
    // overlay.
    placeOverlays();
}

// The session gets the address before full screen is entered, and the page hears startedChanged
// before playback opens. Starting again while a film is already started sends no second
// startedChanged.
void FilmPlayerView::start(const QString &url, std::optional<qint64> startAtMs)
{
    if (!m_session->isReady())
        return;
    stopSeekMode(false);
    const bool wasStarted = m_session->isStarted();
    m_session->begin(url, startAtMs);
    setFullscreen(true);
    // setFullscreen returns early when the view is already full screen, so the focus is asked for
    // here as well.
    focusVideoSoon();
    showControls();
    if (!wasStarted)
        Q_EMIT startedChanged(true);
    m_session->open();
}

void FilmPlayerView::switchSource(const QString &url)
{
    if (url == m_session->url())
        return;
    stopSeekMode(false);
    m_session->switchSource(url);
}

// Runs on after the wait without the caller, and the buttons and keys ignore the task it returns.
// The page hears that full screen ended before it hears that the film stopped.
QCoro::Task<void> FilmPlayerView::stop()
{
    // The page may delete the view while the session stops; no member may be touched before the
    // check after the wait.
    QPointer<FilmPlayerView> self = this;
    stopSeekMode(false);
    const bool wasStarted = co_await m_session->stop();
    if (!self)
        co_return;
    updateSpinner();
    setFullscreen(false);
    if (wasStarted)
        Q_EMIT startedChanged(false);
}

// Unlike stop() it does not wait and sends neither fullscreenChanged nor startedChanged, so a page
// can call it from its destructor. A second call does nothing.
void FilmPlayerView::finish()
{
    if (m_session->isFinished())
        return;
    stopSeekMode(false);
    m_hideTimer.stop();
    m_session->finish();
}

// Switches the state, then tells the page, then places the focus. The order matters: the page
// moves the view inside fullscreenChanged, and focus given before that would be lost in the move.
void FilmPlayerView::setFullscreen(bool on)
{
    if (on == m_fullscreen)
        return;
    m_fullscreen = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
    if (on && !m_fullscreenHold) {
        m_fullscreenHold = new Vollbild(nullptr, this);
        m_fullscreenHold->setFixedSize(0, 0);
        m_fullscreenHold->show();
    } else if (!on && m_fullscreenHold) {
        // The QPointer becomes null with the delete, so the next entry into full screen creates a
        // new hold.
        delete m_fullscreenHold.data();
    }
    auto texts = L::of(this);
    m_fullscreenButton->setIcon(
        appIcon(on ? QStringView(u"fullscreen_exit") : QStringView(u"fullscreen"), Qt::white, 26));
    m_fullscreenButton->setToolTip(on ? texts->vsExitFullscreen() : texts->vsFullscreen());
    // Asked before the page moves the view (moving hands the focus on).
    const bool focusOnView = !on && (hasFocus() || isAncestorOf(QApplication::focusWidget()));
    Q_EMIT fullscreenChanged(on);
    if (on) {
        // The test calls focusPageAfterEnd for its effect as well: it moves the focus and returns
        // true. When the page offers no usable widget it returns false, and the next branch can
        // give the focus to the play button.
        focusVideoSoon();
    } else if (focusOnView && m_session->atEnd() && focusPageAfterEnd()) {
        // The film is over: the page's own control (Play, the next episode)
        // takes the focus, and the controls, which faded while it played,
        // show again below it (they stay while nothing plays), so Down
        // reaches the timebar.
        showControls();
    } else if (focusOnView && m_session->isStarted() && isVisible()) {
        // Embedded, the view itself shows no focus: its play control takes
        // it, with the controls shown and scrolled into view once the page
        // has laid the view out in its list.
        showControls();
        // Comes after showControls, since hidden controls are disabled and a disabled button
        // refuses the focus.
        m_playButton->setFocus(Qt::OtherFocusReason);
        QPointer<FilmPlayerView> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self && !self->m_fullscreen && self->m_controls->isVisible())
                scrollIntoView(self->m_controls, 1.0);
        });
    }
}

// Returns false without touching the focus when the page gives no widget, or one that is hidden,
// disabled or takes no focus.
bool FilmPlayerView::focusPageAfterEnd()
{
    QWidget *target = m_focusAfterHide ? m_focusAfterHide() : nullptr;
    if (!target || !target->isVisible() || !target->isEnabled() || target->focusPolicy() == Qt::NoFocus)
        return false;
    target->setFocus(Qt::OtherFocusReason);
    QPointer<QWidget> shown = target;
    // Scrolls one pass of the event loop later, and only if the focus has not moved on by then.
    QTimer::singleShot(0, this, [shown] {
        if (shown && shown->hasFocus())
            scrollIntoView(shown, 0.5);
    });
    return true;
}

void FilmPlayerView::toggleFullscreen()
{
    setFullscreen(!m_fullscreen);
    showControls();
}

void FilmPlayerView::leaveFullscreen()
{
    // An unset m_stopOnLeave reads the setting at each exit, so a change of TV mode counts from
    // the next one.
    const bool stopIt = m_stopOnLeave.value_or(AppSettings::instance().tvMode);
    if (stopIt) {
        stopSeekMode(false);
        stop();
    } else {
        setFullscreen(false);
    }
}

// Waits one pass of the event loop so that the page can finish moving the view, then checks again,
// as full screen may have ended in between.
void FilmPlayerView::focusVideoSoon()
{
    QPointer<FilmPlayerView> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_fullscreen)
            self->setFocus(Qt::OtherFocusReason);
    });
}

double FilmPlayerView::controlsOpacity() const
{
    return m_controls->isVisible() ? m_controlsOpacity->opacity() : 0.0;
}

// Starts from the present opacity, so a change of mind in mid-fade does not jump: shown again at
// 0.4, the overlay goes from 0.4 to 1. Stopping the old fade does not send finished, so it cannot
// hide the overlay.
void FilmPlayerView::fadeControls(bool in)
{
    m_controlsFade->stop();
    m_controlsFade->setStartValue(m_controls->isVisible() ? m_controlsOpacity->opacity() : 0.0);
    m_controlsFade->setEndValue(in ? 1.0 : 0.0);
    // While hidden or fading out the controls take neither pointer nor focus.
    m_controls->setEnabled(in);
    if (in)
        m_controls->show();
    m_controlsFade->start();
}

// Hides the controls; a focus inside them moves out first.
void FilmPlayerView::hideControls()
{
    m_hideTimer.stop();
    const bool focusInside = isInside(QApplication::focusWidget(), m_controls);
    m_controlsVisible = false;
    if (m_fullscreen) {
        setFocus(Qt::OtherFocusReason);
    } else if (focusInside) {
        QWidget *target = m_focusAfterHide ? m_focusAfterHide() : nullptr;
        if (target && target->isVisible() && target->isEnabled() && target->focusPolicy() != Qt::NoFocus)
            target->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
    fadeControls(false);
}

// Restarts the hide timer on each call, so any key or pointer move puts off the hiding.
void FilmPlayerView::showControls()
{
    m_hideTimer.stop();
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        fadeControls(true);
        placeOverlays();
        // onPosition does not repaint hidden controls, so the times and the timebar are out of
        // date when they come back.
        repaintControls();
    }
    QPointer<FilmPlayerView> self = this;
    m_hideTimer.start(filmplayback::ControlsHideMs, [self] {
        if (self)
            self->onHideTimer();
    });
}

void FilmPlayerView::onHideTimer()
{
    if (!m_session->isPlaying()) {
        // Paused, waiting or stopped: the controls stay.
        showControls();
        return;
    }
    hideControls();
}

void FilmPlayerView::toggleControls()
{
    if (m_controlsVisible) {
        hideControls();
    } else {
        showControls();
    }
}

// Each press goes to m_seek, which picks the step. A press in the other direction ends the running
// seek first and starts anew. The first press seeks at once through seekTick, and later ones
// change the step while the ticks go on.
void FilmPlayerView::steppedSeek(int direction)
{
    using Press = filmplayback::SteppedSeek::Press;
    const bool restart = !m_seek.running() || m_seek.direction() != direction;
    if (restart)
        stopSeekMode(false);
    const Press press = m_seek.press(direction);
    if (press == Press::Ended) {
        stopSeekMode();
        return;
    }
    if (press == Press::Started)
        seekTick();
    QPointer<FilmPlayerView> self = this;
    // Each press restarts this timer; without another press it ends the seek mode.
    m_osdTimer.start(filmplayback::SeekIdleMs, [self] {
        if (self)
            self->stopSeekMode();
    });
    setOsd(filmplayback::seekArrow(direction) + u' ' + L::of(this)->vsSeekPerTick(int(m_seek.stepMs() / 1000)));
}

// Takes the target from the current position each time and sets the timer for the next tick
// itself. The tick that reports ends still seeks, then closes the mode.
void FilmPlayerView::seekTick()
{
    if (!m_seek.running())
        return;
    const auto tick = m_seek.tick(m_session->positionMs(), m_session->durationMs());
    seekTo(tick.targetMs);
    if (tick.ends) {
        stopSeekMode();
        return;
    }
    QPointer<FilmPlayerView> self = this;
    m_seekTimer.start(filmplayback::SeekTickMs, [self] {
        if (self)
            self->seekTick();
    });
}

// Resets timers, steps and text. With notify off the label stays on screen as it is, so
// steppedSeek and jumpSeek can write a new text into it without hiding it in between.
void FilmPlayerView::stopSeekMode(bool notify)
{
    m_osdTimer.stop();
    m_seekTimer.stop();
    m_seek.stop();
    m_osdText.reset();
    if (notify)
        setOsd(std::nullopt);
}

// One jump of m_jumpMs with a short label: 60000 ms shows as "60 s". It shares m_osdTimer with the
// stepped seek, so the later of the two decides when the label goes.
void FilmPlayerView::jumpSeek(int direction)
{
    stopSeekMode(false);
    seekTo(filmplayback::jumpTarget(m_session->positionMs(), m_session->durationMs(), direction, m_jumpMs));
    setOsd(filmplayback::seekArrow(direction) + QStringLiteral(" %1 s").arg(m_jumpMs / 1000));
    QPointer<FilmPlayerView> self = this;
    m_osdTimer.start(filmplayback::JumpTextMs, [self] {
        if (self)
            self->setOsd(std::nullopt);
    });
}

void FilmPlayerView::seekTo(qint64 ms)
{
    m_session->seekTo(ms);
}

void FilmPlayerView::toStart()
{
    stopSeekMode();
    seekTo(0);
    showControls();
}

void FilmPlayerView::toEnd()
{
    stopSeekMode();
    // No target means no seek; the controls are shown either way.
    if (const auto to = filmplayback::toEndTarget(m_session->durationMs()))
        seekTo(*to);
    showControls();
}

void FilmPlayerView::playOrPause()
{
    stopSeekMode();
    m_session->playOrPause();
    showControls();
}

// Position reports may come often, so the controls are repainted only when more than RepaintStepMs
// has passed since the last repaint from here, and not at all while hidden.
void FilmPlayerView::onPosition()
{
    const qint64 now = Clock::instance().nowMs();
    if (m_controlsVisible && now - m_lastRepaint > filmplayback::RepaintStepMs) {
        m_lastRepaint = now;
        repaintControls();
    }
}

// No value hides the label. With a text the label is resized before it is placed, as the centring
// uses its width, and raised last because placeOverlays puts the controls on top.
void FilmPlayerView::setOsd(std::optional<QString> text)
{
    m_osdText = std::move(text);
    m_osd->setVisible(m_osdText.has_value());
    if (m_osdText) {
        setPlainText(m_osd, *m_osdText);
        m_osd->adjustSize();
        placeOverlays();
        m_osd->raise();
    }
}

void FilmPlayerView::repaintControls()
{
    const qint64 position = m_session->positionMs();
    const qint64 duration = m_session->durationMs();
    m_playButton->setIcon(
        appIcon(m_session->isPlaying() ? QStringView(u"pause") : QStringView(u"play_arrow"), Qt::white, 26));
    setPlainText(m_positionLabel, fileplayer::timeText(position));
    setPlainText(m_durationLabel, fileplayer::timeText(duration));
    // While the user holds the handle the value is left alone, otherwise playback would pull it
    // away. The flag keeps setValue from coming back through onSliderMoved as a seek.
    if (!m_slider->isSliderDown()) {
        m_settingSlider = true;
        m_slider->setValue(int(fileplayer::sliderValue(position, duration) * SliderSteps));
        m_settingSlider = false;
    }
}

// Over the black until the first picture, and while the film waits for
// data; never over an error, a pause or the end.
void FilmPlayerView::updateSpinner()
{
    // An error hides the spinner but leaves m_awaitingPicture set, so it returns if the error is
    // cleared before the picture plays.
    const bool waiting = m_session->isBuffering() || m_awaitingPicture;
    m_spinner->setVisible(m_session->isStarted() && !m_session->error() && waiting);
    if (m_spinner->isVisible())
        m_spinner->raise();
}

// Runs for dragging, clicks and keys on the timebar. A value of 2500 is handed on as 0.25 with the
// length; without a target nothing happens.
void FilmPlayerView::onSliderMoved(int value)
{
    if (m_settingSlider)
        return;
    const auto to = fileplayer::seekTarget(double(value) / SliderSteps, m_session->durationMs());
    if (!to)
        return;
    stopSeekMode(false);
    seekTo(*to);
    showControls();
}

// The overlays are in no layout, so each change of size, label text or page controls must come
// through here.
void FilmPlayerView::placeOverlays()
{
    // Full screen, at the window's final size (see fullScreenLayoutRect).
    const QRect r = m_fullscreen ? fullScreenLayoutRect(this) : rect();
    m_video->setGeometry(r);
    // Centres by half the size: in 1280 x 720 the centre is (639, 359), so the 56 pixel spinner
    // goes to (611, 331).
    m_spinner->move(r.center() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
    m_osd->move(r.center() - QPoint(m_osd->width() / 2, m_osd->height() / 2));
    // The button row wraps, so the height depends on the width. The minimum height is the lower
    // bound, also when heightForWidth gives -1.
    const int h = std::max(m_controls->heightForWidth(r.width()), m_controls->minimumSizeHint().height());
    m_controls->setGeometry(0, r.height() - h, r.width(), h);
    m_spinner->raise();
    m_osd->raise();
    m_controls->raise();
}

// Same rule as in placeOverlays, but for the view's own width even in full screen.
int FilmPlayerView::controlsHeight() const
{
    return std::max(m_controls->heightForWidth(width()), m_controls->minimumSizeHint().height());
}

void FilmPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void FilmPlayerView::showEvent(QShowEvent *event)
{
    // The full-screen hold inside has just asked for full screen.
    QWidget::showEvent(event);
    placeOverlays();
}

// Gets presses that no child has taken, such as those on the bare background of the controls;
// presses on the picture end in eventFilter.
void FilmPlayerView::mousePressEvent(QMouseEvent *event)
{
    toggleControls();
    event->accept();
}

void FilmPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    showControls();
    QWidget::mouseMoveEvent(event);
}

void FilmPlayerView::keyPressEvent(QKeyEvent *event)
{
    if (!m_fullscreen) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto action = KeyBindings::actionFor(event->key());
    // Checked before the focus test, so the exit key also works while a control holds the focus
    // and lets the key through.
    if (action == PlayerAction::exitFullscreen) {
        leaveFullscreen();
        event->accept();
        return;
    }
    // The other actions belong to the picture itself, not to a control
    // that let the key through.
    if (!action || !hasFocus()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (*action) {
    case PlayerAction::seekBack:
        jumpSeek(-1);
        break;
    case PlayerAction::seekForward:
        jumpSeek(+1);
        break;
    case PlayerAction::playPause:
        stopSeekMode();
        m_session->playOrPause();
        break;
    case PlayerAction::showControls:
        // The controls must be enabled before the button can take the focus, so they are shown
        // here and not just after the switch.
        showControls();
        m_playButton->setFocus(Qt::OtherFocusReason);
        break;
    case PlayerAction::exitFullscreen:
        break;
    }
    showControls();
    event->accept();
}

// Returns true when the key is used up and false when the focused control should handle it itself.
// Every key that comes here keeps the controls on screen.
bool FilmPlayerView::handleControlsKey(QKeyEvent *event)
{
    auto *w = qobject_cast<QWidget *>(QApplication::focusWidget());
    showControls();
    if (w == m_slider) {
        if (event->key() == Qt::Key_Up) {
            // Full screen the picture takes the focus; embedded, the page's
            // control above the player does.
            if (m_fullscreen || !DirectionalFocus::moveFocus(FocusDirection::Up))
                setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (event->key() == Qt::Key_Down) {
            m_playButton->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false; // the timebar takes Left and Right
    }
    if (!qobject_cast<QAbstractButton *>(w))
        return false; // sliders and menus of their own
    if (event->key() == Qt::Key_Up) {
        m_slider->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Down is swallowed so that it does not travel on from the last row; other keys, such as
    // Space, go to the button.
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)
        return event->key() == Qt::Key_Down; // nothing below the buttons
    // The buttons of the row in their order.
    QList<QWidget *> row;
    for (QWidget *c : m_controls->findChildren<QWidget *>())
        if (qobject_cast<QAbstractButton *>(c) && c->isVisibleTo(m_controls) && c->isEnabled() &&
            c->focusPolicy() != Qt::NoFocus)
            row.append(c);
    // findChildren follows the order of creation, in which page controls come after the volume
    // although they stand before it. The buttons sit in different parents, so their x is compared
    // in the coordinates of m_controls.
    std::sort(row.begin(), row.end(), [this](QWidget *a, QWidget *b) {
        return a->mapTo(m_controls, QPoint(0, 0)).x() < b->mapTo(m_controls, QPoint(0, 0)).x();
    });
    const int i = int(row.indexOf(w));
    const int next = i + (event->key() == Qt::Key_Right ? 1 : -1);
    // At either end the focus stays put: with 10 buttons, Right on index 9 gives 10 and nothing
    // moves. A button missing from the row has index -1 and is left alone too.
    if (i >= 0 && next >= 0 && next < row.size())
        row.at(next)->setFocus(Qt::TabFocusReason);
    return true;
}

bool FilmPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_video) {
        if (event->type() == QEvent::MouseButtonPress) {
            toggleControls();
            // Used up here, as a press passed on could reach mousePressEvent of the view and
            // toggle the controls back.
            return true;
        }
        if (event->type() == QEvent::MouseMove)
            showControls();
        return false;
    }
    // A key that a focused child ignores travels on to its parents, which may be watched too.
    // Comparing with the focus widget handles it once.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget())
        return handleControlsKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

} // namespace vyl
