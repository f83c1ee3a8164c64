#pragma once

#include <QFont>

namespace vyl {

// On a TV the texts are read from across the room: no text is smaller than
// the body text (the application's font). Elsewhere the font is returned as
// it is.
QFont readableOnTv(QFont font);

} // namespace vyl
