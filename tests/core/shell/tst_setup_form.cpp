/*
 * Checks the setup form's rules and what a load failure tells the user. The field validators run
 * one by one from a table; validateSetup then picks the fields that matter for a kind, with a
 * SetupLock taking precedence. setupSaveFor turns the same input into the record submitSetup hands
 * to the backend's store, and the pull follows only if storing worked. The later tests feed
 * LoadFailure with HTTP errors, plain exceptions and raw text. QtTest pairs a _data slot with the
 * slot of the same name and runs that one once per row.
 */
#include "core/diagnostics/crash_log.h"
#include "core/shell/load_failure.h"
#include "core/shell/setup_form.h"
#include "core/storage/safe_file.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;
using M = std::optional<SetupMessage>;

class TestSetupForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("message"); // -1: accepted
        // Blanks alone count as missing, so the message is M3uUrlMissing and not UrlScheme.
        QTest::newRow("m3u empty") << "m3u" << "  " << int(SetupMessage::M3uUrlMissing);
        QTest::newRow("m3u scheme") << "m3u" << "ftp://x/list.m3u" << int(SetupMessage::UrlScheme);
        // Blanks around an otherwise good address are tolerated, as they easily come along when
        // pasting.
        QTest::newRow("m3u ok") << "m3u" << " https://x/list.m3u " << -1;
        QTest::newRow("server empty") << "server" << "" << int(SetupMessage::ServerUrlMissing);
        QTest::newRow("server capitals") << "server" << "HTTP://x:8080" << int(SetupMessage::UrlScheme);
        QTest::newRow("server slash") << "server" << "http://x:8080/" << -1;
        QTest::newRow("mac hyphens lower") << "mac" << "00-1a-79-12-34-56" << -1;
        QTest::newRow("mac colons") << "mac" << "00:1A:79:12:34:56" << -1;
        // Twelve correct hex digits are not enough; the separators are required, either colons or
        // hyphens as in the rows above.
        QTest::newRow("mac no separators") << "mac" << "001A79123456" << int(SetupMessage::MacFormat);
        QTest::newRow("mac five groups") << "mac" << "00:1A:79:12:34" << int(SetupMessage::MacFormat);
        QTest::newRow("user blanks") << "user" << "   " << int(SetupMessage::UsernameMissing);
        QTest::newRow("pass blanks") << "pass" << "  " << int(SetupMessage::PasswordMissing);
        QTest::newRow("pass ok") << "pass" << "x" << -1;
    }
    void fieldChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, message);
        M m;
        // Any name other than the four tested here falls through to validatePass, so a misspelt
        // field in the table would silently check the password rule.
        if (field == "m3u") m = validateM3u(text);
        else if (field == "server") m = validateServer(text);
        else if (field == "mac") m = validateMac(text);
        else if (field == "user") m = validateUser(text);
        else m = validatePass(text);
        QCOMPARE(m ? int(*m) : -1, message);
    }

    void hiddenFieldsAreNotChecked()
    {
        SetupInput in;
        in.kind = SetupKind::ard;
        // An untouched input passes for this kind because none of its fields is required; the {}
        // is a default SetupLock, meaning no lock.
        QVERIFY(validateSetup(in, {}).ok());
        in.kind = SetupKind::stalker;
        in.server = "http://portal";
        in.mac = "00:1A:79:12:34:56";
        QVERIFY(validateSetup(in, {}).ok()); // no user or password for a portal
        in.kind = SetupKind::xtream;
        // The input still carries the server and mac from the portal case, so only the two fields
        // that xtream adds are reported.
        auto e = validateSetup(in, {});
        QVERIFY(e.user && e.pass && !e.mac);
    }

    void domainLock()
    {
        const SetupLock lock = SetupLock::from(true, "http://brand.example:8080");
        QVERIFY(lock.locked);
        QVERIFY(!SetupLock::from(true, "  ").locked); // no domain: no lock
        // The lock wins over the requested kind: m3u is asked for, yet the m3u field stays hidden
        // and only user and password remain.
        const SetupFields f = setupFieldsFor(SetupKind::m3u, lock);
        QVERIFY(!f.kindSelector && !f.server && !f.pairing && f.userAndPass && !f.m3u);
        SetupInput in;
        in.user = "anna";
        in.pass = "geheim";
        QVERIFY(validateSetup(in, lock).ok()); // server not asked
        // The input names neither kind nor server; both come from the lock, which fixes the kind
        // to xtream and supplies its own domain as host.
        const SetupSave s = setupSaveFor(in, lock);
        QCOMPARE(s.kind, SetupKind::xtream);
        QCOMPARE(s.host, QStringLiteral("http://brand.example:8080"));
        QCOMPARE(s.user, QStringLiteral("anna"));
    }

    void saveByKind()
    {
        // Aggregate order is kind, server, user, pass, m3u, mac. Reordering the members of
        // SetupInput would shift these strings into other fields without a compile error, since
        // most are of the same type.
        SetupInput in{SetupKind::stalker, " http://portal ", "u", "p", "http://m3u", "00:1a:79:12:34:56"};
        SetupSave s = setupSaveFor(in, {});
        QCOMPARE(s.host, QStringLiteral(" http://portal ")); // as typed; the save trims
        QCOMPARE(s.mac, in.mac);
        in.kind = SetupKind::m3u;
        QCOMPARE(setupSaveFor(in, {}).url, QStringLiteral("http://m3u"));
    }

    void failedStoreReportsAndSkipsPull()
    {
        test::TempAppFolder folder;
        // Registers the value that the thrown message below contains, so that its absence from the
        // returned text proves the redaction.
        Redact::setSecret("t", "geheim123");
        bool pulled = false;
        SetupBackend b;
        // The unreachable co_return makes this lambda a coroutine. Without it the exception would
        // leave the call itself instead of being kept in the task and rethrown when it is awaited.
        b.store = [](SetupSave) -> QCoro::Task<void> {
            throw IoError("Schreiben fehlgeschlagen: settings.json (geheim123)");
            co_return;
        };
        // A coroutine lambda reaches its captures through the closure object, so b and pulled must
        // both outlive the await. Here they are locals of the test and do.
        b.pullAfterSetup = [&pulled]() -> QCoro::Task<void> {
            pulled = true;
            co_return;
        };
        auto err = test::await(submitSetup(b, SetupSave{}));
        QVERIFY(err.has_value());
        QVERIFY(err->contains("settings.json"));
        QVERIFY(!err->contains("geheim123"));
        QVERIFY(!pulled);

        // Only store is exchanged; the pull callback from above stays in place, and pulled may now
        // turn true.
        b.store = [](SetupSave) -> QCoro::Task<void> { co_return; };
        QCOMPARE(test::await(submitSetup(b, SetupSave{})), std::nullopt);
        QVERIFY(pulled);
        // The secrets are global to the process and would otherwise mask text in the tests that
        // follow.
        Redact::clearSecrets();
    }

    void loadFailureKinds_data()
    {
        QTest::addColumn<int>("kind"); // -1: not from HTTP
        QTest::addColumn<int>("netError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("noNetwork");
        QTest::newRow("host not found") << int(HttpErrorKind::Connection) << int(QNetworkReply::HostNotFoundError)
                                        << "Host x not found" << true;
        // A refusing machine was reached: no DNS advice, like the text form.
        QTest::newRow("refused") << int(HttpErrorKind::Connection) << int(QNetworkReply::ConnectionRefusedError)
                                 << "Connection refused" << false;
        // A network error of 0 is NoError, so in this row the kind alone must lead to the verdict.
        // A receive timeout below gives the opposite one, as a connection already existed.
        QTest::newRow("connect timeout") << int(HttpErrorKind::ConnectTimeout) << 0 << "Zeit" << true;
        QTest::newRow("http 500") << int(HttpErrorKind::Status) << 0 << "HTTP 500: /player_api.php" << false;
        QTest::newRow("receive timeout") << int(HttpErrorKind::ReceiveTimeout) << 0 << "Zeit" << false;
        QTest::newRow("text errno 7") << -1 << 0 << "SocketException: Failed host lookup (OS Error, errno = 7)" << true;
        QTest::newRow("text errno=7") << -1 << 0 << "x errno=7" << true;
        // The number has to match as a whole: 71 starts with 7 and 111 is another code, and
        // neither may count as a failed lookup.
        QTest::newRow("text errno 71") << -1 << 0 << "OS Error: Protocol error, errno = 71" << false;
        QTest::newRow("text errno 111") << -1 << 0 << "Connection refused, errno = 111" << false;
        QTest::newRow("text no address") << -1 << 0 << "No address associated with hostname" << true;
        QTest::newRow("text other") << -1 << 0 << "Ungültige Antwort" << false;
    }
    void loadFailureKinds()
    {
        QFETCH(int, kind);
        QFETCH(int, netError);
        QFETCH(QString, text);
        QFETCH(bool, noNetwork);
        LoadFailure f;
        if (kind >= 0) {
            HttpResponse r;
            r.kind = HttpErrorKind(kind);
            r.networkError = QNetworkReply::NetworkError(netError);
            r.errorText = text;
            // make_exception_ptr wraps the error without a throw and catch, giving from() the same
            // kind of pointer that a catch block would get from std::current_exception.
            f = LoadFailure::from(std::make_exception_ptr(HttpError(r)));
            QVERIFY(f.kind.has_value());
        } else {
            f = LoadFailure::from(std::make_exception_ptr(std::runtime_error(text.toStdString())));
        }
        QCOMPARE(f.noNetwork(), noNetwork);
    }

    void loadFailureRedacts()
    {
        // The password appears twice, in the user part and in the query, and both must go. It is
        // not registered as a secret here, so the masking has to work from the form of the
        // address.
        const auto f = LoadFailure::fromText("GET http://anna:geheim@h/player_api.php?password=geheim failed");
        QVERIFY(!f.text.contains("geheim"));
        QCOMPARE(loadErrorServer(""), std::nullopt);
        QVERIFY(!loadErrorServer("http://anna:geheim@h:8080")->contains("geheim"));
    }

    // The short form for a line on a page keeps the reason and leaves out
    // every address.
    void loadFailureBrief_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("brief");
        // The colon and blank that led up to the address are dropped with it, leaving no dangling
        // ": " at the end.
        QTest::newRow("status") << "HTTP 404: http://127.0.0.1:8081/3/movie/7/credits?api_key=***"
                                << "HTTP 404";
        QTest::newRow("time-out") << "Zeitüberschreitung beim Empfangen: https://api.example.org/3/tv/1"
                                  << "Zeitüberschreitung beim Empfangen";
        // An address in mid-sentence is cut out with one of its neighbouring blanks, so that a
        // single blank remains between the words.
        QTest::newRow("inside") << "Error transferring http://h/x - server replied: Not Found"
                                << "Error transferring - server replied: Not Found";
        QTest::newRow("no address") << "Connection refused" << "Connection refused";
    }
    void loadFailureBrief()
    {
        QFETCH(QString, text);
        QTEST(LoadFailure::fromText(text).brief(), "brief");
    }
};

// Provides a QCoreApplication, so the tests run without a display. The moc output is included
// below it because the Q_OBJECT class is defined in this source file and in no header.
QTEST_GUILESS_MAIN(TestSetupForm)
#include "tst_setup_form.moc"
