// The live player's overlay and input: keys, mouse, wheel and swipes.
#include "core/config/app_settings.h"
#include "core/live/live_player_rules.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/directional_focus.h"
#include "features/shared/routes.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QWheelEvent>

namespace vyl {

// ---------------------------------------------------------------------------
// Overlay

void LivePlayerScreen::_showOverlay()
{
    if (m_leaving)
        return;
    m_overlayTimer.stop();
    if (!m_overlayVisible) {
        m_overlayVisible = true;
        placeLayers();
        fadeBars(true);
    }
    m_overlayTimer.start(OverlayMs, [this] { hideOverlay(); });
}

void LivePlayerScreen::_bumpOverlay()
{
    if (m_overlayVisible)
        m_overlayTimer.start(OverlayMs, [this] { hideOverlay(); });
    else
        _showOverlay();
}

namespace {

// Sees every key of the application before any control uses it.
class KeyWatch : public QObject {
public:
    KeyWatch(QObject *parent, std::function<void()> onKey) : QObject(parent), m_onKey(std::move(onKey))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_onKey();
        return false;
    }

private:
    std::function<void()> m_onKey;
};

} // namespace

void LivePlayerScreen::watchKeys()
{
    // Also the keys a control of the bars uses itself (the volume slider
    // takes Up and Down): a viewer walking through the controls keeps them
    // in view.
    new KeyWatch(this, [this] {
        if (m_overlayVisible && !m_leaving && isVisible())
            _bumpOverlay();
    });
}

void LivePlayerScreen::hideOverlay()
{
    if (m_leaving || !m_overlayVisible)
        return;
    // The controls stay while the viewer is in them: a remote's next key
    // (Right to the quality menu, say) finds them where they were. A sheet
    // opened from them holds the keys itself, and the bars may go meanwhile.
    QWidget *focus = QApplication::focusWidget();
    if (focus && m_bars->isAncestorOf(focus) && isVisible()) {
        m_overlayTimer.start(OverlayMs, [this] { hideOverlay(); });
        return;
    }
    if (_barHasFocus())
        m_videoNode->setFocus(Qt::OtherFocusReason);
    m_overlayVisible = false;
    placeLayers();
    fadeBars(false);
}

void LivePlayerScreen::fadeBars(bool in)
{
    m_fade->stop();
    if (in)
        m_bars->show();
    m_fade->setStartValue(m_barsOpacity->opacity());
    m_fade->setEndValue(in ? 1.0 : 0.0);
    m_fade->start();
}

bool LivePlayerScreen::_barHasFocus() const
{
    // The window's own focus widget: while a dialog of the player (the
    // record sheet) is open, the application's focus lies in the dialog,
    // but the control that opened it gets the focus back when it closes.
    QWidget *focus = window()->focusWidget();
    return focus && (focus == m_bars || m_bars->isAncestorOf(focus));
}

// ---------------------------------------------------------------------------
// Keys

void LivePlayerScreen::keyPressEvent(QKeyEvent *event)
{
    if (layerKey(event)) {
        event->accept();
        return;
    }
    SectionPage::keyPressEvent(event);
}

bool LivePlayerScreen::layerKey(QKeyEvent *event)
{
    // Keys the focused control of the bars did not use.
    if (_barHasFocus()) {
        const int key = event->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            m_videoNode->setFocus(Qt::OtherFocusReason);
            _showOverlay();
            return true;
        }
        if (const auto direction = DirectionalFocus::directionForKey(key)) {
            DirectionalFocus::moveFocus(*direction);
            _bumpOverlay();
            return true;
        }
        _bumpOverlay();
        return false;
    }
    return _onKey(event);
}

