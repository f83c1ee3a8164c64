#pragma once

#include "app/navigation_stack.h"
#include "core/config/app_theme.h"

#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class QTranslator;

namespace vyl {

class L;

// The root window. It keeps no state of its own: it follows the settings'
// revision counter and the chosen locale, and on every change of either it
// rebuilds the application's theme (from the active profile's effective
// accent), locale and text table while the open screens stay open. Screens
// take the new texts in changeEvent(QEvent::LanguageChange) or from the
// rebuilt() signal; colours come from the theme's palette and style sheet.
//
// Its first screen is the home screen (see home_screen.h); every other
// screen is pushed onto navigation().
class IptvApp : public QMainWindow {
    Q_OBJECT
public:
    // home: the first screen; none gives createHomeScreen().
    explicit IptvApp(QWidget *home = nullptr, QWidget *parent = nullptr);
    ~IptvApp() override;

    // Builds the process's root window once and shows it where and as large
    // as it was left the last time (maximised when it was).
    static void showRoot();
    // The file that keeps where the root window was left.
    static QString placementFile();
    // Puts this window where the file says and keeps the file up to date
    // while the window is moved, resized, maximised or restored. Call
    // before show(); the result is how to show it (maximised or not).
    bool rememberPlacement();
    // The root window, or nullptr before start-up showed it.
    static IptvApp *instance();

    NavigationStack *navigation() const { return m_navigation; }

    // What the last rebuild applied.
    const AppTheme &theme() const { return m_theme; }
    const QLocale &appLocale() const { return m_locale; }
    std::shared_ptr<const L> texts() const { return m_texts; }
    int rebuildCount() const { return m_rebuilds; }

    // Applies theme, locale and texts now.
    void rebuild();

    // The locales the root offers, in this order.
    static const QStringList &supportedLocales();
    // The locale the root uses: the chosen language when set, else the
    // system's first preferred language that is supported, else English.
    static QLocale resolveLocale();
    // The name of the accent the theme is built from.
    static QString effectiveAccentName();

    static constexpr const char *Title = "Vyl";

Q_SIGNALS:
    void rebuilt();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void scheduleRebuild();
    void installToolkitTranslations(const QLocale &locale);
    void applyScriptFont(const QLocale &locale);
    void placementChanged();
    void storePlacement();

    NavigationStack *m_navigation;
    AppTheme m_theme;
    QString m_appliedStyleSheet;
    QLocale m_locale;
    std::shared_ptr<const L> m_texts;
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_rebuildPending = false;
    QTimer *m_placementStore = nullptr; // set while the window keeps its placement
    QRect m_normalFrame;
    bool m_placementStored = false; // whether rememberPlacement() found a stored placement
    int m_rebuilds = 0;
};

} // namespace vyl
