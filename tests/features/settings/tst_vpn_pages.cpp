// The VPN page with its dialog, the file and folder browsers, the
// recordings folder page and the autostart page, driven by keys where the
// user would.
#include "../home/shell_fixture.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/vpn/vpn_service.h"
#include "core/storage/speicher_orte.h"
#include "core/vpn/vpn_store.h"
#include "features/settings/file_browser_screen.h"
#include "features/settings/recordings_settings_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/vpn_settings_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QApplication>
#include <QTextCursor>
#include <QTemporaryDir>
#include <unistd.h>

using namespace vyl;
using namespace vyl::test;

namespace {

// Yields null while any other screen class is on top, so `QTRY_VERIFY(topAs<X>(app))` doubles as
// the wait for a navigation to arrive.
template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Replaces whatever stood at the path; the default single byte keeps a file from being empty
// unless a caller asks for that. A QVERIFY failing in here records the failure but returns only
// from this helper, so the calling test runs on.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// a.OVPN, b.conf, c.txt, d.ovpn.bak, e.pdf, .git/, sub/, a link to a folder
// outside and a folder without access rights.
void makeTree(const QString &root, const QString &outside)
{
    touch(root + "/a.OVPN", "client\nremote 192.0.2.10 443 tcp\n");
    touch(root + "/b.conf");
    touch(root + "/c.txt");
    touch(root + "/d.ovpn.bak");
    touch(root + "/e.pdf");
    QVERIFY(QDir(root).mkpath(".git"));
    QVERIFY(QDir(root).mkpath("sub"));
    QVERIFY(QDir(root).mkpath("locked"));
    // An empty permission set takes away even the owner's rights. cleanupTestCase gives them back
    // before the temporary tree is removed.
    QFile::setPermissions(root + "/locked", QFileDevice::Permissions());
    // The first argument is the target, the second the new link: root/link points at the outside
    // folder.
    QVERIFY(QFile::link(outside, root + "/link"));
}

// Opens the add dialog of a shown VPN page.
void openAddDialog(VpnSettingsScreen &page, AppDialog *&dialog)
{
    // On a timeout QTRY_VERIFY leaves this helper only and `dialog` stays as the caller set it.
    // Callers therefore start with nullptr and check the pointer before they use it.
    page.row<SettingsTile>("add")->click();
    QTRY_VERIFY(dialogNamed("vpnDialog"));
    dialog = dialogNamed("vpnDialog");
}

// Reads the rows entry-0, entry-1 and so on until the first number without a row, so it relies on
// the page numbering its entries without gaps. A disabled entry gets " (off)" appended, which lets
// one list comparison check names, order and state together.
QStringList entryTitles(SettingsPage *page)
{
    QStringList out;
    for (int i = 0;; ++i) {
        auto *t = page->row<SettingsTile>(QStringLiteral("entry-%1").arg(i));
        if (!t)
            return out;
        out << t->title() + (t->isEnabled() ? "" : " (off)");
    }
}

} // namespace

