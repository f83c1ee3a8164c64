// The help pages and the problem report page against the fake backend,
// driven by remote keys where a user would use them.
#include "settings_page_keys.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/help/help_source.h"
#include "core/support/report_service.h"
#include "features/settings/hilfe_screen.h"
#include "features/settings/report_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/settings_widgets.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "support/fake_backend.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

using namespace vyl;
using namespace vyl::test;

namespace {

// The remote's OK on the focused control (press and release, as a button
// takes it).
void select() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select); }

// Null when the page on top is of another type. The tests use this both to wait for a page to open
// and to see that it has closed.
template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// A missing label gives a readable placeholder and not a crash, so the failed comparison names the
// label that was not found.
QString textOf(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// The texts of a topic block, one per label, in order.
QStringList blockTexts(QWidget *block)
{
    QStringList out;
    for (QLabel *l : block->findChildren<QLabel *>()) {
        // A label that carries its unformatted text in this property is read from there, so the
        // comparison does not depend on markup in the shown text. Others are taken as they are.
        const QVariant plain = l->property("plainText");
        const QString text = plain.isValid() ? plain.toString() : l->text();
        // Labels without text are left out, so a block that has nothing to read gives an empty
        // list.
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// findChildren() follows the object tree, which need not be the order on screen. Sorting by the
// top edge within the window gives the reading order, so the indices in the tests count blocks
// from top to bottom. The page must be laid out for this.
QList<QFrame *> blocks(QWidget *page)
{
    QList<QFrame *> out;
    for (QFrame *f : page->findChildren<QFrame *>(QStringLiteral("block")))
        out << f;
    std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    return out;
}

// Counts requests for the topic list and for single topics alike, since both go to the same
// address and differ only in the query.
int helpRequests(FakeBackend &b) { return b.http().count(QStringLiteral("/hilfe/api.php")); }

} // namespace

// Runs the help and report pages against a backend of their own for each test. A test calls
// useBackend() before it opens a page, then checks both what the page shows and which requests
// reached the backend.
class TestHelpAndReportPages : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_backendDir;
    // Declared after its directory and therefore destroyed before it, so the backend does not
    // outlive the folder it was given.
    std::unique_ptr<FakeBackend> m_backend;

    // Points the service addresses at this test's backend. It must be called again in each test,
    // since every backend is a new one with its own address.
    void useBackend() { ServiceConfig::setForTest(SyncInstallations::testConfig(m_backend->baseUrl())); }

private Q_SLOTS:
    // Called before each test and each data row, so the request log starts empty and the counts
    // below can be exact.
    void init()
    {
        m_backendDir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<FakeBackend>(m_backendDir->path(), QStringLiteral("ab").repeated(24));
        QVERIFY(m_backend->listen());
        // The help cache is static and would carry answers over from one test to the next. A page
        // would then load without any request.
        HelpSource::cacheClear();
    }

    void cleanup()
    {
        closeOpenDialogs();
        HelpSource::cacheClear();
        m_backend.reset();
    }

    // By keys: the list in English with its symbol, the topic opens, its
    // blocks render every paragraph kind, Down wraps from the last block to
    // the first.
    void topicsReadByKeys()
    {
        ShellEnv env(true);
        useBackend();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(routes::settings(routes::Settings::Help));
        auto *list = topAs<HilfeScreen>(app);
        QVERIFY(list);
        // The list comes from the backend, so its tiles exist only after the answer has been
        // handled.
        QTRY_VERIFY(list->findChild<SettingsTile *>("topic-einrichten"));
        QCOMPARE(list->language(), QStringLiteral("en"));
        // The language goes along in the query, so the texts compared below are the backend's
        // English ones and not translated on the device.
        QCOMPARE(m_backend->http().requests().constLast().query.toString(), QStringLiteral("lang=en"));
        auto *card = list->findChild<SettingsTile *>("topic-einrichten");
        QCOMPARE(card->title(), QStringLiteral("Setting up"));
        QCOMPARE(card->subtitle(), QStringLiteral("Access data, pairing, first steps"));
        QVERIFY(list->findChild<SettingsTile *>("topic-7"));

        // Reaches the tile with Down alone, which shows that a user with a remote control gets
        // there. The helper gives up after 24 presses.
        QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("topic-einrichten")), qPrintable(focusName()));
        key(&app, Qt::Key_Select);
        QTRY_VERIFY(topAs<HilfeThemaScreen>(app));
        auto *topic = topAs<HilfeThemaScreen>(app);
        // Waits for the full number of blocks, since the topic page opens before its content has
        // arrived.
        QTRY_COMPARE(blocks(topic).size(), 7);
        QCOMPARE(m_backend->http().requests().constLast().query.toString(), QStringLiteral("t=einrichten&lang=en"));
        const QList<QFrame *> b = blocks(topic);
        QCOMPARE(blockTexts(b[0]), (QStringList{"First steps", "Enter your access data."}));
        // Each entry of a list becomes a label of its own with the bullet as part of its text. The
        // last entry is still German, so a text without a translation is shown as it is.
        QCOMPARE(blockTexts(b[1]), (QStringList{QStringLiteral("\u2022  Server address"), QStringLiteral("\u2022  User name"),
                                                QStringLiteral("\u2022  Passwort")}));
        QCOMPARE(blockTexts(b[2]), QStringList{"No typing: pair with your phone."});
        QCOMPARE(blockTexts(b[3]), (QStringList{"Keys", "OK: select", "Back closes"}));
        // A block without any text still takes its place in the order and is not skipped.
        QCOMPARE(blockTexts(b[4]), QStringList());
        QCOMPARE(blockTexts(b[5]), QStringList{"Sonderfall"});
        QCOMPARE(blockTexts(b[6]), QStringList{"The end"});

        // Starts at the last but one, so the first Down is an ordinary step and the second one
        // wraps to the top. Up from there has to lead back to the end.
        b[5]->setFocus();
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(QApplication::focusWidget(), b[6]);
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(QApplication::focusWidget(), b[0]);
        key(&app, Qt::Key_Up);
        QTRY_COMPARE(QApplication::focusWidget(), b[6]);
    }

    // The empty list shows its view; retry within the hour comes from the
    // cache. A topic id given as a number is asked for and cached as text.
    void emptyListAndCachedRetry()
    {
        ShellEnv env(false);
        useBackend();
        // The fake backend has no topics in French, which gives a successful but empty answer.
        LocaleController::instance().setValue(QStringLiteral("fr"));
        HilfeScreen page;
        page.resize(1280, 720);
        QTRY_VERIFY(page.findChild<QWidget *>("helpEmpty"));
        QCOMPARE(helpRequests(*m_backend), 1);
        // An empty list is a valid answer and is stored like any other. The retry therefore ends
        // in the same view and the count of requests stays at 1.
        page.findChild<QPushButton *>("retry")->click();
        QTRY_VERIFY(!page.loader()->running());
        QTRY_VERIFY(page.findChild<QWidget *>("helpEmpty"));
        QCOMPARE(helpRequests(*m_backend), 1);

        await(HelpSource::topics(QStringLiteral("de")));
        // The key of a list is made of its language, that of a topic of its id and language, so
        // answers in different languages do not overwrite one another.
        QVERIFY(HelpSource::cacheRead(QStringLiteral("liste:de")));
        const QList<HelpSection> remote = await(HelpSource::topic(QStringLiteral("7"), QStringLiteral("de")));
        QVERIFY(remote.isEmpty());
        QCOMPARE(m_backend->http().requests().constLast().query.toString(), QStringLiteral("t=7&lang=de"));
        // The topic came back without sections and is stored all the same, under the id as text.
        QVERIFY(HelpSource::cacheRead(QStringLiteral("thema:7:de")));
        // Reads the stored list once more through the parser: the second topic's id comes out as
        // the text 7, fit for use in queries and cache keys.
        QCOMPARE(HelpSource::topicsOf(*HelpSource::cacheRead(QStringLiteral("liste:de"))).at(1).id, QStringLiteral("7"));
    }

    // Stored answers serve for an hour: 59 minutes later no request, 61
    // minutes later a new one.
    void cacheLastsAnHour()
    {
        ShellEnv env(false);
        useBackend();
        ManualClock clock;
        await(HelpSource::topics(QStringLiteral("en")));
        // At 59 minutes the second call is served from the cache.
        clock.advance(59 * 60'000);
        await(HelpSource::topics(QStringLiteral("en")));
        QCOMPARE(helpRequests(*m_backend), 1);
        // Makes it 61 minutes since the answer was stored but only 2 since it was last read. The
        // new request shows that reading does not extend the hour.
        clock.advance(2 * 60'000);
        await(HelpSource::topics(QStringLiteral("en")));
        QCOMPARE(helpRequests(*m_backend), 2);
    }

    // The three error views.
    void errorViews_data()
    {
        // An empty answer is the mark for the unreachable case and not a reply of zero length;
        // errorViews() chooses its setup by it.
        QTest::addColumn<QByteArray>("answer"); // empty: no backend answers
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("detail");
        QTest::newRow("backend error") << QByteArray("{\"ok\":false,\"error\":\"Wartung bis 12 Uhr\"}")
                                       << "The server could not deliver the help." << "Try again in a moment."
                                       << "Wartung bis 12 Uhr";
        // Neither a success nor a reason, so the detail falls back to a fixed text.
        QTest::newRow("no error text") << QByteArray("{\"ok\":1}") << "The server could not deliver the help."
                                       << "Try again in a moment." << "Unbekannter Fehler";
        // Valid JSON but not an object. It must end in the error view like a reported failure,
        // with its own detail.
        QTest::newRow("a JSON list") << QByteArray("[1,2]") << "The server could not deliver the help."
                                     << "Try again in a moment." << "Unerwartete Antwort";
        // The device could not reach the server at all, so title and hint differ from the other
        // rows. The empty detail means that it is not compared.
        QTest::newRow("unreachable") << QByteArray() << "The help could not be loaded."
                                     << "The device cannot reach the server. Check the internet connection and try again."
                                     << "";
    }

    void errorViews()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QString, detail);
        ShellEnv env(false);
        if (answer.isEmpty()) {
            // Listening for a moment yields a port that was free. The server is destroyed at the
            // end of this block, so the port refuses connections by the time the page tries to
            // load.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            ServiceConfig::setForTest(
                SyncInstallations::testConfig(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())));
        } else {
            useBackend();
            // Set before the page is made, because the page starts loading by itself.
            m_backend->setHelpAnswer(QStringLiteral("en"), {}, answer);
        }
        HilfeScreen page;
        page.resize(1280, 720);
        QTRY_VERIFY(page.findChild<QWidget *>("helpError"));
        QCOMPARE(textOf(&page, "errorTitle"), title);
        QCOMPARE(textOf(&page, "errorHint"), hint);
        if (!detail.isEmpty())
            QCOMPARE(textOf(&page, "errorDetail"), detail);
        // A failure must not be stored, or the error would stay for an hour and a retry could not
        // help.
        QVERIFY(!HelpSource::cacheRead(QStringLiteral("liste:en")));
    }

    // A change of language while the list is open empties the cache and
    // loads the list in the new language; an open topic stays as it was.
    void languageChangeReloadsTheList()
    {
        ShellEnv env(true);
        useBackend();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(routes::settings(routes::Settings::Help));
        auto *list = topAs<HilfeScreen>(app);
        QTRY_VERIFY(list->findChild<SettingsTile *>("topic-einrichten"));
        list->findChild<SettingsTile *>("topic-einrichten")->click();
        QTRY_VERIFY(topAs<HilfeThemaScreen>(app));
        auto *topic = topAs<HilfeThemaScreen>(app);
        QTRY_COMPARE(blocks(topic).size(), 7);
        // Counted after both the list and the topic have loaded, so only requests caused by the
        // change of language come on top.
        const int before = helpRequests(*m_backend);

        LocaleController::instance().setValue(QStringLiteral("de"));
        QTRY_COMPARE(list->language(), QStringLiteral("de"));
        QTRY_COMPARE(list->findChild<SettingsTile *>("topic-einrichten")->title(), QStringLiteral("Einrichten"));
        // Just one more request, the one for the list. The open topic is not loaded again,
        // although it lies on top.
        QCOMPARE(helpRequests(*m_backend), before + 1);
        // The topic's entry is gone as well, so the whole cache was emptied and not just the
        // list's part.
        QVERIFY(!HelpSource::cacheRead(QStringLiteral("thema:einrichten:en")));
        // The text on screen is still English, so whoever is reading does not lose their place.
        QCOMPARE(blockTexts(blocks(topic).first()).first(), QStringLiteral("First steps"));
    }

    // By keys: a chip, the description, the log switch off, send; the
    // report arrives once (a second press meanwhile does nothing) without
    // the log and with the German area label shown; the thanks view follows.
    void reportSentByKeys()
    {
        ShellEnv env(true);
        useBackend();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(routes::settings(routes::Settings::ProblemReport));
        auto *page = topAs<ReportScreen>(app);
        QVERIFY(page);
        // An area is chosen from the start, so a report can be sent without touching the chips.
        QCOMPARE(page->area(), QStringLiteral("crash"));
        // The area's label is German although the interface is English here.
        QCOMPARE(page->row<QPushButton>("report-playback")->text(),
                 QStringLiteral("Player-Fehler (schwarzes Bild, Ton weg, Spulen)"));
        QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("report-crash")), qPrintable(focusName()));
        // The chips lie side by side, and four presses at most must be enough to reach the one
        // wanted.
        QVERIFY2(keyUntil(&app, Qt::Key_Right, QStringLiteral("report-playback"), 4), qPrintable(focusName()));
        select();
        QTRY_COMPARE(page->area(), QStringLiteral("playback"));
        // Choosing a chip must leave the focus on it, or the next Down would start from somewhere
        // else.
        QTRY_COMPARE(focusName(), QStringLiteral("report-playback"));
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("report-text"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Nach dem Spulen bleibt das Bild schwarz."));
        // Down has to leave the text field here and may not be kept by the editor for moving its
        // cursor.
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("withLog"));
        select();
        QTRY_VERIFY(!page->withLog());
        QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("send")), qPrintable(focusName()));
        // Earlier requests are dropped from the log, so the count below covers only what sending
        // causes.
        m_backend->http().clearLog();
        auto *send = page->row<QPushButton>("send");
        send->click();
        QVERIFY(page->isSending());
        // Presses the button again while the first report is still on its way. It is looked up
        // anew so that the press meets the button shown at this moment.
        page->row<QPushButton>("send")->click();
        // Goes past the button, so a disabled button alone would not be enough: send() itself has
        // to turn down a second call while one is running.
        page->send();
        QTRY_VERIFY(page->isSent());
        QCOMPARE(m_backend->http().count(QStringLiteral("/report.php")), 1);
        const QJsonObject r = m_backend->reports().constLast();
        QCOMPARE(r.value("area").toString(), QStringLiteral("playback"));
        QCOMPARE(r.value("body").toString(), QStringLiteral("Nach dem Spulen bleibt das Bild schwarz."));
        // With the switch off the field is missing altogether and not merely empty.
        QVERIFY(!r.contains("log"));
        QCOMPARE(textOf(page, "thanks"), QStringLiteral("Thank you \u2014 the report has arrived."));
        QTRY_COMPARE(focusName(), QStringLiteral("done"));
        select();
        // The button on the thanks view closes the page, so another page is on top afterwards.
        QTRY_VERIFY(!topAs<ReportScreen>(app));
    }

    // The form's focus wraps around: Down on its last control (send) goes
    // to its first (the button to the support chat).
    void reportFormFocusWraps()
    {
        ShellEnv env(true);
        useBackend();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(routes::settings(routes::Settings::ProblemReport));
        QVERIFY(topAs<ReportScreen>(app));
        // Going down through the whole form also shows that no control on the way holds the focus.
        QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("send")), qPrintable(focusName()));
        key(&app, Qt::Key_Down);
        QTRY_COMPARE(focusName(), QStringLiteral("toChat"));
    }

    // Blanks send nothing and say nothing; a failure shows the service's
    // sentence and keeps the form.
    void blankAndFailedReports()
    {
        ShellEnv env(false);
        useBackend();
        ReportScreen page;
        page.resize(1280, 720);
        page.show();
        // Spaces and a line break only: the text is not empty, yet it must count as blank.
        page.row<QPlainTextEdit>("report-text")->setPlainText(QStringLiteral("   \n "));
        page.send();
        // Checked right after the call without waiting, since a blank text must not even start to
        // send.
        QVERIFY(!page.isSending());
        QCOMPARE(SnackBar::current(&page), QString());
        QCOMPARE(m_backend->http().count(QStringLiteral("/report.php")), 0);

        // From here on the backend answers with an error status, so the same call that would
        // deliver the report fails.
        m_backend->setFailStatus(500);
        page.row<QPlainTextEdit>("report-text")->setPlainText(QStringLiteral("Absturz beim Start"));
        page.send();
        // Sending has to end after a failure too; otherwise the form would stay locked and the
        // user could not try again.
        QTRY_VERIFY(!page.isSending());
        QVERIFY(!page.isSent());
        // The text in the snack bar is the service's own error message, passed on unchanged.
        QCOMPARE(SnackBar::current(&page), QStringLiteral("fault"));
        // What the user typed is still there, so a second try needs no new typing.
        QCOMPARE(page.row<QPlainTextEdit>("report-text")->toPlainText(), QStringLiteral("Absturz beim Start"));
    }
};

QTEST_MAIN(TestHelpAndReportPages)
#include "tst_help_and_report_pages.moc"
