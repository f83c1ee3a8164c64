/*
 * Holds a player's controls: track menus, volume, full screen, keep-awake and a button for
 * external players. Track and volume choices go to the PlayerController as detached calls whose
 * failures are dropped. The track menus are refilled on tracksChanged, while the volume control
 * shows its own value at once and can save it in AppSettings. Full screen and keep-awake work
 * through shared counts, so a widget that raised one has to lower it again, at the latest in its
 * destructor. The external player button appears only once an asynchronous count of players has
 * arrived and is not zero.
 */
#include "features/shared/player_controls.h"

#include "core/config/app_settings.h"
#include "core/player/player_controls_rules.h"
#include "core/utils/app_lifecycle.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "player/externer_player.h"
#include "player/platform_counts.h"
#include "player/player_controller.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vyl {

namespace Rules = PlayerControlsRules;

namespace {

const QColor IconColor(Qt::white);

// Runs a player or settings call without waiting for it; its failure is
// of no concern to the control.
QCoro::Task<void> swallowed(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The control shows the player's state as the player reports it,
        // whatever became of the call.
    }
}

void detached(QCoro::Task<void> task)
{
    // The coroutine runs on by itself when its handle is dropped.
    swallowed(std::move(task));
}

QString menuStyle()
{
    return QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 32px; }");
}

QToolButton *menuButton(QMenu *menu, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(44, 44);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    return b;
}

void fillMenu(QMenu *menu, const QList<TrackMenuEntry> &entries, const std::function<void(QString)> &choose)
{
    // Deletes the actions the menu owns, and with them the connections of the previous fill, so
    // refilling does not pile up handlers.
    menu->clear();
    QAction *current = nullptr;
    for (const TrackMenuEntry &e : entries) {
        QAction *a = menu->addAction(e.text);
        a->setEnabled(e.enabled);
        a->setCheckable(e.checkable);
        a->setChecked(e.checked);
        if (e.checked)
            current = a;
        if (e.value) {
            // Copied because the handler runs long after the entries list is gone. An entry
            // without a value gets no handler and does nothing when chosen.
            const QString value = *e.value;
            QObject::connect(a, &QAction::triggered, menu, [choose, value] { choose(value); });
        }
    }
    // With no checked entry current is null, which leaves the menu without an active action.
    menu->setActiveAction(current);
}

QString originalText()
{
    return AppTexte::texte()->trackOriginal();
}

} // namespace

// --- TrackMenus ---------------------------------------------------------------

TrackMenus::TrackMenus(PlayerController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_audioMenu = new QMenu(this);
    m_subtitleMenu = new QMenu(this);
    m_audioMenu->setStyleSheet(menuStyle());
    m_subtitleMenu->setStyleSheet(menuStyle());
    m_audioButton = menuButton(m_audioMenu, this);
    m_subtitleButton = menuButton(m_subtitleMenu, this);
    const auto tx = LocaleController::instance().screenTexts();
    m_audioButton->setToolTip(tx->shAudioTrack());
    m_subtitleButton->setToolTip(tx->shSubtitles());
    m_audioButton->setIcon(appIcon(QStringView(u"audiotrack"), IconColor));
    row->addWidget(new FocusRing(m_audioButton, 24, this));
    row->addWidget(new FocusRing(m_subtitleButton, 24, this));
    // The menu opens on the current entry.
    connect(m_audioMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : m_audioMenu->actions())
            if (a->isChecked())
                m_audioMenu->setActiveAction(a);
    });
    connect(m_subtitleMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : m_subtitleMenu->actions())
            if (a->isChecked())
                m_subtitleMenu->setActiveAction(a);
    });
    // The signal only reports later changes, so the tracks already known are filled in by hand.
    // Without a controller the menus are built from an empty track list.
    if (controller) {
        connect(controller, &PlayerController::tracksChanged, this, &TrackMenus::rebuild);
        rebuild(controller->tracks());
    } else {
        rebuild({});
    }
}

