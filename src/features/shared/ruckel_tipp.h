#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QTimer;

namespace vyl {

class PlayerController;

// The stutter hint over the movie detail player. It runs its measuring
// step every 2 seconds, but no rule for detecting stutter is settled: the
// step measures nothing, so the hint never shows and neither choice
// (switch the picture path, or leave it and close) is ever offered.
class RuckelTipp : public QWidget {
    Q_OBJECT
public:
    static constexpr int MeasureEveryMs = 2000;

    RuckelTipp(PlayerController *controller, std::function<void()> onSwitch, std::function<void()> onClose,
               QWidget *parent = nullptr);

    bool stutterSeen() const { return m_stutterSeen; }
    bool hintShown() const { return m_hintShown; }

private:
    void measure();

    QPointer<PlayerController> m_controller;
    std::function<void()> m_onSwitch;
    std::function<void()> m_onClose;
    QTimer *m_timer = nullptr;
    bool m_stutterSeen = false;
    bool m_hintShown = false;
};

} // namespace vyl
