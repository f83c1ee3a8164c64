#include "start_fixture.h"

#include "core/start/start_showcase.h"
#include "features/start/showcase_parts.h"
#include "features/start/start_screen.h"
#include "features/home/home_shell.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QScrollArea>
#include <QScopeGuard>
#include <climits>
#include <QScrollBar>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {

struct Calls {
    int interact = 0;
    int leave = 0;
};

std::unique_ptr<StartScreen> makePage(Calls &calls)
{
    auto page = std::make_unique<StartScreen>([&calls] { ++calls.interact; }, [&calls] { ++calls.leave; });
    page->resize(1280, 720);
    return page;
}

bool loaded(StartScreen *page)
{
    return QTest::qWaitFor([page] { return !page->loading(); }, 20000);
}

QStringList keys(const StartShowcase *show)
{
    QStringList out;
    for (int i = 0; i < show->count(); ++i)
        out << show->boardAt(i).schluessel();
    return out;
}

// Start chosen on the bar: its page loads titles, and the shell stays on it.
// (A failure ends the calling test, as this is its last step.)
void startShowsTitles(HomeShell &shell)
{
    shell.select(Section::Start);
    auto *page = qobject_cast<StartScreen *>(shell.pageAt(Section::Start));
    QVERIFY(page);
    QVERIFY(loaded(page));
    QTRY_VERIFY_WITH_TIMEOUT(page->showcase() && page->showcase()->count() > 0, 20000);
    QVERIFY(!shell.startLeft());
    QCOMPARE(shell.index(), int(Section::Start));
}

} // namespace

class TestStartScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In the shell on a TV, Left on the start page leaves it for the live
    // section with the remote on the live entry of the rail, not on a
    // control of the live page near where the start page had the focus.
    void leftLeavesForTheLiveRailEntry()
    {
        StartEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        auto *page = qobject_cast<StartScreen *>(shell.pageAt(Section::Start));
        QVERIFY(page);
        QVERIFY(loaded(page));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()), 5000);
        key(&shell, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(shell.startLeft(), 5000);
        frames(20);
        QCOMPARE(shell.index(), int(Section::Live));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("rail-1"), 5000);
        QTest::qWait(300);
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
        QVERIFY(shell.railScope()->isVisible());
    }

    // A start page that had nothing (a wrong password) gives up the start
    // section; once the access data are mended in the settings, the start
    // section is offered again, and the viewer stays where they are.
    void startComesBackWithNewAccessData()
    {
        StartEnv env;
        await(AppSettings::instance().saveAccess(env.provider.baseUrl(), QStringLiteral("wrong"),
                                                 env.provider.username()));
        VodLibrary::resetForTest();
        HomeShell shell;
        QVERIFY(showActive(&shell));
        QTRY_VERIFY_WITH_TIMEOUT(shell.startLeft(), 20000);
        QCOMPARE(shell.index(), int(Section::Live));
        QVERIFY(!shell.shownSectionsNow().contains(Section::Start));
        shell.select(Section::Settings);
        frames();

        await(AppSettings::instance().saveAccess(env.provider.baseUrl(), env.provider.password(),
                                                 env.provider.username()));
        frames();
        QTRY_VERIFY_WITH_TIMEOUT(shell.shownSectionsNow().contains(Section::Start), 5000);
        QCOMPARE(shell.index(), int(Section::Settings));
        startShowsTitles(shell);
    }

    // Started while the provider does not answer: the start page has nothing
    // to show, the viewer gets live TV and Start is not on the bar. Once the
    // provider answers again, Start comes back by itself, with no key
    // pressed, and the viewer stays where they are.
    void startComesBackWhenTheProviderAnswersAgain()
    {
        StartEnv env;
        for (const char *action : {"", "get_vod_streams", "get_vod_categories", "get_series", "get_series_categories",
                                   "get_live_streams", "get_live_categories"})
            env.provider.setFault(QLatin1String(action), FakeProvider::Fault::Drop);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        // The requests' own second tries wait on the application clock.
        const auto pumped = [&env](const std::function<bool()> &done) {
            return QTest::qWaitFor(
                [&] {
                    env.clock.advance(300);
                    return done();
                },
                30000);
        };
        QVERIFY2(pumped([&shell] { return shell.index() == int(Section::Live); }),
                 "the failed start page did not hand over to live TV");
        QVERIFY(!shell.shownSectionsNow().contains(Section::Start));

        env.provider.clearFaults();
        QVERIFY2(pumped([&shell] { return shell.shownSectionsNow().contains(Section::Start); }),
                 "Start did not come back once the provider answered");
        QCOMPARE(shell.index(), int(Section::Live));
        QStringList bar;
        for (QToolButton *b : shell.bottomBar()->findChildren<QToolButton *>())
            if (b->isVisible())
                bar << b->text();
        QVERIFY2(bar.contains(LocaleController::instance().screenTexts()->navStart()), qPrintable(bar.join(", ")));
        startShowsTitles(shell);
    }

    // A kids profile's start page has nothing it may show and gives up the
    // start section; once the profile leaves kids mode (here, or by a pull)
    // its start page has titles again and the start section is offered
    // again on the rail and the bar, without taking the viewer away.
    void startComesBackWhenTheProfileLeavesKidsMode()
    {
        StartEnv env;
        const QString id = env.profile().id;
        QVERIFY(await(ProfileManager::instance().editProfile(id, {.isKids = true})).wasWritten());
        HomeShell shell;
        QVERIFY(showActive(&shell));
        QTRY_VERIFY_WITH_TIMEOUT(shell.startLeft(), 20000);
        QCOMPARE(shell.index(), int(Section::Live));
        QVERIFY(!shell.shownSectionsNow().contains(Section::Start));

        QVERIFY(await(ProfileManager::instance().editProfile(id, {.isKids = false})).wasWritten());
        frames();
        QTRY_VERIFY2_WITH_TIMEOUT(shell.shownSectionsNow().contains(Section::Start),
                                  "the bar keeps the kids layout without the start section", 5000);
        QCOMPARE(shell.index(), int(Section::Live));
        startShowsTitles(shell);
    }

    // The board with the focus shows it on its poster only: the play button
    // carries no frame until it has the focus itself.
    void boardFocusShowsOneMark()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        auto *play = page->findChild<QPushButton *>(QStringLiteral("start-play"));
        QVERIFY(play);
        const auto edge = [play] {
            const QImage image = play->grab().toImage();
            return image.pixelColor(1, image.height() / 2);
        };
        QTRY_VERIFY(play->isVisible());
        QVERIFY2(edge().lightness() < 200, qPrintable(QStringLiteral("a white frame on the play button: %1")
                                                          .arg(edge().name())));
        play->setFocus();
        QTRY_VERIFY2(edge().lightness() >= 200, qPrintable(edge().name()));
    }

    void boardsAreTheNewestTitles()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        // All 40 movies are new by the provider's time, the series only form
        // the tracker's baseline: the 8 newest movies.
        QCOMPARE(keys(page->showcase()),
                 (QStringList{"v100039", "v100038", "v100037", "v100036", "v100035", "v100034", "v100033", "v100032"}));
        QCOMPARE(calls.leave, 0);
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        // The backdrop shows the board's image, blurred outside TV mode.
        auto *backdrop = page->findChild<VielleichtUnscharf *>();
        QTRY_VERIFY(backdrop->hasImage());
        QVERIFY(backdrop->blurred());
        QCOMPARE(backdrop->key(), QStringLiteral("bg-v100039"));
        // The details of the boards are asked for one after another.
        QTRY_COMPARE(env.provider.requestCount(QStringLiteral("get_vod_info")), 8);
    }

    // Right to left the headline's words begin at the right edge and the
    // source's name stands left of them, with the gap between.
    void headlineRightToLeft()
    {
        StartEnv env;
        LocaleController::instance().setValue(QStringLiteral("ar"));
        auto restore = qScopeGuard([] { LocaleController::instance().setValue(std::nullopt); });
        Calls calls;
        auto page = makePage(calls);
        page->setLayoutDirection(Qt::RightToLeft);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        auto *headline = page->findChild<QWidget *>(QStringLiteral("start-headline"));
        QVERIFY(headline);
        // Columns with coloured ink (the name) and with grey-white ink (the words).
        int nameLeft = INT_MAX, nameRight = -1, wordsLeft = INT_MAX, wordsRight = -1;
        QTRY_VERIFY2(
            [&] {
                QImage image(headline->size(), QImage::Format_RGB32);
                image.fill(Qt::black); // the ink alone, without the panel behind
                headline->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                nameLeft = wordsLeft = INT_MAX;
                nameRight = wordsRight = -1;
                for (int x = 0; x < image.width(); ++x)
                    for (int y = 0; y < image.height(); ++y) {
                        const QColor c = image.pixelColor(x, y);
                        if (c.hsvSaturation() > 90 && c.value() > 120) {
                            nameLeft = std::min(nameLeft, x);
                            nameRight = std::max(nameRight, x);
                        } else if (c.hsvSaturation() < 40 && c.value() > 120) {
                            wordsLeft = std::min(wordsLeft, x);
                            wordsRight = std::max(wordsRight, x);
                        }
                    }
                return nameRight >= 0 && wordsRight >= 0;
            }(),
            "the headline shows no name or no words");
        QVERIFY2(wordsRight > headline->width() * 3 / 4,
                 qPrintable(QStringLiteral("words end at %1 of %2").arg(wordsRight).arg(headline->width())));
        QVERIFY2(nameRight + 8 < wordsLeft,
                 qPrintable(QStringLiteral("name %1-%2, words %3-%4").arg(nameLeft).arg(nameRight).arg(wordsLeft).arg(wordsRight)));
        // The poster changes sides with the text: it stands right of the
        // info panel, where the reading starts.
        auto *info = page->findChild<QWidget *>(QStringLiteral("start-info"));
        auto *poster = page->findChild<BoardPoster *>();
        QVERIFY(info && poster);
        QTRY_VERIFY2(poster->geometry().left() > info->geometry().right(),
                     qPrintable(QStringLiteral("poster at %1, info panel ends at %2")
                                    .arg(poster->geometry().left())
                                    .arg(info->geometry().right())));
    }

    void kidsAndCategoryChoice_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("kids up to 12 with known ratings") << true << QStringList{"v100037", "v100030"};
        QTest::newRow("category of the movies 100032 and 100038") << false << QStringList{"v100038", "v100032"};
    }
    void kidsAndCategoryChoice()
    {
        QFETCH(bool, kids);
        QFETCH(QStringList, expected);
        StartEnv env;
        await(FskCache::instance().init());
        FskCache::instance().putMovie(100039, 16);
        FskCache::instance().putMovie(100037, 12);
        FskCache::instance().putMovie(100030, 0);
        FskCache::instance().putMovie(100036, std::nullopt);
        Profile &p = env.profile();
        p.isKids = kids;
        p.maxFsk = 12;
        const VodItemList movies = await(VodLibrary::instance().get());
        for (const VodItemPtr &m : movies) {
            if (!kids && m->streamId == 100038)
                p.startFilmKategorien = {m->categoryId};
            // The kids profile is allowed every movie category.
            if (kids && !p.allowed[QStringLiteral("vod")].contains(m->categoryId))
                p.allowed[QStringLiteral("vod")].append(m->categoryId);
        }
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(loaded(page.get()));
        const QStringList got = keys(page->showcase());
        if (kids) {
            QCOMPARE(got, expected);
        } else {
            QVERIFY(got.contains(QStringLiteral("v100038")));
            for (const QString &k : got)
                QVERIFY2(k.startsWith(QLatin1Char('v')), qPrintable(k));
            QVERIFY(got.size() < 8);
        }
    }

    void nothingNewLeavesTheStartPage()
    {
        StartEnv env;
        env.profile().startFilme = false;
        env.profile().startSerien = true; // series only form the baseline
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(loaded(page.get()));
        QVERIFY(page->empty());
        QCOMPARE(calls.leave, 1);
    }

    void keysAndFirstInteraction()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        StartShowcase *show = page->showcase();
        QWidget *node = page->focusNode();

        // Right moves on and is no interaction; repeats are ignored.
        press(node, Qt::Key_Right);
        QCOMPARE(show->index(), 1);
        press(node, Qt::Key_Right, true);
        QCOMPARE(show->index(), 1);
        QCOMPARE(calls.interact, 0);
        // The first other key is the first interaction, once.
        QKeyEvent menu(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(node, &menu);
        QVERIFY(menu.isAccepted());
        QCOMPARE(calls.interact, 1);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(node, &again);
        QCOMPARE(calls.interact, 1);
        QVERIFY(page->interacted());
        // Left gives up the start section.
        press(node, Qt::Key_Left);
        QCOMPARE(calls.leave, 1);
        // Up and Down pass on while the plot does not overflow.
        if (page->laufweite() <= 4) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(node, &down);
            QVERIFY(!down.isAccepted() || focusName() != QStringLiteral("start-show"));
        }
    }

    // The focus look follows the focus without building the board anew: no
    // widget goes when the board loses the focus, and closing the window
    // while the board holds it is safe.
    void focusLeavingKeepsTheBoard()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        QList<QPointer<QWidget>> before;
        for (QWidget *w : page->findChildren<QWidget *>())
            before << w;
        page->focusNode()->clearFocus();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget> &w : before)
            QVERIFY2(w, "a widget of the board went when the focus left it");
        page->focusNode()->setFocus();
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        page->close();
        page.reset();
    }

    // Down past the plot reaches the play button; Left and Right walk the
    // previous, play and next buttons, OK presses them, Up goes back. Right
    // to left the page reads from the right: previous stands at the right
    // and Left goes on.
    void buttonsByKeys_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void buttonsByKeys()
    {
        QFETCH(bool, rtl);
        const Qt::Key back = rtl ? Qt::Key_Right : Qt::Key_Left;
        const Qt::Key on = rtl ? Qt::Key_Left : Qt::Key_Right;
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        page->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        QTRY_COMPARE(focusName(), QStringLiteral("start-show"));
        StartShowcase *show = page->showcase();
        for (int i = 0; i < 20 && focusName() == QStringLiteral("start-show"); ++i) {
            const int target = std::min(page->plotPosition() + 90, int(page->laufweite()));
            press(QApplication::focusWidget(), Qt::Key_Down);
            QTRY_VERIFY(focusName() != QStringLiteral("start-show") || page->plotPosition() == target);
        }
        QTRY_COMPARE(focusName(), QStringLiteral("start-play"));
        auto *prev = page->findChild<QToolButton *>(QStringLiteral("start-prev"));
        auto *next = page->findChild<QToolButton *>(QStringLiteral("start-next"));
        QVERIFY(prev && prev->isVisible() && next);
        QCOMPARE(prev->x() > next->x(), rtl);
        press(QApplication::focusWidget(), back);
        QCOMPARE(calls.leave, 0);
        QCOMPARE(focusName(), QStringLiteral("start-prev"));
        const int at = show->index();
        press(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(show->index(), (at + show->count() - 1) % show->count());
        press(QApplication::focusWidget(), on);
        press(QApplication::focusWidget(), on);
        QCOMPARE(focusName(), QStringLiteral("start-next"));
        press(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(show->index(), at);
        press(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("start-show"));
        QCOMPARE(calls.leave, 0);
        // On the board too: on shows the next board, back leaves the page.
        press(QApplication::focusWidget(), on);
        QCOMPARE(show->index(), (at + 1) % show->count());
        press(QApplication::focusWidget(), back);
        QCOMPARE(calls.leave, 1);
    }

    void dotsArrowsAndSwipe()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        frames(5);
        StartShowcase *show = page->showcase();
        auto *dots = page->findChild<DotsBar *>();
        QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotRect(5).center().toPoint());
        QCOMPARE(show->index(), 5);
        QCOMPARE(calls.interact, 1);
        auto *prev = page->findChild<QToolButton *>(QStringLiteral("start-prev"));
        QVERIFY(prev && prev->isVisible());
        prev->click();
        QCOMPARE(show->index(), 4);
        // A fast swipe to the left shows the next board.
        QWidget *node = page->focusNode();
        const QPoint from(node->width() / 2 + 200, 40);
        QTest::mousePress(node, Qt::LeftButton, {}, from);
        QTest::mouseRelease(node, Qt::LeftButton, {}, from - QPoint(300, 0), 50);
        QCOMPARE(show->index(), 5);
    }

    void cycleStopsOutsideTheStartSection()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        StartShowcase *show = page->showcase();
        QTRY_VERIFY(show->advanceTimerActive());
        ActiveSection::set(1);
        QVERIFY(!show->advanceTimerActive() && !show->plotTimerActive());
        env.clock.advance(120000);
        QCOMPARE(show->index(), 0);
        ActiveSection::set(0);
        QTRY_VERIFY(show->advanceTimerActive());
        env.clock.advance(60000);
        QVERIFY(show->index() > 0);
        ActiveSection::resetForTest();
    }
};

QTEST_MAIN(TestStartScreen)
#include "tst_start_screen.moc"
