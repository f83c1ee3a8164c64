// A Stalker channel's movie and a broadcaster item play like any other
// stream: their pseudo-addresses are resolved through the fakes (as every
// playing session does before its player opens) and the picture reaches the
// surface.
#include "core/config/settings_fixture.h"
#include "core/playback/address_resolver.h"
#include "core/playback/pseudo_address.h"
#include "core/source/ard_source.h"
#include "core/source/stalker_source.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_ard.h"
#include "support/fake_provider.h"
#include "support/fake_stalker.h"

#include <QTest>

using namespace vyl;

// Runs two sources through one playback check: each lists its items from a fake server, and the
// first item's wrapped address is resolved, opened in a fresh player and watched until a frame is
// drawn. The request counts kept by the fakes then show which calls the resolving and playing
// caused. The settings fixture is shared by the whole run, so it is made before the first player
// and released last.
class TestPseudoPlaybackGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SettingsFixture> m_settings;

    // Opens the address in a new player with a surface and waits for
    // drawn frames of the clip.
    void playsToFirstFrame(const QString &address)
    {
        MpvPlayerController p;
        test::await(p.init());
        auto *surface = qobject_cast<MpvVideoSurface *>(p.buildVideo(false));
        QVERIFY(surface);
        // Declared after p, so the widget is destroyed before the player, also when a failed check
        // returns early.
        std::unique_ptr<QWidget> owner(surface);
        surface->resize(320, 240);
        surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(surface, 30000));
        QTRY_VERIFY(surface->hasRenderContext());
        AddressResolver addresses;
        const std::optional<QString> target = test::await(addresses.playable(address));
        // An empty result or an address that is still pseudo fails here, before the engine is
        // given it.
        QVERIFY(target && !PseudoAddresses::isPseudo(*target));
        test::await(p.open(*target));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDrawn() > 0, 10000);
        const auto info = test::await(p.videoInfo());
        QVERIFY(info && info->width > 0);
        test::await(p.dispose());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_settings = std::make_unique<test::SettingsFixture>();
        test::await(CrashLog::init());
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        // No sound device and no hardware decoder are needed this way.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
    }
    void cleanupTestCase()
    {
        PlayerRegistry::resetForTest();
        m_settings.reset();
    }

    void resolvedAddressesPlay()
    {
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        test::FakeStalker portal(provider);
        test::FakeArd gateway(provider);
        // The host is static: the ArdSource built below without arguments uses it.
        ArdSource::setHost(gateway.host());

        // Saved first, because xtreamConfig() on the next line supplies the source with this
        // login.
        test::await(m_settings->s.saveStalker(portal.mac(), portal.portalUrl()));
        const auto movies = test::await(StalkerSource(m_settings->s.xtreamConfig()).getVodStreams());
        QVERIFY(!movies.isEmpty() && StalkerSource::isWrapped(movies.first()->url));
        playsToFirstFrame(movies.first()->url);
        // Exactly one link for listing, resolving and playing together; a second request fails the
        // test.
        QCOMPARE(portal.count("create_link"), 1);

        const auto items = test::await(ArdSource().getVodStreams());
        QVERIFY(!items.isEmpty() && ArdSource::isWrapped(items.first()->url));
        playsToFirstFrame(items.first()->url);
        QVERIFY(provider.http().count(QStringLiteral("/ard-media/film-0/1920x1080.ts")) > 0);
    }
};

QTEST_MAIN(TestPseudoPlaybackGl)
#include "tst_pseudo_playback_gl.moc"
