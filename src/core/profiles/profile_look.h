#pragma once

#include "core/config/app_accent.h"

#include <QString>

namespace vyl {

// The look of the active profile: its accent, glass look, shell look and
// language, each following the device-wide setting where the profile leaves
// it empty. Screens read the effective values whenever they are built; the
// root window rebuilds its theme from effectiveAccent().
class ProfileLook {
public:
    // The active profile's accent when not empty, else AppSettings::accent
    // (which may be empty; AppAccent::byName turns that into aurum).
    static QString effectiveAccent();
    // The active profile's look when not empty, else AppSettings::optik.
    static Optik effectiveOptik();
    // Off at performance level 1 and above; else the profile's "an"/"aus",
    // else AppSettings::glassDesign.
    static bool effectiveGlass();
    // Sets the locale from the active profile's language, else the
    // device-wide language (empty: the system's). Immediate.
    static void applyProfileLook();
    // Lets ProfileManager apply the look after a switch and a look change.
    static void install();

private:
    ProfileLook() = delete;
};

} // namespace vyl
