/*
 * Drives LiveTimeshift with a hand-moved clock and a fake player screen, and checks which player
 * actions it asks for and in which order. Screen supplies the callbacks: two of them answer which
 * channel plays and which variant has the archive, others write a line into calls or notices. A
 * test sets the channels, calls reset(), then acts and compares the lists. Archive addresses come
 * from a real XtreamClient, so they can be compared in full.
 */
#include "core/live/live_timeshift_state.h"
#include "core/xtream/xtream_client.h"
#include "l10n/locale_controller.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace vyl;

namespace {

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 1, 9), QTime(hour, minute, second));
}

LiveChannelPtr channel(int id, bool archive)
{
    return LiveChannel::make(LiveChannel{id,
                                         QStringLiteral("Channel %1").arg(id),
                                         QStringLiteral("http://127.0.0.1:8080/live/anna/geheim/%1.ts").arg(id),
                                         {},
                                         {},
                                         archive});
}

EpgEntryPtr entry(const QDateTime &start, const QDateTime &stop, const QString &title)
{
    EpgEntry e;
    e.title = title;
    e.start = start;
    e.stop = stop;
    return EpgEntry::make(e);
}

// What the player screen was asked to do, in order.
struct Screen {
    LiveChannelPtr playing;
    LiveChannelPtr archive;
    QStringList calls;
    QStringList notices;
    XtreamClient client{XtreamConfig{QStringLiteral("http://127.0.0.1:8080"),
                                     QStringLiteral("anna"),
                                     QStringLiteral("geheim"),
                                     SourceKind::xtream,
                                     {}}};

    // The callbacks hold a pointer to this Screen, so it must outlive the LiveTimeshift built from
    // them; the tests declare it first. They read playing and archive at the moment of the call,
    // so a test can change the channel later on.
    LiveTimeshift::Actions actions()
    {
        LiveTimeshift::Actions a;
        a.channel = [this] { return playing; };
        a.archive = [this] { return archive; };
        a.play = [this] { calls << "play"; };
        a.pause = [this] { calls << "pause"; };
        a.open = [this](const QString &url) { calls << "open " + url; };
        a.timeshiftUrl = [this](int minutes, const QDateTime &start, int id) {
            return client.timeshiftUrl(minutes, start, id);
        };
        a.showOverlay = [this] { calls << "overlay"; };
        a.clearError = [this] { calls << "clear"; };
        a.armWatchdog = [this] { calls << "watchdog"; };
        a.tunerStarted = [this] { calls << "tuner"; };
        // Notices are kept out of calls, so a test can show that a refusal spoke to the user
        // without touching the player.
        a.notice = [this](const QString &t) { notices << t; };
        return a;
    }
};

const QString Archive = QStringLiteral("open http://127.0.0.1:8080/timeshift/anna/geheim/");

} // namespace

class TestLiveTimeshiftState : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ManualClock> m_clock;

private Q_SLOTS:
    void init()
    {
        // The notices are compared as English text.
        LocaleController::instance().setValue(QStringLiteral("en"));
        m_clock = std::make_unique<test::ManualClock>(at(20, 30, 20).toMSecsSinceEpoch());
    }
    // Destroyed before the next init(), whose make_unique would otherwise build the new clock
    // while the old one still exists.
    void cleanup() { m_clock.reset(); }

    // Ten minutes paused on a channel with an archive: the archive from the
    // pause moment for 190 minutes, on the archive variant's id.
    void pauseThenContinueThroughTheArchive()
    {
        Screen screen;
        LiveTimeshift ts(screen.actions());
        // The playing channel has no archive of its own; its variant 1004 does, so the address
        // tells which id was used.
        screen.playing = channel(7, false);
        screen.archive = channel(1004, true);
        ts.reset();
        ts.togglePause();
        QVERIFY(ts.paused());
        QCOMPARE(ts.pausedAt(), at(20, 30, 20));
        QCOMPARE(screen.calls, (QStringList{"overlay", "pause"}));
        // 10 minutes 5 seconds: ten whole minutes plus 180 give the 190 in the address.
        m_clock->advance(10 * 60'000 + 5'000);
        screen.calls.clear();
        ts.togglePause();
        QCOMPARE(screen.calls,
                 (QStringList{"overlay", "clear", "watchdog", "tuner", Archive + "190/2025-01-09:20-30/1004.ts"}));
        // The address is cut to 20-30, while timeshiftFrom() keeps the 20 seconds.
        QCOMPARE(ts.timeshiftFrom(), at(20, 30, 20));
        QVERIFY(!ts.paused());

        // Paused again in the archive: continuing plays on without a new address.
        ts.togglePause();
        screen.calls.clear();
        ts.togglePause();
        QCOMPARE(screen.calls, (QStringList{"overlay", "play"}));
        QVERIFY(ts.inTimeshift());

        // Back to live: the channel's own address.
        screen.calls.clear();
        ts.goLive();
        // The overlay comes last here, after the address is opened, while togglePause() shows it
        // first.
        QCOMPARE(screen.calls, (QStringList{"clear", "watchdog", "tuner",
                                            "open http://127.0.0.1:8080/live/anna/geheim/7.ts", "overlay"}));
        QVERIFY(!ts.inTimeshift());
    }

    void pauseWithoutArchiveJustResumes()
    {
        Screen screen;
        LiveTimeshift ts(screen.actions());
        screen.playing = channel(7, false);
        screen.archive = nullptr;
        ts.reset();
        ts.togglePause();
        m_clock->advance(5 * 60'000);
        ts.togglePause();
        // calls is not cleared in between, so the list covers both presses; the second one just
        // plays on and opens no address.
        QCOMPARE(screen.calls, (QStringList{"overlay", "pause", "overlay", "play"}));
        QVERIFY(!ts.inTimeshift());
    }

    void restart()
    {
        Screen screen;
        LiveTimeshift ts(screen.actions());
        const EpgEntryList evening{entry(at(19, 0), at(20, 15), QStringLiteral("News")),
                                   entry(at(20, 15), at(21, 45), QStringLiteral("Film"))};
        screen.playing = channel(7, false);
        screen.archive = nullptr;
        ts.reset();
        // The programme list is filled, so the notice can only come from the lack of an archive.
        ts.restartProgramme(evening);
        QCOMPARE(screen.notices, QStringList{"This channel offers no archive (timeshift)."});
        screen.playing = channel(7, true);
        screen.archive = channel(7, true);
        ts.reset();
        ts.restartProgramme({});
        QCOMPARE(screen.notices.last(), QStringLiteral("No programme info (EPG) available for restarting."));
        QVERIFY(screen.calls.isEmpty());
        // The clock still stands at 20:30:20, so Film is running: 90 minutes plus 5 make 95,
        // counted from 20:15.
        ts.restartProgramme(evening);
        QCOMPARE(screen.calls.last(), Archive + "95/2025-01-09:20-15/7.ts");
        QCOMPARE(screen.notices.last(), QStringLiteral("From the start: Film"));
        QCOMPARE(ts.timeshiftFrom(), at(20, 15));
        // A new channel ends the archive.
        screen.playing = channel(8, false);
        screen.archive = nullptr;
        ts.reset();
        QVERIFY(!ts.inTimeshift());
    }
};

QTEST_GUILESS_MAIN(TestLiveTimeshiftState)
#include "tst_live_timeshift_state.moc"
