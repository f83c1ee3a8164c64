#include "core/catalogue/live_channel_library.h"
#include "core/config/app_settings.h"
#include "core/recording/recording_listing.h"
#include "core/sections/catalogue_section.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"

#include <QTest>
#include <memory>

using namespace vyl;
using test::FakeCatalogue;
using test::FakeProvider;

namespace {

const QString Channels = QStringLiteral("get_live_streams");

} // namespace

// The live channel list is read once for all its readers: the live page,
// the search and a kids profile's view of the planned recordings.
class TestLiveChannelLibrary : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> folder;
    std::unique_ptr<FakeProvider> provider;

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<test::TempAppFolder>();
        provider = std::make_unique<FakeProvider>();
        QVERIFY(provider->listen() != 0);
        AppSettings::resetForTest();
        auto &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = provider->baseUrl();
        s.xtreamUsername = provider->username();
        s.xtreamPassword = provider->password();
        LiveChannelLibrary::resetForTest();
    }
    void cleanup()
    {
        LiveChannelLibrary::resetForTest();
        AppSettings::resetForTest();
        provider.reset();
        folder.reset();
    }

    // The live page and a kids profile's planned list ask while the provider
    // holds its answer: one request, and both get their answer from it.
    void thePageAndTheKidsCheckShareOneLoad()
    {
        provider->holdAnswers(Channels);
        QObject page;
        auto section = loadLiveSection(&page);
        const KidsFilter kid({{kids_section::live, {FakeCatalogue::liveCategoryId(0)}}}, 12, "kid");
        auto allowed = loadAllowedChannelAddresses(kid);
        QTRY_COMPARE(provider->held(Channels), 1);
        QVERIFY(!section.isReady());
        QVERIFY(!allowed.isReady());
        provider->openGate(Channels);
        const LiveSectionLoad loaded = test::await(std::move(section));
        const std::optional<QSet<QString>> addresses = test::await(std::move(allowed));
        QCOMPARE(provider->requestCount(Channels), 1);
        QCOMPARE(loaded.channels.size(), provider->catalogue().sizes().channels);
        QVERIFY(addresses && !addresses->isEmpty());
        QCOMPARE(*addresses, allowedChannelAddresses(loaded.channels, kid));

        // Later readers get the held list without a request.
        auto again = LiveChannelLibrary::instance().get();
        QVERIFY(again.isReady());
        QVERIFY(test::await(std::move(again)).isSharedWith(loaded.channels));
        QCOMPARE(provider->requestCount(Channels), 1);
    }

    // A page that is left does not cancel the load for the others.
    void leavingPageKeepsTheLoad()
    {
        provider->holdAnswers(Channels);
        auto page = std::make_unique<QObject>();
        auto section = loadLiveSection(page.get());
        auto other = LiveChannelLibrary::instance().get();
        QTRY_COMPARE(provider->held(Channels), 1);
        page.reset();
        provider->openGate(Channels);
        QCOMPARE(test::await(std::move(other)).size(), provider->catalogue().sizes().channels);
        QCOMPARE(provider->requestCount(Channels), 1);
    }

    // A failure reaches everyone who waited, and the next reader asks anew;
    // a kids profile's check says that it had no list.
    void failedLoadReachesEveryCallerAndIsForgotten()
    {
        provider->setFault(Channels, FakeProvider::Fault::Status, 1);
        provider->holdAnswers(Channels);
        auto first = LiveChannelLibrary::instance().get();
        const KidsFilter kid({{kids_section::live, {FakeCatalogue::liveCategoryId(0)}}}, 12, "kid");
        auto allowed = loadAllowedChannelAddresses(kid);
        QTRY_COMPARE(provider->held(Channels), 1);
        provider->openGate(Channels);
        QVERIFY(!test::errorOf(std::move(first)).isEmpty());
        QCOMPARE(test::await(std::move(allowed)), std::optional<QSet<QString>>());
        QCOMPARE(provider->requestCount(Channels), 1);

        QCOMPARE(test::await(LiveChannelLibrary::instance().get()).size(), provider->catalogue().sizes().channels);
        QCOMPARE(provider->requestCount(Channels), 2);
    }

    // New access data or an asked-for reload read the provider again.
    void revisionAndRefreshLoadAgain()
    {
        auto &lib = LiveChannelLibrary::instance();
        const LiveChannelList first = test::await(lib.get());
        AppSettings::instance().bumpRevision();
        const LiveChannelList second = test::await(lib.get());
        QVERIFY(!second.isSharedWith(first));
        lib.refresh();
        test::await(lib.get());
        QCOMPARE(provider->requestCount(Channels), 3);
        // An adult's view of the plan asks for nothing.
        QCOMPARE(test::await(loadAllowedChannelAddresses(KidsFilter())), std::optional<QSet<QString>>(QSet<QString>()));
        QCOMPARE(provider->requestCount(Channels), 3);
    }
};

QTEST_GUILESS_MAIN(TestLiveChannelLibrary)
#include "tst_live_channel_library.moc"
