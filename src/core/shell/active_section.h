#pragma once

#include <QObject>

namespace vyl {

// The app-wide index of the visible home-shell section; -1 while the
// application is in the background. 0 when the process starts. Pages that
// run previews or timers listen to it and pause while they are not shown.
class ActiveSection : public QObject {
    Q_OBJECT
public:
    static ActiveSection &instance();
    static int value() { return instance().m_value; }
    static void set(int index);

    static constexpr int Background = -1;

    static void resetForTest() { instance().m_value = 0; }

Q_SIGNALS:
    void changed(int index);

private:
    ActiveSection() = default;
    int m_value = 0;
};

} // namespace vyl
