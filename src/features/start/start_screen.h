#pragma once

#include "features/shared/placeholder_page.h"

#include <functional>

namespace vyl {

// PLACEHOLDER: the showcase start page is not built yet; the issue that
// builds it replaces this class (same name and constructor). onInteract asks
// the shell to show its navigation, onLeave gives up the start section.
class StartScreen : public PlaceholderPage {
    Q_OBJECT
public:
    StartScreen(std::function<void()> onInteract, std::function<void()> onLeave, QWidget *parent = nullptr);
    std::function<void()> onInteract;
    std::function<void()> onLeave;
};

// PLACEHOLDER: the tile start page is not built yet (same rule as above).
class KachelStartScreen : public PlaceholderPage {
    Q_OBJECT
public:
    KachelStartScreen(std::function<void(int, bool)> onSelect, std::function<void()> onSettings,
                      QWidget *parent = nullptr);
    std::function<void(int, bool)> onSelect;
    std::function<void()> onSettings;
};

} // namespace vyl
