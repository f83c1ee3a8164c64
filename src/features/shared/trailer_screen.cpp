/*
 * Plays a video platform trailer inside the application and offers the watch page when it cannot.
 * EmbeddedTrailer fills its stack from the constructor: createPlayer() adds either a web view in a
 * 16:9 box or the fallback body. A player error goes from the embedded frame to the host page's
 * script, then through the page title to reportPlayerError(), which closes the player and swaps in
 * the fallback. TrailerScreen puts a bar around this and sends both its own action and the
 * fallback's button to openTrailerExternally().
 */
#include "features/shared/trailer_screen.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/player/player_controls_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_navigator.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/trailer_web_view.h"
#include "features/shared/trailer_web_view_loader.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vyl {

namespace {

// One switch for the whole process, returned by reference so that the test setter can write it. It
// affects trailers created afterwards, since the check runs while a trailer is constructed.
bool &webViewAllowed()
{
    static bool allowed = true;
    return allowed;
}

// Empty means that the real user decides; a value overrides it in runsAsRoot().
std::optional<bool> &rootForTest()
{
    static std::optional<bool> root;
    return root;
}

bool runsAsRoot()
{
    if (rootForTest())
        return *rootForTest();
#ifdef Q_OS_UNIX
    // The effective user counts, so a program started by another user but running with root's
    // rights is root here too.
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// Lays its one child out at 16:9, centred.
class AspectBox : public QWidget {
public:
    explicit AspectBox(QWidget *child, QWidget *parent = nullptr) : QWidget(parent), m_child(child)
    {
        child->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The full width is tried first, and the height limits it if needed. In a 1000x500 area
        // the height would be 562, so it becomes 500 and the width 888, leaving 56 pixels at the
        // left.
        int w = width();
        int h = w * 9 / 16;
        if (h > height()) {
            h = height();
            w = h * 16 / 9;
        }
        m_child->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

private:
    QWidget *m_child;
};

// The page around the platform's player: it hands the player's error events
// (sent to the embedding page once it listens) to the application through
// the page title.
constexpr const char *ErrorTitlePrefix = "vyl-trailer-error:";
// What the page reports when the web view's own process ended.
constexpr const char *WebViewEnded = "web view ended";

QString hostPage(const QUrl &player)
{
    // The address ends up inside a quoted HTML attribute, so "&" between its query items and any
    // quote must be escaped.
    const QString src = player.toString(QUrl::FullyEncoded).toHtmlEscaped();
    // Both values go into one arg() call, which replaces %1 and %2 in a single pass. With chained
    // calls, a percent escape such as "%2F" in the address would be taken for the second
    // placeholder. The script accepts messages from its own frame only, as JSON text or as an
    // object, and ignores those that do not parse. The initial title "trailer" lacks the error
    // prefix, so it reports nothing.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>trailer</title>"
                          "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}"
                          "iframe{position:absolute;left:0;top:0;width:100%;height:100%;border:0}</style></head><body>"
                          "<iframe id=\"p\" src=\"%1\" allow=\"autoplay; encrypted-media\"></iframe><script>"
                          "var f=document.getElementById('p');"
                          "f.addEventListener('load',function(){try{f.contentWindow.postMessage("
                          "JSON.stringify({event:'listening',id:1,channel:'widget'}),'*');}catch(e){}});"
                          "window.addEventListener('message',function(e){if(e.source!==f.contentWindow)return;"
                          "try{var d=typeof e.data==='string'?JSON.parse(e.data):e.data;"
                          "if(d&&d.event==='onError'){document.title='%2'+String(d.info);}}catch(x){}});"
                          "</script></body></html>")
        .arg(src, QString::fromLatin1(ErrorTitlePrefix));
}

} // namespace

// --- EmbeddedTrailer ---------------------------------------------------------------

EmbeddedTrailer::EmbeddedTrailer(const QString &videoId, QWidget *parent) : QWidget(parent), m_videoId(videoId)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    createPlayer();
}

EmbeddedTrailer::~EmbeddedTrailer()
{
    // Closing the page closes the player: the view (and its page) go before
    // the profile they use.
    m_view = nullptr;
    // This runs before QWidget's destructor deletes the child widgets, so the view is already gone
    // when its box is deleted.
    m_web.reset();
}

bool EmbeddedTrailer::webViewAvailable()
{
#ifdef VYL_HAS_WEBENGINE
    // Asked before the loader is used, because an engine that refuses to start would take the
    // whole application down with it.
    return webViewAllowed()
           && webEngineStartsFor(runsAsRoot(), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                                 qgetenv("QTWEBENGINE_DISABLE_SANDBOX"));
#else
    return false;
#endif
}

