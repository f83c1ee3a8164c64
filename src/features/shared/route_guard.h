#pragma once

#include <functional>

class QWidget;

namespace vyl {
namespace profile_guard {
enum class PageHolds;
}

namespace routes {

// For the definitions of the route table (app/app_routes.cpp): an entry
// whose page holds what a kids profile is kept from. While a kids profile is
// active and an adult profile has a PIN, the verbs of routes.h ask that PIN
// before the page is made and opened (the rule is
// profile_guard::pinBeforeOpening); a refused or cancelled PIN opens nothing.
// Pages opened from a page the PIN opened ask no more. Until then the entry
// answers a stand-in that makes nothing.
QWidget *guarded(profile_guard::PageHolds holds, std::function<QWidget *()> make);

// Whether a page was made by a guarded entry (whoever opened it) or opened
// behind the adult PIN: such a page closes, with every page over it, when a
// kids profile becomes active (profile_guard::closesGuardedPages).
bool closesWithGuard(const QWidget *page);

} // namespace routes
} // namespace vyl
