/*
 * Puts the application's services into a known state for a widget test and drives its windows by
 * synthetic keys. A test creates ShellEnv first and its windows afterwards, so that the windows
 * are destroyed before the environment is. After a key, frames() lets queued work run before
 * focusName() or dialogNamed() is checked.
 */
#pragma once

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/active_section.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/update/update_service.h"
#include "core/utils/app_lifecycle.h"
#include "core/xtream/account_status.h"
#include "features/home/home_shell.h"
#include "features/shared/app_dialog.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <memory>

namespace vyl::test {

// Delivers the press synchronously and sends no release, so a widget that acts on release needs
// QTest::keyClick instead.
inline void press(QWidget *target, int key, bool autoRepeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &e);
}

// Sends a key to the widget that has the focus (or the window).
inline void key(QWidget *window, int k, bool autoRepeat = false)
{
    QWidget *f = QApplication::focusWidget();
    press(f ? f : window, k, autoRepeat);
}

inline void frames(int n = 5)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        // processEvents() alone leaves deleteLater() objects alive here, as no event loop is
        // running; this destroys them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    return f ? f->objectName() : QStringLiteral("<none>");
}

inline bool showActive(QWidget *w)
{
    w->resize(1280, 720);
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 30000);
}

// Settings, one profile and the services in their start state, in a
// temporary data folder.
struct ShellEnv {
    // As a member it exists before the constructor body runs and outlasts the destructor body.
    TempAppFolder folder;
    ShellEnv(bool tv, bool startPage = false)
    {
        resetUiServices(tv);
        await(ProfileManager::instance().init());
        auto &pm = ProfileManager::instance();
        // Reaches only the profiles loaded by init(); one created later keeps its own value.
        for (Profile &p : pm.profiles)
            p.startseite = startPage;
        await(CrashLog::init());
    }
    ~ShellEnv()
    {
        closeOpenDialogs();
        // Drops a language the test has set, so the next test doesn't inherit it.
        LocaleController::instance().setValue(std::nullopt);
    }
    QString crashLog() const { return crashLogText(); }
};

inline AppDialog *dialogNamed(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

} // namespace vyl::test
