#include "features/shared/ruckel_tipp.h"

#include "player/player_controller.h"

#include <QTimer>

namespace vyl {

RuckelTipp::RuckelTipp(PlayerController *controller, std::function<void()> onSwitch, std::function<void()> onClose,
                       QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onSwitch(std::move(onSwitch)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("ruckel-tipp"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_timer = new QTimer(this); // stops with the hint
    m_timer->setInterval(MeasureEveryMs);
    connect(m_timer, &QTimer::timeout, this, &RuckelTipp::measure);
    m_timer->start();
}

void RuckelTipp::measure()
{
    // No stutter rule: the flags stay false and the hint stays hidden.
}

} // namespace vyl
