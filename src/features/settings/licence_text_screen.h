#pragma once

#include "features/shared/section_page.h"

class QPlainTextEdit;

namespace vyl {

class PageLoader;

// The licence text of one component of the licences page, read from the
// system's copy of it; the arrow keys scroll it.
class LicenceTextScreen : public SectionPage {
    Q_OBJECT
public:
    // component: its index in the licences page's list.
    explicit LicenceTextScreen(int component, QWidget *parent = nullptr);

    QPlainTextEdit *textView() const { return m_text; }
    PageLoader *loader() const { return m_loader; }

    bool enterContent() override;

private:
    QPlainTextEdit *m_text = nullptr;
    PageLoader *m_loader = nullptr;
};

} // namespace vyl
