// The trailer page: its addresses, the hand-off to the system's browser,
// the fallback body, the web view module loaded only by the first web view,
// and the web view against loopback pages of a fake video platform.

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "features/shared/directional_focus.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/trailer_screen.h"
#include "features/shared/trailer_web_view_loader.h"
#include "l10n/app_localizations.h"
#include "support/fake_http_server.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vyl;

// The web engine frees some of its objects through a base pointer of
// another size; that is its own affair, not this program's.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// The platform's player page: "good" plays, "blocked" reports the error
// that the platform sends when embedding is not allowed.
QByteArray playerPage(bool blocked)
{
    QByteArray page = "<!DOCTYPE html><html><body style='background:#123'><p>player</p>";
    if (blocked)
        page += "<script>window.addEventListener('message',function(){parent.postMessage("
                "JSON.stringify({event:'onError',info:150}),'*');});</script>";
    return page + "</body></html>";
}

// Whether the web engine's library is mapped into this process.
bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

class TestTrailerScreen : public QObject {
    Q_OBJECT
    test::FakeHttpServer m_platform;
    UrlCatcher m_catcher;
    int m_testsStarted = 0; // in this process, the current one included

private Q_SLOTS:
    void initTestCase()
    {
        test::resetUiServices();
        QVERIFY(m_platform.listen());
        m_platform.route("/embed/", [](const test::FakeHttpServer::Request &req) {
            return test::FakeHttpServer::Reply::text(playerPage(req.path.endsWith("blocked")), 200, "text/html");
        });
        QDesktopServices::setUrlHandler("http", &m_catcher, "open");
    }

    void init()
    {
        ++m_testsStarted;
        test::resetUiServices();
        AppSettings::instance().setVideoPlatformHost(m_platform.baseUrl());
        EmbeddedTrailer::setWebViewAllowedForTest(true);
        m_catcher.urls.clear();
        m_platform.clearLog();
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("http"); }

    // The application's libraries do not link the web engine: it is loaded
    // with the web view module by the first trailer that makes a web view,
    // not by a trailer page without one. (First here: no web view yet.)
    void webEngineLoadsWithTheFirstWebView()
    {
#ifndef VYL_HAS_WEBENGINE
        QSKIP("built without the web view module");
#endif
        // A library once loaded stays: after another test of this process
        // the start state can no longer be seen.
        if (m_testsStarted > 1 && webEngineMapped())
            QSKIP("a test that ran before this one in this process loaded the web engine");
        QVERIFY2(!webEngineMapped(), "the web engine is loaded before any trailer made a web view");
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        {
            TrailerScreen page("Title", "good");
            QVERIFY(!page.embedded()->playerView());
        }
        QVERIFY2(!webEngineMapped(), "a trailer page without a web view loaded the web engine");
        EmbeddedTrailer::setWebViewAllowedForTest(true);
        if (!EmbeddedTrailer::webViewAvailable())
            QSKIP("the web engine cannot start here");
        EmbeddedTrailer trailer("good");
        QVERIFY(trailer.playerView());
        QVERIFY(!trailer.notEmbeddable());
        QVERIFY2(webEngineMapped(), "the web view was made without the web engine's library mapped");
    }

