#pragma once

#include <functional>

class QWidget;

namespace vyl {
namespace profile_rules {
enum class PageHolds;
}

namespace routes {

// For the definitions of the route table (app/app_routes.cpp): an entry
// whose page holds what a kids profile is kept from. While a kids profile is
// active and an adult profile has a PIN, the verbs of routes.h ask that PIN
// before the page is made and opened (the rule is
// profile_rules::pinBeforeOpening); a refused or cancelled PIN opens nothing.
// Pages opened from a page the PIN opened ask no more. Until then the entry
// answers a stand-in that makes nothing.
QWidget *guarded(profile_rules::PageHolds holds, std::function<QWidget *()> make);

} // namespace routes
} // namespace vyl
