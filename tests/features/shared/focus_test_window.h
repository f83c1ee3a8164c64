#pragma once

#include <QKeyEvent>
#include <QList>
#include <QPushButton>
#include <QTest>

namespace vyl::test {

// A top-level window that records the keys nobody consumed (they reach the
// window's own handler only when no widget and no default traversal took
// them).
class KeySpyWindow : public QWidget {
public:
    KeySpyWindow() { resize(800, 600); }
    QList<int> unhandled;

protected:
    void keyPressEvent(QKeyEvent *e) override { unhandled << e->key(); }
};

inline bool showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 30000);
}

inline QPushButton *button(const QString &name, QWidget *parent, const QRect &geometry = {})
{
    auto *b = new QPushButton(name, parent);
    b->setObjectName(name);
    if (!geometry.isNull())
        b->setGeometry(geometry);
    return b;
}

inline QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    return f ? f->objectName() : QStringLiteral("<none>");
}

// A key press that nothing else sends: only the press, no release.
inline void press(QWidget *target, int key, bool autoRepeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &e);
}

inline void release(QWidget *target, int key)
{
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Runs queued work (the "next frame" steps) a few times.
inline void frames(int n = 3)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

} // namespace vyl::test
