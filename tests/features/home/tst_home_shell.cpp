#include "shell_fixture.h"

#include "core/perf/perf_probe.h"
#include "core/library/private_library.h"
#include "features/home/weitere_screen.h"
#include "core/library/library_card_model.h"
#include "features/library/private_library_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/focus_ring.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "support/chat_backend.h"
#include "support/manual_clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {
// A page-like widget with a category entry registered under a key.
struct FakeCategory {
    QPushButton *button;
    QString key;
    FakeCategory(QWidget *parent, const QString &k) : key(k)
    {
        button = new QPushButton(QStringLiteral("cat"), parent);
        button->setObjectName(QStringLiteral("category-") + k);
        button->setGeometry(0, 0, 100, 40);
        button->show();
        TvFocusRegistry::registerCategory(k, button);
    }
};
} // namespace

class TestHomeShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { HomeShell::quitHandler() = nullptr; }

    void startsOnLiveWithRail()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QCOMPARE(shell.index(), int(Section::Live));
        QCOMPARE(shell.shownSectionsNow(), (QList<Section>{Section::Search, Section::Live, Section::Vod,
                                                           Section::Series, Section::Weitere, Section::Settings}));
        QVERIFY(shell.railScope()->isVisible());
        QVERIFY(!shell.bottomBar()->isVisible());
        QVERIFY(shell.pageAt(Section::Live));
        QCOMPARE(ActiveSection::value(), 0); // not written on first show
        // The rail entry of the visible section has the focus.
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
    }

    void railKeysAndMouse()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        // Down, Down: vod → series; Up on the top entry stays.
        key(&shell, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("rail-2"));
        key(&shell, Qt::Key_Up);
        key(&shell, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
        key(&shell, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
        // Select enters the search section.
        key(&shell, Qt::Key_Return);
        frames(10);
        QCOMPARE(shell.index(), int(Section::Search));
        QCOMPARE(ActiveSection::value(), int(Section::Search));
        QCOMPARE(PerfProbe::lage, QStringLiteral("search"));
        // Focus went into the page (its search field), and the rail hid itself.
        QCOMPARE(focusName(), QStringLiteral("search-field"));
        QVERIFY(!shell.railVisible());
        // Back shows and focuses the rail at the search entry.
        key(&shell, Qt::Key_Escape);
        frames();
        QVERIFY(shell.railVisible());
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
        // Mouse on the settings entry.
        QTest::mouseClick(shell.railEntry(Section::Settings), Qt::LeftButton);
        frames(10);
        QCOMPARE(shell.index(), int(Section::Settings));
        QCOMPARE(ActiveSection::value(), int(Section::Settings));
    }

    // A window lower than even the rail's most compact entries (a low
    // desktop window): the rail scrolls, and every entry the keys reach
    // stands wholly in view.
    void railEntriesInViewOnALowScreen()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        shell.resize(960, 300);
        frames();
        auto *scroll = shell.railScope()->findChild<QScrollArea *>();
        QWidget *viewport = scroll->viewport();
        QVERIFY2(scroll->widget()->height() > viewport->height(), "the rail fits: nothing to scroll");
        const QList<Section> shown = shell.shownSectionsNow();
        shell.railEntry(shown.first())->setFocus();
        frames();
        for (int i = 0; i < shown.size(); ++i) {
            if (i > 0)
                key(&shell, Qt::Key_Down);
            frames(2);
            QWidget *entry = shell.railEntry(shown.at(i));
            QCOMPARE(QApplication::focusWidget(), entry);
            const QRect inView(entry->mapTo(viewport, QPoint(0, 0)), entry->size());
            QVERIFY2(viewport->rect().contains(inView),
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4").arg(entry->objectName()).arg(inView.top())
                                    .arg(inView.bottom()).arg(viewport->height())));
        }
    }

    // The start page's entry back on the rail (an adult profile after a
    // kids profile): all seven entries and the brand mark fit the rail's
    // height as they stand, nothing to scroll. A TV shows the interface
    // enlarged to its lines: at 720 (and at 1080) lines the window has
    // 960 x 540 points.
    void sevenRailEntriesFitTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tv-720-lines") << QSize(960, 540);
        QTest::newRow("1280x720") << QSize(1280, 720);
    }
    void sevenRailEntriesFitTheWindow()
    {
        QFETCH(QSize, size);
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        shell.resize(size);
        frames();
        for (Profile &p : ProfileManager::instance().profiles)
            p.startseite = true;
        shell.select(Section::Vod);
        frames();
        const QList<Section> shown = shell.shownSectionsNow();
        QCOMPARE(shown.size(), 7);
        QVERIFY(shell.railScope()->isVisible());
        auto *scroll = shell.railScope()->findChild<QScrollArea *>();
        QWidget *viewport = scroll->viewport();
        QVERIFY2(scroll->widget()->height() <= viewport->height(),
                 qPrintable(QStringLiteral("the rail is %1 px high in a view of %2 px")
                                .arg(scroll->widget()->height()).arg(viewport->height())));
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        for (Section s : shown) {
            QWidget *entry = shell.railEntry(s);
            const QRect inView(entry->mapTo(viewport, QPoint(0, 0)), entry->size());
            QVERIFY2(entry->isVisible() && viewport->rect().contains(inView.adjusted(0, -FocusRing::kPadding, 0,
                                                                                      FocusRing::kPadding)),
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4").arg(entry->objectName()).arg(inView.top())
                                    .arg(inView.bottom()).arg(viewport->height())));
            // An entry still shows its icon and its label.
            QVERIFY2(entry->height() >= 40, qPrintable(entry->objectName() + QStringLiteral(" is squeezed")));
        }
    }

    void allElevenSectionsReachable()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        // more page → library, recordings, radio by keys only
        QSet<int> seen{shell.index()};
        for (int s : {8, 2, 3, 9, 7, 1}) {
            shell.select(sectionAt(s));
            frames();
            seen << shell.index();
        }
        for (int s : {5, 6, 10}) {
            shell.select(Section::Weitere);
            frames(6);
            QVERIFY(TvFocusRegistry::enterContentArea("weitere"));
            frames();
            // Walk down to the entry of s and select it.
            for (int i = 0; i < 4 && focusName() != QStringLiteral("weitere-%1").arg(s); ++i) {
                key(&shell, Qt::Key_Down);
                frames();
            }
            QCOMPARE(focusName(), QStringLiteral("weitere-%1").arg(s));
            key(&shell, Qt::Key_Return);
            frames();
            QCOMPARE(shell.index(), s);
            seen << s;
            // Back returns to the more page.
            key(&shell, Qt::Key_Escape);
            frames(10);
            QCOMPARE(shell.index(), int(Section::Weitere));
        }
        shell.select(Section::Mediathek);
        seen << shell.index();
        shell.select(Section::Start);
        seen << shell.index();
        QCOMPARE(seen.size(), 11);
    }

    void bottomBarInTouchMode()
    {
        ShellEnv env(false);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QVERIFY(!shell.railScope()->isVisible());
        QVERIFY(shell.bottomBar()->isVisible());
        QVERIFY(!showAndFocusRailHook); // hooks are empty in touch mode
        auto *movies = shell.bottomBar()->findChild<QToolButton *>("bar-2");
        QVERIFY(movies);
        QTest::mouseClick(movies, Qt::LeftButton);
        frames();
        QCOMPARE(shell.index(), int(Section::Vod));
        QCOMPARE(ActiveSection::value(), int(Section::Vod));
        QCOMPARE(ProfileManager::instance().lastTab, 2);
        // A page of the more list highlights the more destination.
        shell.select(Section::Library);
        frames();
        auto *more = shell.bottomBar()->findChild<QToolButton *>("bar-9");
        QVERIFY(more && more->isChecked());
        QVERIFY(!shell.bottomBar()->findChild<QToolButton *>("bar-8")->isChecked());
        QCOMPARE(ProfileManager::instance().lastTab, 2); // 5 is never remembered
        // Wide windows label every destination.
        QCOMPARE(shell.bottomBar()->findChild<QToolButton *>("bar-3")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    // Keys only, desktop mode: Down at the bottom of a page's content goes
    // on to the bottom bar, Up from the bar back into the page.
    void downReachesBottomBar()
    {
        ShellEnv env(false);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Search);
        frames(5);
        QWidget *area = shell.pageAt(Section::Search)->findChild<QWidget *>("content-search");
        QVERIFY(area);
        auto *item = new QPushButton("item", area);
        item->setObjectName("item-search");
        item->setGeometry(0, area->height() - 50, 100, 40);
        item->show();
        item->setFocus();
        key(&shell, Qt::Key_Down);
        QVERIFY2(focusName().startsWith("bar-"), qPrintable(focusName()));
        key(&shell, Qt::Key_Up);
        QVERIFY2(!focusName().startsWith("bar-"), qPrintable(focusName()));
    }

    // The search page's field is the lowest control while there are no
    // results: Down on it goes on to the bar, and so does Down that ends
    // its editing (it used to stop on the field).
    void downFromTheSearchFieldReachesBottomBar()
    {
        ShellEnv env(false);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Search);
        frames(5);
        auto *field = shell.pageAt(Section::Search)->findChild<TvTextField *>("search-field");
        QVERIFY(field);
        field->setFocus();
        frames();
        key(&shell, Qt::Key_Down);
        frames();
        QVERIFY2(focusName().startsWith("bar-"), qPrintable(focusName()));
        field->lineEdit()->setFocus();
        frames();
        key(&shell, Qt::Key_Down);
        frames(10);
        QTRY_VERIFY2(focusName().startsWith("bar-"), qPrintable(focusName()));
    }

    // The destinations' names come from the text table in every language.
    void barLabelsFollowLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("more");
        QTest::newRow("de") << "de" << "Suche" << "Weitere";
        QTest::newRow("en") << "en" << "Search" << "More";
        QTest::newRow("fr") << "fr" << "Recherche" << "Plus";
    }
    void barLabelsFollowLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, search);
        QFETCH(QString, more);
        ShellEnv env(false);
        LocaleController::instance().setValue(lang);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QCOMPARE(shell.bottomBar()->findChild<QToolButton *>("bar-8")->text(), search);
        QCOMPARE(shell.bottomBar()->findChild<QToolButton *>("bar-9")->text(), more);
    }

    // Keys only, desktop mode: a bottom-bar button keeps the focus when it
    // opens its section, and Back twice from there ends the application as
    // it does from inside a page.
    void backTwiceFromBottomBar()
    {
        ShellEnv env(false);
        int quits = 0;
        HomeShell::quitHandler() = [&quits] { ++quits; };
        test::ManualClock clock;
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.bottomBar()->findChild<QToolButton *>("bar-1")->setFocus();
        key(&shell, Qt::Key_Right);
        QCOMPARE(focusName(), QStringLiteral("bar-2"));
        key(&shell, Qt::Key_Return);
        frames(10);
        QCOMPARE(shell.index(), int(Section::Vod));
        QCOMPARE(focusName(), QStringLiteral("bar-2"));
        key(&shell, Qt::Key_Escape);
        frames();
        QCOMPARE(SnackBar::current(&shell), QStringLiteral("Press \"Back\" again to exit"));
        QCOMPARE(focusName(), QStringLiteral("bar-2"));
        clock.advance(500);
        key(&shell, Qt::Key_Escape);
        QCOMPARE(quits, 1);
    }

    void railHookFocusesCurrentEntry()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Library);
        frames(10);
        QVERIFY(showAndFocusRailHook);
        showAndFocusRailHook(false);
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-9")); // the more entry stands for the library
        showAndFocusRailTopHook();
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
    }

    void morePageWithoutRadio()
    {
        ShellEnv env(true);
        AppSettings::instance().radio = false;
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QTest::mouseClick(shell.railEntry(Section::Weitere), Qt::LeftButton);
        frames(10);
        auto *more = qobject_cast<WeitereScreen *>(shell.pageAt(Section::Weitere));
        QVERIFY(more);
        QCOMPARE(more->entryWidgets().size(), 2);
        QCOMPARE(focusName(), QStringLiteral("weitere-5")); // the library entry, top left
        key(&shell, Qt::Key_Return);
        frames();
        QCOMPARE(shell.index(), int(Section::Library));
        QCOMPARE(shell.lastContent(), Section::Library);
        shell.handleBack();
        frames(10);
        QCOMPARE(shell.index(), int(Section::Weitere));
        QVERIFY(focusName().startsWith("weitere-")); // back in its list
        // Settings' back returns to the last content section.
        shell.select(Section::Settings);
        static_cast<SettingsScreen *>(shell.pageAt(Section::Settings))->leave();
        QCOMPARE(shell.index(), int(Section::Library));
    }

    // Keys only: rail → more → OK on an entry. The chosen page holds the focus
    // where it can be seen, and the rail (which has no entry of its own for
    // the page) neither shows nor keeps the focus.
    void morePagesTakeTheFocus_data()
    {
        QTest::addColumn<Section>("section");
        QTest::newRow("recordings") << Section::Recordings;
        QTest::newRow("library") << Section::Library;
        QTest::newRow("radio") << Section::Radio;
    }

    void morePagesTakeTheFocus()
    {
        QFETCH(Section, section);
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
        for (int i = 0; i < 3; ++i)
            key(&shell, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("rail-9"));
        key(&shell, Qt::Key_Right);
        QTRY_VERIFY(QApplication::focusWidget() && shell.pageAt(Section::Weitere)->isAncestorOf(QApplication::focusWidget()));
        // Down from the top entry until the chosen one has the focus.
        const QString wanted = QStringLiteral("weitere-%1").arg(sectionIndex(section));
        for (int i = 0; i < 4 && focusName() != wanted; ++i)
            key(&shell, Qt::Key_Down);
        QCOMPARE(focusName(), wanted);
        key(&shell, Qt::Key_Return);
        QCOMPARE(shell.index(), sectionIndex(section));
        QWidget *page = shell.pageAt(section);
        QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget()->isVisible());
        QVERIFY(!shell.railVisible());
        // It stays there once the first-control rule's moment has passed.
        QTest::qWait(300);
        QVERIFY2(page->isAncestorOf(QApplication::focusWidget()), qPrintable(focusName()));

        // Left at the content's edge shows the rail on the more entry; Right
        // returns to this page, not into the more page, as on other entries.
        for (int i = 0; i < 4 && focusName() != QStringLiteral("rail-9"); ++i) {
            key(&shell, Qt::Key_Left);
            frames();
        }
        QCOMPARE(focusName(), QStringLiteral("rail-9"));
        key(&shell, Qt::Key_Right);
        QTRY_VERIFY2(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(focusName()));
        QCOMPARE(shell.index(), sectionIndex(section));
    }

    void hooksEmptiedWithShell()
    {
        ShellEnv env(true);
        {
            HomeShell shell;
            QVERIFY(showAndFocusRailHook);
        }
        QVERIFY(!showAndFocusRailHook);
        QVERIFY(!showAndFocusRailTopHook);
    }

    void contentEntryOrder()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        // With a category list: the first category.
        FakeCategory cat(shell.pageAt(Section::Live), "live");
        shell.railEntry(Section::Live)->setFocus();
        key(&shell, Qt::Key_Return);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("category-live"));
        // Without a category list: the content area's first item.
        shell.select(Section::Search);
        frames(5);
        auto *item = new QPushButton("item", shell.pageAt(Section::Search)->findChild<QWidget *>("content-search"));
        item->setObjectName("item-search");
        item->show();
        showAndFocusRailHook(false);
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
        key(&shell, Qt::Key_Right);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("item-search"));
        // The settings menu registers its first row as its category entry.
        showAndFocusRailHook(false);
        frames();
        QTest::mouseClick(shell.railEntry(Section::Settings), Qt::LeftButton);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("settings-first"));
    }

    // Left from any row of the settings menu leads to the rail, not back to
    // the menu's first row.
    void leftFromSettingsMenuReachesRail()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.railEntry(Section::Settings)->setFocus();
        key(&shell, Qt::Key_Return);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("settings-first"));
        key(&shell, Qt::Key_Down);
        key(&shell, Qt::Key_Down);
        frames();
        QCOMPARE(focusName(), QStringLiteral("settings-3"));
        key(&shell, Qt::Key_Left);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("rail-7"));
    }

    void pagesRebuildWithRevision()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Weitere);
        shell.select(Section::Vod);
        frames();
        QPointer<QWidget> vod = shell.pageAt(Section::Vod);
        QPointer<QWidget> more = shell.pageAt(Section::Weitere);
        AppSettings::instance().bumpRevision();
        frames();
        QCOMPARE(shell.index(), int(Section::Vod));
        QVERIFY(shell.pageAt(Section::Vod) != vod.data()); // keyed page built anew
        QVERIFY(vod.isNull());
        QCOMPARE(shell.pageAt(Section::Weitere), more.data()); // constant page kept
        QVERIFY(shell.pageAt(Section::Vod)->isVisible());
    }

    // A profile switch reaches every section that shows what the profile
    // may see, also those that keep their page across revisions; the
    // settings and the more page stay.
    void sectionsFollowAProfileSwitch_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("follows");
        for (Section s : {Section::Library, Section::Radio, Section::Search, Section::Live, Section::Vod,
                          Section::Series, Section::Start, Section::Recordings})
            QTest::newRow(qPrintable(sectionKey(s))) << int(s) << true;
        QTest::newRow("settings") << int(Section::Settings) << false;
        QTest::newRow("weitere") << int(Section::Weitere) << false;
    }
    void sectionsFollowAProfileSwitch()
    {
        QFETCH(int, section);
        QFETCH(bool, follows);
        ShellEnv env(true, true);
        await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, QStringLiteral("Family")));
        await(PrivateLibrary::instance().addCategory(true, PrivateKind::Video, QStringLiteral("Adults only")));
        const Profile kid = await(ProfileManager::instance().createProfile(QStringLiteral("Kid"), true));
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section(section));
        frames();
        QPointer<QWidget> before = shell.pageAt(Section(section));
        QVERIFY(before);
        auto *library = qobject_cast<PrivateLibraryScreen *>(before.data());
        if (library)
            QTRY_COMPARE(library->model()->rowCount(), 2);

        await(ProfileManager::instance().switchTo(kid.id));
        // The page is built anew for the new profile (or kept) on the shell's
        // own time: wait for it rather than for a count of event rounds.
        const Section at = Section(section);
        if (at == Section::Start) {
            // This start page has no boards to show: once its load ends it
            // hands the viewer over to Live, so whether it is still in view
            // depends on how far that load got. Built anew it must be.
            QTRY_VERIFY2(shell.pageAt(at) && shell.pageAt(at) != before.data(),
                         "the start page was not built anew for the new profile");
            return;
        }
        QTRY_VERIFY2(shell.pageAt(at) && shell.pageAt(at)->isVisible() && (shell.pageAt(at) != before.data()) == follows,
                     follows ? "the section's page was not built anew for the new profile"
                             : "the section's page did not stay");
        QCOMPARE(shell.index(), section);
        if (library) {
            auto *shown = qobject_cast<PrivateLibraryScreen *>(shell.pageAt(at));
            QVERIFY(shown);
            QTRY_VERIFY2(shown->model()->rowCount() == 1, "the adults-only category is still listed for the kids profile");
        }
    }

    void navigationNotes()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        // The movie page registers its own category column when it is built:
        // build it first, then put the claiming entry in its place.
        shell.select(Section::Vod);
        shell.select(Section::Weitere);
        frames();
        // A category entry that claims success but leaves the focus in the rail.
        TvFocusRegistry::registerCategoryEnter("vod", &shell, [] { return true; });
        QTest::mouseClick(shell.railEntry(Section::Vod), Qt::LeftButton);
        shell.railEntry(Section::Vod)->setFocus();
        frames(10);
        QTRY_VERIFY_WITH_TIMEOUT(env.crashLog().contains(
                                     "NAVIGATION: vod meldete Erfolg, Fokus blieb in der Leiste — neuer Anlauf (16 uebrig)"),
                                 3000);
        TvFocusRegistry::unregisterCategoryEnter("vod", &shell);
    }

    // --- back, exit, lifecycle -------------------------------------------------

    void backChainAndExit()
    {
        ShellEnv env(true);
        int quits = 0;
        HomeShell::quitHandler() = [&quits] { ++quits; };
        test::ManualClock clock;
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        // From a page of the more list back to the more page.
        shell.select(Section::Recordings);
        frames();
        shell.handleBack();
        frames(10);
        QCOMPARE(shell.index(), int(Section::Weitere));
        // Focus in the content: back shows the rail.
        QVERIFY(!shell.railScope()->isAncestorOf(QApplication::focusWidget()));
        shell.handleBack();
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-9"));
        // In the rail: notice, then a second press within 2 s ends the app.
        shell.handleBack();
        QCOMPARE(SnackBar::current(&shell), QStringLiteral("Press \"Back\" again to exit"));
        clock.advance(2500);
        shell.handleBack(); // 2.5 s later: the notice again
        QCOMPARE(quits, 0);
        clock.advance(1000);
        shell.handleBack();
        QCOMPARE(quits, 1);
    }

    // Touch mode: the exit notice floats above the bottom bar, whose labels
    // stay readable.
    void exitNoticeAboveBottomBar()
    {
        ShellEnv env(false);
        HomeShell::quitHandler() = [] {};
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QVERIFY(shell.bottomBar()->isVisible());
        shell.handleBack();
        QWidget *notice = shell.findChild<QWidget *>(QStringLiteral("vylSnackBar"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->geometry().bottom() < shell.bottomBar()->mapTo(&shell, QPoint(0, 0)).y());
    }

    void leftInRailAsksToExit()
    {
        ShellEnv env(true);
        int quits = 0;
        HomeShell::quitHandler() = [&quits] { ++quits; };
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        key(&shell, Qt::Key_Left);
        key(&shell, Qt::Key_Left);
        QCOMPARE(quits, 1);
    }

    // Right to left the rail stands at the right edge: Left leads from it
    // into the content and Right asks to exit.
    void railMirroredRightToLeft()
    {
        ShellEnv env(true);
        int quits = 0;
        HomeShell::quitHandler() = [&quits] { ++quits; };
        HomeShell shell;
        shell.setLayoutDirection(Qt::RightToLeft);
        QVERIFY(showActive(&shell));
        frames();
        FakeCategory cat(shell.pageAt(Section::Live), "live");
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
        QVERIFY(shell.railEntry(Section::Live)->mapTo(&shell, QPoint(0, 0)).x() > shell.width() / 2);
        key(&shell, Qt::Key_Left);
        frames(10);
        QCOMPARE(focusName(), QStringLiteral("category-live"));
        QCOMPARE(quits, 0);
        showAndFocusRailHook(false);
        frames();
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
        key(&shell, Qt::Key_Right);
        key(&shell, Qt::Key_Right);
        QCOMPARE(quits, 1);
    }

    void backgroundAndReturn()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Vod);
        QVERIFY(ProfileManager::instance().dataWritePending());
        AppLifecycle::instance().reportBackground();
        QCOMPARE(ActiveSection::value(), -1);
        QTRY_VERIFY(!ProfileManager::instance().dataWritePending());
        QTRY_VERIFY(QFile::exists(env.folder.file("profile_" + ProfileManager::instance().activeId + ".json")));
        const int checks = UpdateService::instance().checkCount();
        AppLifecycle::instance().report(AppLifecycleState::resumed);
        QCOMPARE(ActiveSection::value(), int(Section::Vod));
        QCOMPARE(UpdateService::instance().checkCount(), checks + 1);
    }

    void updatePromptOncePerVersion()
    {
        ShellEnv env(true);
        test::ManualClock clock;
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        UpdateInfo info{"2.0", 200, "https://example.invalid/s.exe", "", false, QString(64, 'a')};
        UpdateService::instance().setAvailable(info);
        frames();
        AppDialog *offer = dialogNamed("updateOffer");
        QVERIFY(offer);
        const auto labels = offer->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == "A new version of Vyl is available."; }));
        offer->closeWith(std::nullopt); // Back: declined
        frames();
        clock.advance(10 * 3600 * 1000LL);
        UpdateService::instance().setAvailable(info);
        frames();
        QVERIFY(!dialogNamed("updateOffer"));
        clock.advance(15 * 3600 * 1000LL);
        UpdateService::instance().setAvailable(info);
        frames();
        QVERIFY(dialogNamed("updateOffer"));
        dialogNamed("updateOffer")->closeWith(0);
        frames();
        info.versionCode = 201;
        UpdateService::instance().setAvailable(info);
        frames();
        QVERIFY(dialogNamed("updateOffer"));
        dialogNamed("updateOffer")->closeWith(0);
        // The staged-rollout notice once per version code.
        UpdateService::instance().setPending(PendingUpdate{QDateTime(), info});
        frames();
        QVERIFY(SnackBar::current(&shell).contains("2.0"));
        SnackBar::clear(&shell);
        frames();
        UpdateService::instance().setPending(PendingUpdate{QDateTime(), info});
        frames();
        QVERIFY(SnackBar::current(&shell).isEmpty());
    }

    void expiryBanner()
    {
        ShellEnv env(true);
        test::ManualClock clock;
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        const qint64 day = 86400 * 1000LL;
        auto &acc = AccountStatus::instance();
        acc.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 8 * day + 1000));
        QVERIFY(shell.expiryText().isEmpty());
        acc.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 7 * day + 1000));
        QVERIFY(shell.expiryText().contains("7"));
        QCOMPARE(shell.expiryBanner()->property("bannerColour").toString(), QStringLiteral("#E65100"));
        acc.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - day - 1000));
        QCOMPARE(shell.expiryBanner()->property("bannerColour").toString(), QStringLiteral("#B71C1C"));
        QTest::mouseClick(shell.expiryBanner()->findChild<QToolButton *>("expiryClose"), Qt::LeftButton);
        QVERIFY(shell.expiryText().isEmpty());
        acc.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() + day));
        QVERIFY(shell.expiryText().isEmpty()); // stays closed
    }

    void remoteBannerAndSupportDialog()
    {
        ShellEnv env(true);
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        QVERIFY(shell.remoteBanner()->isHidden());
        RemoteService::instance().setActive(true);
        QVERIFY(!shell.remoteBanner()->isHidden());
        // The remote reaches "End": Up from the top rail entry, with the
        // shared focus frame around it.
        QCOMPARE(focusName(), QStringLiteral("rail-1"));
        key(&shell, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("rail-8"));
        key(&shell, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("remoteEnd"));
        auto *ring = qobject_cast<FocusRing *>(shell.remoteBanner()->findChild<QPushButton *>("remoteEnd")->parentWidget());
        QVERIFY(ring && ring->isFocusInside());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select); // press and release, as a button takes it
        frames();
        QVERIFY(!RemoteService::instance().active());
        QVERIFY(shell.remoteBanner()->isHidden());
        QTRY_COMPARE(focusName(), QStringLiteral("rail-1")); // the remote goes on from the rail

        ChatBackend backend;
        auto &support = SupportService::instance();
        QCOMPARE(await(support.schluesselTauschen(QStringLiteral("Kunde"))), SupportKanal::bereit);
        QVERIFY(await(support.send(QStringLiteral("hi"), QStringLiteral("Kunde"))));
        QVERIFY(backend->supporterSays(support.accountKey(), QStringLiteral("Antwort vom Support")));
        support.setUnread(1);
        QTRY_VERIFY(dialogNamed("supportDialog"));
        AppDialog *d = dialogNamed("supportDialog");
        bool shown = false;
        for (QLabel *l : d->findChildren<QLabel *>())
            shown = shown || l->text() == QStringLiteral("Antwort vom Support");
        QVERIFY(shown); // decrypted for this device
        support.setUnread(2); // no second dialog while one is open
        frames();
        QCOMPARE(AppDialog::openDialogs().size(), 1);
        d->closeWith(0);
        QTRY_COMPARE(support.unread(), 0); // marked seen
        const int fetches = backend->http().count(QStringLiteral("/chat.php"));
        support.setUnread(1); // same message again: nothing
        QTRY_VERIFY(backend->http().count(QStringLiteral("/chat.php")) > fetches);
        await(support.fetch()); // one more round trip: the shell's fetch has answered
        frames();
        QVERIFY(!dialogNamed("supportDialog"));
    }
};

QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
