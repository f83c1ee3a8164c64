#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the live TV page: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class LiveScreen : public SectionPage {
    Q_OBJECT
public:
    explicit LiveScreen(QWidget *parent = nullptr);
};

} // namespace vyl
