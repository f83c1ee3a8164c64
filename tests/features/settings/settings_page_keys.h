#pragma once

// Helpers of the settings page tests: walking the focus by keys and
// screenshots for looking at the pages.
#include "../home/shell_fixture.h"

#include <QDebug>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

namespace vyl::test {

// Presses k until the focus is on name; says where the focus went if not.
inline bool keyUntil(QWidget *window, int k, const QString &name, int n = 24)
{
    QStringList trail;
    for (int i = 0; i < n; ++i) {
        if (focusName() == name)
            return true;
        trail << focusName();
        key(window, k);
        frames(3);
    }
    if (focusName() == name)
        return true;
    qWarning() << "focus went" << trail;
    return false;
}

// Screens for looking at: the whole X screen when drawn on one (dialogs
// included), else the window.
inline void shot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("VYL_SHOT_DIR");
    if (dir.isEmpty())
        return;
    frames(5);
    QTest::qWait(300);
    const QString file = QString::fromLocal8Bit(dir) + "/" + qgetenv("VYL_SHOT_TAG") + name + ".png";
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QProcess::execute(QStringLiteral("import"),
                          {"-display", qEnvironmentVariable("DISPLAY"), "-window", "root", file});
    else
        w->grab().save(file);
}

} // namespace vyl::test
