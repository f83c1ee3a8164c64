#include "app/iptv_app.h"

#include "app/home_screen.h"
#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_look.h"
#include "core/utils/app_lifecycle.h"
#include "features/shared/frame_clock.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "player/mpv_video_surface.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

namespace vyl {

namespace {
QPointer<IptvApp> g_root;
} // namespace

IptvApp::IptvApp(QWidget *home, QWidget *parent) : QMainWindow(parent), m_navigation(new NavigationStack(this))
{
    setWindowTitle(QLatin1String(Title));
    setCentralWidget(m_navigation);
    setMinimumSize(960, 540);
    resize(1280, 720);
    rebuild();
    m_navigation->push(home ? home : createHomeScreen());

    connect(&AppSettings::instance(), &AppSettings::revisionChanged, this, &IptvApp::scheduleRebuild);
    connect(&LocaleController::instance(), &LocaleController::valueChanged, this, &IptvApp::scheduleRebuild);
}

IptvApp::~IptvApp()
{
    if (qApp && m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

void IptvApp::showRoot()
{
    if (g_root)
        return;
    g_root = new IptvApp();
    g_root->setAttribute(Qt::WA_DeleteOnClose);
    // The window fits the screen: in TV mode the interface is scaled up, so
    // the screen has fewer logical pixels than the window's usual size.
    if (QScreen *screen = g_root->screen()) {
        const QSize room = screen->availableGeometry().size();
        g_root->setMinimumSize(g_root->minimumSize().boundedTo(room));
        g_root->resize(g_root->size().boundedTo(room));
    }
    MpvVideoSurface::prepareWindow(g_root);
    g_root->show();
    FrameClock::attach(g_root);
    AppLifecycle::instance().watchWindow(g_root->windowHandle());
}

IptvApp *IptvApp::instance() { return g_root; }

void IptvApp::keyPressEvent(QKeyEvent *event)
{
    // Back while no control of the screens has the focus (its control went
    // away): the screen on top handles it as if it had the focus itself.
    const QWidget *focus = QApplication::focusWidget();
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    static bool forwarding = false; // the screen's parents pass it back here when nobody takes it
    if (back && !forwarding && !(focus && m_navigation->isAncestorOf(focus))) {
        if (QWidget *screen = m_navigation->top()) {
            forwarding = true;
            event->ignore();
            QCoreApplication::sendEvent(screen, event);
            forwarding = false;
            if (event->isAccepted())
                return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

const QStringList &IptvApp::supportedLocales()
{
    static const QStringList locales = {"ar", "cs", "da", "de", "el", "en", "es", "fi", "fr", "hi", "hu", "it",
                                        "ja", "ko", "nb", "nl", "pl", "pt", "ro", "ru", "sv", "tr", "uk", "zh"};
    return locales;
}

QString IptvApp::effectiveAccentName() { return ProfileLook::effectiveAccent(); }

QLocale IptvApp::resolveLocale()
{
    // The chosen language when set; otherwise the system's preferred
    // languages against the supported ones, and English when none matches.
    return QLocale(LocaleController::instance().effective());
}

void IptvApp::scheduleRebuild()
{
    // Several changes in one turn of the event loop (a profile switch raises
    // the revision and sets the locale) give one rebuild.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void IptvApp::installToolkitTranslations(const QLocale &locale)
{
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
}

// Han characters are drawn in the forms of the chosen language: its CJK
// family follows the application font's own family, so Latin text keeps
// its look and only the glyphs that family lacks come from the CJK one.
void IptvApp::applyScriptFont(const QLocale &locale)
{
    if (!qApp)
        return;
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families = {font.family()};
    families.removeIf([](const QString &f) { return f.startsWith(QLatin1String("Noto Sans CJK")); });
    if (const auto cjk = LocaleController::cjkFontFamily(locale.name()))
        families.append(*cjk);
    if (families != font.families()) {
        font.setFamilies(families);
        QApplication::setFont(font);
    }
}

void IptvApp::rebuild()
{
    ++m_rebuilds;
    // Theme.
    m_theme = AppAccent::byName(effectiveAccentName()).theme();
    if (qApp) {
        QApplication::setPalette(m_theme.palette);
        if (m_appliedStyleSheet != m_theme.styleSheet) {
            qApp->setStyleSheet(m_theme.styleSheet);
            m_appliedStyleSheet = m_theme.styleSheet;
        }
    }
    setPalette(m_theme.palette);

    // Locale and texts.
    const QLocale locale = resolveLocale();
    const bool localeChanged = locale != m_locale || !m_texts;
    m_locale = locale;
    QLocale::setDefault(locale);
    setLocale(locale);
    if (qApp)
        QGuiApplication::setLayoutDirection(locale.textDirection());
    m_texts = LDelegate::isSupported(locale) ? LDelegate::load(locale) : lookupL(QStringLiteral("en"));
    if (localeChanged) {
        installToolkitTranslations(locale);
        applyScriptFont(locale);
    }

    // Open screens take the new texts.
    QEvent change(QEvent::LanguageChange);
    if (qApp) {
        for (QWidget *w : QApplication::topLevelWidgets())
            QCoreApplication::sendEvent(w, &change);
    }
    Q_EMIT rebuilt();
}

} // namespace vyl
