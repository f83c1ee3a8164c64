#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <optional>

namespace vyl {

// Where the desktop window stood when it was last left: its normal
// (not maximised) frame and whether it was maximised.
struct WindowPlacement {
    QRect normal;
    bool maximised = false;

    bool operator==(const WindowPlacement &) const = default;
};

namespace window_placement {

// The stored form (a small JSON object).
QByteArray encode(const WindowPlacement &placement);
// None for anything that is not a stored placement with a usable size.
std::optional<WindowPlacement> decode(const QByteArray &bytes);

// The frame for a stored one on the screens there are now: on the screen it
// overlaps most (the first one when it overlaps none), no larger than that
// screen's free area and at least `minimum` where the screen has the room,
// moved inside it. None without screens.
std::optional<QRect> placeOn(const QRect &stored, const QList<QRect> &screens, const QSize &minimum);

} // namespace window_placement
} // namespace vyl