void EmbeddedTrailer::setWebViewAllowedForTest(bool allowed)
{
    webViewAllowed() = allowed;
}

bool EmbeddedTrailer::webEngineStartsFor(bool root, const QByteArray &chromiumFlags, const QByteArray &disableSandbox)
{
    if (!root)
        return true;
    // The sandbox stays on unless the user switched it off: the trailer
    // then shows its fallback body instead of a web view.
    const QByteArray disable = disableSandbox.trimmed();
    // Surrounding blanks do not count: " 1 " switches the sandbox off, while "0", blanks alone or
    // an unset variable leave it on.
    if (!disable.isEmpty() && disable != "0")
        return true;
    // The flag must stand as a whole word between spaces: "--mute-audio --no-sandbox" matches,
    // "--no-sandbox-x" does not.
    return chromiumFlags.split(' ').contains("--no-sandbox");
}

void EmbeddedTrailer::setRunsAsRootForTest(std::optional<bool> root)
{
    rootForTest() = root;
}

QString EmbeddedTrailer::embedOrigin()
{
    // The service backend's embedding page; without a backend none.
    const ServiceConfig &config = ServiceConfig::current();
    if (!config.hasBackend())
        return {};
    // The leading slash replaces the backend's whole path: a backend under /api/v1 gives /embed/
    // on the same host and port.
    return config.backendUrl.resolved(QUrl(QStringLiteral("/embed/"))).toString();
}

// Called once, from the constructor. Each early return has shown a fallback first, so the stack is
// never left empty. These paths set notEmbeddable() without emitting notEmbeddableChanged(), as
// nobody can be connected yet; the creator has to read the state.
void EmbeddedTrailer::createPlayer()
{
    const QString host = AppSettings::instance().videoPlatformHost();
    const QUrl url = TrailerAddress::embedUrl(host, m_videoId, embedOrigin());
    // Without a web view here the trailer cannot play in the app at all,
    // whatever the rights holder allows: the fallback says so.
    if (!webViewAvailable()) {
        showFallback(LocaleController::instance().screenTexts()->shTrailerNoWebView());
        return;
    }
    if (url.isEmpty()) {
        showFallback(LocaleController::instance().screenTexts()->shTrailerNotEmbeddable());
        return;
    }
    // The callbacks hold a plain this. The view that calls them belongs to m_web, which the
    // destructor resets, so they do not outlive this widget.
    TrailerWebView::Events events;
    events.titleChanged = [this](const QString &title) {
        // Ordinary titles are skipped. "vyl-trailer-error:150" passes "150" on.
        if (title.startsWith(QLatin1String(ErrorTitlePrefix)))
            reportPlayerError(title.mid(int(qstrlen(ErrorTitlePrefix))));
    };
    events.loadFinished = [this](bool ok) {
        if (!ok)
            reportPlayerError(QStringLiteral("load failed"));
    };
    events.processFailed = [this] { reportPlayerError(QLatin1String(WebViewEnded)); };
    // The web engine is loaded here, by the first trailer that plays.
    m_web = TrailerWebViewLoader::make(events);
    if (!m_web) {
        showFallback(LocaleController::instance().screenTexts()->shTrailerNoWebView());
        return;
    }
    m_playerUrl = url;
    m_view = m_web->widget();
    // The box becomes the view's parent widget, but m_web still decides when the view is deleted.
    auto *box = new AspectBox(m_view);
    m_stack->addWidget(box);
    m_stack->setCurrentWidget(box);
    // The base address is the same origin that was passed to embedUrl(), so the page and the
    // player's address agree on it. Without a backend the platform's host stands in.
    m_web->setHtml(hostPage(url), embedOrigin().isEmpty() ? QUrl(host) : QUrl(embedOrigin()));
}

void EmbeddedTrailer::reportPlayerError(const QString &error)
{
    if (m_notEmbeddable)
        return;
    // Set before close(), so that a title change or failed load reported while the page shuts down
    // returns at the check above and does not build a second fallback body.
    m_notEmbeddable = true;
    // The failed player is closed; the fallback takes its place.
    if (m_web)
        m_web->close();
    // The web view that ended is this device's failure; any other error
    // is the player's, such as a rights holder's refusal.
    const auto tx = LocaleController::instance().screenTexts();
    // The text itself is the marker, so processFailed must pass exactly WebViewEnded. "load
    // failed" and the player's error codes get the other message.
    showFallback(error == QLatin1String(WebViewEnded) ? tx->shTrailerNoWebView() : tx->shTrailerNotEmbeddable());
    Q_EMIT notEmbeddableChanged();
}

