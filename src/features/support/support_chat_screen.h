#pragma once

#include "features/shared/section_page.h"

namespace vyl {

// PLACEHOLDER for the support chat (pushed; Back closes it without a result): the title and an empty content area until
// the page is built (it keeps this class name and constructor).
class SupportChatScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SupportChatScreen(QWidget *parent = nullptr);
};

} // namespace vyl
