#pragma once

#include "features/shared/placeholder_page.h"

namespace vyl {

// PLACEHOLDER: the page of this section is not built yet; the issue that
// builds it replaces this class (same name and constructor).
class PrivateLibraryScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit PrivateLibraryScreen(QWidget *parent = nullptr);
};

} // namespace vyl
