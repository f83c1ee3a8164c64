/*
 * Drives the programme guide page with a hand-moved clock, an in-memory programme source and a
 * fake stream provider, and checks what a user would see and what gets recorded. init() rebuilds
 * these for each test, and open() hands channels and programme source to a page in a real window.
 * The tests act through keys, buttons or the page's own entry points, then read the result from
 * the grid, the open dialogs, the snack bar and the recording services. Programmes, saves and
 * colour fades finish on the event loop, so their results are awaited with QTRY macros, while the
 * time of day moves by m_clock->advance().
 */
#include "app/iptv_app.h"
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/profiles/profile_look.h"
#include "core/recording/recording_service.h"
#include "core/config/app_settings.h"
#include "core/recording/scheduled_recording_service.h"
#include "features/live/epg_guide_grid.h"
#include "features/live/epg_guide_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/pixels.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace vyl;
using namespace vyl::epg_guide;

namespace {

// 5 March 2025, local time; the page opens at 22:41.
QDateTime at(int hour, int minute, int day = 5)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute));
}

// The entry is filled field by field and then handed to EpgEntry::make(), which gives the shared
// form that the guide lists hold. Without a description the field stays an empty string.
EpgEntryPtr entry(const QDateTime &start, const QDateTime &stop, const QString &title, const QString &description = {})
{
    EpgEntry e;
    e.title = title;
    e.start = start;
    e.stop = stop;
    e.description = description;
    return EpgEntry::make(e);
}

// Lets answers through only when told (released), so a test can act while
// a search batch waits.
class Gate : public QObject {
    Q_OBJECT
public:
    // Read once by each new ask. Setting it back to true does not wake asks that already wait;
    // that takes released().
    bool open = true;
Q_SIGNALS:
    // Wakes the asks waiting at the moment of the emit. It leaves open as it is, so with open
    // still false a later ask waits for the next emit.
    void released();
};

// Programmes per channel id, answered from the event loop; the asks are
// counted.
struct FakeGuide {
    // An id without a list is answered with an empty one, which is how a test gets a channel
    // without programmes.
    QHash<int, EpgEntryList> lists;
    // Ids in the order of the asks, repeats included, so both its size and its first element can
    // be checked.
    QList<int> asked;
    Gate gate;

    // The returned function keeps a pointer to this object, so the FakeGuide has to outlive the
    // page that asks it.
    EpgFetch fetch()
    {
        return [this](int id) -> QCoro::Task<EpgEntryList> {
            // Noted before any waiting, so an ask held back by the gate counts as well;
            // cancelledSearchShowsNoHits() relies on this to count a batch that has no answer yet.
            asked.append(id);
            QPointer<Gate> g(&gate);
            if (!gate.open)
                co_await qCoro(&gate, &Gate::released);
            // A real pause, not one on the manual clock: the answer comes from the event loop even
            // while the test's time stands still, so the page goes through its loading state.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            // Looked up after the waiting, so the answer reflects the lists as they are at that
            // point, not as they were when the ask came in.
            co_return EpgEntryList(lists.value(id));
        };
    }
};

