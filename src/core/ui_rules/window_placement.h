#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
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

// Rectangles here are the window's client area (what the window itself
// draws); the window manager adds its frame, a title bar and borders, around
// it. The frame's real size is known only once the window is shown, so the
// rules leave this much room for it on every side.
inline constexpr QMargins FrameRoom{8, 40, 8, 8};

// The frame for a stored one on the screens there are now: on the screen it
// overlaps most (the first one when it overlaps none), no larger than that
// screen's free area with room for the frame and at least `minimum` where
// the screen has the room, moved inside it. None without screens.
std::optional<QRect> placeOn(const QRect &stored, const QList<QRect> &screens, const QSize &minimum);

// How a window with nothing stored opens on a screen's free area: at its
// usual size when that and the frame around it fit; else maximised, which
// the window manager fits frame and all into the screen. `size` is the size
// it has when restored from maximised, the usual one made to fit.
struct FirstOpening {
    QSize size;
    bool maximised = false;

    bool operator==(const FirstOpening &) const = default;
};
FirstOpening firstOpening(const QSize &usual, const QRect &screen);

} // namespace window_placement
} // namespace vyl
