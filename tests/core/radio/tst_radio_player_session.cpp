/*
 * Checks how a playing session steps through its list, derives its status, handles a failed open
 * and toggles a station in the active profile's list. started() builds a session on a fake engine
 * and a callback that collects reported ids, and waits for start() before the case goes on. The
 * fake engine sends no events, so cases call the session's on...() methods themselves and read
 * status() afterwards.
 */
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_player_session.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {

// Opens complete at once; an address containing "fail" throws.
class FakeRadioEngine final : public RadioPlayerEngine {
public:
    QStringList opened;
    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> open(QString url) override
    {
        // Noted before the check below, so a refused address still counts as having reached the
        // engine.
        opened << url;
        // Thrown inside a coroutine, the exception reaches whoever awaits the task, as a real
        // engine's failure during opening would.
        if (url.contains(QLatin1String("fail")))
            throw std::runtime_error("engine refused the address");
        co_return;
    }
};

// Only the first station has a group, which toggleInList() relies on to see that the group
// survives.
RadioStationList stations(int n)
{
    RadioStationList list;
    for (int i = 0; i < n; ++i) {
        RadioStation s;
        s.stationuuid = QStringLiteral("id%1").arg(i);
        s.name = QStringLiteral("Station %1").arg(i);
        s.url = QStringLiteral("http://127.0.0.1:9/%1").arg(i);
        s.gruppe = i == 0 ? QStringLiteral("Jazz") : QString();
        list << s;
    }
    return list;
}

} // namespace

class TestRadioPlayerSession : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    // Sessions get a plain pointer to this engine and a callback into this object. Both outlive
    // them, since each session is a local of its case.
    FakeRadioEngine m_engine;
    QStringList m_reported;

    std::unique_ptr<RadioPlayerSession> started(RadioStationList list, int index)
    {
        // The records are shared by all cases, so they are emptied before start(), which already
        // adds to them.
        m_engine.opened.clear();
        m_reported.clear();
        auto s = std::make_unique<RadioPlayerSession>(std::move(list), index, &m_engine,
                                                      [this](const QString &id) { m_reported << id; });
        test::await(s->start());
        return s;
    }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        // Has to be ready before a session starts, since a failed open is noted in the log.
        test::await(CrashLog::init());
        MyRadioStations::instance().resetForTest();
        ProfileManager::instance().resetForTest();
    }
    void cleanup()
    {
        QVERIFY(m_folder->waitForWrites());
        MyRadioStations::instance().resetForTest();
    }

    // Previous and next stop at the ends; a list of one has neither.
    void stepsWithoutWrapping_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("expected");
        QTest::newRow("first, back") << 3 << 0 << -1 << 0;
        QTest::newRow("last, on") << 3 << 2 << 1 << 2;
        QTest::newRow("middle, on") << 3 << 1 << 1 << 2;
        QTest::newRow("one station") << 1 << 0 << 1 << 0;
    }
    void stepsWithoutWrapping()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, expected);
        auto s = started(stations(count), start);
        // Not awaited: the checks can follow at once because the fake open() finishes without
        // suspending.
        s->wechsle(step);
        QCOMPARE(s->index(), expected);
        // start() accounts for one open. A step that stays in place must not open the station
        // again, as with 3 stations at index 2 and a step of 1: the index stays 2 and the count 1.
        QCOMPARE(m_engine.opened.size(), expected == start ? 1 : 2);
        QCOMPARE(s->hasPrevious(), expected > 0);
        QCOMPARE(s->hasNext(), expected < count - 1);
    }

    void statusLine()
    {
        auto s = started(stations(2), 0);
        QCOMPARE(m_reported, QStringList({"id0"}));
        // The engine has accepted the address, but the station counts as playing only after
        // onPlaying(true).
        QCOMPARE(s->status(), RadioPlayerSession::Status::Buffering);
        // Not waiting for data before the station has played is still its
        // start, not a station without track info.
        s->onBuffering(false);
        QCOMPARE(s->status(), RadioPlayerSession::Status::Buffering);
        s->onPlaying(true);
        QCOMPARE(s->status(), RadioPlayerSession::Status::NoTitle);
        // A title of nothing but spaces is treated as no title.
        s->onNowPlaying(QStringLiteral("   "));
        QCOMPARE(s->status(), RadioPlayerSession::Status::NoTitle);
        s->onNowPlaying(QStringLiteral("Artist - Song"));
        QCOMPARE(s->status(), RadioPlayerSession::Status::Title);
        // An error stays while titles keep arriving.
        s->onError(QStringLiteral("connection lost"));
        s->onNowPlaying(QStringLiteral("Artist - Next"));
        QCOMPARE(s->status(), RadioPlayerSession::Status::Error);
        // Switching clears title and error at once and shows the spinner
        // until the next station plays.
        s->wechsle(1);
        QCOMPARE(s->status(), RadioPlayerSession::Status::Buffering);
        QVERIFY(!s->nowPlaying());
        // The same rule as after the start: that the first station has played must not carry over
        // to the second.
        s->onBuffering(false);
        QCOMPARE(s->status(), RadioPlayerSession::Status::Buffering);
        s->onPlaying(true);
        // Neither the old title nor the old error comes back once the new station plays.
        QCOMPARE(s->status(), RadioPlayerSession::Status::NoTitle);
    }

    // A failed open or an address without a network scheme shows the
    // unreachable state (no spinner forever), is noted, and is not reported.
    void failedOpenShowsTheError_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("engine fails") << "http://127.0.0.1:9/fail";
        QTest::newRow("file address") << "file:///etc/passwd";
    }
    void failedOpenShowsTheError()
    {
        QFETCH(QString, url);
        RadioStationList list = stations(1);
        list[0].url = url;
        auto s = started(list, 0);
        QCOMPARE(s->status(), RadioPlayerSession::Status::Error);
        QVERIFY(m_reported.isEmpty());
        // The two rows fail at different places: the http address reaches the engine and is
        // refused there, while the file address is turned down before the engine is called.
        QCOMPARE(m_engine.opened.isEmpty(), !url.startsWith(QLatin1String("http")));
        // The log entry names the station, "Station 0", and it is written for both kinds of
        // failure.
        QVERIFY(test::crashLogText().contains(QStringLiteral("RADIO: Sender nicht geoeffnet (Station 0)")));
    }

    // Removing and adding again brings the station back at the end with its
    // former group.
    void toggleInList()
    {
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        // The session works on the active profile, so the list has to be filled for that same id.
        const QString profile = ProfileManager::instance().active().id;
        const RadioStationList list = stations(2);
        // With an empty group for the batch, "id0" keeps its own group "Jazz".
        test::await(mine.uebernehmen(profile, list, {}));
        auto s = started(list, 0);
        QVERIFY(s->inList());
        test::await(s->toggleInList());
        QVERIFY(!s->inList());
        test::await(s->toggleInList());
        QVERIFY(s->inList());
        const RadioStationList now = mine.fuerProfil(profile);
        // The list began as id0, id1 and is now id1, id0.
        QCOMPARE(now.last().stationuuid, QStringLiteral("id0"));
        QCOMPARE(now.last().gruppe, QStringLiteral("Jazz"));
    }
};

// As no window is involved, a QCoreApplication is enough to run the cases.
QTEST_GUILESS_MAIN(TestRadioPlayerSession)
#include "tst_radio_player_session.moc"
