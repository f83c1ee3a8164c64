#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The moves of the first run and the shell through the page stack of the
// application root. Each replaces the page that holds `from`, so Back never
// returns to the splash, the setup or the picker.
void openProfilePicker(QWidget *from);
void openSetup(QWidget *from, bool fade);
void openHomeShell(QWidget *from);
// Pushes the page that receives access data from a phone; true when data
// arrived and were stored.
QCoro::Task<bool> openPairReceive(QWidget *from);
// Pushes the support chat and waits until it is closed.
QCoro::Task<void> openSupportChat(QWidget *from);

} // namespace vyl
