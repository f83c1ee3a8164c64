/*
 * Drives the library screens through their widgets, largely by key events, and checks what the
 * user reads and where the focus stands. init gives each test a fresh environment, the German
 * locale, an initialised library and an HTTP share with demo files; the tests add categories and
 * sources, open a page and wait for its loader to stop before they rely on the full list. Expected
 * texts are German literals and depend on that locale. Scanner limits and the player page factory
 * are shared by the whole process, so a test that changes them needs a scope guard or cleanup() to
 * put them back. Slideshow tests step a ManualClock instead of waiting.
 */
#include "../home/shell_fixture.h"
#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/library/library_card_model.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "features/library/image_viewer_screen.h"
#include "features/library/library_card_view.h"
#include "features/library/private_category_screen.h"
#include "features/library/private_library_screen.h"
#include "features/library/source_edit_screen.h"
#include "features/search/global_search_screen.h"
#include "features/settings/file_browser_screen.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/settings_widgets.h"
#include "features/shared/page_load.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/manual_clock.h"

#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {

// Gives null while a page of another type is on top, so QTRY_VERIFY(topAs<X>(app)) also serves as
// the wait for a navigation to finish.
template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Presses k until the focus has the given name, at most n times. The name is checked before each
// press, so a focus that is already there costs no key, and once more after the loop, so the last
// press counts too: with n = 16 there are up to 17 checks. On failure the names passed on the way
// are logged.
bool keyUntil(QWidget *window, int k, const QString &name, int n = 16)
{
    QStringList trail;
    for (int i = 0; i < n; ++i) {
        if (focusName() == name)
            return true;
        trail << focusName();
        key(window, k);
        frames(3);
    }
    if (focusName() == name)
        return true;
    qWarning() << "focus went" << trail;
    return false;
}

// Looks up the focus widget anew for each character, as a key may move the focus. toLatin1 turns a
// character outside Latin-1 into a null character, so pass plain text such as names and addresses.
void typeText(QWidget *window, const QString &text)
{
    for (QChar c : text) {
        QWidget *f = QApplication::focusWidget();
        QTest::keyClick(f ? f : window, c.toLatin1());
    }
}

// Shows the window active.
bool open(QWidget *w)
{
    // The result is returned and not checked here, because a failing QVERIFY would leave this
    // helper but not the test that called it.
    if (!showActive(w))
        return false;
    frames(3);
    return true;
}

// Select pressed and released on the focus (buttons act on the release).
void select(QWidget *window)
{
    QWidget *f = QApplication::focusWidget();
    QTest::keyClick(f ? f : window, Qt::Key_Select);
    frames(2);
}

// The titles come in model order, so comparing them with a list checks the sorting as well as the
// content. Tests that care about presence alone use contains().
QStringList titles(const LibraryCardModel *model)
{
    QStringList out;
    for (const LibraryCard &c : model->cards())
        out << c.title;
    return out;
}

// The suffix of the name picks the format, since save() is given none: "p0.png" is written as PNG.
// The folder must exist.
QString writePicture(const QString &dir, const QString &name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir + "/" + name;
    image.save(path);
    return path;
}

// Sets the file and leaves the url unset. The path is not checked, so a test can name a file that
// does not exist to get a picture that fails.
LibImage localImage(const QString &path)
{
    LibImage i;
    i.name = QFileInfo(path).fileName();
    i.file = path;
    return i;
}

} // namespace

class TestLibraryScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<ShellEnv> m_env;
    // Held by pointer so that a test can destroy the server halfway and have its connections
    // refused; the reset in cleanup() then does nothing more.
    std::unique_ptr<FakeLibraryShare> m_share;
    // A copy of the factory as it was when the test object was built. cleanup() writes it back,
    // since videosOfAShare replaces the shared one.
    std::function<QWidget *(const PrivateCategoryScreen::VideoTarget &)> m_player =
        PrivateCategoryScreen::playerPage();

    // Waits until the library has added the category, so the id in the result can be used at once,
    // for example by addShare.
    PrivateCategory addCategory(PrivateKind kind, const QString &name, bool adult = false)
    {
        return await(PrivateLibrary::instance().addCategory(adult, kind, name));
    }
    // Tests find sources by the order in which they were added, such as sources.at(2) for the
    // third, so the order of these calls matters.
    void addShare(const QString &categoryId, const QString &folder, const QString &user = {},
                  const QString &pass = {})
    {
        await(PrivateLibrary::instance().addNetworkSource(categoryId, m_share->folderUrl(folder), user, pass));
    }

