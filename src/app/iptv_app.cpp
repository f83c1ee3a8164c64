#include "app/iptv_app.h"

#include "app/guarded_pages_lock.h"
#include "app/home_screen.h"
#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/ui_rules/window_placement.h"
#include "core/utils/app_paths.h"
#include "core/profiles/profile_look.h"
#include "core/utils/app_lifecycle.h"
#include "features/shared/frame_clock.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "player/mpv_video_surface.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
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
    new GuardedPagesLock(m_navigation);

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
    // The window fits the screen, its frame included: in TV mode the
    // interface is scaled up, so the screen has fewer logical pixels than the
    // window's usual size. A first start where the usual size and the frame
    // do not fit opens maximised.
    bool fill = false;
    if (QScreen *screen = g_root->screen()) {
        const auto first = window_placement::firstOpening(g_root->size(), screen->availableGeometry());
        g_root->setMinimumSize(g_root->minimumSize().boundedTo(first.size));
        g_root->resize(first.size);
        fill = first.maximised;
    }
    // On the desktop the window comes back as it was left; a TV fills its
    // screen at its own scale.
    bool maximised = true;
    if (!AppSettings::instance().tvMode)
        maximised = g_root->rememberPlacement() || (!g_root->m_placementStored && fill);
    MpvVideoSurface::prepareWindow(g_root);
    if (maximised)
        g_root->showMaximized();
    else
        g_root->show();
    FrameClock::attach(g_root);
    AppLifecycle::instance().watchWindow(g_root->windowHandle());
}

IptvApp *IptvApp::instance() { return g_root; }

QString IptvApp::placementFile() { return AppPaths::supportFile(QStringLiteral("window.json")); }

namespace {

// What the placement file holds, none when nothing usable.
std::optional<WindowPlacement> storedPlacement()
{
    QFile f(IptvApp::placementFile());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return window_placement::decode(f.read(4096));
}

} // namespace

bool IptvApp::rememberPlacement()
{
    const std::optional<WindowPlacement> stored = storedPlacement();
    m_placementStored = stored.has_value();
    if (stored) {
        QList<QRect> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens << s->availableGeometry();
        if (const auto frame = window_placement::placeOn(stored->normal, screens, minimumSize()))
            setGeometry(*frame);
    }
    m_normalFrame = geometry();
    m_placementStore = new QTimer(this);
    m_placementStore->setSingleShot(true);
    m_placementStore->setInterval(500); // one write once a drag or resize comes to rest
    connect(m_placementStore, &QTimer::timeout, this, &IptvApp::storePlacement);
    // A change still waiting at the end is written before the process goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_placementStore->isActive() && !WriteQueue::busy(placementFile()) && !isFullScreen() && !isMinimized())
            safefile::writeSafeBlocking(placementFile(),
                                        window_placement::encode(WindowPlacement{m_normalFrame, isMaximized()}));
        m_placementStore->stop();
    });
    return stored && stored->maximised;
}

void IptvApp::placementChanged()
{
    if (!m_placementStore || !isVisible())
        return;
    // A full-screen player leaves the frame and the maximised state as they were.
    if (isFullScreen())
        return;
    if (!isMaximized() && !isMinimized())
        m_normalFrame = geometry();
    m_placementStore->start();
}

void IptvApp::storePlacement()
{
    if (isFullScreen() || isMinimized())
        return;
    const WindowPlacement p{m_normalFrame, isMaximized()};
    writeSafe(placementFile(), QString::fromUtf8(window_placement::encode(p)));
}

void IptvApp::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        placementChanged();
}

void IptvApp::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placementChanged();
}

void IptvApp::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    placementChanged();
}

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
