#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the global search page: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class GlobalSearchScreen : public SectionPage {
    Q_OBJECT
public:
    explicit GlobalSearchScreen(QWidget *parent = nullptr);
};

} // namespace vyl
