#pragma once

#include "features/shared/placeholder_page.h"

#include <functional>

namespace vyl {

// PLACEHOLDER: the settings menu is not built yet; the issue that builds it
// replaces this class (same name and constructor). onBack leaves the
// settings (the shell selects its last content section).
class SettingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SettingsScreen(std::function<void()> onBack, QWidget *parent = nullptr);
    std::function<void()> onBack;
};

} // namespace vyl
