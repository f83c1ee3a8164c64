/*
 * Tests the memory tile and the performance test page with a real mpv player, a fake provider that
 * serves a live channel, and a manual clock. The provider is started once for all tests, whereas
 * the memory reader and the player factory are global hooks that cleanup() takes back after each
 * test. A benchmark run is driven by a loop that advances the manual clock in steps of one second
 * and lets the event loop work in between, until the page stops running or a limit in real time is
 * reached. The outcome is then read from the page's result, its labels and its report text.
 */
#include "../home/shell_fixture.h"

#include "core/diagnostics/device_probe.h"
#include "core/diagnostics/frame_timings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/images/image_cache.h"
#include "features/settings/benchmark_screen.h"
#include "features/settings/gruppe_support_screen.h"
#include "features/settings/memory_tile.h"
#include "features/shared/frame_clock.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "player/mpv_player_controller.h"
#include "player/player_factory.h"
#include "player/player_registry.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace vyl;
using namespace vyl::test;

namespace {

// The text must match exactly. isVisibleTo() asks whether the label would show if root were shown,
// so a label hidden inside the page does not count, even when its text fits.
bool hasLabel(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root) && l->text() == text)
            return true;
    return false;
}

// The application's players, noting the measuring players asked for (each
// with its safe-decoding flag).
class CountingPlayers final : public PlayerFactory {
public:
    // One entry per request, in order. Comparing the whole list therefore checks the number of
    // players as well as their flags.
    QList<bool> benchmarkPlayers;
    // Only takes note and hands the request on, so the run still measures with the player the
    // application would use.
    std::unique_ptr<PlayerController> benchmarkPlayer(bool reliableDecode) override
    {
        benchmarkPlayers.append(reliableDecode);
        return PlayerFactory::benchmarkPlayer(reliableDecode);
    }
};

} // namespace

