#pragma once

#include <QtGlobal>

class QWidget;

namespace vyl {

// Brings target into view in every scroll area around it, innermost first:
// its leading edge is placed at `alignment` of the space the viewport has
// left beside it (0 = at the start, 0.5 = centred, 1 = at the end), also
// when it is already visible. With animateMs > 0 the scroll bars glide
// there; otherwise they jump.
void scrollIntoView(QWidget *target, qreal alignment, int animateMs = 0);

} // namespace vyl