void TrackMenus::rebuild(const PlayerTracks &tracks)
{
    m_tracks = tracks;
    const auto tx = LocaleController::instance().screenTexts();
    const QString original = originalText();
    fillMenu(m_audioMenu, Rules::audioEntries(tracks, original), [this](QString v) { choose(true, v); });
    fillMenu(m_subtitleMenu, Rules::subtitleEntries(tracks, tx->shOff(), original),
             [this](QString v) { choose(false, v); });
    // Follows the reported tracks, not the last choice: the icon changes only when the controller
    // announces the new subtitle track.
    m_subtitleButton->setIcon(
        appIcon(tracks.currentSubtitle ? QStringView(u"subtitles") : QStringView(u"subtitles_off"), IconColor));
}

void TrackMenus::choose(bool audio, const QString &value)
{
    if (!m_controller)
        return;
    // Neither call touches the menus; the check marks move when tracksChanged brings the new state
    // back through rebuild.
    if (audio)
        detached(m_controller->setAudioTrack(value));
    else
        detached(m_controller->setSubtitleTrack(Rules::subtitleChoice(value)));
}

// --- VolumeControl -------------------------------------------------------------

VolumeSlider::VolumeSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void VolumeSlider::focusOutEvent(QFocusEvent *event)
{
    // Losing the focus ends adjusting, so on the next visit Left and Right move along the row
    // again until Select or Enter is pressed.
    m_adjusting = false;
    QSlider::focusOutEvent(event);
}

// The keys in a row of controls; true when the slider used the key.
bool VolumeSlider::rowKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key would flip the mode with each repeat; repeats are still reported as used, so
        // they do not reach the parent.
        if (!event->isAutoRepeat())
            m_adjusting = !m_adjusting;
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Back:
        // Back first leaves adjusting and stays in the slider; pressed again, it is not used here
        // and travels on to the parent.
        if (!m_adjusting)
            return false;
        m_adjusting = false;
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        QSlider::keyPressEvent(event); // Up raises, Down lowers
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!m_adjusting)
            return false; // the row moves on
        QSlider::keyPressEvent(event); // the ends keep the focus while adjusting
        return true;
    default:
        QSlider::keyPressEvent(event);
        // A key event arrives accepted and QSlider ignores the keys it has no use for, so the flag
        // tells whether this one was used.
        return event->isAccepted();
    }
}

void VolumeSlider::keyPressEvent(QKeyEvent *event)
{
    // In a row rowKey alone decides, and ignoring the event is what hands the key to the parent.
    // Outside a row there is no adjusting mode: Left and Right change the value until an end is
    // reached.
    if (m_inRow) {
        if (rowKey(event))
            event->accept();
        else
            event->ignore();
        return;
    }
    const int key = event->key();
    const bool atStart = value() <= minimum();
    const bool atEnd = value() >= maximum();
    if (key == Qt::Key_Up || key == Qt::Key_Down || (key == Qt::Key_Left && atStart) ||
        (key == Qt::Key_Right && atEnd)) {
        event->ignore(); // the focus moves on
        return;
    }
    QSlider::keyPressEvent(event);
}

VolumeControl::VolumeControl(PlayerController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    const double stored = AppSettings::instance().playerVolume;
    // Clamping alone would let NaN through, since its comparisons are all false. A stored 130
    // becomes 100, -5 becomes 0, and NaN or infinity falls back to 100.
    m_volume = std::isfinite(stored) ? std::clamp(stored, 0.0, 100.0) : 100.0;
    setFixedHeight(48);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_mute = new QToolButton(this);
    m_mute->setFocusPolicy(Qt::StrongFocus);
    m_mute->setAutoRaise(true);
    m_mute->setIconSize(QSize(24, 24));
    m_mute->setFixedSize(44, 44);
    m_slider = new VolumeSlider(this);
    m_slider->setRange(0, kSliderSteps);
    // An arrow key moves a twentieth of the range, about 5 volume points, and a page key a tenth,
    // about 10.
    m_slider->setSingleStep(kSliderSteps / 20);
    m_slider->setPageStep(kSliderSteps / 10);
    m_slider->setFixedWidth(100);
    row->addWidget(new FocusRing(m_mute, 24, this));
    row->addWidget(new FocusRing(m_slider, 24, this));
    m_collapseTimer.setSingleShot(true);
    m_collapseTimer.setInterval(kCollapseMs);
    connect(&m_collapseTimer, &QTimer::timeout, this, [this] { m_collapsed = false; });
    connect(m_mute, &QToolButton::clicked, this, &VolumeControl::toggleMute);
    auto fromSlider = [](int v) { return 100.0 * v / kSliderSteps; };
    // Dragging applies every change; the end of a drag and every other
    // change (keys, clicks beside the handle) are also stored.
    connect(m_slider, &QSlider::valueChanged, this,
            [this, fromSlider](int v) { applyVolume(fromSlider(v), !m_slider->isSliderDown()); });
    // During the drag valueChanged applied the values without storing them, and the release need
    // not change the value again, so the final one is applied once more and stored.
    connect(m_slider, &QSlider::sliderReleased, this,
            [this, fromSlider] { applyVolume(fromSlider(m_slider->value()), true); });
    showVolume();
}

