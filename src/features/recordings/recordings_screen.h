#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the recordings page: the title and an empty content area until the
// page is built (it keeps this class name and constructor).
class RecordingsScreen : public SectionPage {
    Q_OBJECT
public:
    explicit RecordingsScreen(QWidget *parent = nullptr);
};

} // namespace vyl
