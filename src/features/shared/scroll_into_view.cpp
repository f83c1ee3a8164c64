/*
 * Climbs from the target's parent to its window and, in each scroll area whose content holds the
 * target, computes one scroll value per axis and passes it to moveBar, which clamps it and then
 * jumps or glides. Sizes and positions are read at the moment of the call, so the target should be
 * laid out by then.
 */
#include "features/shared/scroll_into_view.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace vyl {

namespace {

void moveBar(QScrollBar *bar, int value, int animateMs)
{
    value = std::clamp(value, bar->minimum(), bar->maximum());
    // A glide already running on this bar gives way to the new target.
    for (auto *old : bar->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        old->stop();
    if (animateMs <= 0 || value == bar->value()) {
        bar->setValue(value);
        return;
    }
    auto *anim = new QPropertyAnimation(bar, "value", bar);
    anim->setDuration(animateMs);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    anim->setEndValue(value);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void scrollIntoView(QWidget *target, qreal alignment, int animateMs)
{
    if (!target)
        return;
    for (QWidget *w = target->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(target))
            continue;
        // Content coordinates do not depend on where the area is scrolled.
        const QPoint pos = target->mapTo(area->widget(), QPoint(0, 0));
        const QSize view = area->viewport()->size();
        // With a 400 px high viewport, a 100 px high target at y = 1000 and alignment 0.5, this
        // gives 1000 - 150 = 850.
        moveBar(area->verticalScrollBar(), pos.y() - int((view.height() - target->height()) * alignment),
                animateMs);
        moveBar(area->horizontalScrollBar(), pos.x() - int((view.width() - target->width()) * alignment),
                animateMs);
    }
}

} // namespace vyl
