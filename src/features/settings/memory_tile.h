#pragma once

#include "core/utils/clock.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace vyl {

// A card that shows the application's resident memory and how full the image
// cache is, refreshed every 5 s while it exists, with a button that empties
// the image cache at once.
class MemoryTile : public QFrame {
    Q_OBJECT
public:
    static constexpr qint64 RefreshMs = 5000;

    explicit MemoryTile(QWidget *parent = nullptr);

    QString line() const;
    QPushButton *cleanUpButton() const { return m_cleanUp; }
    // Reads the figures anew.
    void refresh();
    // The line for the given figures; residentMb -1 prints "?".
    static QString lineFor(int residentMb, int images, int maxImages, qint64 bytes, qint64 maxBytes);

private:
    void cleanUp();
    void schedule();

    QLabel *m_line = nullptr;
    QPushButton *m_cleanUp = nullptr;
    ClockTimer m_timer;
};

} // namespace vyl
