#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vyl {

// The notice that a supporter works on this device right now, shown while
// remote help is active: on the home shell and in the support chat. It
// names every change support made in the last round of commands and offers
// "End", a button with the shared focus frame that the remote reaches.
class RemoteHelpBanner : public QWidget {
    Q_OBJECT
public:
    explicit RemoteHelpBanner(QWidget *parent = nullptr);

    QPushButton *endButton() const { return m_end; }
    QLabel *changeLabel() const { return m_change; }

Q_SIGNALS:
    // The banner hid while the focus was on it: the page places it anew.
    void hiddenWithFocus();

private:
    void follow();

    QLabel *m_change = nullptr;
    QPushButton *m_end = nullptr;
};

} // namespace vyl
