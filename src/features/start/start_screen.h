#pragma once

#include "features/shared/section_page.h"

#include <functional>

namespace vyl {

// PLACEHOLDER for the showcase start page (it keeps this class name and
// constructor). onInteract asks the shell to show its navigation, onLeave
// gives up the start section.
class StartScreen : public SectionPage {
    Q_OBJECT
public:
    StartScreen(std::function<void()> onInteract, std::function<void()> onLeave, QWidget *parent = nullptr);

private:
    std::function<void()> m_onInteract;
    std::function<void()> m_onLeave;
};

// PLACEHOLDER for the tile start page (same rule as above). onSelect
// switches to a section, onSettings opens the settings.
class KachelStartScreen : public SectionPage {
    Q_OBJECT
public:
    KachelStartScreen(std::function<void(int, bool)> onSelect, std::function<void()> onSettings,
                      QWidget *parent = nullptr);

private:
    std::function<void(int, bool)> m_onSelect;
    std::function<void()> m_onSettings;
};

} // namespace vyl