// The tests share one folder tree, built once and only read by them, while each makes its own
// ShellEnv before touching settings or stores. Expected row numbers such as entry-2 depend on the
// exact content of that tree: a new file or folder in makeTree shifts them in several tests.
class TestVpnPages : public QObject {
    Q_OBJECT
private:
    // Both folders live as long as the test object, which outlasts cleanupTestCase, so the rights
    // of "locked" are back before they are deleted.
    QTemporaryDir m_tree;
    // Target of the link in the tree; it lies outside m_tree so that the link really leads out of
    // it.
    QTemporaryDir m_outside;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        makeTree(m_tree.path(), m_outside.path());
        // This name has an ending the file browser accepts, so the link stays out of the list even
        // though its target holds something that could be picked.
        touch(m_outside.path() + "/z.ovpn");
    }
    void cleanupTestCase() { QFile::setPermissions(m_tree.path() + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }

    // Runs the browser twice: first with the last argument false, to check listing, wrapping and
    // the two notices, then with true, where the folder itself is the answer.
    void fileBrowserListsAndWraps()
    {
        ShellEnv env(false);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = new FileBrowserScreen({"ovpn", "conf", "txt"}, "Pick", false);
        app.navigation()->push(page);
        // The page sets its first folder some time after the push. Waiting for it keeps that start
        // from falling into the middle of the checks on the tree.
        QTRY_VERIFY(page->shownFolder());
        page->openFolder(m_tree.path());
        frames();
        // Dot folders, other endings and the link out of the tree stay out;
        // an unreadable folder is listed and says so when opened.
        QCOMPARE(entryTitles(page), (QStringList{"locked", "sub", "a.OVPN", "b.conf", "c.txt"}));
        QCOMPARE(focusName(), QStringLiteral("parent"));
        // The focus ring is parent, entry-0 to entry-4. Five steps from parent end on entry-4,
        // which is c.txt, the last of the five titles above.
        for (int i = 0; i < 5; ++i)
            key(&app, Qt::Key_Down);
        frames();
        QCOMPARE(focusName(), QStringLiteral("entry-4"));
        key(&app, Qt::Key_Down); // wraps to the first entry
        frames();
        QCOMPARE(focusName(), QStringLiteral("parent"));
        key(&app, Qt::Key_Up); // nothing to focus above it in the content: wraps
        frames();
        QCOMPARE(focusName(), QStringLiteral("entry-4"));
        // openFolder rebuilds the rows before it returns, so they are checked without waiting.
        // "sub" exists but holds nothing and gets the empty notice; "gone" does not exist and gets
        // the error instead. The parent row remains in that case, so the user can still leave.
        page->openFolder(m_tree.path() + "/sub");
        QVERIFY(page->row<QLabel>("empty"));
        QCOMPARE(page->row<QLabel>("empty")->text(), L::of()->setbNoMatchingFiles());
        page->openFolder(m_tree.path() + "/gone");
        QVERIFY(page->row<QLabel>("error"));
        QVERIFY(!page->row<QLabel>("empty"));
        QVERIFY(page->row<QPushButton>("parent"));

        // Choosing a file closes the page with its full path.
        page->openFolder(m_tree.path());
        // Stays without a value until the page has answered, which tells "still open" apart from
        // an answer that is itself an empty variant.
        std::optional<QVariant> result;
        // With true as last argument files are shown only for orientation: a.OVPN is listed but
        // disabled, the focus starts on "take", and Return hands back the path of the shown
        // folder.
        auto *chooser = new FileBrowserScreen({"ovpn"}, "Pick", true);
        // A coroutine started on the spot, so the test can go on pressing keys while it waits for
        // the page's result. Everything comes in as parameters because these are copied into the
        // coroutine's frame; captures would belong to the temporary lambda, which is gone by the
        // time the coroutine resumes.
        [](IptvApp *app, QWidget *page, std::optional<QVariant> *out) -> QCoro::Task<void> {
            *out = co_await app->navigation()->pushForResult(page);
        }(&app, chooser, &result);
        QTRY_VERIFY(chooser->shownFolder());
        chooser->openFolder(m_tree.path());
        QCOMPARE(entryTitles(chooser), (QStringList{"locked", "sub", "a.OVPN (off)"}));
        QCOMPARE(focusName(), QStringLiteral("take"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toString(), m_tree.path());
    }

    // Only folders are listed here, so the tree's files do not appear at all, not even disabled.
    void directoryBrowserShowsDotFoldersNotAndTakesOne()
    {
        ShellEnv env(false);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = new DirectoryBrowserScreen(m_tree.path());
        app.navigation()->push(page);
        QTRY_COMPARE(page->shownFolder(), std::optional<QString>(m_tree.path()));
        QVERIFY(!page->isSearching());
        QCOMPARE(entryTitles(page), (QStringList{"locked", "sub"}));
        QVERIFY(page->row<QPushButton>("rescan"));
        QVERIFY(page->findChild<QPushButton *>("thisOne")->isVisible());
        // entry-0 is "locked", the first of the two titles checked above. The page moves into it
        // although it cannot be read, so shownFolder changes and the error notice stands inside
        // the new folder.
        page->row<QPushButton>("entry-0")->click();
        frames();
        QCOMPARE(page->shownFolder(), std::optional<QString>(m_tree.path() + "/locked"));
        // root reads every folder; the notice needs a user without rights.
        if (::geteuid() != 0)
            QVERIFY(page->row<QLabel>("error"));
    }

    // While the storage places are searched again, the rescan chip turns
    // the app's progress ring in place of its refresh icon.
    void directoryBrowserRescanTurnsARing()
    {
        ShellEnv env(false);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = new DirectoryBrowserScreen(m_tree.path());
        app.navigation()->push(page);
        QTRY_VERIFY(page->shownFolder() && !page->isSearching());
        // Searches the chip's child widgets with dynamic_cast, which goes by the C++ class and
        // needs no meta-object of BusySpinner. Null means that the chip carries no ring.
        auto ringIn = [](QPushButton *chip) -> BusySpinner * {
            for (QWidget *w : chip->findChildren<QWidget *>())
                if (auto *ring = dynamic_cast<BusySpinner *>(w))
                    return ring;
            return nullptr;
        };
        QVERIFY(!ringIn(page->row<QPushButton>("rescan")));
        // Both start with the failing value. If the drive source below is never called, the ring
        // counts as absent and the icon as present, and the checks at the end fail rather than
        // pass unnoticed.
        bool ringWhileSearching = false;
        bool iconWhileSearching = true;
        // The page asks this source for the drives during its search, which makes the call the one
        // sure moment to look at the chip in its searching state. The chip is looked up here
        // instead of being kept from before, since a rebuild may have replaced it. The empty list
        // stands for no drives found.
        SpeicherOrte::setDriveSourceForTest([&] {
            QPushButton *chip = page->row<QPushButton>("rescan");
            BusySpinner *ring = chip ? ringIn(chip) : nullptr;
            // isHidden asks only about the ring itself, while isVisible would also depend on all
            // its parents being shown.
            ringWhileSearching = ring && !ring->isHidden();
            iconWhileSearching = false;
            // The icon is judged by its pixels: a single one that is not fully transparent counts
            // as an icon still showing. A cleared icon gives a null image with height 0, so the
            // loops do not run and the flag stays false.
            const QImage icon = chip ? chip->icon().pixmap(18).toImage() : QImage();
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    iconWhileSearching = iconWhileSearching || qAlpha(icon.pixel(x, y)) > 0;
            return QStringList{};
        });
        // The source holds references to locals of this test. The guard is declared after them and
        // so runs first, also when a check returns early, and no later search can call into dead
        // variables.
        const auto restore = qScopeGuard([] { SpeicherOrte::setDriveSourceForTest(nullptr); });
        page->row<QPushButton>("rescan")->click();
        QTRY_VERIFY(!page->isSearching());
        QVERIFY2(ringWhileSearching, "no progress ring on the chip while searching");
        QVERIFY2(!iconWhileSearching, "the refresh icon stays beside the ring");
        QVERIFY(!ringIn(page->row<QPushButton>("rescan")));
    }

    // Takes the first account the user's way, through dialog and browser, and puts two more
    // straight into the store. With three accounts the add tile is gone; deleting one brings it
    // back.
    void vpnPageAddsFromFileAndLimitsToThree()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *vpn = new VpnSettingsScreen;
        app.navigation()->push(vpn);
        frames();
        vpn->row<SettingsTile>("add")->click();
        QTRY_VERIFY(dialogNamed("vpnDialog"));
        AppDialog *dialog = dialogNamed("vpnDialog");
        // The browser opens as a screen of the navigation while the dialog is still alive; its
        // pointer stays valid and the dialog is seen again once a file is chosen.
        dialog->findChild<QPushButton *>("loadOvpn")->click();
        QTRY_VERIFY(topAs<FileBrowserScreen>(app));
        auto *browser = topAs<FileBrowserScreen>(app);
        QTRY_VERIFY(browser->shownFolder());
        browser->openFolder(m_tree.path());
        // The entries are locked, sub, a.OVPN, b.conf and c.txt, so index 2 is the first file.
        browser->row<QPushButton>("entry-2")->click(); // a.OVPN
        QTRY_VERIFY(dialog->isVisible());
        // The name is proposed from the file name without its ending: a.OVPN gives "a".
        QCOMPARE(dialog->findChild<TvTextField *>("name")->text(), QStringLiteral("a"));
        QVERIFY(dialog->findChild<QPlainTextEdit *>("config")->toPlainText().contains("remote 192.0.2.10 443"));
        // The leading blank is deliberate: a password may contain one, so it has to reach the
        // store untrimmed.
        dialog->findChild<TvTextField *>("password")->setText(" pw");
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == L::of()->actionSave())
                b->click();
        QTRY_COMPARE(VpnStore::instance().profiles().size(), 1);
        QCOMPARE(VpnStore::instance().profiles().at(0).password, QStringLiteral(" pw"));
        const QString id = VpnStore::instance().profiles().at(0).id;
        QTRY_VERIFY(vpn->row<QWidget>("card-" + id));
        QCOMPARE(vpn->row<QWidget>("card-" + id)->findChild<QLabel *>("cardSubtitle")->text(),
                 QStringLiteral("192.0.2.10:443"));

        // The store takes a configuration without a server; that check belongs to the dialog's
        // form. Together with the account saved above this makes three.
        for (const char *id : {"b", "c"}) {
            VpnProfile p;
            p.id = id;
            p.ovpn = "client";
            await(VpnStore::instance().upsert(p));
        }
        // Selects the fixed mode with account b, the state that the radio button and the card
        // subtitle have to show below.
        await(VpnStore::instance().saveSettings(std::nullopt, std::nullopt, VpnMode::fixed, QStringLiteral("b")));
        vpn->rebuild();
        QVERIFY(!vpn->row<SettingsTile>("add"));
        QVERIFY(vpn->row<QPushButton>("fix-b")->property("vylSelected").toBool());
        QCOMPARE(vpn->row<QWidget>("card-b")->findChild<QLabel *>("cardSubtitle")->text(),
                 L::of()->setbVpnActiveSelected());
        // Deleting the fixed account must also clear the fixed id, or the store would keep
        // pointing at an account that no longer exists. Two accounts remain, so the add tile
        // returns.
        vpn->row<QPushButton>("delete-b")->click();
        QTRY_VERIFY(vpn->row<SettingsTile>("add"));
        QVERIFY(!VpnStore::instance().fixedId());
    }

    // An account whose file cannot be written is not saved: the dialog
    // stays open with what was typed and says why; nothing is listed.
    void vpnDialogStaysOpenWhenTheSaveFails()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        VpnSettingsScreen page;
        QVERIFY(showActive(&page));
        AppDialog *dialog = nullptr;
        openAddDialog(page, dialog);
        QVERIFY(dialog);
        auto *form = dialog->findChild<VpnProfileForm *>();
        dialog->findChild<TvTextField *>("name")->setText("Berlin");
        dialog->findChild<QPlainTextEdit *>("config")->setPlainText("client\nremote 192.0.2.10 443\n");
        // The temporary file cannot be made where a folder stands.
        const QString blocked = *VpnStore::instance().file() + ".tmp";
        // The store writes to a file with the ending .tmp first. A folder of that name makes
        // opening it fail for every user, root included, which withdrawn write rights would not.
        QVERIFY(QDir().mkpath(blocked));
        // Clears the folder on every way out, including the early return of a failed check.
        const auto unblock = qScopeGuard([blocked] { QDir(blocked).removeRecursively(); });
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == L::of()->actionSave())
                b->click();
        const auto tx = L::of();
        // Waits, because the refusal arrives only after the attempt to write. The text says both
        // that nothing was saved and for what reason.
        QTRY_COMPARE(form->problem(), tx->storeNotSavedUndone(tx->storeReasonOther()));
        QVERIFY2(dialogNamed("vpnDialog"), "the dialog closed as saved while the save failed");
        QCOMPARE(form->name(), QStringLiteral("Berlin"));
        // The account must not linger in memory either, or the page would list something that is
        // not on disk.
        QVERIFY(VpnStore::instance().profiles().isEmpty());
        dialog->closeWith(std::nullopt);
    }

    // Save without a configuration that names a server keeps the dialog and
    // what was typed, and says what is missing; such a file is not taken.
    void vpnDialogSaysWhatIsMissing()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        VpnSettingsScreen page;
        QVERIFY(showActive(&page));
        AppDialog *dialog = nullptr;
        openAddDialog(page, dialog);
        QVERIFY(dialog);
        auto *form = dialog->findChild<VpnProfileForm *>();
        auto *config = dialog->findChild<QPlainTextEdit *>("config");
        dialog->findChild<TvTextField *>("name")->setText("Berlin");
        dialog->findChild<TvTextField *>("user")->setText("anna");
        dialog->findChild<TvTextField *>("password")->setText("pw");
        // Presses the button by its label, then lets the frames run so that the form has its
        // problem text before the caller checks it.
        const auto save = [dialog] {
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Save"))
                    b->click();
            frames();
        };
        const auto tx = L::of();
        // Two rounds in the same open dialog: an empty text names no configuration at all, while
        // "client, dev tun" is a configuration without a remote line. Each gets its own message,
        // and name, user and password have to survive both.
        for (const auto &[text, problem] : {std::pair(QString(), tx->setbVpnConfigMissing()),
                                            std::pair(QStringLiteral("client\ndev tun\n"), tx->setbVpnNoServer())}) {
            config->setPlainText(text);
            save();
            QVERIFY2(dialogNamed("vpnDialog"), "Save closed the dialog");
            QCOMPARE(form->problem(), problem);
            QCOMPARE(form->name(), QStringLiteral("Berlin"));
            QCOMPARE(form->user(), QStringLiteral("anna"));
            QCOMPARE(form->password(), QStringLiteral("pw"));
        }
        QVERIFY(VpnStore::instance().profiles().isEmpty());

        // A file without a server, or an empty one, is refused and changes nothing.
        QTemporaryDir files;
        const QString empty = files.filePath("empty.ovpn"), notes = files.filePath("notes.txt");
        // The explicit empty array overrides the default byte of touch; with "x" in it the file
        // would not count as empty.
        touch(empty, QByteArray());
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Einkaufsliste\nMilch\n");
        f.close();
        // loadFile returns the problem directly, in the same words Save uses. After both refusals
        // the field still holds the text from the last round of the loop above.
        QCOMPARE(form->loadFile(empty), tx->setbVpnConfigMissing());
        QCOMPARE(form->loadFile(notes), tx->setbVpnNoServer());
        QCOMPARE(form->config(), QStringLiteral("client\ndev tun\n"));

        // The same dialog accepts a proper configuration now, so an earlier refusal does not block
        // a later save.
        config->setPlainText("client\nremote 192.0.2.10 443\n");
        save();
        QTRY_VERIFY(!dialogNamed("vpnDialog"));
        QTRY_COMPARE(VpnStore::instance().profiles().size(), 1);
        QCOMPARE(VpnStore::instance().profiles().at(0).name, QStringLiteral("Berlin"));
        QCOMPARE(VpnStore::instance().profiles().at(0).username, QStringLiteral("anna"));
        // The remote goes on at the account just stored, not at the page's back control.
        const QString edit = QStringLiteral("edit-") + VpnStore::instance().profiles().at(0).id;
        // The edit button exists only after the page has been rebuilt with the new account, so the
        // focus can be checked only after this wait.
        QTRY_VERIFY(page.row<QWidget>(edit));
        frames();
        QTRY_COMPARE(focusName(), edit);
    }

    // The configuration field is passed over like the other fields; only
    // after Enter do Up and Down walk its lines, and Escape ends that.
    void vpnDialogKeysLeaveTheConfiguration()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        VpnSettingsScreen page;
        QVERIFY(showActive(&page));
        AppDialog *dialog = nullptr;
        openAddDialog(page, dialog);
        QVERIFY(dialog);
        auto *form = dialog->findChild<VpnProfileForm *>();
        auto *config = dialog->findChild<QPlainTextEdit *>("config");
        QStringList lines{"client", "dev tun"};
        // 2 + 40 + 1 = 43 lines. If the field took Down for itself, 42 presses would be needed
        // just to reach the last line, so a single press that lands on "user" proves it is passed
        // over.
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("setenv opt-%1 x").arg(i);
        lines << "remote 192.0.2.10 443";
        config->setPlainText(lines.join('\n'));
        dialog->findChild<QPushButton *>("loadOvpn")->setFocus();
        frames();
        key(dialog, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("config"));
        QVERIFY(!form->isEditingConfig());
        key(dialog, Qt::Key_Down); // one key past 42 lines
        QTRY_COMPARE(focusName(), QStringLiteral("user"));
        key(dialog, Qt::Key_Up);
        QTRY_COMPARE(focusName(), QStringLiteral("config"));
        key(dialog, Qt::Key_Up);
        QTRY_COMPARE(focusName(), QStringLiteral("loadOvpn"));

        key(dialog, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("config"));
        key(dialog, Qt::Key_Return);
        QVERIFY(form->isEditingConfig());
        QCOMPARE(config->toPlainText(), lines.join('\n')); // Enter typed nothing
        // textCursor returns a copy; moving it changes nothing in the field until setTextCursor
        // puts it back.
        QTextCursor cursor = config->textCursor();
        cursor.movePosition(QTextCursor::Start);
        config->setTextCursor(cursor);
        key(dialog, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("config"));
        // Block numbers count from 0, so 1 is the second line: Down moved inside the text and the
        // focus stayed.
        QCOMPARE(config->textCursor().blockNumber(), 1);
        key(dialog, Qt::Key_Escape); // ends editing, the dialog stays
        frames();
        QVERIFY(dialogNamed("vpnDialog"));
        QVERIFY(!form->isEditingConfig());
        key(dialog, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("user"));

        // Editing to the last line, then Down goes on to the user name.
        config->setFocus();
        // Focus alone does not start editing, Return does. With the cursor at the end no line is
        // left below, so Down leaves the field even while editing.
        key(dialog, Qt::Key_Return);
        cursor.movePosition(QTextCursor::End);
        config->setTextCursor(cursor);
        key(dialog, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("user"));
        dialog->closeWith(std::nullopt);
        QTRY_VERIFY(!dialogNamed("vpnDialog"));
    }

    // In the fixed mode, Down from the mode list walks the accounts' radio
    // buttons, and Up comes back the same way.
    void vpnAccountRadiosByArrows()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        // Two accounts stay under the limit of three, so the add tile is present and forms the
        // last stop on the way down.
        for (const char *id : {"a", "b"}) {
            VpnProfile p;
            p.id = id;
            p.name = QStringLiteral("Konto ") + id;
            p.ovpn = "client\nremote 192.0.2.10 443";
            await(VpnStore::instance().upsert(p));
        }
        await(VpnStore::instance().saveSettings(std::nullopt, std::nullopt, VpnMode::fixed, QStringLiteral("a")));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = new VpnSettingsScreen;
        app.navigation()->push(page);
        frames();
        page->row<SettingsTile>("mode-fixed")->setFocus();
        frames();
        // The way down passes the radio buttons only, not the edit and delete buttons of each
        // card. The way back starts from "add" and therefore names the three stops above it.
        const QStringList down{"fix-a", "fix-b", "add"};
        for (const QString &name : down) {
            key(&app, Qt::Key_Down);
            QTRY_COMPARE(focusName(), name);
        }
        for (const QString &name : {"fix-b", "fix-a", "mode-fixed"}) {
            key(&app, Qt::Key_Up);
            QTRY_COMPARE(focusName(), QString(name));
        }
        // Along a card the keys still reach its buttons.
        page->row<QPushButton>("fix-a")->setFocus();
        // Right moves along the card from fix-a to edit-a. Down from there keeps to the same
        // column and reaches edit-b rather than fix-b.
        key(&app, Qt::Key_Right);
        QTRY_COMPARE(focusName(), QStringLiteral("edit-a"));
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("edit-b"));
    }

    // Turning the VPN on is only a stored setting: the service still has no status and no current
    // connection afterwards.
    void vpnSwitchStoresAndStartsNothing()
    {
        ShellEnv env(false);
        await(VpnStore::instance().load());
        VpnSettingsScreen page;
        QVERIFY(showActive(&page));
        page.row<SettingsSwitch>("use")->setFocus();
        key(&page, Qt::Key_Return);
        QTRY_VERIFY(VpnStore::instance().enabled());
        // The row is looked up on each attempt and tested for null first, as the page may be
        // rebuilding its rows while this waits.
        QTRY_VERIFY(page.row<SettingsSwitch>("use") && page.row<SettingsSwitch>("use")->isChecked());
        QVERIFY(VpnService::instance().status().isEmpty());
        QVERIFY(!VpnService::instance().current());
        page.row<SettingsTile>("mode-priority")->click();
        QTRY_COMPARE(VpnStore::instance().mode(), VpnMode::priority);
    }

    void recordingsFolderByKeys()
    {
        ShellEnv env(false);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = new RecordingsSettingsScreen;
        app.navigation()->push(page);
        frames();
        // Reset is offered only while a folder of the user's own is stored; the same row appears
        // after the choice and goes again at the end.
        QVERIFY(!page->row<SettingsTile>("reset"));
        QCOMPARE(page->row<SettingsTile>("current")->subtitle(), L::of()->setRecordingsDefaultPath("IPTV-Aufnahmen"));
        // Back from the browser changes nothing.
        page->row<SettingsTile>("choose")->setFocus();
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<DirectoryBrowserScreen>(app));
        QVERIFY(app.navigation()->pop());
        frames();
        QVERIFY(!AppSettings::instance().recordingsPath);
        // The focus is set afresh before the second visit, so this part does not depend on where
        // the return from the browser left it.
        page->row<SettingsTile>("choose")->setFocus();
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<DirectoryBrowserScreen>(app));
        auto *browser = topAs<DirectoryBrowserScreen>(app);
        QTRY_VERIFY(browser->shownFolder());
        browser->openFolder(m_tree.path());
        frames();
        QCOMPARE(focusName(), QStringLiteral("take"));
        for (int i = 0; i < 3; ++i) { // parent, locked, sub
            key(&app, Qt::Key_Down);
            frames();
        }
        // Three steps from "take" pass parent and entry-0 and end on entry-1, which is "sub";
        // Return opens it without choosing it yet.
        QCOMPARE(focusName(), QStringLiteral("entry-1"));
        key(&app, Qt::Key_Return);
        frames();
        QCOMPARE(browser->shownFolder(), std::optional<QString>(m_tree.path() + "/sub"));
        QCOMPARE(browser->row<QLabel>("empty")->text(), L::of()->setbNoSubfolders());
        // Only "take" stores the folder being shown. The page underneath then has to pick up the
        // new path by itself.
        browser->row<QPushButton>("take")->setFocus();
        key(&app, Qt::Key_Return);
        QTRY_COMPARE(AppSettings::instance().recordingsPath, std::optional<QString>(m_tree.path() + "/sub"));
        QTRY_COMPARE(page->row<SettingsTile>("current")->subtitle(), m_tree.path() + "/sub");
        // Reset leaves the setting without a value instead of writing the default path into it.
        page->row<SettingsTile>("reset")->click();
        QTRY_VERIFY(!page->row<SettingsTile>("reset"));
        QVERIFY(!AppSettings::instance().recordingsPath);
    }

    void autostartStoresBothValues()
    {
        ShellEnv env(false);
        await(AppSettings::instance().load());
        QList<QPair<bool, bool>> sent;
        // Stands in for the platform channel and records each pair it is sent. The lambda refers
        // to `sent`, so the channel is put back before the test ends.
        AutoStartSettingsScreen::setChannelForTest([&sent](bool boot, bool wake) -> QCoro::Task<void> {
            sent.append({boot, wake});
            co_return;
        });
        {
            AutoStartSettingsScreen page;
            QVERIFY(showActive(&page));
            // The notice does not disable the page: the switch below still works, is sent and is
            // stored.
            QVERIFY(page.findChild<QLabel *>("unsupported"));
            page.row<SettingsSwitch>("onBoot")->setFocus();
            key(&page, Qt::Key_Return);
            QTRY_COMPARE(sent.size(), 1);
            // One flip sends both values together: boot is now on, wake goes along unchanged as
            // off.
            QCOMPARE(sent.at(0), qMakePair(true, false));
            QVERIFY(AppSettings::instance().settingsFile());
            // The file is written after the switch has flipped, so its appearance is awaited
            // before it is read.
            QTRY_VERIFY(QFile::exists(*AppSettings::instance().settingsFile()));
            const QJsonObject o = QJsonDocument::fromJson([&] {
                QFile f(*AppSettings::instance().settingsFile());
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }()).object();
            QCOMPARE(o.value("autoStartOnBoot").toBool(), true);
        }
        AutoStartSettingsScreen::setChannelForTest(nullptr);
        // A second page, built after the first was destroyed, must take its switches from the
        // settings. It is never shown, so the rows have to exist from construction on.
        AutoStartSettingsScreen again;
        QVERIFY(again.row<SettingsSwitch>("onBoot")->isChecked());
        QVERIFY(!again.row<SettingsSwitch>("onWake")->isChecked());
    }
};

// Provides main with an application object, which the widgets need, and runs the private slots in
// the order they are declared.
QTEST_MAIN(TestVpnPages)
#include "tst_vpn_pages.moc"