void EmbeddedTrailer::showFallback(const QString &why)
{
    // Set here as well because createPlayer() comes here directly, without reportPlayerError().
    m_notEmbeddable = true;
    m_fallbackText = why;
    const auto tx = LocaleController::instance().screenTexts();
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    col->addStretch(1);
    auto *icon = new QLabel(body);
    icon->setPixmap(appPixmap(QStringView(u"ondemand_video"), Qt::white, 96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    QLabel *text = plainLabel(why, body);
    text->setObjectName(QStringLiteral("fallbackText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    col->addWidget(text);
    auto *button = new QPushButton(appIcon(QStringView(u"open_in_new"), Qt::black, 20), tx->vsWatchTrailer(), body);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { color: black; background: white; border: none; "
                                         "border-radius: 20px; padding: 10px 24px; font-weight: 600; }"));
    connect(button, &QPushButton::clicked, this, &EmbeddedTrailer::watchRequested);
    m_watchButton = button;
    auto *ringRow = new QHBoxLayout;
    ringRow->addStretch(1);
    ringRow->addWidget(new FocusRing(button, 28, body));
    ringRow->addStretch(1);
    col->addLayout(ringRow);
    col->addStretch(1);
    m_stack->addWidget(body);
    m_stack->setCurrentWidget(body);
    const bool hadFocus = m_view && m_view->hasFocus();
    // m_view stays set, so playerView() still returns the hidden widget until the destructor
    // clears it.
    if (m_view) {
        // The player is closed; the view goes with the profile later.
        m_view->hide();
        if (auto *v = m_view; v->parentWidget())
            v->parentWidget()->hide();
    }
    if (hadFocus)
        button->setFocus(Qt::OtherFocusReason);
}

// --- TrailerScreen -------------------------------------------------------------------

TrailerScreen::TrailerScreen(const QString &title, const QString &videoId, QWidget *parent)
    : SectionPage(QStringLiteral("trailer"), title, TitleBar::None, parent), m_videoId(videoId), m_titleText(title)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    const auto tx = LocaleController::instance().screenTexts();
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget(body);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(new FocusRing(makeBackControl(bar, 24), 24, bar), 0, Qt::AlignVCenter);
    m_title = plainLabel(QString(), bar);
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 20px;"));
    m_title->setMinimumWidth(0);
    // With the Ignored policy the label's width comes from the row and not from its text.
    // Otherwise each shortened title would change the width it was shortened for.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    // The label's final width is known only after layout, and it changes with the window; each
    // resize shortens the title anew.
    m_title->installEventFilter(this);
    auto *action = new QToolButton(bar);
    action->setIcon(appIcon(QStringView(u"open_in_new"), Qt::white, 24));
    action->setIconSize(QSize(24, 24));
    action->setAutoRaise(true);
    action->setToolTip(tx->shOpenInYoutube());
    action->setFocusPolicy(Qt::StrongFocus);
    m_action = action;
    row->addWidget(new FocusRing(action, 24, bar));
    col->addWidget(bar);
    m_embedded = new EmbeddedTrailer(videoId, body);
    col->addWidget(m_embedded, 1);
    setContent(body);
    connect(action, &QToolButton::clicked, this, &TrailerScreen::openTrailerExternally);
    connect(m_embedded, &EmbeddedTrailer::watchRequested, this, &TrailerScreen::openTrailerExternally);
    elideTitle();
}

QUrl TrailerScreen::urlFor(const QString &videoId)
{
    return TrailerAddress::watchUrl(AppSettings::instance().videoPlatformHost(), videoId);
}

QCoro::Task<bool> TrailerScreen::openExternally(QString videoId)
{
    const QUrl url = urlFor(videoId);
    // An id that urlFor() rejects counts as a refusal, so the caller shows the same notice as when
    // the system declines.
    if (url.isEmpty())
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

void TrailerScreen::openTrailerExternally()
{
    // The screen and the id are parameters, not captures: parameters are copied into the
    // coroutine's frame, while the lambda object is gone after this statement. The QPointer turns
    // null if the screen is deleted during the wait.
    [](QPointer<TrailerScreen> self, QString id) -> QCoro::Task<void> {
        const bool ok = co_await openExternally(id);
        if (!self)
            co_return;
        if (!ok)
            SnackBar::show(self, LocaleController::instance().screenTexts()->shTrailerOpenFailed());
        Q_EMIT self->externalOpenHandled(ok);
    }(this, m_videoId);
}

bool TrailerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::Resize)
        elideTitle();
    // The resize is only observed; the base class decides whether the event is consumed.
    return SectionPage::eventFilter(watched, event);
}

void TrailerScreen::elideTitle()
{
    // Always shortened from the full title, since a text already cut could not grow back when the
    // bar gets wider. The tooltip keeps the whole title.
    setPlainText(m_title, m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, m_title->width()));
    m_title->setToolTip(m_titleText);
}

} // namespace vyl
