/*
 * Builds the splash screen that opens first, parentless until it is pushed.
 */
#include "app/home_screen.h"

#include "features/startup/splash_screen.h"

namespace vyl {

QWidget *createHomeScreen() { return new SplashScreen(); }

} // namespace vyl