void VolumeControl::toggleMute()
{
    const Rules::MuteStep step = Rules::toggleMute(m_volume, m_beforeMute);
    // The remembered volume has to outlive this call, because the next toggle hands it back to the
    // rule together with the current volume.
    m_beforeMute = step.beforeMute;
    applyVolume(step.volume, true);
}

void VolumeControl::applyVolume(double volume, bool store)
{
    if (!std::isfinite(volume))
        return;
    m_volume = std::clamp(volume, 0.0, 100.0);
    showVolume();
    if (m_controller)
        detached(m_controller->setVolume(m_volume));
    if (store)
        detached(AppSettings::instance().savePlayerVolume(m_volume));
    // Starting a running timer restarts it, so m_collapsed turns false only kCollapseMs after the
    // latest change.
    if (m_collapsed)
        m_collapseTimer.start();
}

void VolumeControl::showVolume()
{
    const auto tx = LocaleController::instance().screenTexts();
    QStringView icon = u"volume_up";
    switch (Rules::volumeSymbol(m_volume)) {
    case Rules::VolumeSymbol::Off:
        icon = u"volume_off";
        break;
    case Rules::VolumeSymbol::Down:
        icon = u"volume_down";
        break;
    case Rules::VolumeSymbol::Up:
        break;
    }
    m_mute->setIcon(appIcon(icon, IconColor));
    m_mute->setToolTip(m_volume > 0 ? tx->shMute() : tx->shSoundOn());
    const int position = int(std::lround(m_volume / 100.0 * kSliderSteps));
    if (m_slider->value() != position) {
        // Without the blocker setValue would emit valueChanged and run applyVolume again,
        // replacing m_volume with the value rounded to a slider step and storing it even when the
        // caller asked for no storing.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(position);
    }
}

// --- Vollbild ------------------------------------------------------------------

Vollbild::Vollbild(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child)
        box->addWidget(child);
    FullScreenCount::raise();
    m_lifecycleId = AppLifecycle::instance().subscribe([this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed)
            apply();
    });
    // The widget is not visible yet, so this passes nullptr; showEvent repeats the call when there
    // is a shown window to switch.
    apply();
}

Vollbild::~Vollbild()
{
    // The subscribed callback captures this, so it has to go before the object does. The count is
    // lowered before the last apply, so that apply already works with the new count.
    AppLifecycle::instance().unsubscribe(m_lifecycleId);
    FullScreenCount::lower();
    FullScreenCount::apply(nullptr);
}

void Vollbild::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    apply();
}

void Vollbild::apply()
{
    // Only a control placed in a shown window switches that window.
    FullScreenCount::apply(isVisible() && window() != this ? window() : nullptr);
}

QSize sizeAtFullScreen(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const QScreen *screen = window->screen();
    if (!screen)
        return widget->size();
    // Assumes the widget takes up all the space the window gains. A widget of 800x450 in a
    // 1000x600 window on a 1920x1080 screen gains 920x480 and gives 1720x930. expandedTo keeps a
    // window larger than the screen from shrinking the result.
    return widget->size() + (screen->geometry().size() - window->size()).expandedTo(QSize(0, 0));
}

QRect fullScreenLayoutRect(const QWidget *widget)
{
    // Only a window that a window manager frames gets its answer: without
    // one (no frame) the window keeps its size, and so does the page.
    const QWidget *window = widget->window();
    // Equal geometries mean there is no frame. A frame around a window already marked full screen
    // means its size is still to change, so the coming size is worked out instead.
    if (!window->isFullScreen() || window->frameGeometry() == window->geometry())
        return widget->rect();
    return QRect(QPoint(0, 0), sizeAtFullScreen(widget));
}

// --- BildschirmWach --------------------------------------------------------------

