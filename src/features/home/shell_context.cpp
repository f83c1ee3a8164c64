#include "features/home/shell_context.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"

namespace vyl::shellctx {

bool tvMode() { return AppSettings::instance().tvMode; }

bool tileLook()
{
    return look::effectiveOptik(ProfileManager::instance().active().optik, AppSettings::instance().optik) == Optik::kacheln;
}

QString activeProfileId() { return ProfileManager::instance().activeId; }

bool startPageAllowed() { return ProfileManager::instance().active().startseite; }

void saveLastTab(int index) { ProfileManager::instance().saveLastTab(index); }

void flushViewingData() { ProfileManager::instance().jetztSichern(); }

} // namespace vyl::shellctx
