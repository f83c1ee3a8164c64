#pragma once

class QWidget;

namespace vyl {

// The first screen of the root window.
QWidget *createHomeScreen();

} // namespace vyl
