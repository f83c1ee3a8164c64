/*
 * Resolves the active profile's look against the device-wide settings at each call and caches
 * nothing, so accent, glass and optik follow a profile switch at the next read, while the language
 * is pushed to the locale.
 */
#include "core/profiles/profile_look.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "l10n/locale_controller.h"

namespace vyl {

QString ProfileLook::effectiveAccent()
{
    return look::effectiveAccent(ProfileManager::instance().active().accent, AppSettings::instance().accent);
}

Optik ProfileLook::effectiveOptik()
{
    return look::effectiveOptik(ProfileManager::instance().active().optik, AppSettings::instance().optik);
}

bool ProfileLook::effectiveGlass()
{
    const AppSettings &s = AppSettings::instance();
    return look::effectiveGlass(ProfileManager::instance().active().glass, s.glassDesign, s.leistungsStufe);
}

void ProfileLook::applyProfileLook()
{
    const QString code =
        look::effectiveLanguage(ProfileManager::instance().active().language, AppSettings::instance().appLanguage);
    LocaleController::instance().setValue(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

// Until this runs, and again after resetForTest, ProfileManager holds no callback and a switch
// leaves the locale unchanged.
void ProfileLook::install() { ProfileManager::setLookApplier(&ProfileLook::applyProfileLook); }

} // namespace vyl
