#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the movie list: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class VodListScreen : public SectionPage {
    Q_OBJECT
public:
    explicit VodListScreen(QWidget *parent = nullptr);
};

} // namespace vyl
