#pragma once

#include "features/shared/section_page.h"

#include <functional>

namespace vyl {

// PLACEHOLDER for the settings menu (it keeps this class name and
// constructor). onBack leaves the settings (the shell selects its last
// content section).
class SettingsScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SettingsScreen(std::function<void()> onBack, QWidget *parent = nullptr);

    // Leaves the settings through the shell's back callback.
    void leave();

private:
    std::function<void()> m_onBack;
};

} // namespace vyl