private Q_SLOTS:
    void init()
    {
        // The flag picks the TV variant, so false gives the desktop one. The library is
        // initialised after the environment is in place; emptyPageDownFromTheAppBar has to repeat
        // that step because it swaps the environment.
        m_env = std::make_unique<ShellEnv>(false);
        LocaleController::instance().setValue(QStringLiteral("de"));
        await(PrivateLibrary::instance().init());
        m_share = std::make_unique<FakeLibraryShare>();
        m_share->fillDemo(QString());
        // A folder that can be read but holds no media, which emptyScans needs to tell an empty
        // result from a failed one.
        m_share->addFile("notizen/liesmich.txt", "x");
        QVERIFY(m_share->listen());
    }

    void cleanup()
    {
        // Dialogs are closed and events get time to run while the share and the environment still
        // exist. The environment goes last, because the rest of the test was built inside it.
        closeOpenDialogs();
        PrivateCategoryScreen::playerPage() = m_player;
        settle(50);
        m_share.reset();
        m_env.reset();
    }

    // A new user creates a category by keys, lands in its sources, adds the
    // share through the network dialog, tests it and returns to a page
    // that shows the new card.
    void createCategoryAndShareByKeys()
    {
        IptvApp app(new PrivateLibraryScreen);
        QVERIFY(open(&app));
        auto *page = topAs<PrivateLibraryScreen>(app);
        // No category exists yet, so the page shows its empty state, and entering the content puts
        // the focus on the create button and not on a list.
        QVERIFY(page->emptyPage()->isVisible());
        QVERIFY(page->enterContent());
        QCOMPARE(focusName(), QStringLiteral("library-create-first"));
        select(&app);
        QTRY_VERIFY(dialogNamed("categoryDialog"));
        auto *dialog = qobject_cast<CategoryDialog *>(dialogNamed("categoryDialog"));
        // typeText sends its keys to whatever has the focus, so the name would go astray if typing
        // began before the field had it.
        QTRY_VERIFY(dialog->nameField()->isFieldFocused());
        // Blank names are refused.
        dialog->confirmButton()->click();
        QVERIFY(dialogNamed("categoryDialog"));
        typeText(&app, "Filme");
        key(&app, Qt::Key_Return);
        // Series is chosen and then given up for video, so the kind checked after the dialog
        // closes shows that the last choice counts, not merely the default.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "kind-series"));
        select(&app);
        QCOMPARE(dialog->kind(), PrivateKind::Series);
        QVERIFY(keyUntil(&app, Qt::Key_Up, "kind-video"));
        select(&app);
        // Going down from the kinds, the focus comes to Cancel first; Confirm lies to its right. A
        // changed button order breaks these two steps.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "cancel"));
        QVERIFY(keyUntil(&app, Qt::Key_Right, "confirm"));
        select(&app);

        QTRY_VERIFY(topAs<SourceEditScreen>(app));
        auto *sources = topAs<SourceEditScreen>(app);
        QCOMPARE(PrivateLibrary::instance().categories().size(), 1);
        QCOMPARE(PrivateLibrary::instance().categories().at(0).name, QStringLiteral("Filme"));
        QCOMPARE(PrivateLibrary::instance().categories().at(0).kind, PrivateKind::Video);
        QVERIFY(sources->noSourcesLabel()->isVisible());
        QTRY_VERIFY(sources->enterContent());
        QVERIFY(keyUntil(&app, Qt::Key_Down, "sources-add-network"));
        select(&app);
        QTRY_VERIFY(dialogNamed("networkDialog"));
        auto *net = qobject_cast<NetworkDialog *>(dialogNamed("networkDialog"));
        QTRY_VERIFY(net->addressField()->isFieldFocused());
        typeText(&app, m_share->folderUrl("filme"));
        key(&app, Qt::Key_Return); // on to the user name
        // User name and password are passed over and stay empty, as this share was given no login.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "add"));
        select(&app);
        QTRY_COMPARE(sources->model()->rowCount(), 1);
        QCOMPARE(sources->model()->cardAt(0)->icon, QStringLiteral("lan"));
        QCOMPARE(sources->model()->cardAt(0)->subtitle, QStringLiteral("Netzwerk (HTTP/WebDAV)"));

        // Select on the source's row runs its test.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "sources-list"));
        select(&app);
        // testing() must hold a value straight after the key. Without this check the wait below
        // could succeed before a test had even started.
        QVERIFY(sources->testing().has_value());
        QTRY_VERIFY(!sources->testing());
        QCOMPARE(sources->messageLabel()->text(), QStringLiteral("OK — Quelle erreichbar, Medien gefunden."));
        QCOMPARE(SnackBar::current(sources), QStringLiteral("Quelle erreichbar."));

        key(&app, Qt::Key_Escape);
        // Comparing with the pointer kept from the start shows that the same page came back, not a
        // new one of the same type.
        QTRY_COMPARE(topAs<PrivateLibraryScreen>(app), page);
        // This page was built while the library was empty, so the new card and its source count
        // show that it follows changes made while another page lay on top of it.
        QTRY_COMPARE(titles(page->model()), QStringList{"Filme"});
        QTRY_COMPARE(page->model()->cardAt(0)->subtitle, QStringLiteral("Filme / Videos · 1 Quelle"));
        QTRY_COMPARE(focusName(), QStringLiteral("library-categories"));
    }

    // In the shell, Down on the app bar's add button reaches "Create first
    // category", not the bottom bar's or rail's entry that lies below the
    // button.
    void emptyPageDownFromTheAppBar_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void emptyPageDownFromTheAppBar()
    {
        QFETCH(bool, tv);
        // The old environment is destroyed before its successor is built. Assigning directly would
        // construct the new one first, and for a moment both would exist.
        m_env.reset();
        m_env = std::make_unique<ShellEnv>(tv);
        await(PrivateLibrary::instance().init());
        HomeShell shell;
        QVERIFY(showActive(&shell));
        frames();
        shell.select(Section::Library);
        frames(10);
        auto *page = qobject_cast<PrivateLibraryScreen *>(shell.pageAt(Section::Library));
        QVERIFY(page && page->emptyPage()->isVisible());
        page->addButton()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(focusName(), QStringLiteral("library-add"));
        key(&shell, Qt::Key_Down);
        frames();
        QCOMPARE(focusName(), QStringLiteral("library-create-first"));
        key(&shell, Qt::Key_Up);
        frames();
        QCOMPARE(focusName(), QStringLiteral("library-add"));
    }

    // The card menu renames and changes the kind, and removes only after a
    // yes; a kids profile never sees adults-only categories.
    void editRemoveAndKidsProfile()
    {
        const PrivateCategory a = addCategory(PrivateKind::Video, "Filme");
        addCategory(PrivateKind::Image, "Privat", true);
        IptvApp app(new PrivateLibraryScreen);
        QVERIFY(open(&app));
        auto *page = topAs<PrivateLibraryScreen>(app);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments; lists with a single title do without them.
        QTRY_COMPARE(titles(page->model()), (QStringList{"Filme", "Privat"}));
        QVERIFY(page->model()->cardAt(1)->lock);

        QVERIFY(page->enterContent());
        // Right moves from the row itself to its first action. Action 0 is the one that opens the
        // menu used below.
        key(&app, Qt::Key_Right);
        QCOMPARE(page->list()->chosenAction(), 0);
        select(&app);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The entry is taken by its position, so a new menu entry placed above it would shift this
        // index.
        menu->actions().at(1)->trigger(); // rename / kind
        QTRY_VERIFY(dialogNamed("categoryDialog"));
        auto *dialog = qobject_cast<CategoryDialog *>(dialogNamed("categoryDialog"));
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Filme"));
        // The blanks around the name are there to be trimmed: the card is expected to read "Kino".
        dialog->nameField()->setText("  Kino  ");
        dialog->setKind(PrivateKind::Series);
        dialog->confirmButton()->click();
        QTRY_COMPARE(titles(page->model()), (QStringList{"Kino", "Privat"}));
        QCOMPARE(PrivateLibrary::instance().category(a.id)->kind, PrivateKind::Series);

        page->removeCategory(a.id);
        QTRY_VERIFY(dialogNamed("removeCategoryDialog"));
        dialogNamed("removeCategoryDialog")->closeWith(std::nullopt); // dismissed: no
        // When nothing should happen there is no condition to wait for, so events are given time
        // to run before the count is read. The first removal, dismissed without an answer, must
        // leave both categories; the second is answered with 1 and removes one.
        settle(50);
        QCOMPARE(PrivateLibrary::instance().categories().size(), 2);
        page->removeCategory(a.id);
        QTRY_VERIFY(dialogNamed("removeCategoryDialog"));
        dialogNamed("removeCategoryDialog")->closeWith(1);
        QTRY_COMPARE(titles(page->model()), QStringList{"Privat"});

        auto &pm = ProfileManager::instance();
        Profile kid("kid", "Kid");
        kid.isKids = true;
        pm.profiles.append(kid);
        pm.activeId = "kid";
        // The adults-only category "Privat" is still stored at this point, so an empty model
        // proves that it was filtered out for the kids profile and not that the library is empty.
        PrivateLibraryScreen kids;
        QVERIFY(kids.model()->cards().isEmpty());
        // This page is never shown, so isVisible() would be false for all its children. isHidden()
        // tells whether the widget itself was hidden.
        QVERIFY(!kids.emptyPage()->isHidden());
        QCOMPARE(kids.createFirstButton()->text(), QStringLiteral("Erste Kategorie anlegen"));
    }

    // Videos on the share, with cleaned titles and the network mark; a
    // video plays with the file name as its title and the share's headers.
    void videosOfAShare()
    {
        m_share->setLogin("anna", "geheim");
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        addShare(c.id, "filme", "anna", "geheim");
        QList<PrivateCategoryScreen::VideoTarget> played;
        // Records what would be played and returns null in place of a page, so no real player is
        // built. It keeps a reference to the local list, which is why cleanup() must put the
        // original factory back before another test runs.
        PrivateCategoryScreen::playerPage() = [&played](const PrivateCategoryScreen::VideoTarget &t) -> QWidget * {
            played << t;
            return nullptr;
        };
        IptvApp app(new PrivateCategoryScreen(c.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        QVERIFY(screen->loader()->running());
        QTRY_VERIFY(!screen->loader()->running());
        // "Der Berg (2019).mkv" is listed as "Der Berg": year and suffix are dropped for the card,
        // while the player's title further down keeps the whole file name.
        QCOMPARE(titles(screen->model()),
                 (QStringList{"Der Berg", "Sommer am See", "Stadt der Lichter", "Urlaub Italien"}));
        QCOMPARE(screen->model()->cardAt(0)->subtitle, QStringLiteral("Netzwerk"));
        QVERIFY(screen->slideshowButton()->isHidden());
        QVERIFY(screen->enterContent());
        select(&app);
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.at(0).title, QStringLiteral("Der Berg (2019).mkv"));
        // A video on a share carries an address and no local file.
        QVERIFY(!played.at(0).file);
        // The password must not show up in the address. The login travels as a Basic Authorization
        // header instead, which is why the header map is part of the target.
        QVERIFY(!played.at(0).url->contains("geheim"));
        QVERIFY(played.at(0).headers->value("Authorization").startsWith("Basic "));
    }

    // A category opened by keys takes the focus on its content once the
    // scan has shown it, so the first OK plays rather than scanning again.
    void categoryOpensOnItsContent()
    {
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        addShare(c.id, "filme");
        IptvApp app(new PrivateLibraryScreen);
        QVERIFY(open(&app));
        auto *library = topAs<PrivateLibraryScreen>(app);
        // The macro calls enterContent() again until it succeeds, so this line both waits for the
        // page to have something to focus and moves the focus there.
        QTRY_VERIFY(library->enterContent());
        QCOMPARE(focusName(), QStringLiteral("library-categories"));
        select(&app);
        PrivateCategoryScreen *screen = nullptr;
        // The assignment is meant: each try stores the cast result, and the loop ends once it is
        // not null.
        QTRY_VERIFY(screen = topAs<PrivateCategoryScreen>(app));
        // The end of the scan is not enough here, as the list must also exist and be visible
        // before it can take the focus.
        QTRY_VERIFY(!screen->loader()->running() && screen->list() && screen->list()->isVisible());
        QTRY_COMPARE(focusName(), QStringLiteral("category-list"));
        // No focus move still to come (a screen's first control) takes it away.
        QTRY_VERIFY(!DirectionalFocus::focusMovePending());
        QCOMPARE(focusName(), QStringLiteral("category-list"));
    }

    // A series category over a share is one folder "Einzeldateien" that
    // lists every video; a local one lists its series folders, and its
    // "Einzeldateien" only the files in the roots.
    void seriesFolders()
    {
        const PrivateCategory net = addCategory(PrivateKind::Series, "Serien");
        // Each source points into a series folder, so the episodes lie in the root of the source
        // and count as single files. A source on "serien" itself yields the series by name, as
        // unreadShareKeepsTheListAndSaysWhy expects.
        addShare(net.id, "serien/Die Küste");
        addShare(net.id, "serien/Nachtschicht");
        {
            // Neither page in this block is shown; the scan runs without that.
            PrivateCategoryScreen screen(net.id, std::nullopt);
            QTRY_VERIFY(!screen.loader()->running());
            QCOMPARE(titles(screen.model()), QStringList{"Einzeldateien"});
            QCOMPARE(screen.model()->cardAt(0)->subtitle, QStringLiteral("6 Folgen"));
            // std::nullopt opens the category itself, while a present but empty string opens its
            // "Einzeldateien" folder. The two must not be confused; the check of folder() further
            // down relies on the same distinction.
            PrivateCategoryScreen group(net.id, QString());
            QTRY_VERIFY(!group.loader()->running());
            QCOMPARE(group.model()->rowCount(), 6);
        }

        QTemporaryDir dir;
        QVERIFY(m_share->writeTo(dir.path()));
        // An empty file will do, because the test lists it and does not play it. It lies beside
        // the series folders, so it belongs to none of them.
        QFile loose(dir.path() + "/serien/Pilot.mkv");
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.close();
        const PrivateCategory local = addCategory(PrivateKind::Series, "Lokal");
        await(PrivateLibrary::instance().addLocalFolder(local.id, dir.path() + "/serien"));
        IptvApp app(new PrivateCategoryScreen(local.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        QTRY_VERIFY(!screen->loader()->running());
        // The series folders are sorted by name, and "Einzeldateien" stands last although it would
        // come between the two by its letter. Row 2, opened below, is therefore this folder.
        QCOMPARE(titles(screen->model()), (QStringList{"Die Küste", "Nachtschicht", "Einzeldateien"}));
        // The folder's picture lies beside its episodes.
        QTRY_COMPARE(screen->model()->pictureState(0), LibraryCardModel::Picture::Loaded);
        screen->openRow(2);
        // Both pages have the same type, so waiting for the type alone would end at once on the
        // old page.
        QTRY_VERIFY(topAs<PrivateCategoryScreen>(app) != screen);
        auto *group = topAs<PrivateCategoryScreen>(app);
        QCOMPARE(group->folder(), std::optional<QString>(QString()));
        QTRY_VERIFY(!group->loader()->running());
        QCOMPARE(titles(group->model()), QStringList{"Pilot"});
        QVERIFY(group->sourcesButton()->isHidden());
    }

    // A share whose series folders never answer: the page counts the
    // folders read while it scans, and once the scan's deadline passes it
    // shows what it found with a message saying the scan was cut short.
    void slowSeriesShareEndsItsScanWithANotice()
    {
        LibraryScanner::Limits limits;
        limits.scanDeadlineMs = 1500;
        LibraryScanner::instance().setLimits(limits);
        // A failing check leaves the function early, so a scope guard puts the default limits
        // back. Otherwise the short deadline would cut off scans in the tests that follow.
        auto restore = qScopeGuard([] { LibraryScanner::instance().setLimits({}); });
        // The folders are held before the page opens, so the scan cannot get past them before the
        // hold is in place.
        m_share->holdFoldersInside("serien");
        const PrivateCategory net = addCategory(PrivateKind::Series, "Serien");
        addShare(net.id, "serien");
        IptvApp app(new PrivateCategoryScreen(net.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        auto loadingText = [screen] {
            auto *label = screen->findChild<QLabel *>(QStringLiteral("loadingText"));
            return label ? label->text() : QString();
        };
        QTRY_VERIFY2(loadingText().startsWith(QStringLiteral("Serienordner 0 von ")), qPrintable(loadingText()));
        // The scan ends by its deadline of 1500 ms and not by an answer. The wait is far longer to
        // leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loader()->running(), 20000);
        // The expected wording speaks of 3 minutes although the limit is 1500 ms here, so the text
        // does not follow the limit that was set.
        QVERIFY2(SnackBar::current(screen).startsWith(QStringLiteral("Einlesen nach 3 Minuten beendet: ")),
                 qPrintable(SnackBar::current(screen)));
    }

    // A share that stops answering keeps the category's last list on a
    // rescan, and the page says which source it could not read and why;
    // opened anew, it says so in place of "no series found".
    void unreadShareKeepsTheListAndSaysWhy()
    {
        const PrivateCategory net = addCategory(PrivateKind::Series, "Serien");
        addShare(net.id, "serien");
        // Copied while the source is readable; its label is needed to build the expected message
        // later.
        const LibrarySource share = PrivateLibrary::instance().category(net.id)->sources.at(0);
        IptvApp app(new PrivateCategoryScreen(net.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        QTRY_VERIFY(!screen->loader()->running());
        const QStringList listed = titles(screen->model());
        QVERIFY2(listed.contains("Die Küste"), qPrintable(listed.join(",")));

        m_share.reset(); // the server is gone: connections are refused
        screen->rescanButton()->click();
        // Both pages give this same reason. The one that still has an earlier list adds a sentence
        // about keeping it, while the fresh page shows the reason alone.
        const QString unread = share.label() + " nicht gelesen: der Server hat die Verbindung abgelehnt.";
        QTRY_COMPARE(SnackBar::current(screen), unread + " Die zuletzt gelesene Liste bleibt stehen.");
        QVERIFY(!screen->loader()->running());
        QCOMPARE(titles(screen->model()), listed);

        PrivateCategoryScreen fresh(net.id, std::nullopt);
        fresh.show();
        QTRY_VERIFY(fresh.emptyLabel() && fresh.emptyLabel()->isVisible());
        QCOMPARE(fresh.emptyLabel()->text(), unread);
    }

    // A share that holds its answers comes first in a movie category; two
    // other shares whose folders are also named "filme" and a folder of
    // the device show their films while it waits. Once those two shares
    // are gone, a rescan keeps the list read before while it runs, and the
    // page then names each unread share so it can be told from the other,
    // marks their films as the last list read, and keeps saying so.
    void sourcesShowAsTheyComeAndFailuresStayOnThePage()
    {
        QTemporaryDir local;
        QFile film(local.filePath("Heimkino.mkv"));
        QVERIFY(film.open(QIODevice::WriteOnly));
        film.close();
        auto held = std::make_unique<FakeLibraryShare>();
        QVERIFY(held->listen());
        held->addFile("filme/Später.mkv");
        // The gate takes every request to this server, since its predicate returns true for all of
        // them. Its name is what held() and openGate() refer to later.
        held->http().closeGate("held", [](const FakeHttpServer::Request &) { return true; });
        auto second = std::make_unique<FakeLibraryShare>();
        QVERIFY(second->listen());
        second->addFile("filme/Zweiter Film.mkv");
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        PrivateLibrary &library = PrivateLibrary::instance();
        // The held share is added first, so a scan that read the sources one after another would
        // show nothing. The indexes used later follow from this order: 0 is the held share, 1 the
        // demo share, 2 the second share and 3 the local folder.
        await(library.addNetworkSource(c.id, held->folderUrl("filme"), {}, {}));
        addShare(c.id, "filme");
        await(library.addNetworkSource(c.id, second->folderUrl("filme"), {}, {}));
        await(library.addLocalFolder(c.id, local.path()));
        const QList<LibrarySource> sources = library.category(c.id)->sources;

        IptvApp app(new PrivateCategoryScreen(c.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        const QStringList early{"Der Berg", "Heimkino", "Zweiter Film"};
        // Checks for presence and not for the whole list, because the demo share brings further
        // films and the answers may arrive in any order.
        QTRY_VERIFY2(titles(screen->model()).contains(early.at(0)) && titles(screen->model()).contains(early.at(1))
                         && titles(screen->model()).contains(early.at(2)),
                     qPrintable("the page waited for the held share: " + titles(screen->model()).join(", ")));
        QVERIFY(screen->loader()->running());
        QVERIFY(screen->list()->isVisible());
        // Shows that a request really is waiting at the gate, so the films listed above did appear
        // ahead of it.
        QVERIFY(held->http().held("held") >= 1);
        QVERIFY(screen->noticeLabel()->isVisible());
        // The demo share, the second share and the local folder are read; the held one is the
        // missing fourth.
        QCOMPARE(screen->noticeLabel()->text(), QStringLiteral("Quellen 3 von 4 gelesen …"));

        held->http().openGate("held");
        QTRY_VERIFY(!screen->loader()->running());
        const QStringList all = titles(screen->model());
        QVERIFY2(all.contains("Später"), qPrintable(all.join(", ")));
        QVERIFY(screen->noticeLabel()->isHidden());

        m_share.reset(); // both "filme" shares are gone: connections are refused
        second.reset();
        screen->rescanButton()->click();
        // These checks run straight after the click, with no wait, to show that a rescan starts
        // without clearing the list.
        QVERIFY(screen->loader()->running());
        QCOMPARE(titles(screen->model()), all);
        QVERIFY(screen->list()->isVisible());
        QTRY_VERIFY(!screen->loader()->running());
        QCOMPARE(titles(screen->model()), all);

        // Both folders are called "filme", so a plain label could not tell them apart. nameAmong
        // gets the full list to find a name that differs, and the check below fails early if it
        // does not.
        const QString first = sources.at(1).nameAmong(sources);
        const QString other = sources.at(2).nameAmong(sources);
        QVERIFY2(first != other, qPrintable(first));
        const QString refused = QStringLiteral(" nicht gelesen: der Server hat die Verbindung abgelehnt. "
                                               "Die zuletzt gelesene Liste bleibt stehen.");
        QCOMPARE(screen->noticeLabel()->text(), first + refused + "\n" + other + refused);
        QVERIFY(screen->noticeLabel()->isVisible());
        const QString mark = QStringLiteral("zuletzt gelesene Liste");
        // The local folder and the formerly held share answered the rescan, so "Heimkino" and
        // "Später" are up to date and carry no mark. The other films come from the two lost shares
        // and must end with it.
        for (int row = 0; row < screen->model()->rowCount(); ++row) {
            const LibraryCard *card = screen->model()->cardAt(row);
            const bool older = card->title != "Heimkino" && card->title != "Später";
            QVERIFY2(card->subtitle.endsWith(mark) == older, qPrintable(card->title + ": " + card->subtitle));
        }
        // The toast goes; the page keeps saying it.
        SnackBar::clear(screen);
        frames(2);
        QVERIFY(screen->noticeLabel()->isVisible());
    }

    // While sources wait for one of their server's connections the page
    // says how many, and no longer once they are read.
    void sourcesWaitingForAConnectionAreNamed()
    {
        QTemporaryDir root;
        // One film per folder and one source per folder, so the finished list must have four rows.
        // Each file is closed by its destructor at the end of the pass.
        for (const QString &dir : {"a", "b", "c", "d"}) {
            QVERIFY(QDir().mkpath(root.filePath(dir)));
            QFile film(root.filePath(dir + "/Film " + dir + ".mkv"));
            QVERIFY(film.open(QIODevice::WriteOnly));
        }
        FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        QVERIFY(ftp.holdTransfers(true));
        // Declared after ftp and so run before it is destroyed. It releases the transfers even
        // when a check fails and leaves the test early.
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });
        LibraryScanner::Limits limits;
        // Deadline and silence limit are raised far above the length of the test, so the held
        // transfers cannot time out while the waiting text is checked.
        limits.ftp.deadlineMs = 120000;
        limits.ftp.silenceMs = 120000;
        LibraryScanner::instance().setLimits(limits);
        auto restore = qScopeGuard([] { LibraryScanner::instance().setLimits({}); });
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        for (const QString &dir : {"a", "b", "c", "d"})
            await(PrivateLibrary::instance().addNetworkSource(c.id, ftp.baseUrl() + "/" + dir + "/", {}, {}));

        IptvApp app(new PrivateCategoryScreen(c.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        auto loadingText = [screen] {
            auto *label = screen->findChild<QLabel *>(QStringLiteral("loadingText"));
            return label ? label->text() : QString();
        };
        // Two transfers reach the server and stay there, which leaves 4 - 2 = 2 sources waiting
        // for a connection. The text expected below gives that number.
        QTRY_COMPARE(ftp.heldTransfers(), 2);
        QTRY_COMPARE(loadingText(),
                     QStringLiteral("Quellen 0 von 4 gelesen …\n2 Quellen warten auf eine freie Verbindung"));

        QVERIFY(ftp.holdTransfers(false));
        QTRY_VERIFY(!screen->loader()->running());
        QCOMPARE(screen->model()->rowCount(), 4);
        QVERIFY(screen->noticeLabel()->isHidden());
    }

    // A page that fills as its sources are read stands on its first card
    // until the user moves. The card the user moved onto then stays current,
    // also when a film of its name from another share comes before it.
    void theFirstCardIsCurrentUntilTheUserMoves()
    {
        QTemporaryDir local;
        QFile film(local.filePath("Heimkino.mkv"));
        QVERIFY(film.open(QIODevice::WriteOnly));
        film.close();
        auto second = std::make_unique<FakeLibraryShare>();
        QVERIFY(second->listen());
        second->addFile("filme/Heimkino.mkv");
        second->addFile("filme/Zweiter Film.mkv");
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        PrivateLibrary &library = PrivateLibrary::instance();
        addShare(c.id, "filme");
        await(library.addNetworkSource(c.id, second->folderUrl("filme"), {}, {}));
        await(library.addLocalFolder(c.id, local.path()));
        // The local folder was added third. Its id tells its "Heimkino" from the second share's
        // film of the same title.
        const QString localId = library.category(c.id)->sources.at(2).id;
        // With each share behind its own gate, the local film appears first and the test decides
        // which share answers next.
        m_share->http().closeGate("first", [](const FakeHttpServer::Request &) { return true; });
        second->http().closeGate("second", [](const FakeHttpServer::Request &) { return true; });

        IptvApp app(new PrivateCategoryScreen(c.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        QTRY_COMPARE(titles(screen->model()), QStringList{"Heimkino"});
        QTRY_COMPARE(focusName(), QStringLiteral("category-list"));
        const auto current = [screen] { return screen->list()->currentIndex().row(); };
        QCOMPARE(current(), 0);
        // The late shares' films are put in among the shown ones: the list
        // is never built anew.
        QSignalSpy resets(screen->model(), &QAbstractItemModel::modelReset);
        // The spies are made after the first card is in, so they count just what the late shares
        // add.
        QSignalSpy inserts(screen->model(), &QAbstractItemModel::rowsInserted);

        m_share->http().openGate("first");
        QTRY_VERIFY2(titles(screen->model()).contains("Der Berg"), qPrintable(titles(screen->model()).join(", ")));
        QVERIFY(screen->loader()->running());
        // "Der Berg" sorts before "Heimkino" and takes row 0. Since the user has not moved yet,
        // the current row stays 0 and so passes to the new first card.
        QVERIFY2(current() == 0, qPrintable(QStringLiteral("the page stands on row %1 of %2")
                                                .arg(current())
                                                .arg(titles(screen->model()).join(", "))));
        QCOMPARE(focusName(), QStringLiteral("category-list"));

        key(&app, Qt::Key_Down);
        frames(2);
        // Down moves from "Der Berg" to the local "Heimkino" in row 1. From here on the card
        // counts and not the row.
        QCOMPARE(current(), 1);
        QCOMPARE(screen->entries().at(current()).sourceId, localId);
        // A film of its name from the later share comes before it: the card
        // keeps its place on the screen, the list moves under it.
        const auto place = [screen] { return screen->list()->visualRect(screen->list()->currentIndex()).top(); };
        // Without a scroll range the view could not shift to make up for a row put in above the
        // current card, so the list is cut to a height that its cards exceed.
        screen->list()->setMaximumHeight(260); // a list taller than its view
        QTRY_VERIFY(screen->list()->verticalScrollBar()->maximum() >= 100);
        // Measured after the height has changed and before the gate opens. visualRect gives
        // viewport coordinates, so an equal value later means that the view scrolled along with
        // the inserted row.
        const int placeBefore = place();
        second->http().openGate("second");
        QTRY_VERIFY(!screen->loader()->running());
        const QStringList all = titles(screen->model());
        QCOMPARE(all.count("Heimkino"), 2);
        QVERIFY2(all.contains("Zweiter Film"), qPrintable(all.join(", ")));
        // The second share's "Heimkino" goes in at row 1, so the current card moves from row 1 to
        // row 2. The title alone would fit both, hence the check of the source id below.
        QCOMPARE(all.at(current()), QStringLiteral("Heimkino"));
        QCOMPARE(screen->entries().at(current()).sourceId, localId);
        QCOMPARE(focusName(), QStringLiteral("category-list"));
        QCOMPARE(place(), placeBefore);
        QCOMPARE(resets.count(), 0);
        // One insertion at least for each late share; together with the absence of resets this
        // shows that the list grew in place.
        QVERIFY(inserts.count() >= 2);
    }

    // The test of a share that holds its answer says how long it may still
    // wait, counting down, until the answer comes.
    void connectionTestSaysHowLongItWaits()
    {
        QTemporaryDir root;
        QVERIFY(m_share->writeTo(root.path()));
        FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        const PrivateCategory c = addCategory(PrivateKind::Series, "Serien");
        await(PrivateLibrary::instance().addNetworkSource(c.id, ftp.baseUrl() + "/serien/", {}, {}));
        IptvApp app(new SourceEditScreen(c.id));
        QVERIFY(open(&app));
        auto *screen = topAs<SourceEditScreen>(app);
        // Transfers are held before the test starts, so the answer cannot arrive ahead of the
        // first waiting text.
        QVERIFY(ftp.holdTransfers(true));
        screen->testSource(PrivateLibrary::instance().category(c.id)->sources.at(0).id);
        const QString waiting = QStringLiteral("Warte auf die Antwort des Servers (noch höchstens %1 s) …");
        // Read without a wait: the message must stand there as soon as testSource returns, with
        // the full 60 s.
        QCOMPARE(screen->messageLabel()->text(), waiting.arg(60));
        QVERIFY(screen->messageLabel()->isVisible());
        // Returns the seconds that the message names, or -1 if it is some other text. 60 is left
        // out on purpose, so a hit such as 59 proves that the countdown has moved on from the
        // first text.
        auto secondsLeft = [screen, waiting] {
            const QString text = screen->messageLabel()->text();
            for (int s = 59; s > 0; --s)
                if (text == waiting.arg(s))
                    return s;
            return -1;
        };
        QTRY_VERIFY2(secondsLeft() > 0, qPrintable(screen->messageLabel()->text()));
        QVERIFY(ftp.holdTransfers(false));
        QTRY_VERIFY(!screen->testing());
        QCOMPARE(screen->messageLabel()->text(), QStringLiteral("OK — Quelle erreichbar, Medien gefunden."));
    }

    // The slideshow button waits for a scan with photos; a tile opens the
    // viewer on every photo from that one, the button from the first with
    // the slideshow running. A category removed underneath shows its note.
    void photosAndRemovedCategory()
    {
        const PrivateCategory c = addCategory(PrivateKind::Image, "Fotos");
        addShare(c.id, "fotos");
        IptvApp app(new PrivateCategoryScreen(c.id, std::nullopt));
        QVERIFY(open(&app));
        auto *screen = topAs<PrivateCategoryScreen>(app);
        // The page has just opened and its scan is still running; the button is enabled once
        // photos are known.
        QVERIFY(!screen->slideshowButton()->isEnabled());
        QTRY_VERIFY(!screen->loader()->running());
        QVERIFY(screen->slideshowButton()->isEnabled());
        QCOMPARE(screen->model()->rowCount(), 6);
        QTRY_VERIFY(screen->grid()->isVisible());
        QTRY_COMPARE(screen->model()->pictureState(0), LibraryCardModel::Picture::Loaded);
        QVERIFY(screen->model()->picture(0).width() <= 320);

        QVERIFY(screen->enterContent());
        // Right moves from tile 0 to tile 1, so the viewer opens at index 1. Two more presses
        // inside it lead to 3.
        key(&app, Qt::Key_Right);
        select(&app);
        QTRY_VERIFY(topAs<ImageViewerScreen>(app));
        auto *viewer = topAs<ImageViewerScreen>(app);
        QCOMPARE(viewer->state().index(), 1);
        QCOMPARE(viewer->state().count(), 6);
        // An interval of 0 means that no slideshow is running.
        QCOMPARE(viewer->state().interval(), 0);
        QTRY_COMPARE(viewer->pager()->state(), ImagePager::State::Shown);
        key(&app, Qt::Key_Right);
        key(&app, Qt::Key_Right);
        QCOMPARE(viewer->state().index(), 3);
        key(&app, Qt::Key_Escape);
        QTRY_COMPARE(topAs<PrivateCategoryScreen>(app), screen);
        QTRY_VERIFY(screen->grid()->hasFocus());
        // The grid was left on tile 1 but comes back on 3, the picture last seen in the viewer.
        QCOMPARE(screen->grid()->currentIndex().row(), 3);
        screen->slideshowButton()->click();
        QTRY_VERIFY(topAs<ImageViewerScreen>(app));
        // The button starts at the first picture, although the grid stands on tile 3.
        QCOMPARE(topAs<ImageViewerScreen>(app)->state().index(), 0);
        QCOMPARE(topAs<ImageViewerScreen>(app)->state().interval(), 5);
        app.navigation()->pop();

        // The page stays open while its category is deleted, and has to notice that by itself.
        await(PrivateLibrary::instance().deleteCategory(c.id));
        QTRY_VERIFY(screen->showsMissing());
        QVERIFY(screen->missingLabel()->isVisible());
    }

    // Two kinds of empty page are told apart: a category without sources has a state of its own,
    // while a source that was read but holds no pictures shows the message that none were found.
    void emptyScans()
    {
        const PrivateCategory none = addCategory(PrivateKind::Image, "Leer");
        PrivateCategoryScreen withoutSources(none.id, std::nullopt);
        withoutSources.show();
        QTRY_VERIFY(withoutSources.showsNoSources());

        addShare(none.id, "notizen"); // no photos there
        PrivateCategoryScreen screen(none.id, std::nullopt);
        screen.show();
        QTRY_VERIFY(!screen.loader()->running());
        QVERIFY(!screen.slideshowButton()->isEnabled());
        QVERIFY(screen.emptyLabel()->isVisible());
        QVERIFY(screen.emptyLabel()->text().startsWith("Keine Bilder gefunden."));
    }

    // What the network dialog adds: the type follows the address, the
    // user name is trimmed and the password kept as typed; blanks add
    // nothing. Test answers come from the scanner, failures in red.
    void networkSourcesAndTests()
    {
        m_share->setLogin("anna", "geheim");
        const PrivateCategory c = addCategory(PrivateKind::Video, "Filme");
        IptvApp app(new SourceEditScreen(c.id));
        QVERIFY(open(&app));
        auto *screen = topAs<SourceEditScreen>(app);
        // Puts the three values into the dialog untouched, so the trimming checked below happens
        // behind its Add button. A failing check in here returns from the lambda alone; the checks
        // after each call stop the test itself.
        auto add = [&](const QString &address, const QString &user, const QString &pass) {
            screen->addNetwork();
            QTRY_VERIFY(dialogNamed("networkDialog"));
            auto *net = qobject_cast<NetworkDialog *>(dialogNamed("networkDialog"));
            net->addressField()->setText(address);
            net->userField()->setText(user);
            net->passwordField()->setText(pass);
            net->addButton()->click();
        };
        add("   ", "x", "y");
        settle(50);
        QVERIFY(dialogNamed("networkDialog")); // Add did nothing
        closeOpenDialogs();

        // Address, user name and password all have blanks around them. The first two are stored
        // trimmed, but the password keeps its blanks, because they may belong to it.
        add(" " + m_share->folderUrl("filme") + " ", " anna ", " falsch ");
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        add("smb://nas/filme", QString(), QString());
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        // Once the escapes are resolved, this is \\server\filme, a Windows network path. It is
        // stored as a local folder, and the login typed with it is dropped.
        add("\\\\server\\filme", "bob", "pw");
        QTRY_COMPARE(screen->model()->rowCount(), 3);
        const QList<LibrarySource> stored = PrivateLibrary::instance().category(c.id)->sources;
        QCOMPARE(stored.at(0).user, QStringLiteral("anna"));
        QCOMPARE(stored.at(0).pass, QStringLiteral(" falsch "));
        QCOMPARE(stored.at(0).path, m_share->folderUrl("filme"));
        QCOMPARE(screen->model()->cardAt(1)->icon, QStringLiteral("storage"));
        QCOMPARE(screen->model()->cardAt(1)->subtitle, QStringLiteral("SMB — nicht unterstützt"));
        QCOMPARE(stored.at(2).type, SourceType::Local);
        QVERIFY(stored.at(2).user.isEmpty() && stored.at(2).pass.isEmpty());
        QCOMPARE(screen->model()->cardAt(2)->icon, QStringLiteral("folder"));

        screen->testSource(stored.at(1).id);
        QTRY_VERIFY(!screen->testing());
        QVERIFY(screen->messageLabel()->text().startsWith("SMB-Adressen (smb://) funktionieren nicht."));
        QCOMPARE(SnackBar::current(screen), screen->messageLabel()->text());

        // A wrong password; the source goes while its test runs.
        screen->testSource(stored.at(0).id);
        // Action 0 of the row is the test, shown as busy while it runs.
        QCOMPARE(screen->model()->cardAt(0)->busyAction, 0);
        // The source is removed while its test is still under way. The result must still be
        // reported afterwards, unlike the message of a finished test, which goes with its source.
        screen->removeSource(stored.at(0).id);
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        QTRY_VERIFY(!screen->testing());
        QCOMPARE(screen->message(),
                 std::optional<QString>(QStringLiteral("Zugang verweigert — Benutzername/Passwort prüfen.")));

        // The delete action by keys.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "sources-list"));
        // The first Right reaches action 0, the test, and the second reaches action 1, the
        // removal.
        key(&app, Qt::Key_Right);
        key(&app, Qt::Key_Right);
        QCOMPARE(screen->list()->chosenAction(), 1);
        select(&app);
        QTRY_COMPARE(screen->model()->rowCount(), 1);

        // The message of a finished test goes with its source.
        const QString last = PrivateLibrary::instance().category(c.id)->sources.at(0).id;
        screen->testSource(last);
        QTRY_VERIFY(!screen->testing());
        QVERIFY(screen->message());
        screen->removeSource(last);
        QTRY_COMPARE(screen->model()->rowCount(), 0);
        QVERIFY(!screen->message());
        QVERIFY(screen->messageLabel()->isHidden());
    }

    // A folder of this device comes from the folder browser; closing the
    // browser without a choice adds nothing.
    void localFolderThroughBrowser()
    {
        QTemporaryDir dir;
        const PrivateCategory c = addCategory(PrivateKind::Video, "Lokal");
        IptvApp app(new SourceEditScreen(c.id));
        QVERIFY(open(&app));
        auto *screen = topAs<SourceEditScreen>(app);
        screen->folderButton()->click();
        QTRY_VERIFY(topAs<FileBrowserScreen>(app));
        // Closes the browser without a choice. The same page must come back, and the list of
        // sources must stay empty.
        app.navigation()->pop();
        QTRY_COMPARE(topAs<SourceEditScreen>(app), screen);
        settle(50);
        QVERIFY(PrivateLibrary::instance().category(c.id)->sources.isEmpty());

        screen->folderButton()->click();
        QTRY_VERIFY(topAs<FileBrowserScreen>(app));
        auto *browser = topAs<FileBrowserScreen>(app);
        QTRY_VERIFY(browser->shownFolder());
        // A folder of videos lists them (greyed out: a folder is chosen
        // here) instead of calling itself empty.
        QFile video(dir.filePath("Urlaub.mkv"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.close();
        browser->openFolder(dir.path());
        frames(3);
        // fileName() returns the path that the QFile was given, here the full one, so the listing
        // holds full paths as well.
        QCOMPARE(browser->listing().files, QStringList{video.fileName()});
        QPushButton *entry = nullptr;
        // The entry is found by the path in its property and not by its text. The pointer stays
        // null if none matches, which the check below tests first.
        for (auto *b : browser->findChildren<QPushButton *>())
            if (b->property("vylPath").toString() == video.fileName())
                entry = b;
        QVERIFY(entry && entry->isVisible() && !entry->isEnabled());
        QVERIFY(!browser->findChild<QLabel *>(QStringLiteral("empty")));
        browser->choose(dir.path());
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        const LibrarySource s = PrivateLibrary::instance().category(c.id)->sources.at(0);
        QCOMPARE(s.type, SourceType::Local);
        QCOMPARE(s.path, dir.path());
        QCOMPARE(screen->model()->cardAt(0)->icon, QStringLiteral("folder"));
    }

    // Slideshow steps run on the clock and wrap; the controls fade 4 s after
    // the last input; any key brings them back; Select toggles 5 s / off.
    void viewerSlideshowKeysAndControls()
    {
        // Made before the viewer, so the slideshow and the fading of the controls run on this
        // clock from the start.
        ManualClock clock;
        QTemporaryDir dir;
        QList<LibImage> images;
        for (int i = 0; i < 3; ++i)
            images << localImage(writePicture(dir.path(), QString("p%1.png").arg(i), QSize(2400, 1200), Qt::red));
        IptvApp app(new ImageViewerScreen(images, 0, true));
        QVERIFY(open(&app));
        auto *viewer = topAs<ImageViewerScreen>(app);
        QTRY_COMPARE(focusName(), QStringLiteral("image-viewer"));
        QCOMPARE(viewer->state().interval(), 5);
        QCOMPARE(viewer->positionLabel()->text(), QStringLiteral("1 / 3"));
        QVERIFY(!viewer->previousButton()->isEnabled());

        // Counted from opening: the controls fade at 4 s, and the steps come at 5, 10 and 15 s,
        // the last one wrapping from index 2 to 0.
        clock.advance(4000);
        QVERIFY(!viewer->state().controlsVisible());
        clock.advance(1000);
        QCOMPARE(viewer->state().index(), 1);
        clock.advance(5000);
        QCOMPARE(viewer->state().index(), 2);
        clock.advance(5000);
        QCOMPARE(viewer->state().index(), 0);
        QVERIFY(!viewer->state().controlsVisible()); // steps are no input

        key(&app, Qt::Key_F5); // not handled, still shows the controls
        QVERIFY(viewer->state().controlsVisible());
        clock.advance(3000);
        // Select goes to the focused widget, so the picture needs the focus for it to stop the
        // slideshow and not press a control.
        viewer->pager()->setFocus();
        select(&app); // stops the slideshow
        QCOMPARE(viewer->state().interval(), 0);
        // By now 6 s have passed since F5 but just 3 s since Select, so visible controls show that
        // Select started the 4 s afresh. One more second completes them.
        clock.advance(3000);
        QVERIFY(viewer->state().controlsVisible()); // the hide timer restarted
        clock.advance(1000);
        QVERIFY(!viewer->state().controlsVisible());

        viewer->setInterval(10);
        key(&app, Qt::Key_Space);
        QCOMPARE(viewer->state().interval(), 0);
        // Switching on again gives 5 s and not the 10 s set before: the toggle does not remember
        // the last interval.
        key(&app, Qt::Key_MediaTogglePlayPause);
        QCOMPARE(viewer->state().interval(), 5);
        QVERIFY(viewer->intervalChip(5)->isChecked());
        viewer->setInterval(0);

        // The viewer stands on index 0 here, so three presses lead to 1, to 2 and then no further.
        key(&app, Qt::Key_Right);
        key(&app, Qt::Key_Right);
        key(&app, Qt::Key_Right); // no wrap by keys
        QCOMPARE(viewer->state().index(), 2);
        QVERIFY(!viewer->nextButton()->isEnabled());
        key(&app, Qt::Key_MediaPrevious);
        QCOMPARE(viewer->state().index(), 1);

        // Pictures are decoded at the viewer's width in physical pixels.
        QTRY_COMPARE(viewer->pager()->state(), ImagePager::State::Shown);
        // A viewer 1280 wide on a screen with a ratio of 1.5 needs 1920 pixels; decoding at the
        // logical width would look blurred there.
        const int width = qRound(viewer->width() * viewer->devicePixelRatioF());
        QCOMPARE(viewer->decodeWidth(), width);
        QCOMPARE(viewer->pager()->image().width(), width);
    }

    // Arrows alone reach every control: Down from the picture to the bottom
    // bar, Down again to the interval chips, Right along them, Up back.
    void viewerControlsByArrows()
    {
        // This clock is never advanced, so the controls cannot fade while the arrows move through
        // them.
        ManualClock clock;
        QTemporaryDir dir;
        QList<LibImage> images;
        for (int i = 0; i < 2; ++i)
            images << localImage(writePicture(dir.path(), QString("p%1.png").arg(i), QSize(640, 360), Qt::red));
        IptvApp app(new ImageViewerScreen(images, 0, false));
        QVERIFY(open(&app));
        auto *viewer = topAs<ImageViewerScreen>(app);
        QTRY_COMPARE(focusName(), QStringLiteral("image-viewer"));
        key(&app, Qt::Key_Down);
        QVERIFY2(DirectionalFocus::focusInside(viewer->controlsBottom()), qPrintable(focusName()));
        const QString chip = QStringLiteral("viewer-interval-");
        key(&app, Qt::Key_Down);
        QVERIFY2(focusName().startsWith(chip), qPrintable(focusName()));
        const QString before = focusName();
        key(&app, Qt::Key_Right);
        QVERIFY2(focusName().startsWith(chip) && focusName() != before, qPrintable(focusName()));
        select(&app);
        // The end of a chip's name is its interval in seconds: "viewer-interval-10" gives 10. The
        // expected value is therefore read from the focused chip and holds for whichever one the
        // arrows reached.
        QCOMPARE(viewer->state().interval(), focusName().mid(chip.size()).toInt());
        key(&app, Qt::Key_Up);
        // The interval chips share the "viewer-" prefix with the other controls, so they have to
        // be ruled out separately.
        QVERIFY2(focusName().startsWith(QStringLiteral("viewer-")) && !focusName().startsWith("viewer-interval"),
                 qPrintable(focusName()));
    }

    // Covers the small cases: a single picture has no neighbours, and a slideshow over it stays on
    // index 0 after its 5 s; a picture the share does not have ends as failed; an empty list shows
    // a note instead of a picture.
    void viewerSingleAndBroken()
    {
        ManualClock clock;
        LibImage broken;
        broken.name = "kaputt.jpg";
        broken.url = m_share->baseUrl() + "/missing.jpg";
        ImageViewerScreen viewer({broken}, 0, true);
        viewer.resize(1280, 720);
        viewer.show();
        QVERIFY(!viewer.previousButton()->isEnabled());
        QVERIFY(!viewer.nextButton()->isEnabled());
        clock.advance(5000);
        QCOMPARE(viewer.state().index(), 0);
        QTRY_COMPARE(viewer.pager()->state(), ImagePager::State::Failed);

        ImageViewerScreen empty({}, 0, false);
        empty.show();
        QVERIFY(empty.findChild<QLabel *>("viewer-empty"));
    }

    // A picture that could not be loaded is asked for again when the
    // viewer comes back to it, and shows once the share has it.
    void viewerAsksAgainForAFailedPicture()
    {
        LibImage late;
        late.name = "spaet.jpg";
        late.url = m_share->baseUrl() + "/spaet.jpg";
        // The second picture is missing as well; it merely gives the viewer somewhere to go and
        // come back from.
        ImageViewerScreen viewer({late, localImage(QStringLiteral(":/missing.jpg"))}, 0, false);
        viewer.resize(1280, 720);
        viewer.show();
        QTRY_COMPARE(viewer.pager()->state(), ImagePager::State::Failed);
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "JPG");
        // The file is put on the share after the first attempt has failed. Added any earlier, it
        // could load at once and the second request would go untested.
        m_share->addFile("spaet.jpg", bytes);
        viewer.next(false);
        viewer.previous();
        QTRY_COMPARE(viewer.pager()->state(), ImagePager::State::Shown);
    }

    // While a picture loads the app's progress sign turns over the pager;
    // it goes when the picture fails (or shows).
    void viewerSpinnerTurnsWhileAPictureLoads()
    {
        // The trickle needs a server of its own: it draws out the first picture, while the missing
        // second one is answered by m_share at normal speed.
        FakeLibraryShare slow;
        slow.setTrickle(10);
        QVERIFY(slow.listen());
        LibImage pending;
        pending.name = "langsam.jpg";
        pending.url = slow.baseUrl() + "/langsam.jpg";
        LibImage broken;
        broken.name = "kaputt.jpg";
        broken.url = m_share->baseUrl() + "/missing.jpg";
        ImageViewerScreen viewer({pending, broken}, 0, false);
        viewer.resize(1280, 720);
        viewer.show();
        BusySpinner *spinner = nullptr;
        // dynamic_cast goes by the C++ type and so finds the spinner whether or not its class
        // carries Q_OBJECT.
        for (QWidget *w : viewer.pager()->findChildren<QWidget *>())
            if (auto *s = dynamic_cast<BusySpinner *>(w))
                spinner = s;
        QVERIFY2(spinner, "the pager shows no progress sign of the app");
        QCOMPARE(viewer.pager()->state(), ImagePager::State::Loading);
        QTRY_VERIFY2(spinner->isVisible() && spinner->isTurning(), "the progress sign does not turn");
        QVERIFY(viewer.pager()->rect().contains(spinner->geometry().center()));
        viewer.nextButton()->click();
        QTRY_COMPARE(viewer.pager()->state(), ImagePager::State::Failed);
        // Checked without a wait, so the sign must be gone by the time the pager reports the
        // failure.
        QVERIFY(!spinner->isVisible());
    }

    // The search opens an image hit in the viewer, on that one picture.
    void searchImageHit()
    {
        QTemporaryDir dir;
        MediaEntry e;
        e.name = "Strand.png";
        e.isImage = true;
        e.file = writePicture(dir.path(), e.name, QSize(64, 64), Qt::blue);
        QWidget from;
        // The factory's page is owned here. It is declared after from and so destroyed first,
        // which also fits a page that has from as its parent.
        std::unique_ptr<QWidget> page(GlobalSearchScreen::defaultPages().media(&from, e));
        auto *viewer = qobject_cast<ImageViewerScreen *>(page.get());
        QVERIFY(viewer);
        QCOMPARE(viewer->state().count(), 1);
        QCOMPARE(viewer->state().interval(), 0);
        viewer->show();
        QCOMPARE(viewer->nameLabel()->toolTip(), QStringLiteral("Strand.png"));
    }
};

QTEST_MAIN(TestLibraryScreens)
#include "tst_library_screens.moc"
