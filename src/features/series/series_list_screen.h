#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the series list: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class SeriesListScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SeriesListScreen(QWidget *parent = nullptr);
};

} // namespace vyl
