#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

namespace vyl {

// How many full-screen controls are alive in the process. While there is
// at least one, the top-level window that last asked for it is shown full
// screen; when the last one goes, that window returns to the state it had
// before. UI thread only.
class FullScreenCount {
public:
    static int count();
    static void raise();
    static void lower();
    // Brings the window state in line with the count; window is the top
    // level of the asking control (nullptr: the window switched before).
    static void apply(QWidget *window);
    // Whether a window is held full screen by the count.
    static bool holdsWindow();

    static void resetForTest();

private:
    FullScreenCount() = delete;
};

// How many keep-awake controls ask for the screen to stay on. While the
// count is above zero the screen saver is inhibited through the session
// bus (org.freedesktop.ScreenSaver); without a session bus or such a service
// nothing happens, quietly. UI thread only.
class KeepAwakeCount {
public:
    static int count();
    // Each change applies at once.
    static void raise();
    static void lower();
    // Whether an inhibition is held (its cookie has arrived).
    static bool inhibited();

    static void resetForTest();

private:
    KeepAwakeCount() = delete;
    static void apply();
};

} // namespace vyl
