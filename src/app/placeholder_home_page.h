#pragma once

#include <QWidget>

class QLabel;

namespace vyl {

// PLACEHOLDER home page of the root window until the splash screen exists:
// the product's name, tagline and logo from the branding on the themed
// background, with a busy indicator in the accent colour. It has no actions.
class PlaceholderHomePage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderHomePage(QWidget *parent = nullptr);

private:
    void refresh();
    void changeEvent(QEvent *event) override;

    QLabel *m_logo;
    QLabel *m_name;
    QLabel *m_tagline;
};

} // namespace vyl