// The memory tile of the support group and the performance test against the
// fake provider's live channel (the player draws with OpenGL: X server).
class TestDiagnosticsPagesGl : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeProvider> m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first player is made. With no audio output and no hardware
        // decoding the tests do not depend on the sound card or graphics driver of the machine.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(FakeProvider::prepareMedia(&error), qPrintable(error));
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen() != 0);
    }
    // Runs after failed tests too. The memory reader refers to a local variable of its test and
    // the players belong to one test only, so neither may stay installed when the next one begins.
    void cleanup()
    {
        frames();
        PlayerRegistry::resetForTest();
        ResidentMemory::setReaderForTest(nullptr);
        routes::setPlayers(nullptr);
    }

    void memoryTileShowsFiguresAndCleansUp()
    {
        ShellEnv env(false);
        ManualClock clock;
        // The odd 5 bytes must not show: 212 × 1048576 + 5 bytes is still written as 212 MB.
        qint64 rss = 212LL * 1048576 + 5;
        // A negative value stands for a system that cannot tell its memory use. The lambda holds
        // the variable by reference, so the test can change the reading later without installing a
        // new reader.
        ResidentMemory::setReaderForTest([&rss]() -> std::optional<qint64> {
            if (rss < 0)
                return std::nullopt;
            return rss;
        });
        QWidget window;
        auto *tile = new MemoryTile(&window);
        window.resize(800, 120);
        tile->resize(800, 100);
        QVERIFY(showActive(&window));
        QCOMPARE(tile->line(), QStringLiteral("212 MB in use  ·  Images 0/400 (0.0 of 120 MB)"));
        // 512 × 512 pixels of 4 bytes are 1048576 bytes, the 1.0 MB expected in the tile and in
        // the log.
        ImageCache::instance().put("a", QImage(512, 512, QImage::Format_ARGB32));
        rss = -1;
        clock.advance(MemoryTile::RefreshMs); // refreshed every 5 s
        QCOMPARE(tile->line(), QStringLiteral("? MB in use  ·  Images 1/400 (1.0 of 120 MB)"));
        // This copy shares its data with the cached image, as an image on screen would. The
        // clean-up must still empty the cache and may not spare pictures in use.
        const QImage onScreen = *ImageCache::instance().get("a");
        tile->cleanUpButton()->click();
        QCOMPARE(ImageCache::instance().count(), 0); // live images too
        QVERIFY(tile->line().contains("Images 0/400 (0.0 of 120 MB)"));
        QCOMPARE(SnackBar::current(tile), L::of()->setMemoryFreed());
        // The log line is looked for only after three more seconds on the clock. The memory
        // reading is still missing then, which the log writes as -1MB where the tile writes a
        // question mark.
        clock.advance(3000);
        QVERIFY(crashLogText().contains("SPEICHER [von Hand] freigegeben: 1 Bilder / 1.0 MB · RSS -1MB"));
        QVERIFY(crashLogText().contains("(hart)"));
    }

    void supportGroupOffersTheTestAndTheTile()
    {
        ShellEnv env(false);
        GruppeSupportScreen page;
        QVERIFY(page.row<SettingsTile>("benchmark"));
        QVERIFY(page.list()->findChild<MemoryTile *>());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }

    // A whole run: device facts, arithmetic, surface and the live channel,
    // measured by a player of the application's factory.
    void runMeasuresTheLiveChannelAndGrades()
    {
        ShellEnv env(false);
        auto &s = AppSettings::instance();
        // With this access data the run finds a live channel to measure. The tests further down
        // leave it out and get a grade without a picture.
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
        ManualClock clock;
        auto players = std::make_shared<CountingPlayers>();
        // Must be set before the page is opened, since the route builds the page with the players
        // known at that moment.
        routes::setPlayers(players);
        // Goes through the route rather than the constructor, to check that the route leads to
        // this page. The unique_ptr owns the page; the cast pointer and the reference below only
        // look at it.
        std::unique_ptr<QWidget> opened(routes::settings(routes::Settings::Benchmark));
        auto *shown = qobject_cast<BenchmarkScreen *>(opened.get());
        QVERIFY(shown);
        BenchmarkScreen &page = *shown;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The surface part of the run times the window's redraws through this clock. Without it
        // there would be nothing to measure for the surface rate checked below.
        FrameClock::attach(&page);
        auto *start = page.row<QPushButton>("benchmark-start");
        QVERIFY(start);
        start->click();
        QVERIFY(page.running());
        QVERIFY(!page.barStartButton()->isEnabled());

        // The clock moves while nothing real is awaited: before the picture
        // plays only real time passes.
        QElapsedTimer t;
        t.start();
        // Remembers that a picture was seen at any time, because the player no longer exists once
        // the run is over.
        bool sawPicture = false;
        while (page.running() && t.elapsed() < 150000) {
            auto *p = qobject_cast<MpvPlayerController *>(page.player());
            // The player is null outside the live step, and the cast also gives null for any other
            // kind of player. Both count as not playing.
            const bool playing = p && p->isPlaying();
            sawPicture = sawPicture || playing;
            if (page.step() == 4 && !playing) {
                QTest::qWait(50);
                continue;
            }
            // One second on the manual clock for about 40 ms of real time, so the timed parts of
            // the run pass some 25 times faster. The limit in the loop's condition is in real time
            // and ends a run that hangs.
            clock.advance(1000);
            QTest::qWait(40);
        }
        QVERIFY2(!page.running(), qPrintable(QString("still at step %1").arg(page.step())));
        QVERIFY(sawPicture);
        // Exactly one player for the whole run, made with the decoder setting of the application.
        QCOMPARE(players->benchmarkPlayers, QList<bool>{s.safeLiveDecoder});
        QVERIFY2(!page.error(), qPrintable(page.error().value_or(QString())));
        QVERIFY(page.result());
        const BenchmarkErgebnis &r = *page.result();
        QVERIFY2(r.breite.value_or(0) > 0 && r.fps.value_or(0) > 0, "no picture measured");
        // Zero dropped frames is a good result and must pass. The fallback of -1 makes only a
        // missing figure fail.
        QVERIFY(r.verworfenJeSekunde.value_or(-1) >= 0);
        QVERIFY(r.rechenLeistung > 0);
        QVERIFY(r.oberflaecheFps > 0); // the window's frame clock timed the redraws
        QVERIFY(!r.h264 && !r.hevc && !r.av1 && !r.totalMb); // nothing the desktop can tell
        QVERIFY(!page.player()); // the measuring player is gone
        QTRY_VERIFY(page.row<QFrame>("benchmark-erg"));
        QVERIFY(hasLabel(&page, guetesiegelWort(r.siegel())));
        // The question marks are device facts that could not be found out. The report prints them
        // as such and does not leave the field away.
        QVERIFY(page.reportText().startsWith("LEISTUNGSTEST (vom Nutzer gestartet)\nBox: ? · CPU  ? (?)"));
        QVERIFY(page.barStartButton()->isEnabled());

        // Sending: until the report service exists, the answer tells why not.
        auto *send = page.row<QPushButton>("benchmarkSend");
        QVERIFY(send);
        send->click();
        QTRY_VERIFY(!SnackBar::current(&page).isEmpty());
        QVERIFY(!page.sent());
        QVERIFY(page.row<QPushButton>("benchmarkSend")->isEnabled());
    }

    // No access data is set here, so the run has no channel to play. It still ends with a result,
    // but without a picture width and without the best grade.
    void withoutSourceTheGradeRestsOnTheSurface()
    {
        ShellEnv env(false);
        ManualClock clock;
        BenchmarkScreen page(*routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.starten();
        QElapsedTimer t;
        t.start();
        // Unlike the run with a channel, nothing real has to be waited for, so the clock may
        // advance in every round.
        while (page.running() && t.elapsed() < 30000) {
            clock.advance(1000);
            QTest::qWait(20);
        }
        QVERIFY(page.result());
        QVERIFY(!page.result()->breite);
        QVERIFY(page.result()->siegel() != Guetesiegel::sehrGut);
        QVERIFY(hasLabel(&page, L::of()->setBenchNoChannel()));
        // The bar's start button begins a new run and clears the grade.
        page.barStartButton()->click();
        QVERIFY(page.running());
        // The old grade has to go when the new run starts and not only when it ends, or it could
        // be taken for the new one.
        QVERIFY(!page.row<QFrame>("benchmark-erg"));
        // The timer was not restarted, so the 60 s cover both runs together.
        while (page.running() && t.elapsed() < 60000) {
            clock.advance(1000);
            QTest::qWait(20);
        }
        QVERIFY(page.result());
    }

    // The bar's start button is the page's app-bar node. Up and Down move
    // the focus that way; where nothing lies that way they page the list by
    // 240 px in a short glide, clamped at its end.
    void pagesByDirectionAndRegistersTheBar()
    {
        ShellEnv env(false);
        ManualClock clock;
        BenchmarkScreen page(*routes::players());
        // Looked up before the page is shown: the constructor alone has to register the button.
        QCOMPARE(TvFocusRegistry::appBarFor("benchmark"), page.barStartButton());
        QVERIFY(showActive(&page));
        page.resize(700, 180); // a list longer than its view
        page.starten();
        QElapsedTimer t;
        t.start();
        while (page.running() && t.elapsed() < 30000) {
            clock.advance(1000);
            QTest::qWait(20);
        }
        QVERIFY2(page.result(), "the run gave no result");
        auto *card = page.row<QFrame>("benchmark-erg");
        auto *send = page.row<QPushButton>("benchmarkSend");
        QVERIFY(card && send);
        card->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(card, Qt::Key_Down);
        QTRY_VERIFY2(send->hasFocus(), "Down on the grade card did not reach the send button below");

        QScrollBar *bar = page.list()->verticalScrollBar();
        // The range grows only once the result rows are laid out. It must exceed 240 px, or the
        // first step below would be clamped and could not end at 240.
        QTRY_VERIFY2(bar->maximum() > 240, qPrintable(QString("list of %1 px in a view of %2 px")
                                                          .arg(bar->maximum() + bar->pageStep())
                                                          .arg(page.list()->viewport()->height())));
        // The focus moves above may have scrolled the list, so the paging starts from a known
        // position.
        bar->setValue(0);
        QTest::keyClick(send, Qt::Key_Down);
        QVERIFY2(send->hasFocus(), "Down on the last control moved the focus");
        QCOMPARE(bar->value(), 0); // it glides, it does not jump
        QTRY_COMPARE(bar->value(), 240);
        QTest::keyClick(send, Qt::Key_Down, Qt::NoModifier);
        // The second step starts at 240 and aims at 480. If the list ends earlier, say at 400, it
        // stops there.
        QTRY_COMPARE(bar->value(), std::min(480, bar->maximum()));
        bar->setValue(bar->maximum());
        QTest::keyClick(send, Qt::Key_Down);
        QVERIFY(send->hasFocus());
        // At the end nothing should move, which cannot be polled for. Waiting twice the length of
        // a glide gives a wrong movement time to show.
        QTest::qWait(BenchmarkScreen::PageScrollMs * 2);
        QCOMPARE(bar->value(), bar->maximum());

        // The card lies above the button, so Up moves the focus this time and does not page the
        // list.
        QTest::keyClick(send, Qt::Key_Up);
        QTRY_VERIFY2(card->hasFocus(), "Up on the send button did not reach the grade card above");
    }

    // The result rows' labels are never cut: in every language each word of
    // a label fits the column and the label gets the height of its lines.
    void resultLabelsFitInEveryLanguage()
    {
        ShellEnv env(false);
        // The language is process-wide. The guard takes the override back even if a check fails in
        // the middle of the loop.
        auto restore = qScopeGuard([] { LocaleController::instance().setValue(std::nullopt); });
        ManualClock clock;
        BenchmarkScreen page(*routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.starten();
        QElapsedTimer t;
        t.start();
        while (page.running() && t.elapsed() < 30000) {
            clock.advance(1000);
            QTest::qWait(20);
        }
        QVERIFY2(page.result(), "the run gave no result");
        for (const QString &code : l10n::supportedCodes()) {
            LocaleController::instance().setValue(code);
            // Builds the rows anew in the language just set. The result of the run is kept, so one
            // run serves for all languages, but labels found in an earlier round must not be used
            // again.
            page.rebuild();
            const auto tx = L::of();
            for (const QString &text : {tx->setBenchRowImage(), tx->setBenchRowDecoder(), tx->setBenchRowSurface(),
                                        tx->setBenchRowCpuPower(), tx->setMemoryTitle()}) {
                const QString where = code + QStringLiteral(": ") + text;
                QLabel *l = nullptr;
                // The same text may also appear in normal weight, for example as a value or a
                // heading elsewhere. Only the bold one is taken as the row's label.
                for (QLabel *candidate : page.list()->findChildren<QLabel *>())
                    if (candidate->text() == text && candidate->font().bold())
                        l = candidate;
                QVERIFY2(l, qPrintable(where + QStringLiteral(" not shown")));
                // The room the text needs, set as the label sets it, within
                // the room the label has.
                const auto fits = [l] {
                    const QRect room = l->contentsRect();
                    // The height of 100000 is only a bound that is not reached, so the text may
                    // take as many lines as it needs. A single word wider than the column cannot
                    // be wrapped and makes the rectangle wider than the room, which the check
                    // below catches.
                    const QRect needed = QFontMetrics(l->font()).boundingRect(
                        QRect(0, 0, room.width(), 100000), (l->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft,
                        l->text());
                    return l->isVisible() && needed.width() <= room.width() && needed.height() <= room.height();
                };
                // Polled, because the new rows get their final size only when the layout has run.
                QTRY_VERIFY2(fits(), qPrintable(where + QStringLiteral(" cut at %1 px").arg(l->contentsRect().width())));
            }
        }
    }
};

QTEST_MAIN(TestDiagnosticsPagesGl)
#include "tst_diagnostics_pages_gl.moc"
