#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the private library: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class PrivateLibraryScreen : public SectionPage {
    Q_OBJECT
public:
    explicit PrivateLibraryScreen(QWidget *parent = nullptr);
};

} // namespace vyl
