#pragma once

#include "core/player/player_tracks.h"

#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;

namespace vyl {

class PlayerController;

// The audio and subtitle menus of a playing page. They rebuild on every
// track change of the controller (starting from its last published tracks)
// and hand the chosen track back to it.
class TrackMenus : public QWidget {
    Q_OBJECT
public:
    explicit TrackMenus(PlayerController *controller, QWidget *parent = nullptr);

    QToolButton *audioButton() const { return m_audioButton; }
    QToolButton *subtitleButton() const { return m_subtitleButton; }
    QMenu *audioMenu() const { return m_audioMenu; }
    QMenu *subtitleMenu() const { return m_subtitleMenu; }
    const PlayerTracks &shownTracks() const { return m_tracks; }

private:
    void rebuild(const PlayerTracks &tracks);
    void choose(bool audio, const QString &value);

    QPointer<PlayerController> m_controller;
    PlayerTracks m_tracks;
    QToolButton *m_audioButton = nullptr;
    QToolButton *m_subtitleButton = nullptr;
    QMenu *m_audioMenu = nullptr;
    QMenu *m_subtitleMenu = nullptr;
};

// A horizontal volume slider for the remote control: Left and Right change
// the value, Up and Down (and Left or Right at the ends) move the focus on.
//
// In a row of controls (a player's bar, where Left and Right go from one
// control to the next) the slider lets Left and Right pass to the row, and
// Up and Down change the value; Select or Enter makes Left and Right change
// it as well, until Select, Enter or Escape, or until the focus leaves.
class VolumeSlider : public QSlider {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget *parent = nullptr);

    void setInRow(bool on) { m_inRow = on; }
    bool inRow() const { return m_inRow; }
    // In a row: Left and Right change the value now.
    bool adjusting() const { return m_adjusting; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool rowKey(QKeyEvent *event);

    bool m_inRow = false;
    bool m_adjusting = false;
};

// Mute button and volume slider. Starts at the stored volume; a finished
// change is stored.
class VolumeControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 1000; // the slider's range for 0..100
    static constexpr int kCollapseMs = 4000;

    explicit VolumeControl(PlayerController *controller, QWidget *parent = nullptr);

    double volume() const { return m_volume; }
    double volumeBeforeMute() const { return m_beforeMute; }
    QToolButton *muteButton() const { return m_mute; }
    VolumeSlider *slider() const { return m_slider; }

    // The mute button's action.
    void toggleMute();
    // Sets the volume, hands it to the player and, with store, saves it.
    void applyVolume(double volume, bool store);

private:
    void showVolume();

    QPointer<PlayerController> m_controller;
    double m_volume = 100;
    double m_beforeMute = 100;
    bool m_collapsed = false;
    QTimer m_collapseTimer;
    QToolButton *m_mute = nullptr;
    VolumeSlider *m_slider = nullptr;
};

// Holds the window full screen while it lives (one process-wide count of
// these controls; the window returns to its state when the last one goes).
class Vollbild : public QWidget {
    Q_OBJECT
public:
    explicit Vollbild(QWidget *child, QWidget *parent = nullptr);
    ~Vollbild() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply();
    int m_lifecycleId = -1;
};

// The window manager takes a moment to switch a window to full screen (under
// load, seconds), and until then the window keeps its old size. A page that
// holds its window full screen lays itself out at the final size from the
// start, so nothing is ever shown at the old one:
// The size widget will have once its window fills its screen (it grows by as
// much as the window).
QSize sizeAtFullScreen(const QWidget *widget);
// Where such a page places its layers: at that size while its window is on
// its way to full screen (asked for, with a window manager to answer), else
// at its own.
QRect fullScreenLayoutRect(const QWidget *widget);

// Keeps the screen on while active (one process-wide count of active
// controls).
class BildschirmWach : public QWidget {
    Q_OBJECT
public:
    BildschirmWach(bool active, QWidget *child, QWidget *parent = nullptr);
    ~BildschirmWach() override;

    // The page's new wish (a rebuild by the parent).
    void setActive(bool active);
    bool isActive() const { return m_applied.value_or(false); }

private:
    std::optional<bool> m_applied;
};

// Hands the stream to another player application. Shows nothing until the
// number of such players is known, when there is none, or without address.
class ExternerPlayerKnopf : public QWidget {
    Q_OBJECT
public:
    ExternerPlayerKnopf(bool compact, const QString &url, const QString &label, std::chrono::milliseconds position,
                        QWidget *parent = nullptr);

    // The button (nullptr while nothing is shown).
    QAbstractButton *button() const { return m_button; }
    std::optional<int> playerCount() const { return m_count; }
    // The press: hands the stream over; a refusal shows a notice.
    void press();

Q_SIGNALS:
    void pressHandled(bool accepted);

private:
    void build();

    bool m_compact;
    QString m_url;
    QString m_label;
    std::chrono::milliseconds m_position;
    std::optional<int> m_count;
    QAbstractButton *m_button = nullptr;
    QWidget *m_built = nullptr;
};

// The pause mark over a paused picture (hidden until shown): a paused
// picture looks like a still one without it. Lets mouse events through.
QLabel *makePauseMark(QWidget *parent, const QString &objectName, qreal devicePixelRatio);

} // namespace vyl