    // A module that is missing or not a library leaves the page with the
    // no-web-view fallback and one line in the log.
    void webViewModuleThatDoesNotLoadShowsTheFallback_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not a library") << true;
    }
    void webViewModuleThatDoesNotLoadShowsTheFallback()
    {
        QFETCH(bool, exists);
        if (!EmbeddedTrailer::webViewAvailable())
            QSKIP("built without a web view");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("libvyl_webview.so");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a library");
        }
        TrailerWebViewLoader::setModulePathForTest(path);
        const auto restore = qScopeGuard([] { TrailerWebViewLoader::setModulePathForTest(std::nullopt); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("web view module did not load: .*libvyl_webview"));
        TrailerScreen page("Title", "good");
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY(!page.embedded()->playerView());
        QVERIFY(page.embedded()->playerUrl().isEmpty());
        QVERIFY(page.embedded()->notEmbeddable());
        QCOMPARE(page.embedded()->fallbackText(), L::of()->shTrailerNoWebView());
        QVERIFY(page.embedded()->watchButton() && page.embedded()->watchButton()->isVisible());
        // The next trailer does not try again, nor log it again.
        QTest::failOnWarning(QRegularExpression("web view module"));
        EmbeddedTrailer next("good");
        QCOMPARE(next.fallbackText(), L::of()->shTrailerNoWebView());
    }

    void watchAddress()
    {
        QCOMPARE(TrailerScreen::urlFor("a-b_C9"), QUrl(m_platform.baseUrl() + "/watch?v=a-b_C9"));
        // Ids that could change the address are refused, not passed on.
        QVERIFY(TrailerScreen::urlFor("abc&list=x").isEmpty());
        QVERIFY(TrailerScreen::urlFor("").isEmpty());
        AppSettings::resetForTest();
        QCOMPARE(TrailerScreen::urlFor("xyz").toString(), QStringLiteral("https://www.youtube.com/watch?v=xyz"));
    }

    // The embedded player names the service backend's embedding page as its
    // origin; without a backend it names none.
    void originIsTheBackendsEmbeddingPage()
    {
        ServiceConfig config;
        config.backendUrl = QUrl(QStringLiteral("http://127.0.0.1:8090/api"));
        ServiceConfig::setForTest(config);
        QCOMPARE(EmbeddedTrailer::embedOrigin(), QStringLiteral("http://127.0.0.1:8090/embed/"));
        ServiceConfig::setForTest(ServiceConfig{});
        QVERIFY(EmbeddedTrailer::embedOrigin().isEmpty());
        ServiceConfig::resetForTest();
    }

    void bothButtonsOpenTheWatchPageExternally()
    {
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        TrailerScreen page("A film with a long title", "abc123");
        page.resize(640, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY(page.embedded()->notEmbeddable());
        QVERIFY(!page.embedded()->playerView());
        QCOMPARE(page.titleAction()->toolTip(), QStringLiteral("Open in YouTube"));
        QVERIFY(page.embedded()->watchButton());
        QCOMPARE(page.embedded()->watchButton()->text(), QStringLiteral("Watch trailer"));

        QSignalSpy handled(&page, &TrailerScreen::externalOpenHandled);
        page.titleAction()->click();
        page.embedded()->watchButton()->click();
        QTRY_COMPARE(handled.size(), 2);
        const QUrl expected(m_platform.baseUrl() + "/watch?v=abc123");
        QCOMPARE(m_catcher.urls, (QList<QUrl>{expected, expected}));
        QCOMPARE(SnackBar::current(&page), QString());
    }

    void refusedOpenShowsANoticeAndKeepsThePage()
    {
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        TrailerScreen page("Title", "bad id!");
        page.resize(640, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY(page.embedded()->notEmbeddable());
        QSignalSpy handled(&page, &TrailerScreen::externalOpenHandled);
        page.titleAction()->click();
        QTRY_COMPARE(handled.size(), 1);
        QCOMPARE(handled.first().first().toBool(), false);
        QVERIFY(m_catcher.urls.isEmpty());
        QCOMPARE(SnackBar::current(&page), QStringLiteral("The trailer could not be opened."));
        QVERIFY(page.isVisible());
    }

    void openCompletesWhenThePageIsLeft()
    {
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        NavigationStack stack;
        auto *detail = new QWidget;
        stack.push(detail);
        stack.show();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await routes::openAndWait(detail, routes::trailer("Title", "abc"));
            done = true;
        };
        auto task = run();
        QCOMPARE(stack.depth(), 2);
        QVERIFY(qobject_cast<TrailerScreen *>(stack.top()));
        QTest::qWait(50);
        QVERIFY(!done);
        QVERIFY(stack.pop());
        QTRY_VERIFY(done);
        QCOMPARE(stack.top(), detail);
    }

    void playerErrorsSwitchToTheFallbackOnce()
    {
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        EmbeddedTrailer trailer("abc");
        QVERIFY(trailer.notEmbeddable()); // no web view: the fallback from the start
        // ... which says that this device cannot play it, not that the rights holder refused it
        QCOMPARE(trailer.fallbackText(), L::of()->shTrailerNoWebView());
        QSignalSpy changed(&trailer, &EmbeddedTrailer::notEmbeddableChanged);
        trailer.reportPlayerError("150");
        QCOMPARE(changed.size(), 0);
        QCOMPARE(trailer.fallbackText(), L::of()->shTrailerNoWebView());

        EmbeddedTrailer::setWebViewAllowedForTest(true);
        if (!EmbeddedTrailer::webViewAvailable())
            QSKIP("built without a web view");
        EmbeddedTrailer embedded("abc");
        QVERIFY(!embedded.notEmbeddable());
        QSignalSpy first(&embedded, &EmbeddedTrailer::notEmbeddableChanged);
        embedded.reportPlayerError("150");
        embedded.reportPlayerError("101");
        QCOMPARE(first.size(), 1);
        QVERIFY(embedded.notEmbeddable());
        QCOMPARE(embedded.fallbackText(), L::of()->shTrailerNotEmbeddable());
        QVERIFY(embedded.watchButton());
    }

    void webEngineAsRootNeedsTheSandboxSwitch_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("disable");
        QTest::addColumn<bool>("starts");
        QTest::newRow("user") << false << QByteArray() << QByteArray() << true;
        QTest::newRow("root") << true << QByteArray() << QByteArray() << false;
        QTest::newRow("root, sandbox off") << true << QByteArray() << QByteArray("1") << true;
        QTest::newRow("root, switch set to 0") << true << QByteArray() << QByteArray("0") << false;
        QTest::newRow("root, engine flag") << true << QByteArray("--foo --no-sandbox") << QByteArray() << true;
        QTest::newRow("root, other flags") << true << QByteArray("--no-sandboxes") << QByteArray() << false;
    }
    void webEngineAsRootNeedsTheSandboxSwitch()
    {
        QFETCH(bool, root);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, disable);
        QFETCH(bool, starts);
        QCOMPARE(EmbeddedTrailer::webEngineStartsFor(root, flags, disable), starts);
    }

    // Run by root without the sandbox switch the engine would end the
    // process: the page shows its fallback body instead.
    void rootWithoutSandboxSwitchShowsTheFallback()
    {
        const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        EmbeddedTrailer::setRunsAsRootForTest(true);
        const auto restore = qScopeGuard([&] {
            EmbeddedTrailer::setRunsAsRootForTest(std::nullopt);
            if (!disable.isNull())
                qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
            if (!flags.isNull())
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        });
        TrailerScreen page("Title", "good");
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY2(!page.embedded()->playerView(), "a web view was made by root without the sandbox switch");
        QCOMPARE(page.embedded()->fallbackText(), L::of()->shTrailerNoWebView());
        QVERIFY(page.embedded()->watchButton() && page.embedded()->watchButton()->isVisible());
    }

    void webViewLoadsThePlatformPlayer()
    {
        if (!EmbeddedTrailer::webViewAvailable())
            QSKIP("built without a web view");
        TrailerScreen page("Title", "good");
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY(page.embedded()->playerView());
        QTRY_COMPARE_WITH_TIMEOUT(m_platform.count("/embed/good"), 1, 30000);
        const QUrlQuery q = m_platform.requests().last().query;
        QCOMPARE(q.queryItemValue("autoplay"), QStringLiteral("1"));
        QCOMPARE(q.queryItemValue("enablejsapi"), QStringLiteral("1"));
        QCOMPARE(q.queryItemValue("rel"), QStringLiteral("0"));
        QTest::qWait(1500);
        QVERIFY(!page.embedded()->notEmbeddable());
        // The player keeps 16:9 inside the body.
        const QSize s = page.embedded()->playerView()->size();
        QVERIFY2(qAbs(s.width() * 9 - s.height() * 16) <= 16 * 2,
                 qPrintable(QString("%1x%2").arg(s.width()).arg(s.height())));
    }

    void webViewFallsBackWhenThePlayerReportsAnError()
    {
        if (!EmbeddedTrailer::webViewAvailable())
            QSKIP("built without a web view");
        TrailerScreen page("Title", "blocked");
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QVERIFY(!page.embedded()->notEmbeddable());
        QTRY_VERIFY_WITH_TIMEOUT(page.embedded()->notEmbeddable(), 30000);
        QVERIFY(page.embedded()->watchButton()->isVisible());
    }
};

int main(int argc, char **argv)
{
    // The web engine's sandbox refuses to start for root (CI runs as root).
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // As the application does: the web view module, loaded later, draws
    // through the shared context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTrailerScreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_trailer_screen.moc"