// Looks through the dialogs open right now and gives the first with this object name, or nullptr.
// It does not wait, so a dialog that appears later has to be polled for with QTRY_VERIFY.
AppDialog *dialogNamed(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

// Searches the whole widget tree under root and compares the complete text, case included; the
// first match wins, and nullptr means there is none.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestEpgGuideScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    // The page's "now". It stands at 22:41 until a test advances it, so a test can land exactly on
    // a programme's start or end.
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<test::FakeProvider> m_provider;
    // Shorthand for the object that m_guideOwner owns; valid from init() until cleanup().
    FakeGuide *m_guide = nullptr;
    std::unique_ptr<FakeGuide> m_guideOwner;

    // Ids count from 1000, names from 1 and stream numbers from 0: i = 17 gives id 1017, "Channel
    // 18" and 17.ts. The addresses are built on the provider's base address, so the provider has
    // to be listening first.
    LiveChannelList channelsOf(int n) const
    {
        LiveChannelList out;
        for (int i = 0; i < n; ++i)
            out.append(
                LiveChannel::make(LiveChannel{1000 + i,
                                              QStringLiteral("Channel %1").arg(i + 1),
                                              m_provider->baseUrl() + QStringLiteral("/live/anna/geheim/%1.ts").arg(i),
                                              {},
                                              {},
                                              i % 4 == 0}));
        return out;
    }

    // Without a focus channel the rows keep the order of channelsOf(), so row 0 is channel 1000.
    // The fixed size of 1280 x 720 matters to tests that count the visible rows or compute pixel
    // positions.
    std::unique_ptr<EpgGuideScreen> open(int channels, std::optional<int> focus = std::nullopt)
    {
        auto screen = std::make_unique<EpgGuideScreen>(channelsOf(channels), focus, m_guide->fetch());
        screen->resize(1280, 720);
        screen->show();
        // A failing QVERIFY executes a bare return, which a function with a return value cannot
        // contain. The lambda takes that return; the failure is still recorded, and open() goes on
        // to hand out the screen.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(screen.get(), 30000)); }();
        return screen;
    }

private Q_SLOTS:
    // Runs once before all tests, so the media that the provider streams is prepared a single
    // time; if that fails, no test runs.
    void initTestCase()
    {
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
    }

    void init()
    {
        // The old folder goes before the new one is made. Assignment alone would construct the new
        // folder while the old one still exists and destroy the old one afterwards.
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        test::resetUiServices();
        // Set before the scheduled recordings are initialised below, so that they start at the
        // test's time and not at the computer's.
        m_clock = std::make_unique<test::ManualClock>(at(22, 41).toMSecsSinceEpoch());
        RecordingService::instance().resetForTest();
        ScheduledRecordingService::instance().resetForTest();
        AppSettings::instance().recordingsPath = m_folder->root() + QStringLiteral("/rec");
        // Waits for the asynchronous start to finish, so that a test never plans into a service
        // that is still loading.
        test::await(ScheduledRecordingService::instance().init());
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_guideOwner = std::make_unique<FakeGuide>();
        m_guide = m_guideOwner.get();
        // Channel 1000: ended, running and future programmes.
        m_guide->lists[1000] = {entry(at(21, 0), at(22, 0), QStringLiteral("Evening News")),
                                entry(at(22, 0), at(23, 15), QStringLiteral("Crime Scene"), QStringLiteral("A case.")),
                                entry(at(23, 15), at(0, 30, 6), QStringLiteral("Late Talk"))};
        // Runs at 22:41 and ends at 23:00, a quarter of an hour before "Late Talk" begins, so
        // nowFollowsTheClock() can watch the two colour changes one after the other.
        m_guide->lists[1001] = {entry(at(22, 30), at(23, 0), QStringLiteral("Weather"))};
    }

    // The order matters: dialogs and services are ended first, then the event loop gets a moment
    // to finish what they left pending, and only then do the provider, the clock and the guide go,
    // which that work may still use.
    void cleanup()
    {
        test::closeOpenDialogs();
        ScheduledRecordingService::instance().resetForTest();
        RecordingService::instance().resetForTest();
        test::settle(50);
        m_provider.reset();
        m_clock.reset();
        m_guideOwner.reset();
    }

    // The focus channel comes first; only the rows on screen ask for their
    // programmes, and the name column follows the rows.
    void rotatedAndLazy()
    {
        // Focus on 1002 turns the list by two places: 1002 to 1299 come first, then 1000 and 1001.
        // Row 150 therefore holds channel 1152 and row 250 channel 1252.
        auto screen = open(300, 1002);
        QCOMPARE(screen->channels().first()->id, 1002);
        QCOMPARE(screen->channels().last()->id, 1001);
        QTRY_VERIFY(!m_guide->asked.isEmpty());
        // The limit is deliberately loose: it does not fix the exact number of visible rows, but
        // fails clearly if all 300 channels are asked.
        QVERIFY2(m_guide->asked.size() < 20, qPrintable(QString::number(m_guide->asked.size())));
        QCOMPARE(m_guide->asked.first(), 1002);

        EpgGuideGrid *grid = screen->grid();
        QCOMPARE(screen->window().start, at(21, 0));
        // The bar's maximum plus the visible width is the width of the whole grid. At five pixels
        // a minute, 8100 pixels are 1620 minutes, or 27 hours from 21:00.
        QCOMPARE(grid->horizontalScrollBar()->maximum() + grid->viewport()->width(), 8100);
        // From 21:00 to 22:41 are 101 minutes, so the left edge stands at minute 77, which is 385
        // pixels.
        QCOMPARE(grid->horizontalScrollBar()->value(), (101 - 24) * 5); // 24 minutes before now

        grid->jumpToRow(150);
        QCOMPARE(grid->verticalScrollBar()->value(), 150 * RowHeight);
        QCOMPARE(screen->names()->offset(), 150 * RowHeight);
        QTRY_VERIFY(m_guide->asked.contains(screen->channels()[150]->id));
        QVERIFY(m_guide->asked.size() < 40);
        // Row 250 lies a hundred rows below the jump's target; an ask for it would mean that rows
        // out of view are loaded too.
        QVERIFY(!m_guide->asked.contains(screen->channels()[250]->id));
    }

    // "Now" follows the clock while the guide is open: at 23:00 the weather
    // stops being current, at 23:15 the late talk becomes current; each
    // colour change runs and ends, and the painted block shows it.
    void nowFollowsTheClock()
    {
        auto screen = open(5);
        EpgGuideGrid *grid = screen->grid();
        // Row 1 is channel 1001 with "Weather". The wait makes sure that its programmes have
        // arrived before the clock moves.
        QTRY_COMPARE(screen->grid()->rows()->state(1), EpgGuideRows::State::Ready);
        const EpgEntry &weather = *m_guide->lists[1001].first();
        const EpgEntry &lateTalk = *m_guide->lists[1000][2];
        // Taken at 22:41, when "Weather" runs and "Late Talk" does not. These two colours are the
        // reference for all later comparisons, so they must be read before the first advance.
        const QColor current = grid->fillOf(weather);
        const QColor other = grid->fillOf(lateTalk);
        QVERIFY(current != other);

        // The step is worked out from the clock's present reading, here 19 minutes, and so lands
        // exactly on 23:00, the end that no longer counts as running.
        m_clock->advance(at(23, 0).toMSecsSinceEpoch() - m_clock->nowMs());
        QCOMPARE(grid->now(), at(23, 0));
        // Checked straight after the advance, before the event loop runs again and could end the
        // fade. The fill is compared only after the fade, since during it the colour may lie
        // between the two.
        QVERIFY(grid->fading());
        QTRY_VERIFY(!grid->fading());
        QCOMPARE(grid->fillOf(weather), other);

        m_clock->advance(15 * 60 * 1000);
        QCOMPARE(grid->now(), at(23, 15));
        QTRY_VERIFY(!grid->fading());
        QCOMPARE(grid->fillOf(lateTalk), current);
        // The late talk's block, first row, near its end (away from its text).
        const int x = int(offsetFor(screen->window(), at(0, 30, 6))) - grid->horizontalScrollBar()->value() - 20;
        // Guards the pixel read below. At five pixels a minute 0:30 lies at 1050; with the scroll
        // still at 385 that leaves 665, and 20 pixels inside the block's end gives 645.
        QVERIFY(x > 0 && x < grid->viewport()->width());
        // The grab renders the view itself, so this checks the drawn block and not just the value
        // that fillOf() reports.
        const QImage painted = grid->viewport()->grab().toImage();
        QVERIFY(test::nearColour(painted.pixelColor(x, HeaderHeight + RowHeight / 2), current, 6));
    }

    // Ended: only "Watch channel"; running: record now; future: schedule.
    void sheetOffers_data()
    {
        // The index picks from channel 1000's three programmes, and an empty record text stands
        // for a sheet without a record button.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("record");
        QTest::newRow("ended") << 0 << QString();
        QTest::newRow("running") << 1 << QStringLiteral("Record now (until 23:15)");
        QTest::newRow("future") << 2 << QStringLiteral("Schedule recording (23:15)");
    }
    void sheetOffers()
    {
        QFETCH(int, index);
        QFETCH(QString, record);
        auto screen = open(5);
        // The sheet has to be open as soon as this call returns, because the next line looks for
        // it without waiting. The result is kept in a variable while the test works with the
        // sheet.
        auto shown = screen->_openProgramme(0, m_guide->lists[1000][index]);
        AppDialog *sheet = dialogNamed(QStringLiteral("epg-programme-sheet"));
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("epg-watch")));
        auto *button = sheet->findChild<QPushButton *>(QStringLiteral("epg-record"));
        // A missing button is read as an empty text, so a single comparison covers the ended
        // programme as well as the two button labels.
        QCOMPARE(button ? button->text() : QString(), record);
    }

    // By keys: the grid starts on the running programme of the first row;
    // Down keeps the time, Enter opens the sheet of the focused block.
    void keysReachTheProgrammeSheet()
    {
        auto screen = open(5);
        EpgGuideGrid *grid = screen->grid();
        grid->setFocus();
        // The focus can settle on block 1, "Crime Scene", only once the first row's programmes
        // have arrived, hence the wait.
        QTRY_COMPARE(grid->focusedBlock(), 1);
        QCOMPARE(grid->focusedRow(), 0);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->focusedBlock(), 2);
        // Goes back to "Crime Scene", 22:00 to 23:15, before moving down, because "Weather" in the
        // next row, 22:30 to 23:00, lies within that time.
        QTest::keyClick(grid, Qt::Key_Left);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->focusedRow(), 1);
        QTRY_COMPARE(grid->focusedBlock(), 0);
        QTest::keyClick(grid, Qt::Key_Return);
        AppDialog *sheet = dialogNamed(QStringLiteral("epg-programme-sheet"));
        QVERIFY(sheet);
        bool titled = false;
        for (QLabel *l : sheet->findChildren<QLabel *>())
            titled = titled || l->text() == QStringLiteral("Weather");
        QVERIFY(titled);
        QVERIFY(buttonWithText(sheet, QStringLiteral("Record now (until 23:00)")));
    }

    // A row without blocks (still loading, or no programmes at all, as with
    // a playlist that has no guide) still shows where the keys are: the
    // focus frame sits on the row and moves with Up and Down.
    void focusShowsInRowsWithoutBlocks_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::newRow("no programmes") << false;
        QTest::newRow("loading") << true;
    }
    void focusShowsInRowsWithoutBlocks()
    {
        QFETCH(bool, loading);
        // Has to be set before the page opens, or its first asks would pass the gate and the rows
        // would not stay in their loading state.
        m_guide->gate.open = !loading;
        auto screen = open(5, 1002); // 1002 and 1003 have no programmes
        EpgGuideGrid *grid = screen->grid();
        if (loading)
            QTRY_VERIFY(!m_guide->asked.isEmpty());
        else
            QTRY_COMPARE(grid->rows()->state(1), EpgGuideRows::State::Ready);
        // Proves that the data row really produces its case: the first row is ready without
        // programmes, or still not ready because its answer waits at the gate.
        QCOMPARE(grid->rows()->state(0) == EpgGuideRows::State::Ready, !loading);
        const QColor ring = AppAccent::byName(ProfileLook::effectiveAccent()).theme().focusFrame;
        // The frame's top edge, halfway across the view.
        auto framed = [&](int row) {
            const QImage painted = grid->viewport()->grab().toImage();
            return test::nearColour(
                painted.pixelColor(painted.width() / 2, HeaderHeight + row * RowHeight + 4), ring, 6);
        };
        // No frame before the grid has the focus, so a match further down comes from the focus and
        // not from a background of a similar colour.
        QVERIFY(!framed(0));

        screen->activateWindow();
        // A widget has the keyboard focus only in the active window, so setFocus() alone would not
        // be enough for hasFocus().
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        QCOMPARE(grid->focusedRow(), 0);
        // -1 means that the row has the focus but no block in it does.
        QCOMPARE(grid->focusedBlock(), -1);
        QVERIFY2(framed(0), "the focused row without blocks shows no focus frame");
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->focusedRow(), 1);
        QVERIFY2(!framed(0) && framed(1), "the focus frame did not move down with the key");
        // Lets the asks held back in the loading case finish before the test ends. In the other
        // case nothing waits and the signal has no effect.
        Q_EMIT m_guide->gate.released();
    }

    // Scheduling a future programme reaches the scheduled recordings with
    // the channel, the times, the stream and the title.
    void scheduleFromTheSheet()
    {
        auto screen = open(5);
        const EpgEntryPtr future = m_guide->lists[1000][2];
        auto shown = screen->_openProgramme(0, future);
        AppDialog *sheet = dialogNamed(QStringLiteral("epg-programme-sheet"));
        QVERIFY(sheet);
        // The dialog may be deleted once it closes. The guarded pointer then turns null, and the
        // wait below accepts either that or a dialog that merely left the list of open ones.
        QPointer<AppDialog> guard(sheet);
        sheet->findChild<QPushButton *>(QStringLiteral("epg-record"))->click();
        QTRY_VERIFY(!guard || !AppDialog::openDialogs().contains(guard.data()));
        const auto &planned = ScheduledRecordingService::instance().planned();
        QCOMPARE(planned.size(), 1);
        QCOMPARE(planned[0].channelName, QStringLiteral("Channel 1"));
        QCOMPARE(planned[0].title, QStringLiteral("Late Talk"));
        QCOMPARE(planned[0].start, future->start);
        QCOMPARE(planned[0].end, future->stop);
        // Stored without access data; the channel's address is built again
        // when the recording begins.
        QVERIFY(!planned[0].streamUrl.contains(QStringLiteral("geheim")));
        QCOMPARE(ScheduledRecording::playableAddress(planned[0].streamUrl, AppSettings::instance().secretBox().get()),
                 std::optional<QString>(screen->channels()[0]->url));
        QCOMPARE(SnackBar::current(screen.get()),
                 QStringLiteral("Recording scheduled: Late Talk at 23:15. The app has to stay open for this."));
    }

    // A programme planned here whose channel sends nothing once its
    // recording has begun: the failure is said in this guide, not only on
    // the recordings page.
    void plannedRecordingThatFailsIsSaidHere()
    {
        // Stream 0 belongs to channel 1000, the first row, whose programme is planned below. It
        // has to be set before the recording connects.
        m_provider->setStreamTrouble(0, test::FakeProvider::StreamTrouble::Dead);
        auto screen = open(5);
        auto shown = screen->_openProgramme(0, m_guide->lists[1000][2]);
        dialogNamed(QStringLiteral("epg-programme-sheet"))
            ->findChild<QPushButton *>(QStringLiteral("epg-record"))
            ->click();
        // The plan must exist before the clock jumps to 23:15; otherwise its start would already
        // have passed when it is stored.
        QTRY_COMPARE(ScheduledRecordingService::instance().planned().size(), 1);
        m_clock->advance(at(23, 15).toMSecsSinceEpoch() - m_clock->nowMs());
        QTRY_COMPARE(RecordingService::instance().tasks().size(), 1);
        const RecordingTaskPtr task = RecordingService::instance().tasks().first();
        // The pauses between its empty sections pass on the clock.
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                // The condition itself moves the time: each try advances the clock by half a
                // second, as the recording's pauses would not pass on a standing clock. The 60000
                // ms limit is real time.
                m_clock->advance(500);
                return !task->isRunning();
            }(),
            "the recording of nothing did not end", 60000);
        QTRY_COMPARE(SnackBar::current(screen.get()),
                     QStringLiteral("Recording failed: the channel sent nothing to record."));
    }

    void recordNowStartsTheRecording()
    {
        auto screen = open(5);
        auto shown = screen->_openProgramme(0, m_guide->lists[1000][1]);
        dialogNamed(QStringLiteral("epg-programme-sheet"))
            ->findChild<QPushButton *>(QStringLiteral("epg-record"))
            ->click();
        // The message is awaited first because it marks the end of the start; after it, the closed
        // sheet and the single task can be checked without further waiting.
        QTRY_COMPARE(SnackBar::current(screen.get()),
                     QStringLiteral("Recording is running \u2014 you'll find it under Recordings."));
        QVERIFY(dialogNamed(QStringLiteral("epg-programme-sheet")) == nullptr);
        QCOMPARE(RecordingService::instance().tasks().size(), 1);
    }

    // A running programme whose recording cannot start (the folder cannot
    // be made) says so instead of claiming that it runs.
    void recordNowThatCannotStartSaysSo()
    {
        // An ordinary file takes the place where a folder is needed, so no "rec" folder can be
        // made beneath it. init() sets a usable path again for the next test.
        QFile blocker(m_folder->root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppSettings::instance().recordingsPath = blocker.fileName() + QStringLiteral("/rec");
        auto screen = open(5);
        auto shown = screen->_openProgramme(0, m_guide->lists[1000][1]);
        dialogNamed(QStringLiteral("epg-programme-sheet"))
            ->findChild<QPushButton *>(QStringLiteral("epg-record"))
            ->click();
        QTRY_COMPARE(SnackBar::current(screen.get()), QStringLiteral("Recording could not start: Crime Scene"));
    }

    // A channel whose address is longer than a plan takes says so; the
    // sheet stays open and nothing is planned.
    void overlongAddressIsSaid()
    {
        LiveChannel channel = *channelsOf(1).first();
        // The repeated letter alone reaches the maximum length, so together with the base address
        // and "/live/" the whole is certain to exceed it.
        channel.url = m_provider->baseUrl() + "/live/" + QString("a").repeated(ScheduledRecording::MaxAddressLength);
        // Built by hand because open() makes its own channels and could not pass on this one.
        EpgGuideScreen screen(LiveChannelList{LiveChannel::make(channel)}, std::nullopt, m_guide->fetch());
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen, 30000));
        auto shown = screen._openProgramme(0, m_guide->lists[1000][2]);
        AppDialog *sheet = dialogNamed(QStringLiteral("epg-programme-sheet"));
        QVERIFY(sheet);
        sheet->findChild<QPushButton *>(QStringLiteral("epg-record"))->click();
        QTRY_COMPARE(SnackBar::current(&screen),
                     QStringLiteral("Cannot record: the channel's address is longer than 8192 characters."));
        QVERIFY(dialogNamed(QStringLiteral("epg-programme-sheet")));
        QVERIFY(ScheduledRecordingService::instance().planned().isEmpty());
    }

    // A plan whose file cannot be written is not said scheduled: the
    // reason is said, the sheet stays open and nothing is planned.
    void planThatCannotBeStoredIsSaid()
    {
        // A folder occupies the name of the temporary file that the plan is written to, so opening
        // that file for writing fails.
        QVERIFY(QDir().mkpath(m_folder->file(QStringLiteral("scheduled_recordings.json.tmp"))));
        auto screen = open(5);
        auto shown = screen->_openProgramme(0, m_guide->lists[1000][2]);
        AppDialog *sheet = dialogNamed(QStringLiteral("epg-programme-sheet"));
        QVERIFY(sheet);
        sheet->findChild<QPushButton *>(QStringLiteral("epg-record"))->click();
        // Only the beginning is compared; the text in the brackets is the reason for the failure
        // and may differ between systems.
        QTRY_VERIFY2(SnackBar::current(screen.get()).startsWith(
                         QStringLiteral("Recording not scheduled: the plan could not be saved (")),
                     qPrintable(SnackBar::current(screen.get())));
        QVERIFY(dialogNamed(QStringLiteral("epg-programme-sheet")));
        QVERIFY(ScheduledRecordingService::instance().planned().isEmpty());
    }

    void searchNeedsTwoCharacters()
    {
        auto screen = open(20);
        auto search = screen->_searchProgrammes();
        AppDialog *ask = dialogNamed(QStringLiteral("epg-search-dialog"));
        QVERIFY(ask);
        // Three characters with the spaces but just one without them, so this also checks that the
        // spaces around the text do not count.
        ask->findChild<TvTextField *>()->setText(QStringLiteral(" w "));
        buttonWithText(ask, QStringLiteral("Search"))->click();
        QTRY_VERIFY(search.isReady());
        QVERIFY(AppDialog::openDialogs().isEmpty());
    }

    void cancelledSearchShowsNoHits()
    {
        auto screen = open(20);
        QTRY_VERIFY(!m_guide->asked.isEmpty());
        // Drops the asks made by opening the page, so the count below starts with the search. The
        // gate closes only now, so that those first asks could pass.
        m_guide->asked.clear();
        m_guide->gate.open = false;
        auto search = screen->_searchProgrammes();
        AppDialog *ask = dialogNamed(QStringLiteral("epg-search-dialog"));
        ask->findChild<TvTextField *>()->setText(QStringLiteral("weather"));
        buttonWithText(ask, QStringLiteral("Search"))->click();
        AppDialog *progress = nullptr;
        QTRY_VERIFY((progress = dialogNamed(QStringLiteral("epg-search-progress"))));
        QCOMPARE(m_guide->asked.size(), 8);
        buttonWithText(progress, QStringLiteral("Cancel"))->click();
        // Cancel comes before the answers, so the search finds itself cancelled when its batch
        // ends. The gate stays closed, yet another batch would still show up in the count, because
        // asks are noted before they wait.
        Q_EMIT m_guide->gate.released();
        QTRY_VERIFY(search.isReady());
        QCOMPARE(m_guide->asked.size(), 8); // the running batch ended, no other began
        QVERIFY(AppDialog::openDialogs().isEmpty());
    }

    // A hit moves the grid to its row and time and opens its sheet.
    void searchLeadsToTheProgramme()
    {
        // Row 17, as the list is not turned here. Together with "Weather" on channel 1001 this
        // makes two hits, and the upper-case search text checks that case does not matter.
        m_guide->lists[1017] = {entry(at(12, 0, 6), at(13, 0, 6), QStringLiteral("Weather Special"))};
        auto screen = open(40);
        auto search = screen->_searchProgrammes();
        AppDialog *ask = dialogNamed(QStringLiteral("epg-search-dialog"));
        ask->findChild<TvTextField *>()->setText(QStringLiteral("WEATHER"));
        buttonWithText(ask, QStringLiteral("Search"))->click();
        AppDialog *hits = nullptr;
        QTRY_VERIFY((hits = dialogNamed(QStringLiteral("epg-search-hits"))));
        auto *list = hits->findChild<QListView *>();
        QCOMPARE(list->model()->rowCount(), 2);
        QVERIFY(list->model()->index(1, 0).data().toString().startsWith(QStringLiteral("Weather Special\nChannel 18")));
        // Emitted directly in place of a key press or click on the hit. Index 1 is the second hit,
        // because the hits follow the order of the channels.
        Q_EMIT list->activated(list->model()->index(1, 0));
        AppDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = dialogNamed(QStringLiteral("epg-programme-sheet"))));
        QCOMPARE(screen->grid()->focusedRow(), 17);
        // The row goes to the top if the grid is long enough below it; otherwise the bar stops at
        // its maximum, hence the smaller of the two values.
        QCOMPARE(screen->grid()->verticalScrollBar()->value(),
                 std::min(17 * RowHeight, screen->grid()->verticalScrollBar()->maximum()));
        // 12:00 on the next day is 15 hours after the window's start, or 4500 pixels at five a
        // minute. hitScroll() derives the position from that, given the bar's limit.
        const int target = hitScroll(screen->window(), at(12, 0, 6), screen->grid()->horizontalScrollBar()->maximum());
        QTRY_COMPARE(screen->grid()->horizontalScrollBar()->value(), target);
    }

    // A long title among the hits is cut to the sheet's width, in either
    // direction; the list never grows past the sheet's edge.
    void longHitTitlesFitTheSheet_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void longHitTitlesFitTheSheet()
    {
        QFETCH(bool, rtl);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // The direction applies to the whole application, and a failing check leaves the test
        // early. The guard restores it on every way out, so later tests do not run mirrored.
        const auto back = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        // 17 characters plus six times 30 make a title of 197 characters.
        const QString title = QStringLiteral("Weather Special: ") + QStringLiteral("the long outlook for the week ").repeated(6);
        m_guide->lists[1017] = {entry(at(12, 0, 6), at(13, 0, 6), title)};
        auto screen = open(40);
        auto search = screen->_searchProgrammes();
        AppDialog *ask = dialogNamed(QStringLiteral("epg-search-dialog"));
        ask->findChild<TvTextField *>()->setText(QStringLiteral("weather"));
        buttonWithText(ask, QStringLiteral("Search"))->click();
        AppDialog *hits = nullptr;
        QTRY_VERIFY((hits = dialogNamed(QStringLiteral("epg-search-hits"))));
        auto *list = hits->findChild<QListView *>();
        QTRY_VERIFY(list->isVisible());
        // The long title is the last hit, since channel 1001 with "Weather" comes before 1017.
        const QModelIndex hit = list->model()->index(list->model()->rowCount() - 1, 0);
        QVERIFY(hit.data().toString().startsWith(title));
        const QRect item = list->visualRect(hit);
        // QRect::right() is the last pixel inside, so in a list 600 wide an item may span 0..599.
        // Checking the left edge as well catches overflow in the right-to-left layout.
        QVERIFY2(item.left() >= 0 && item.right() < list->viewport()->width(),
                 qPrintable(QStringLiteral("the hit spans %1..%2 of a list %3 wide")
                                .arg(item.left())
                                .arg(item.right())
                                .arg(list->viewport()->width())));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        // Closes the list without a choice, so that the search ends before the page it belongs to
        // is destroyed.
        hits->closeWith(std::nullopt);
        QTRY_VERIFY(search.isReady());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc file is
// included below because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestEpgGuideScreen)
#include "tst_epg_guide_screen.moc"
