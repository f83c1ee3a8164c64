/*
 * Exercises the load error panel and the update prompt through their real widgets. The panel is
 * fed failures from a local HTTP server, a closed port and plain texts, and is checked for its
 * wording, its retry button and the absence of the password. The update tests start
 * promptUpdateInstall() as a coroutine, find each dialog by object name, close it with a choice
 * and wait for a done flag. Services and open dialogs are shared by the whole process, so init()
 * resets the services and cleanup() closes what a test left open.
 */
#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/update/update_hand_off.h"
#include "core/update/update_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"
#include "features/shared/app_dialog.h"
#include "features/shared/load_error.h"
#include "features/shared/update_prompt.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <qcoro/qcorotimer.h>
#include <QTest>

using namespace vyl;

namespace {
// The same value goes into the request addresses and into Redact, so finding it in a label proves
// that a text reached the screen unredacted.
const QString kSecret = QStringLiteral("Geheim-Passwort-99");

// Runs one request through the HTTP layer and returns its failure as the
// list page would catch it.
std::exception_ptr failureOf(const QString &url, int receiveTimeoutMs = 0)
{
    HttpOptions o;
    o.connectTimeoutMs = 3000;
    o.receiveTimeoutMs = receiveTimeoutMs;
    HttpClient client(o);
    const HttpResponse r = test::await(client.get(url));
    // A request that succeeds unexpectedly gives a null pointer, which the caller's check of the
    // error turns into a test failure.
    if (r.ok())
        return {};
    return std::make_exception_ptr(HttpError(r));
}

// Handles pending events several times over, since one round may post work for the next. It does
// not wait for time to pass; steps that need time use QTRY_VERIFY instead.
void frames(int n = 5)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

// Gives null while no such dialog is open, so it can be polled with QTRY_VERIFY. Code that uses
// the result directly relies on the dialog being open already.
AppDialog *dialogNamed(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

// Looks at labels only, not at button texts, and also finds labels that are hidden.
bool showsText(QWidget *w, const QString &needle)
{
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text().contains(needle))
            return true;
    return false;
}
// Takes the addresses the application asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by name through the meta-object, so it must stay a slot that
    // takes one QUrl, and its name must match the string given to setUrlHandler().
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestLoadErrorUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        test::resetUiServices();
        Redact::setSecret(QStringLiteral("test-pass"), kSecret);
    }
    // Also runs after a failed check has left a test early, so its dialogs cannot be found by the
    // next test.
    void cleanup() { test::closeOpenDialogs(); }

    void loadErrorKinds()
    {
        test::TempAppFolder folder;
        test::FakeHttpServer server;
        server.listen();
        server.route("/player_api.php", [](const auto &) { return test::FakeHttpServer::Reply::text("boom", 500); });
        // The reply stalls, which leaves it to the client's receive limit of 300 ms to end the
        // request.
        server.route("/slow", [](const auto &) {
            test::FakeHttpServer::Reply r;
            r.stall = true;
            return r;
        });
        // Listening on port 0 makes the system pick a free port. The number has to be read before
        // close(), after which nothing listens there and a connection is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 closedPort = closed.serverPort();
        closed.close();

        const QString query = "?username=anna&password=" + kSecret;
        // Puts the password into the configured host as well, because the panel's server line is
        // built from an address too.
        AppSettings::instance().xtreamHost = "http://anna:" + kSecret + "@127.0.0.1:" + QString::number(server.port());

        struct Case {
            const char *name;
            std::exception_ptr error;
            bool noNetwork;
        };
        // Built by hand, so the case does not depend on how this machine's network answers a
        // lookup of an unknown name.
        HttpResponse notFound;
        notFound.kind = HttpErrorKind::Connection;
        notFound.networkError = QNetworkReply::HostNotFoundError;
        notFound.errorText = Redact::text("Host iptv.invalid not found: http://iptv.invalid/player_api.php" + query);
        // The requests run while this list is being built, so the server and the closed port must
        // be ready before it.
        const QList<Case> cases{
            {"host not found", std::make_exception_ptr(HttpError(notFound)), true},
            // A machine that refuses the connection was reached: the general title
            // and its own text, not the DNS advice.
            {"refused", failureOf("http://127.0.0.1:" + QString::number(closedPort) + "/player_api.php" + query), false},
            {"http 500", failureOf(server.baseUrl() + "/player_api.php" + query), false},
            {"timeout", failureOf(server.baseUrl() + "/slow" + query, 300), false},
        };
        for (const Case &c : cases) {
            QVERIFY2(c.error, c.name);
            int retries = 0;
            // The callback holds a reference to retries, which is declared first and so outlives
            // the panel.
            LoadError panel(c.error, [&retries] { ++retries; });
            QCOMPARE(panel.failure().noNetwork(), c.noNetwork);
            QCOMPARE(panel.titleText(), c.noNetwork ? QStringLiteral("No connection to the server")
                                                    : QStringLiteral("Error while loading"));
            QVERIFY2(panel.serverText().startsWith("Server: http://"), qPrintable(panel.serverText()));
            QVERIFY(!panel.detailsExpanded());
            // Opened before the labels are searched, so that the search for the password covers
            // the details as well.
            panel.setDetailsExpanded(true);
            QVERIFY(!panel.detailsText().isEmpty());
            for (QLabel *l : panel.findChildren<QLabel *>())
                QVERIFY2(!l->text().contains(kSecret), c.name);
            QVERIFY2(!panel.accessButton(), c.name); // only a refused login leads to the access data
            QCOMPARE(panel.focusButton(), panel.retryButton());
            QTest::mouseClick(static_cast<QPushButton *>(panel.retryButton()), Qt::LeftButton);
            QCOMPARE(retries, 1);
        }
    }

    // Expects no configured host although loadErrorKinds() stores one, so the setting has to be
    // empty again between the two. The retry callback is empty here, and the panel must accept
    // that.
    void loadErrorServerNotSet()
    {
        LoadError panel(LoadFailure::fromText("OS Error: errno = 71"), {});
        QCOMPARE(panel.serverText(), QStringLiteral("Server: (not set)"));
        QCOMPARE(panel.titleText(), QStringLiteral("Error while loading")); // 71 is not 7
        QCOMPARE(panel.bodyText(), QStringLiteral("OS Error: errno = 71"));
        LoadError dns(LoadFailure::fromText("Failed host lookup: 'x' (errno = 7)"), {});
        QVERIFY(dns.bodyText().contains("DNS"));
        QVERIFY(dns.detailsText().contains("errno = 7")); // details keep the full text
    }

    void updateOfferDeclined()
    {
        QWidget host;
        host.show();
        UpdateService::instance().setBeta(true);
        // Starts as true, so a false at the end shows that the prompt really returned it.
        bool done = false, result = true;
        // The pointers are parameters rather than captures, because a coroutine copies its
        // parameters into its frame, while captures live in the lambda object, which is a
        // temporary here and gone after this statement.
        auto t = [](QWidget *h, bool *d, bool *r) -> QCoro::Task<void> {
            *r = co_await promptUpdateInstall(h, UpdateInfo{"3.1", 31, "https://x", "Neu: Dinge", false, ""});
            *d = true;
        }(&host, &done, &result);
        frames();
        AppDialog *offer = dialogNamed("updateOffer");
        QVERIFY(offer);
        QVERIFY(showsText(offer, "Neu: Dinge"));
        QVERIFY(offer->findChildren<QLabel *>().size() >= 3); // beta row is there
        // Where the package is only downloaded and checked, the button says so.
        QStringList buttons;
        for (const QPushButton *b : offer->findChildren<QPushButton *>())
            buttons << b->text();
        QVERIFY2(buttons.contains(UpdateHandOff::forThisPlatform()->runsInstaller() ? "Install now" : "Download and check"),
                 qPrintable(buttons.join(" | ")));
        // Closing without any choice counts as declining.
        offer->closeWith(std::nullopt);
        QTRY_VERIFY(done);
        QVERIFY(!result);
    }

    void updateDownloadFailsAndProgress()
    {
        QWidget host;
        host.show();
        auto &u = UpdateService::instance();
        bool release = false;
        // Stands in for the real download. It holds the prompt in its progress stage until release
        // is set, checking every 10 ms without blocking the event loop, and then returns a text,
        // which means failure; an empty optional means success.
        u.setInstallerForTest([&release](UpdateInfo) -> QCoro::Task<std::optional<QString>> {
            UpdateService::instance().setProgress(std::nullopt);
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return QStringLiteral("Pruefsumme passt nicht — Datei verworfen, nichts installiert.");
        });
        bool done = false, result = true;
        auto t = [](QWidget *h, bool *d, bool *r) -> QCoro::Task<void> {
            *r = co_await promptUpdateInstall(h, UpdateInfo{"3.1", 31, "https://x", "", false, QString(64, 'a')});
            *d = true;
        }(&host, &done, &result);
        frames();
        dialogNamed("updateOffer")->closeWith(1);
        QTRY_VERIFY(dialogNamed("updateProgress"));
        auto *bar = dialogNamed("updateProgress")->findChild<QProgressBar *>();
        QCOMPARE(bar->maximum(), 0); // indeterminate until the size is known
        // The fraction is scaled to a range of 1000 steps, so 0.5 becomes 500.
        u.setProgress(0.5);
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), 500);
        release = true;
        QTRY_VERIFY(dialogNamed("updateFailed"));
        QVERIFY(!dialogNamed("updateProgress"));
        // The installer's own message has to reach the user, not just a general failure notice.
        QVERIFY(showsText(dialogNamed("updateFailed"), "Pruefsumme passt nicht"));
        dialogNamed("updateFailed")->closeWith(0);
        QTRY_VERIFY(done);
        QVERIFY(!result);
    }

    // An update whose verified package already lies in the downloads folder
    // is not offered again: the prompt says where it lies. While one prompt
    // runs, another (the home shell's, when a manual check publishes the
    // same update) shows nothing, so no offer comes back once the first has
    // ended.
    void keptUpdateIsNotOfferedAgain()
    {
        test::TempAppFolder folder;
        UrlCatcher opened;
        // Catches the request to open a folder, so no file manager starts during the test. The
        // handler applies to the whole process and is removed at the end, before the catcher goes
        // away.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        QWidget host;
        host.show();
        // The package's real digest: a kept package is hashed again before it counts.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash("paket", QCryptographicHash::Sha256).toHex());
        const UpdateInfo info{"1.19.214", 286, "https://x/Vyl.tar.gz", "", false, digest};
        const QString package = QDir(AppPaths::downloadsDir()).filePath(QStringLiteral("Vyl-1.19.214.tar.gz"));
        // Leaves behind what a finished download consists of: the package, whose bytes match the
        // digest above, and a record with version code, digest and path. The third prompt depends
        // on both.
        UpdateService::instance().setInstallerForTest([package](UpdateInfo info) -> QCoro::Task<std::optional<QString>> {
            QFile file(package);
            file.open(QIODevice::WriteOnly);
            file.write("paket");
            file.close();
            QFile kept(AppPaths::supportFile(QString::fromLatin1(UpdateService::KeptFile)));
            kept.open(QIODevice::WriteOnly);
            kept.write(QJsonDocument(QJsonObject{{"versionCode", info.versionCode}, {"sha256", info.sha256}, {"file", package}})
                           .toJson());
            co_return std::nullopt;
        });
        bool firstDone = false, secondDone = false, result = true;
        auto prompt = [](QWidget *h, UpdateInfo i, bool *d, bool *r) -> QCoro::Task<void> {
            *r = co_await promptUpdateInstall(h, i);
            *d = true;
        };
        auto first = prompt(&host, info, &firstDone, &result);
        frames();
        // The first prompt is still waiting at its offer. The second must end within this very
        // call, which is why its flag is checked without handling events in between.
        auto second = prompt(&host, info, &secondDone, &result);
        QVERIFY(secondDone);
        // The first prompt has not returned yet, so this false can only come from the second.
        QVERIFY(!result);
        QCOMPARE(AppDialog::openDialogs().size(), 1);
        dialogNamed("updateOffer")->closeWith(1);
        QTRY_VERIFY(firstDone);
        // Gives an offer that might still be queued the chance to appear before the check that
        // none is open.
        frames();
        QVERIFY2(AppDialog::openDialogs().isEmpty(), "an offer came back after the update was kept");

        // The next check offers the same update: its place is shown instead.
        bool thirdDone = false;
        auto third = prompt(&host, info, &thirdDone, &result);
        QTRY_VERIFY(dialogNamed("updateSaved"));
        QVERIFY(!dialogNamed("updateOffer"));
        QVERIFY(showsText(dialogNamed("updateSaved"), QDir::toNativeSeparators(package)));
        // The folder is opened, not the package itself, and only once in the whole test.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(package).absolutePath())});
        dialogNamed("updateSaved")->closeWith(0);
        QTRY_VERIFY(thirdDone);
        QVERIFY(!result);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void updateWithoutPermission()
    {
        QWidget host;
        host.show();
        // The missing permission does not suppress the offer; it only matters once the user has
        // accepted.
        UpdateService::instance().setCanInstallForTest(false);
        bool done = false, result = true;
        auto t = [](QWidget *h, bool *d, bool *r) -> QCoro::Task<void> {
            *r = co_await promptUpdateInstall(h, UpdateInfo{"3.1", 31, "https://x", "", false, ""});
            *d = true;
        }(&host, &done, &result);
        frames();
        dialogNamed("updateOffer")->closeWith(1);
        QTRY_VERIFY(dialogNamed("updatePermission"));
        dialogNamed("updatePermission")->closeWith(1);
        QTRY_VERIFY(done);
        // Whatever the permission dialog leads to, this prompt ends without an installation and
        // reports false.
        QVERIFY(!result);
    }
};

QTEST_MAIN(TestLoadErrorUpdate)
#include "tst_load_error_update.moc"
