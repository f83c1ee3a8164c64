#pragma once

// Helpers of the settings page tests: walking the focus by keys.
#include "../home/shell_fixture.h"

#include <QDebug>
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

} // namespace vyl::test
