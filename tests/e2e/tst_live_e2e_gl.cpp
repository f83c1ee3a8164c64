// The application's first run against the fake provider, by keys only:
// splash, setup with the provider's Xtream data, profile, Live TV, a
// channel, the full-screen player with the picture of that channel, zapping
// up and down, and Back to the list.
#include "../features/home/shell_fixture.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/live/live_player_session.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_player_screen.h"
#include "features/live/live_screen.h"
#include "features/shared/tv_text_field.h"
#include "features/startup/profile_picker_screen.h"
#include "features/startup/setup_screen.h"
#include "features/startup/splash_screen.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"
#include "support/fake_provider.h"
#include "support/pixels.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>

using namespace vyl;
using namespace vyl::test;

namespace {

template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

bool keyUntil(QWidget *window, int k, const std::function<bool()> &arrived, int n = 12)
{
    for (int i = 0; i < n; ++i) {
        if (arrived())
            return true;
        key(window, k);
        frames(3);
        QTest::qWait(50);
    }
    return arrived();
}

bool keyUntilNamed(QWidget *window, int k, const QString &name)
{
    return keyUntil(window, k, [&] { return focusName() == name; });
}

void typeInto(QWidget *window, const QString &text)
{
    // The first character starts editing and moves the focus into the field.
    for (const QChar c : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    key(window, Qt::Key_Return); // ends editing; the focus stays on the field
    frames(3);
}

// Waits until the player shows a picture (not black) of the channel's colour;
// empty then, else what it showed when the deadline passed.
QString missingChannel(LivePlayerScreen *screen, int id, int timeoutMs = 60000)
{
    const QColor want = FakeProvider::channelColour(id);
    QElapsedTimer t;
    t.start();
    QString seen = QStringLiteral("no video surface");
    while (t.elapsed() < timeoutMs) {
        auto *surface = qobject_cast<MpvVideoSurface *>(screen->videoSurface());
        if (surface) {
            const QImage frame = surface->framesDrawn() > 0 ? surface->grabFramebuffer() : QImage();
            if (showsColour(frame, want))
                return {};
            seen = QStringLiteral("%1 frames drawn, middle %2").arg(surface->framesDrawn()).arg(middleColour(frame).name());
        }
        QTest::qWait(100);
    }
    return QStringLiteral("channel %1 (%2) not shown within %3 ms: %4")
        .arg(id)
        .arg(want.name())
        .arg(t.elapsed())
        .arg(seen);
}

// What the setup page shows, for a failure message.
QString setupState(IptvApp &app)
{
    QStringList out;
    for (const char *name : {"server", "user", "pass"}) {
        if (auto *f = app.findChild<TvTextField *>(QString::fromLatin1(name)))
            out << QStringLiteral("%1=%2").arg(QString::fromLatin1(name), f->text());
    }
    if (auto *error = app.findChild<QLabel *>(QStringLiteral("setupError")))
        out << QStringLiteral("error=") + error->text();
    out << QStringLiteral("focus=") + focusName();
    return out.join(QStringLiteral(", "));
}

// The texts a page shows, for a failure message.
QString shownTexts(QWidget *page)
{
    QStringList out;
    for (QLabel *l : page->findChildren<QLabel *>()) {
        if (l->isVisible() && !l->text().isEmpty())
            out << l->objectName() + QLatin1Char('=') + l->text();
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

class TestLiveE2eGl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(FakeProvider::prepareMedia(&error), qPrintable(error));
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
    }
    void cleanupTestCase() { PlayerRegistry::resetForTest(); }

    void firstRunToLiveChannelByKeys()
    {
        CatalogueSizes sizes;
        sizes.channels = 12;
        sizes.movies = 6;
        sizes.series = 2;
        FakeProvider provider(sizes);
        QVERIFY(provider.listen());
        provider.setColouredChannels(true);
        ShellEnv env(true);
        HomeShell::quitHandler() = [] {};
        const SetupBackend backend = SetupScreen::backend();
        SetupScreen::backend().pullAfterSetup = []() -> QCoro::Task<void> { co_return; };

        IptvApp app(new SplashScreen);
        QVERIFY(showActive(&app));
        key(&app, Qt::Key_Return); // a key skips the splash
        frames(5);
        QVERIFY(topAs<SetupScreen>(app));

        // The Xtream kind is the first; the server, user name and password.
        QVERIFY(keyUntilNamed(&app, Qt::Key_Down, QStringLiteral("server")));
        typeInto(&app, provider.baseUrl());
        QVERIFY(keyUntilNamed(&app, Qt::Key_Down, QStringLiteral("user")));
        typeInto(&app, provider.username());
        QVERIFY(keyUntilNamed(&app, Qt::Key_Down, QStringLiteral("pass")));
        typeInto(&app, provider.password());
        QVERIFY(keyUntilNamed(&app, Qt::Key_Down, QStringLiteral("next")));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(topAs<ProfilePickerScreen>(app), qPrintable(setupState(app)), 15000);
        QCOMPARE(AppSettings::instance().xtreamHost, provider.baseUrl());

        auto *picker = topAs<ProfilePickerScreen>(app);
        QTRY_VERIFY(!picker->tiles().isEmpty() && focusName() == picker->tiles().first()->objectName());
        key(&app, Qt::Key_Return); // the only profile, without PIN
        QTRY_VERIFY(topAs<HomeShell>(app));
        auto *live = app.findChild<LiveScreen *>();
        QTRY_VERIFY_WITH_TIMEOUT((live = app.findChild<LiveScreen *>()) != nullptr, 10000);

        // Into the channel list, one channel down, and open it.
        auto inList = [] { return qobject_cast<LiveChannelListView *>(QApplication::focusWidget()) != nullptr; };
        QTRY_VERIFY_WITH_TIMEOUT(live->findChild<LiveChannelListView *>(), 10000);
        // The channels load from the provider first.
        QTRY_VERIFY2_WITH_TIMEOUT(live->findChild<LiveChannelListView *>()->model()->rowCount() >= 2,
                                  qPrintable(shownTexts(live)), 20000);
        // From the rail into the page, then down into the list.
        QVERIFY2(keyUntil(&app, Qt::Key_Right, inList), qPrintable(focusName()));
        auto *list = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
        key(&app, Qt::Key_Down);
        frames(3);
        const QString chosen = list->currentIndex().data(Qt::DisplayRole).toString();
        QVERIFY(!chosen.isEmpty());
        // On a wide window the first press shows the channel in the preview,
        // the second one opens it full screen.
        // (The list acts when OK is let go, so a held OK can ask for the menu.)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(300);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(topAs<LivePlayerScreen>(app), 5000);
        auto *player = topAs<LivePlayerScreen>(app);

        // The picture of the chosen channel, full screen.
        const LiveChannelPtr first = player->session()->_channel();
        QVERIFY2(chosen.contains(first->name) || first->name.contains(chosen),
                 qPrintable(chosen + " / " + first->name));
        {
            const QString missing = missingChannel(player, first->id);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        }
        QVERIFY(app.window()->isFullScreen());
        // Xvfb has no window manager: the window going full screen is mapped
        // anew and is not given the keyboard again by anyone.
        app.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window(), 30000));

        // Up to the next channel of the list, Down back again.
        QTRY_VERIFY2(player->videoNode()->hasFocus(), qPrintable(focusName()));
        key(&app, Qt::Key_Up);
        const LiveChannelPtr next = player->session()->channels().at(player->session()->index());
        QVERIFY(next->id != first->id);
        {
            const QString missing = missingChannel(player, next->id);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        }
        key(&app, Qt::Key_Down);
        QCOMPARE(player->session()->_channel()->id, first->id);
        {
            const QString missing = missingChannel(player, first->id);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        }

        // Back leaves the player: the list is shown again.
        key(&app, Qt::Key_Escape);
        QTRY_VERIFY(topAs<HomeShell>(app));
        QTRY_VERIFY(!app.findChild<LivePlayerScreen *>());
        QTRY_VERIFY(live->isVisible());
        SetupScreen::backend() = backend;
    }
};

QTEST_MAIN(TestLiveE2eGl)
#include "tst_live_e2e_gl.moc"
