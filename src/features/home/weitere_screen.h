#pragma once

#include "features/shared/section_page.h"

#include <QList>
#include <functional>

class QPushButton;

namespace vyl {

// The more page: the sections without an entry of their own on the rail or
// the bottom bar (radio, the private library, the recordings). Its title is
// plain text; the remote control starts in the list.
class WeitereScreen : public SectionPage {
    Q_OBJECT
public:
    using Select = std::function<void(int index, bool remember)>;
    explicit WeitereScreen(Select select, QWidget *parent = nullptr);

    struct Eintrag {
        int nummer;
        int symbol; // AppIcon
        TextOf text;
        TextOf titel;
    };
    // The entries as shown (radio only while the radio section is on).
    static QList<Eintrag> eintraege();
    // The entry buttons in order (tests).
    QList<QWidget *> entryWidgets() const { return m_entries; }

private:
    Select m_select;
    QList<QWidget *> m_entries;
};

} // namespace vyl
