#pragma once

#include <QBasicTimer>
#include <QWidget>

class QAbstractButton;

namespace vyl {

// A ring of dots that turns while the widget is visible: the "please wait"
// sign over a picture. It moves a step at a time, a few times a second, so
// a window that composes video (each repaint costs a whole composition)
// stays free for the picture and the player's reports.
class BusySpinner : public QWidget {
public:
    static constexpr int StepMs = 125;
    static constexpr int Dots = 10;

    explicit BusySpinner(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {40, 40}; }
    bool isTurning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    int m_step = 0;
};

// A spinner of side px centred on button, hidden until the button waits:
// show it while the button's text or icon is taken away. It turns in the
// button's text colour.
BusySpinner *addButtonSpinner(QAbstractButton *button, int side);

} // namespace vyl
