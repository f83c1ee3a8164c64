#pragma once

#include <QString>

class QWidget;

namespace vyl {

// A short notice floating at the bottom of the window. One is shown at a
// time: a new one replaces the current one. Its time runs on the
// application clock. A bar at the bottom of the window that must stay
// readable (the bottom navigation) sets the property
// "vylKeepClearOfNotices" to true; notices then float above it.
class SnackBar {
public:
    // Shows text in the window of context for durationMs.
    static void show(QWidget *context, const QString &text, int durationMs = 4000);
    // The same on a red ground, for a failure the user should notice.
    static void showError(QWidget *context, const QString &text, int durationMs = 4000);
    // Removes every notice in the window of context.
    static void clear(QWidget *context);
    // The text of the notice shown in the window of context (empty: none).
    static QString current(QWidget *context);

private:
    SnackBar() = delete;
    static void showNotice(QWidget *context, const QString &text, int durationMs, bool error);
};

} // namespace vyl
