// The client of the service backend: token rules, JSON bodies, failures.
#include "core/net/backend_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>
#include <QTest>

using namespace vyl;
using Reply = test::FakeHttpServer::Reply;

// Each test method, and each row of a data table, runs between init() and cleanup() with a
// FakeHttpServer of its own. The clients are built inside the tests from config, whose backendUrl
// points at that server.
class TstBackendClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A new server starts with no routes and an empty request log, which the exact request
        // counts below rely on.
        server = std::make_unique<test::FakeHttpServer>();
        // The address is read only once the server listens. When a check fails in init(), Qt Test
        // does not run the test method.
        QVERIFY(server->listen());
        config.backendUrl = QUrl(server->baseUrl());
        config.appToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
    }
    void cleanup()
    {
        // The deadline override is a static setting and outlives the client; without this call the
        // 1200 ms of the trickle test would carry over to later tests.
        BackendClient::setDeadlineForTest(0);
        server.reset();
    }

    void tokenOnlyWhereThePathWantsIt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("token");
        QTest::newRow("sync") << "/sync.php" << true;
        QTest::newRow("pairing") << "/pair.php" << true;
        QTest::newRow("report") << "/report.php" << true;
        QTest::newRow("versions") << "/version.json" << false;
        QTest::newRow("help pages") << "/hilfe/api.php" << false;
    }
    void tokenOnlyWhereThePathWantsIt()
    {
        QFETCH(QString, path);
        QFETCH(bool, token);
        server->route(path, [](const auto &) { return Reply::json(R"({"ok":true})"); });
        const BackendClient client(config);
        QVERIFY(BackendClient::isOk(test::await(client.get(path))));
        JsonMap body;
        body.insert(QStringLiteral("b"), 1);
        body.insert(QStringLiteral("a"), QStringLiteral("x"));
        QVERIFY(BackendClient::isOk(test::await(client.post(path, body))));
        const auto log = server->requests();
        QCOMPARE(log.size(), 2);
        // Both the GET and the POST must follow the token rule. On paths without the token the
        // header has to compare equal to an empty array.
        for (const auto &req : log)
            QCOMPARE(req.header("X-App-Token"), token ? config.appToken.toUtf8() : QByteArray());
        // JsonMap keeps the order of insertion, so b stays before a; a QJsonObject would have
        // sorted them.
        QCOMPARE(log.at(1).body, QByteArray(R"({"b":1,"a":"x"})"));
        QCOMPARE(log.at(1).header("Content-Type"), QByteArray("application/json"));
    }

    // A query value reaches a standard web server as it was sent: a "+"
    // must not turn into a blank (base64 device keys hold "+" and "/").
    void queryValuesArriveAsSent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("base64 key") << "LK+roS1/Qw==";
        QTest::newRow("blank") << "a b";
        QTest::newRow("delimiters") << "a&b=c#d?e;f";
        QTest::newRow("percent sign") << "100 % sure";
        QTest::newRow("letters") << "Grüße";
    }
    void queryValuesArriveAsSent()
    {
        QFETCH(QString, value);
        server->route("/chat.php", [](const auto &) { return Reply::json(R"({"ok":true})"); });
        const BackendClient client(config);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("pub"), value);
        // The path brings a query of its own, and the separate query has to be joined to it: the
        // server must see both do and pub.
        QVERIFY(BackendClient::isOk(test::await(client.get(QStringLiteral("/chat.php?do=messages"), query))));
        const test::FakeHttpServer::Request req = server->requests().last();
        QCOMPARE(req.query.queryItemValue(QStringLiteral("do")), QStringLiteral("messages"));
        // FullyDecoded removes all percent encoding, so the result compares with the plain text;
        // the default form may leave escapes such as %25 in place.
        QCOMPARE(req.query.queryItemValue(QStringLiteral("pub"), QUrl::FullyDecoded), value);
    }

    void answersAndFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("keys");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true,"rev":3})") << false << true << 2;
        // Only the JSON boolean true counts as ok. The text "true" and the number 1 are still
        // valid answers with one key, so they do not throw.
        QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true"})") << false << false << 1;
        QTest::newRow("ok as number") << 200 << QByteArray(R"({"ok":1})") << false << false << 1;
        // Whatever is not a JSON object comes back as an empty object with 0 keys, and the call
        // does not fail.
        QTest::newRow("a list") << 200 << QByteArray("[1,2]") << false << false << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false << 0;
        QTest::newRow("empty") << 204 << QByteArray() << false << false << 0;
        // The status decides before the body does: a 500 throws even though its body says ok. The
        // ok and keys columns go unused in the rows that throw, as the test returns early there.
        QTest::newRow("server error") << 500 << QByteArray(R"({"ok":true})") << true << false << 0;
        QTest::newRow("token refused") << 401 << QByteArray(R"({"ok":false})") << true << false << 0;
    }
    void answersAndFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, throws);
        QFETCH(bool, ok);
        QFETCH(int, keys);
        server->route("/sync.php", [=](const auto &) { return Reply::json(body, status); });
        const BackendClient client(config);
        if (throws) {
            QVERIFY_THROWS_EXCEPTION(HttpError, test::await(client.get("/sync.php")));
            return;
        }
        const QJsonObject answer = test::await(client.get("/sync.php"));
        QCOMPARE(BackendClient::isOk(answer), ok);
        QCOMPARE(answer.size(), keys);
    }

    // An answer of many entries is parsed and read on a worker thread; a
    // failed one still throws with its parsed body.
    void bigAnswersAreReadOffTheUiThread()
    {
        QByteArray items;
        for (int i = 0; i < 20000; ++i)
            items += (i ? "," : "") + QByteArray::number(i);
        const QByteArray big = R"({"ok":true,"items":[)" + items + "]}";
        int status = 200;
        // Both are captured by reference, so setting status to 503 further down changes the answer
        // without a new route.
        server->route("/support.php", [&](const auto &) { return Reply::json(big, status); });
        const BackendClient client(config);
        QCOMPARE(test::await(client.get("/support.php")).value("items").toArray().size(), 20000);

        QThread *readOn = nullptr;
        // The reader runs on a worker thread, so it must touch only what may be used there. It
        // writes readOn, which this thread reads only after await has returned the result.
        const int count = test::await(client.getRead<int>("/support.php", {}, {}, [&readOn](const QJsonObject &a) {
            readOn = QThread::currentThread();
            return int(a.value("items").toArray().size());
        }));
        QCOMPARE(count, 20000);
        QVERIFY(readOn && readOn != QCoreApplication::instance()->thread());

        status = 503;
        try {
            // This reader would return 1 for anything; the 503 has to throw instead of handing
            // that value out.
            test::await(client.getRead<int>("/support.php", {}, {}, [](const QJsonObject &) { return 1; }));
            QFAIL("a failed answer was read");
        } catch (const BackendError &e) {
            // The error carries the status and the parsed body, so a caller can still read details
            // from a failed answer.
            QCOMPARE(e.status, 503);
            QCOMPARE(e.answer.value("items").toArray().size(), 20000);
        }
    }

    void noBackendOrNoServerFails()
    {
        // The tests change copies and leave the shared config alone. An empty address makes
        // configured() false, and a call made anyway fails with HttpError like other failed
        // requests.
        ServiceConfig none = config;
        none.backendUrl = QUrl();
        QVERIFY(!BackendClient(none).configured());
        QVERIFY_THROWS_EXCEPTION(HttpError, test::await(BackendClient(none).get("/sync.php")));
        // The address is taken before the reset, since the server object that supplies it is gone
        // afterwards.
        const QUrl gone(server->baseUrl());
        server.reset(); // nothing listens there any more
        ServiceConfig closed = config;
        closed.backendUrl = gone;
        try {
            test::await(BackendClient(closed).post("/sync.php", JsonMap()));
            QFAIL("a closed port must fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind, HttpErrorKind::Connection);
            // Error texts can end up in front of users or in logs, so the token must not appear in
            // them.
            QVERIFY(!QString::fromUtf8(e.what()).contains(config.appToken));
        }
    }

    // A backend that sends one byte now and then never lets the receive
    // time-out strike; every path still ends within the deadline of its
    // job, failing as the receive time-out does.
    void tricklingBackendRunsIntoTheDeadline_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("deadlineMs");
        // Sync in both directions and the report have deadlines of their own; the other six rows
        // share DeadlineMs.
        QTest::newRow("sync pull") << "/sync.php" << false << int(BackendClient::SyncDeadlineMs);
        QTest::newRow("sync upload") << "/sync.php" << true << int(BackendClient::SyncDeadlineMs);
        QTest::newRow("pairing") << "/pair.php?do=take" << true << int(BackendClient::DeadlineMs);
        QTest::newRow("chat") << "/chat.php" << false << int(BackendClient::DeadlineMs);
        QTest::newRow("inbox") << "/support.php" << false << int(BackendClient::DeadlineMs);
        QTest::newRow("remote help") << "/remote.php?do=poll" << true << int(BackendClient::DeadlineMs);
        QTest::newRow("report") << "/report.php" << true << int(BackendClient::ReportDeadlineMs);
        QTest::newRow("update check") << "/version.json" << false << int(BackendClient::DeadlineMs);
        QTest::newRow("help pages") << "/hilfe/api.php" << false << int(BackendClient::DeadlineMs);
    }
    void tricklingBackendRunsIntoTheDeadline()
    {
        QFETCH(QString, path);
        QFETCH(bool, post);
        QFETCH(int, deadlineMs);
        // The timing is looked up by the bare path, so the query is cut off first:
        // "/pair.php?do=take" becomes "/pair.php". The real deadline is checked here because the
        // override below replaces it for the run itself.
        QCOMPARE(BackendClient::timingFor(path.section('?', 0, 0)).deadlineMs, deadlineMs);
        // The route and the test share the stream, so its written count can still be read once the
        // request has ended.
        auto stream = std::make_shared<Reply::Stream>();
        server->route(path.section('?', 0, 0), [stream](const auto &) { return Reply::streamed(stream, -1, -1, 150, 1); });
        BackendClient::setDeadlineForTest(1200);
        const BackendClient client(config);
        QElapsedTimer took;
        took.start();
        try {
            // Uploads and downloads are both tried, because the deadline has to hold for either
            // kind of request.
            if (post)
                test::await(client.post(path, JsonMap()));
            else
                test::await(client.getBody(path));
            QFAIL("a trickling answer must end in a time-out");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind, HttpErrorKind::ReceiveTimeout);
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Zeitüberschreitung beim Empfangen: ")),
                     e.what());
        }
        // The lower bound allows 100 ms of timer slack below the 1200 ms deadline. The upper bound
        // shows that the deadline ended the request and not the receive time-out, which would have
        // come later.
        QVERIFY2(took.elapsed() >= 1100 && took.elapsed() < BackendClient::ReceiveTimeoutMs,
                 qPrintable(QString::number(took.elapsed())));
        // At least two writes prove that data kept coming; a silent server would have tested the
        // wrong time-out.
        QVERIFY2(stream->written >= 2, "the fake did not trickle");
    }

    // Redirects are followed within the backend's own origin only: the
    // token never reaches another host or port.
    void redirectsStayWithTheBackend_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        // SELF, OTHER and LOCALHOST are replaced with real addresses in the test, as the ports are
        // known only once the servers listen.
        QTest::newRow("same origin") << "SELF/moved.php" << true;
        QTest::newRow("other port") << "OTHER/sync.php" << false;
        // This target is the same server and port under another host name, so the origin is judged
        // by the name as written and not by the machine it leads to.
        QTest::newRow("other host name") << "LOCALHOST/moved.php" << false;
    }
    void redirectsStayWithTheBackend()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        test::FakeHttpServer other;
        QVERIFY(other.listen());
        // The second server would answer any path with ok, so a redirect followed by mistake would
        // succeed and show up in its request log.
        other.setFallback([](const auto &) { return Reply::json(R"({"ok":true})"); });
        const QString to = QString(target)
                               .replace("SELF", server->baseUrl())
                               .replace("OTHER", other.baseUrl())
                               .replace("LOCALHOST", QStringLiteral("http://localhost:%1").arg(server->port()));
        server->route("/sync.php", [to](const auto &) {
            Reply r = Reply::text("moved", 302);
            r.headers = {{"Location", to.toUtf8()}};
            return r;
        });
        server->route("/moved.php", [](const auto &) { return Reply::json(R"({"ok":true})"); });
        const BackendClient client(config);
        try {
            const QJsonObject answer = test::await(client.get("/sync.php"));
            // A redirect that is not followed must end as an HttpError, so getting an answer here
            // is right only for the row of the same origin.
            QVERIFY2(followed, "a redirect elsewhere was followed");
            QVERIFY(BackendClient::isOk(answer));
        } catch (const HttpError &e) {
            QVERIFY2(!followed, e.what());
            QVERIFY(!QString::fromUtf8(e.what()).contains(config.appToken));
        }
        QVERIFY(other.requests().isEmpty());
        // The localhost row never addresses the second server, so only this count can show whether
        // its redirect was followed.
        QCOMPARE(server->count("/moved.php"), followed ? 1 : 0);
    }

private:
    std::unique_ptr<test::FakeHttpServer> server;
    // Kept between tests, but init() sets the address and the token anew each time.
    ServiceConfig config;
};

// Without a GUI this main still creates a QCoreApplication, which supplies the event loop for
// network replies and the main thread that the worker check compares with.
QTEST_GUILESS_MAIN(TstBackendClient)
#include "tst_backend_client.moc"
