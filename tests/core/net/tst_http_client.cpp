/*
 * Drives HttpClient against a local fake server and checks the ways a request can end: with a
 * body, a status failure, a time-out, a lost or refused connection, a body over the limit, or a
 * cancel from its owner. A test registers a route that scripts the server's behaviour, awaits the
 * client's task and reads the HttpResponse. Failures arrive there as a kind and an error text, so
 * no test catches an exception. isConnectionFailure() tells a missing connection from the other
 * failures.
 */
#include "core/net/http_client.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QTcpServer>
#include <QTest>
#include <array>
#include <optional>

using namespace vyl;
using Reply = test::FakeHttpServer::Reply;

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersAndFailures()
    {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/ok", [](const auto &req) { return Reply::json("{\"q\":\"" + req.query.queryItemValue("a").toUtf8() + "\"}"); });
        server.route("/fail", [](const auto &) { return Reply::text("nope", 500); });
        server.route("/stall", [](const auto &) {
            Reply r;
            r.stall = true;
            return r;
        });
        server.route("/drop", [](const auto &) {
            Reply r;
            r.drop = true;
            return r;
        });

        HttpClient client({QUrl(server.baseUrl() + "/base"), 5000, 300, {{"User-Agent", "Vyl/1.19.213"}}});
        // The path is appended to the base address: /base and /x?y=1 give /base/x?y=1.
        // QUrl::resolved() would drop /base, because a path with a leading slash replaces the old
        // one.
        QCOMPARE(client.resolve("/x?y=1").toString(), server.baseUrl() + "/base/x?y=1");

        HttpClient root({QUrl(server.baseUrl()), 5000, 300, {{"User-Agent", "Vyl/1.19.213"}}});
        QUrlQuery q;
        q.addQueryItem("a", "b c");
        HttpResponse r = test::await(root.get("/ok", q));
        QVERIFY(r.ok());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{\"q\":\"b c\"}"));
        QCOMPARE(server.requests().last().header("User-Agent"), QByteArray("Vyl/1.19.213"));

        // The error text of a status failure names neither user nor password.
        QUrlQuery account;
        account.addQueryItem("username", "anna");
        account.addQueryItem("password", "geheim");
        r = test::await(root.get("/fail", account));
        QCOMPARE(r.kind, HttpErrorKind::Status);
        QCOMPARE(r.status, 500);
        QCOMPARE(r.body, QByteArray("nope"));
        QCOMPARE(r.errorText, "HTTP 500: " + server.baseUrl() + "/fail?username=***&password=***");

        // The connection stands but no answer comes, so the receive time-out ends the request.
        // That does not count as a connection failure, while the dropped connection below does.
        r = test::await(root.get("/stall"));
        QCOMPARE(r.kind, HttpErrorKind::ReceiveTimeout);
        QVERIFY(!r.isConnectionFailure());

        r = test::await(root.get("/drop"));
        QCOMPARE(r.kind, HttpErrorKind::Connection);
        QVERIFY(r.isConnectionFailure());
    }

    void refusedConnectionIsAConnectionFailureAndRedacted()
    {
        // Listening once makes the system pick a free port; after close() nothing accepts there,
        // so the request is refused. The port is read before close(), since serverPort() returns 0
        // for a server that is not listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpClient c({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), 5000, 0, {}});
        QUrlQuery q;
        q.addQueryItem("username", "anna");
        q.addQueryItem("password", "geheim");
        const HttpResponse r = test::await(c.get("/player_api.php", q));
        QCOMPARE(r.kind, HttpErrorKind::Connection);
        QVERIFY(!r.errorText.contains("geheim"));
    }

    void bodyLimit_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("declared"); // with Content-Length
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 65536 bytes pass and 65537 fail, whether the length is announced
        // in the header or found out while reading.
        const qint64 limit = 64 * 1024;
        QTest::newRow("exactly the limit, declared") << limit << true << true;
        QTest::newRow("exactly the limit, undeclared") << limit << false << true;
        QTest::newRow("one byte more, declared") << limit + 1 << true << false;
        QTest::newRow("one byte more, undeclared") << limit + 1 << false << false;
    }
    void bodyLimit()
    {
        QFETCH(qint64, total);
        QFETCH(bool, declared);
        QFETCH(bool, accepted);
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<Reply::Stream>();
        // A declared length of -1 announces none. With pieces of 1000 bytes, 65 of them make
        // 65000, and the 66th brings the total to 65536 or 65537.
        server.route("/list", [=](const auto &) {
            // Small pieces, so the limit is passed in the middle of one.
            return Reply::streamed(stream, total, declared ? total : -1, 0, 1000);
        });
        HttpOptions o;
        o.baseUrl = QUrl(server.baseUrl());
        o.maxBodyBytes = 64 * 1024;
        HttpClient client(o);
        QUrlQuery q;
        q.addQueryItem("password", "geheim");
        const HttpResponse r = test::await(client.get("/list", q));
        if (accepted) {
            QVERIFY2(r.ok(), qPrintable(r.errorText));
            QCOMPARE(r.body, QByteArray(int(total), 'x'));
        } else {
            QCOMPARE(r.kind, HttpErrorKind::TooLarge);
            QVERIFY(r.body.isEmpty());
            QVERIFY(!r.isConnectionFailure()); // not worth a retry
            QCOMPARE(r.errorText,
                     QStringLiteral("Die Antwort des Servers ist zu groß (über 64 KB): %1/list?password=***")
                         .arg(server.baseUrl()));
        }
    }

    void requestsEndWithTheirOwner()
    {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/stall", [](const auto &) {
            Reply r;
            r.stall = true;
            return r;
        });
        server.route("/ok", [](const auto &) { return Reply::json("[]"); });
        auto *owner = new QObject;
        HttpOptions o;
        o.baseUrl = QUrl(server.baseUrl());
        o.cancelWith = owner;
        HttpClient client(o);

        // A finished request is not touched when the owner goes later.
        QVERIFY(test::await(client.get("/ok")).ok());

        // Both running requests end when the owner is destroyed.
        std::array<std::optional<HttpResponse>, 2> ends;
        // The task is taken by value, so the coroutine owns it, but the result is written through
        // a reference: ends must live until both requests are over.
        auto wait = [](std::optional<HttpResponse> &end, QCoro::Task<HttpResponse> t) -> QCoro::Task<void> {
            end = co_await std::move(t);
        };
        wait(ends[0], client.get("/stall"));
        wait(ends[1], client.get("/stall"));
        // Waits until both requests have reached the server, so that deleting the owner hits
        // running requests.
        QTRY_COMPARE(server.count("/stall"), 2);
        QVERIFY(!ends[0] && !ends[1]);
        delete owner;
        QVERIFY(!ends[0]); // not inside the owner's destructor
        // The results arrive once the event loop runs again, which QTRY_VERIFY does while it
        // waits.
        QTRY_VERIFY(ends[0] && ends[1]);
        for (const auto &end : ends) {
            QCOMPARE(end->kind, HttpErrorKind::Cancelled);
            QVERIFY(!end->isConnectionFailure());
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
