/*
 * Checks how EpgRepository loads, shares, keeps and forgets the programme guides of channels. A
 * FakeProvider on a local port answers the requests, counts them and can hold answers back, which
 * makes visible how many loads run at the same time. AppSettings tells the repository which
 * provider to ask, and a raised settings revision makes it drop what it holds. Settings and
 * repository are shared instances, so init and cleanup reset them around each test, after waiting
 * for loads still running.
 */
#include "core/config/app_settings.h"
#include "core/epg/epg_repository.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"

#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace vyl;
using test::FakeProvider;

namespace {

const QString Guide = QStringLiteral("get_short_epg");

using Loads = std::vector<QCoro::Task<EpgEntryList>>;

// Starts every get at once (tasks run eagerly).
Loads startAll(const QList<int> &channels)
{
    Loads started;
    // Nothing is awaited in this loop, so the later gets begin while the earlier ones are still
    // open. The sharing and slot tests depend on that overlap.
    for (int id : channels)
        started.push_back(EpgRepository::instance().get(id));
    return started;
}

// Collects the answers of started gets.
QList<EpgEntryList> collectAll(Loads started)
{
    // The tasks are passed as a parameter and not captured: a coroutine keeps its parameters in
    // its own frame, while captures would live in the lambda object. Awaiting them in order keeps
    // answer i with channel i.
    auto collect = [](Loads tasks) -> QCoro::Task<QList<EpgEntryList>> {
        QList<EpgEntryList> out;
        for (auto &t : tasks)
            out.append(co_await std::move(t));
        co_return out;
    };
    return test::await(collect(std::move(started)));
}

QList<EpgEntryList> getAll(const QList<int> &channels) { return collectAll(startAll(channels)); }

} // namespace

class TestEpgRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order counts: the provider has to listen before its address is read, and point() writes
    // into the settings, so it must follow their reset or its values would be lost.
    void init()
    {
        provider = std::make_unique<FakeProvider>();
        QVERIFY(provider->listen() != 0);
        AppSettings::resetForTest();
        point(*provider);
        EpgRepository::resetForTest();
    }
    // The provider goes last, since loads still running talk to it. Ending them first also keeps
    // their requests and slots out of the next test.
    void cleanup()
    {
        // Let loads of a failed test end before the next one counts.
        QTRY_COMPARE_WITH_TIMEOUT(EpgRepository::instance().activeLoads(), 0, 10000);
        EpgRepository::resetForTest();
        AppSettings::resetForTest();
        provider.reset();
    }

    // The users never give their slot back themselves; the test does it through release(), which
    // makes each handover a separate step. The lambda has to stay alive as long as the coroutines,
    // because they reach gate and order through its captures.
    void slotsPassOnFirstInFirstOut()
    {
        LoadSlots gate(2);
        QList<int> order;
        auto user = [&](int id) -> QCoro::Task<void> {
            co_await gate.take();
            order.append(id);
        };
        std::vector<QCoro::Task<void>> users;
        for (int id = 1; id <= 5; ++id)
            users.push_back(user(id));
        // Tasks run up to their first wait when created, so users 1 and 2 have already passed and
        // 3 to 5 are queued.
        QCOMPARE(order, (QList<int>{1, 2}));
        QCOMPARE(gate.waiting(), 3);

        gate.release(); // any finished load: the longest waiter goes next
        QTRY_COMPARE(order, (QList<int>{1, 2, 3}));
        // Still two: the freed slot passes to user 3, so the number of slots in use does not drop
        // while someone waits.
        QCOMPARE(gate.active(), 2);
        gate.release();
        gate.release();
        QTRY_COMPARE(order, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(gate.waiting(), 0);
        gate.release();
        gate.release();
        gate.release(); // never below zero
        QCOMPARE(gate.active(), 0);
        // The surplus release above must leave no extra slot behind: user 6 passes at once and the
        // count goes from 0 to 1.
        QCoro::Task<void> again = user(6);
        QCOMPARE(order.last(), 6);
        QCOMPARE(gate.active(), 1);
    }

    // A screen of the live list and the guide grid ask for many channels at
    // once: four requests at a time, each channel once.
    void distinctChannelsRunFourAtATime()
    {
        provider->holdAnswers(Guide);
        QList<int> ids;
        for (int i = 0; i < 40; ++i)
            ids.append(test::FakeCatalogue::channelId(i));
        auto loads = startAll(ids);
        // Each round: the free slots fill up, then their answers go.
        for (int answered = 0; answered < 40;) {
            // Forty channels make ten rounds of four. The min covers a last round with fewer
            // channels left than slots.
            const int expected = std::min(EpgRepository::Slots, 40 - answered);
            QTRY_COMPARE(provider->held(Guide), expected);
            // Compares the total as well as the held answers, so a request sent beyond the free
            // slots shows up in the round where it happens.
            QCOMPARE(provider->requestCount(Guide), answered + expected);
            provider->release(Guide, expected);
            answered += expected;
        }
        const auto lists = collectAll(std::move(loads));
        QCOMPARE(provider->requestCount(Guide), 40);
        QCOMPARE(provider->peakHeld(Guide), EpgRepository::Slots);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(lists[i].size(), EpgRepository::Limit);
            // The title names the channel id, which proves that the answers were not mixed up
            // between loads running side by side.
            QCOMPARE(lists[i].first()->title, QStringLiteral("Sendung %1 – Teil 1").arg(ids[i]));
        }
        QCOMPARE(EpgRepository::instance().activeLoads(), 0);
        QVERIFY(provider->lastHeader(QStringLiteral("/player_api.php"), "User-Agent").startsWith("Vyl/"));
        const auto log = provider->requests();
        QCOMPARE(log.last().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("60"));
    }

    void oneChannelIsAskedOnce()
    {
        provider->holdAnswers(Guide);
        const int id = test::FakeCatalogue::channelId(3);
        auto loads = startAll(QList<int>(40, id));
        QTRY_COMPARE(provider->held(Guide), 1);
        provider->openGate(Guide);
        const auto lists = collectAll(std::move(loads));
        QCOMPARE(provider->requestCount(Guide), 1);
        // Sharing the same list data, not merely equal content, shows that the forty callers got
        // one result and not forty parsed ones.
        for (const auto &l : lists)
            QVERIFY(l.isSharedWith(lists.first()));
        // Kept: answered from memory without a request.
        QVERIFY(getAll({id}).first().isSharedWith(lists.first()));
        QVERIFY(EpgRepository::instance().bereitsDa(id)->isSharedWith(lists.first()));
        QCOMPARE(provider->requestCount(Guide), 1);
    }

    void guideOfTheFakeHasNowAndNext()
    {
        const auto list = getAll({test::FakeCatalogue::channelId(0)}).first();
        QVERIFY(list.size() >= 2);
        QVERIFY(list[0]->isNow());
        QCOMPARE(list[1]->start, list[0]->stop);
    }

    // The clock is created before the first load, so the age of the list is measured by it. One
    // millisecond short of the lifetime the list still counts; at the full lifetime it does not,
    // so the limit itself is already too old.
    void listsLiveTwoHours()
    {
        test::ManualClock clock;
        const int id = test::FakeCatalogue::channelId(1);
        getAll({id});
        clock.advance(EpgRepository::LifetimeMs - 1);
        QVERIFY(EpgRepository::instance().bereitsDa(id));
        getAll({id});
        QCOMPARE(provider->requestCount(Guide), 1);
        clock.advance(1); // exactly two hours: stale
        QVERIFY(!EpgRepository::instance().bereitsDa(id));
        getAll({id});
        QCOMPARE(provider->requestCount(Guide), 2);
    }

    void failedLoadAnswersEmptyAndIsNotKept()
    {
        const int id = test::FakeCatalogue::channelId(2);
        provider->setFault(Guide, FakeProvider::Fault::Status, 1);
        // Only the first request fails. Both gets share it and the second one is looked at, so a
        // waiter on a failed load also receives an empty list and does not start a request of its
        // own.
        QVERIFY(getAll({id, id}).at(1).isEmpty());
        QCOMPARE(provider->requestCount(Guide), 1);
        QVERIFY(!EpgRepository::instance().bereitsDa(id));
        QCOMPARE(getAll({id}).first().size(), EpgRepository::Limit);
        QCOMPARE(provider->requestCount(Guide), 2);
    }

    // The counterpart of the failed load: an empty but valid answer is knowledge and is kept. The
    // empty body is served once, so a second request would bring the normal guide and be noticed.
    void emptyGuideIsKept()
    {
        const int id = test::FakeCatalogue::channelId(2);
        provider->setBody(Guide, R"({"epg_listings":[]})", 1);
        QVERIFY(getAll({id}).first().isEmpty());
        QVERIFY(getAll({id}).first().isEmpty());
        QCOMPARE(provider->requestCount(Guide), 1);
        QVERIFY(EpgRepository::instance().bereitsDa(id).has_value());
    }

    // The guide of the first id is preferred, and the second is asked when the first is empty. The
    // steps build on each other: the empty guide stored for the lowest id at the start is what
    // forces the fallback later.
    void bundleFallsBackToTheShownChannel()
    {
        auto &repo = EpgRepository::instance();
        const int lowest = test::FakeCatalogue::channelId(4);
        const int shown = test::FakeCatalogue::channelId(5);
        provider->setBody(Guide, R"({"epg_listings":[]})", 1);

        // Equal ids and an empty guide: one request, the empty list.
        QVERIFY(test::await(repo.forBundle(lowest, lowest)).isEmpty());
        QCOMPARE(provider->requestCount(Guide), 1);
        // The fresh empty list, nothing fresh for the fallback: none, so the caller loads.
        QVERIFY(!repo.bereitsDaFuerBuendel(lowest, shown));
        QCOMPARE(repo.bereitsDaFuerBuendel(lowest, lowest), std::optional<EpgEntryList>(EpgEntryList{}));

        const auto viaShown = test::await(repo.forBundle(lowest, shown));
        QCOMPARE(viaShown.first()->title, QStringLiteral("Sendung %1 – Teil 1").arg(shown));
        // One more request than before: the empty list of the lowest id came from memory, and only
        // the shown channel was asked.
        QCOMPARE(provider->requestCount(Guide), 2);
        QVERIFY(repo.bereitsDaFuerBuendel(lowest, shown)->isSharedWith(viaShown));
    }

    void otherSourcesHaveNoGuide()
    {
        auto &s = AppSettings::instance();
        s.sourceKind = SourceKind::ard;
        s.xtreamHost.clear();
        QVERIFY(getAll({1000, 1000, 1001}).at(2).isEmpty());
        QCOMPARE(provider->requestCount(Guide), 0);
        // An empty list and not a missing value: it is already settled that there is no guide, so
        // a caller has nothing to wait for.
        QCOMPARE(EpgRepository::instance().bereitsDa(1000), std::optional<EpgEntryList>(EpgEntryList{}));
        QCOMPARE(EpgRepository::instance().activeLoads(), 0);
    }

    void settingsChangeForgetsEverything()
    {
        const int id = test::FakeCatalogue::channelId(6);
        getAll({id});
        QVERIFY(EpgRepository::instance().bereitsDa(id));
        AppSettings::instance().bumpRevision();
        QVERIFY(!EpgRepository::instance().bereitsDa(id));
        getAll({id});
        QCOMPARE(provider->requestCount(Guide), 2);
    }

    // A guide that the previous provider answers after the switch must not
    // be shown for the new one; its slot is still given back.
    void loadsBeforeASwitchKeepNothing()
    {
        FakeProvider next;
        QVERIFY(next.listen() != 0);
        // The new provider answers with an empty guide while the old one sends entries, so the
        // content of the stored list tells whose answer was kept.
        next.setBody(Guide, R"({"epg_listings":[]})");
        provider->holdAnswers(Guide);
        auto &repo = EpgRepository::instance();
        const int id = test::FakeCatalogue::channelId(7);

        std::vector<QCoro::Task<EpgEntryList>> before;
        for (int i = 0; i < 6; ++i) // four running, two waiting for a slot
            before.push_back(repo.get(test::FakeCatalogue::channelId(7 + i)));
        QTRY_COMPARE(provider->held(Guide), EpgRepository::Slots);
        QCOMPARE(repo.waitingLoads(), 2);
        point(next);
        AppSettings::instance().bumpRevision();
        // Asks for the same channel that the old provider still holds back. Joining that load
        // would bring the old guide, so the get has to start afresh.
        const auto after = repo.get(id); // a new load of its own
        provider->openGate(Guide); // the old provider answers after the switch
        QTRY_VERIFY_WITH_TIMEOUT(repo.activeLoads() == 0 && repo.waitingLoads() == 0 && after.isReady(), 10000);

        QCOMPARE(provider->requestCount(Guide), 4); // the waiting two asked nobody
        QCOMPARE(next.requestCount(Guide), 1);
        // The old answer for this channel arrived after the switch and must not replace the empty
        // guide of the new provider. The other five were asked for only before the switch, so
        // nothing may be stored for them.
        QCOMPARE(repo.bereitsDa(id), std::optional<EpgEntryList>(EpgEntryList{}));
        for (int i = 1; i < 6; ++i)
            QVERIFY(!repo.bereitsDa(test::FakeCatalogue::channelId(7 + i)));
    }

private:
    // Sets the fields without raising the revision. A test that changes the provider while the
    // repository is in use has to call bumpRevision() itself, or the old lists stay valid.
    void point(const FakeProvider &p)
    {
        auto &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = p.baseUrl();
        s.xtreamUsername = p.username();
        s.xtreamPassword = p.password();
    }

    // Created anew for each test, so request counts, held answers and faults start from zero.
    std::unique_ptr<FakeProvider> provider;
};

QTEST_GUILESS_MAIN(TestEpgRepository)
#include "tst_epg_repository.moc"