BildschirmWach::BildschirmWach(bool active, QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child)
        box->addWidget(child);
    setActive(active);
}

BildschirmWach::~BildschirmWach()
{
    // Gives back this widget's share of the count only if the last applied state was active.
    if (m_applied.value_or(false))
        KeepAwakeCount::lower();
}

void BildschirmWach::setActive(bool active)
{
    // m_applied is the state this widget last put into the count. The rule compares it with the
    // wanted one, and the sign of the result says whether to raise, lower or leave the count
    // alone.
    const int delta = Rules::keepAwakeDelta(m_applied, active);
    m_applied = active;
    if (delta > 0)
        KeepAwakeCount::raise();
    else if (delta < 0)
        KeepAwakeCount::lower();
}

// --- ExternerPlayerKnopf ---------------------------------------------------------

ExternerPlayerKnopf::ExternerPlayerKnopf(bool compact, const QString &url, const QString &label,
                                         std::chrono::milliseconds position, QWidget *parent)
    : QWidget(parent), m_compact(compact), m_url(url), m_label(label), m_position(position)
{
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    build();
    // The lambda captures nothing on purpose: its closure is gone after this statement, while
    // parameters are copied into the coroutine and last through the wait. The QPointer shows
    // whether the control was deleted meanwhile.
    [](QPointer<ExternerPlayerKnopf> self) -> QCoro::Task<void> {
        const int count = co_await ExternerPlayer::anzahl();
        if (!self)
            co_return;
        self->m_count = count;
        self->build();
    }(this);
}

void ExternerPlayerKnopf::build()
{
    if (m_built) {
        layout()->removeWidget(m_built);
        // Taken out of the layout at once but deleted only from the event loop, so a rebuild does
        // not destroy a button whose signal is still being handled.
        m_built->deleteLater();
        m_built = nullptr;
        m_button = nullptr;
    }
    if (!m_count || *m_count == 0 || m_url.isEmpty())
        return; // an empty control takes no room
    const auto tx = LocaleController::instance().screenTexts();
    if (m_compact) {
        auto *b = new QToolButton(this);
        b->setIcon(appIcon(QStringView(u"open_in_new"), IconColor, 20));
        b->setIconSize(QSize(20, 20));
        b->setAutoRaise(true);
        b->setToolTip(tx->extPlayerButton());
        b->setFocusPolicy(Qt::StrongFocus);
        m_button = b;
        m_built = b;
    } else {
        auto *b = new QPushButton(appIcon(QStringView(u"open_in_new"), IconColor, 20), tx->extPlayerButton(), this);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid "
                                        "rgba(255,255,255,0.6); border-radius: 20px; padding: 8px 18px; }"));
        m_button = b;
        // m_built is what sits in the layout and m_button what is clicked: here the ring and the
        // button inside it, in compact form the same widget.
        m_built = new FocusRing(b, 28, this);
    }
    connect(m_button, &QAbstractButton::clicked, this, &ExternerPlayerKnopf::press);
    layout()->addWidget(m_built);
}

void ExternerPlayerKnopf::press()
{
    // Address, position and label are copied at the click, so later changes to the control do not
    // affect a start already under way.
    [](QPointer<ExternerPlayerKnopf> self, QString url, std::chrono::milliseconds position,
       QString label) -> QCoro::Task<void> {
        const bool ok = co_await ExternerPlayer::oeffnen(url, position, label);
        if (!self)
            co_return;
        if (!ok)
            SnackBar::show(self, LocaleController::instance().screenTexts()->extPlayerNone());
        // Sent for success and failure alike, but not when the control was deleted during the
        // wait. Nothing uses self afterwards, so a receiver may delete the control.
        Q_EMIT self->pressHandled(ok);
    }(this, m_url, m_position, m_label);
}

// The radius of 44 is half the side of 88, which makes the background a circle. Mouse events pass
// through to what lies beneath, and the mark starts hidden, so the caller has to show it.
QLabel *makePauseMark(QWidget *parent, const QString &objectName, qreal devicePixelRatio)
{
    auto *mark = new QLabel(parent);
    mark->setObjectName(objectName);
    mark->setFixedSize(88, 88);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(appPixmap(u"pause", Qt::white, 56, devicePixelRatio));
    mark->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 140); border-radius: 44px;"));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->hide();
    return mark;
}

} // namespace vyl
