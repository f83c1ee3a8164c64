#pragma once

#include "features/shared/placeholder_page.h"

namespace vyl {

// PLACEHOLDER: this page is not built yet; the issue that builds it replaces
// this class (same name and constructor). Back closes it without a result.
class PairReceiveScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit PairReceiveScreen(QWidget *parent = nullptr);
};

} // namespace vyl
