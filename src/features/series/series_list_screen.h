#pragma once

#include "features/shared/placeholder_page.h"

namespace vyl {

// PLACEHOLDER: the page of this section is not built yet; the issue that
// builds it replaces this class (same name and constructor).
class SeriesListScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SeriesListScreen(QWidget *parent = nullptr);
};

} // namespace vyl
