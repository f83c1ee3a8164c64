#pragma once

namespace vyl {

// Runs before the QApplication exists: in TV mode (as the settings file
// stores it), sets QT_SCALE_FACTOR so that the interface fills the primary
// screen's height the way TV platforms scale it (UiScale). Desktop mode, or a
// QT_SCALE_FACTOR the user set, leaves the system's scaling alone. The screen
// is measured through a short-lived QGuiApplication.
//
// A TV mode switched on or off while the application runs takes effect at
// the next start: Qt fixes the scale when the application is created.
void prepareInterfaceScale(int &argc, char **argv);

// After the QApplication exists: removes the variable again, so that
// processes started by the application (external players, the installer)
// do not inherit it.
void forgetInterfaceScale();

} // namespace vyl