bool LivePlayerScreen::_onKey(QKeyEvent *event)
{
    switch (liveplayer::keyAction(event->key(), AppSettings::instance().keymap)) {
    case liveplayer::KeyAction::zapNext: m_session->_zap(+1); return true;
    case liveplayer::KeyAction::zapPrevious: m_session->_zap(-1); return true;
    case liveplayer::KeyAction::back: _back(); return true;
    case liveplayer::KeyAction::guide:
        // With the controls in view Right goes into them: the viewer walks
        // towards the quality menu, not to the guide.
        if (m_overlayVisible)
            m_pauseButton->setFocus(Qt::OtherFocusReason);
        else
            _openEpgGuide();
        return true;
    case liveplayer::KeyAction::togglePause: _togglePause(); return true;
    case liveplayer::KeyAction::showControls:
        // The pause button takes the focus with this key, not a turn of the
        // event loop later: on a busy box the next keys already wait behind
        // OK, and they belong to the controls (Right on the picture would
        // open the guide, and a late focus would land under it).
        _showOverlay();
        if (m_overlayVisible && !m_leaving)
            m_pauseButton->setFocus(Qt::OtherFocusReason);
        return true;
    case liveplayer::KeyAction::none: return false;
    }
    return false;
}

bool LivePlayerScreen::handleBack()
{
    if (m_leaving)
        return false;
    if (_barHasFocus()) {
        m_videoNode->setFocus(Qt::OtherFocusReason);
        _showOverlay();
        return true;
    }
    m_leaving = true;
    // The page closes itself with the channel it shows last, so the list
    // below returns to it.
    return routes::close(this, lastChannelResult());
}

void LivePlayerScreen::_back()
{
    if (m_leaving)
        return;
    m_leaving = true;
    m_overlayTimer.stop();
    if (!routes::close(this, lastChannelResult()))
        if (PageNavigator *navigator = PageNavigator::of(this))
            navigator->maybePop();
}

std::optional<QVariant> LivePlayerScreen::lastChannelResult() const
{
    const LiveChannelPtr channel = m_session ? m_session->_channel() : nullptr;
    return channel ? std::optional<QVariant>(channel->id) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Mouse, wheel, touch

bool LivePlayerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_videoNode)
        return SectionPage::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        const auto type = e->pointingDevice() ? e->pointingDevice()->type() : QInputDevice::DeviceType::Mouse;
        if (type == QInputDevice::DeviceType::TouchScreen || type == QInputDevice::DeviceType::Stylus) {
            m_swipeTracking = true;
            m_swipeFrom = e->globalPosition().toPoint();
            m_swipeClock.start();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_swipeTracking) {
            m_swipeTracking = false;
            const QPoint delta = e->globalPosition().toPoint() - m_swipeFrom;
            const int step = std::abs(delta.x()) > std::abs(delta.y())
                                 ? liveplayer::swipeStep(delta.x(), std::max<qint64>(1, m_swipeClock.elapsed()))
                                 : 0;
            if (step != 0 && std::abs(delta.x()) > 24) {
                m_session->_zap(step);
                return true;
            }
        }
        if (e->button() == Qt::LeftButton) {
            _showOverlay(); // a tap shows the overlay
            return true;
        }
        break;
    }
    case QEvent::MouseMove: _bumpOverlay(); break;
    default: break;
    }
    return SectionPage::eventFilter(watched, event);
}

void LivePlayerScreen::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton b = event->button();
    if (b == Qt::BackButton || b == Qt::RightButton) {
        _back();
        event->accept();
        return;
    }
    if (b == Qt::LeftButton && m_overlayVisible && event->position().x() < 96 && event->position().y() < 96) {
        _back();
        event->accept();
        return;
    }
    SectionPage::mousePressEvent(event);
}

void LivePlayerScreen::mouseMoveEvent(QMouseEvent *event)
{
    _bumpOverlay();
    SectionPage::mouseMoveEvent(event);
}

void LivePlayerScreen::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        SectionPage::wheelEvent(event);
        return;
    }
    // Scrolling down (towards the viewer) goes on in the list.
    m_session->_zap(dy < 0 ? +1 : -1);
    event->accept();
}

} // namespace vyl
