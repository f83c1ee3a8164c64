#include "app/home_screen.h"

#include "app/placeholder_home_page.h"

namespace vyl {

// The splash screen takes this place once it is built.
QWidget *createHomeScreen() { return new PlaceholderHomePage(); }

} // namespace vyl
