#include "core/net/http_client.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QTcpServer>
#include <QtTest>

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
        QCOMPARE(client.resolve("/x?y=1").toString(), server.baseUrl() + "/base/x?y=1");

        HttpClient root({QUrl(server.baseUrl()), 5000, 300, {{"User-Agent", "Vyl/1.19.213"}}});
        QUrlQuery q;
        q.addQueryItem("a", "b c");
        HttpResponse r = test::await(root.get("/ok", q));
        QVERIFY(r.ok());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{\"q\":\"b c\"}"));
        QCOMPARE(server.requests().last().header("User-Agent"), QByteArray("Vyl/1.19.213"));

        r = test::await(root.get("/fail"));
        QCOMPARE(r.kind, HttpErrorKind::Status);
        QCOMPARE(r.status, 500);
        QCOMPARE(r.body, QByteArray("nope"));

        r = test::await(root.get("/stall"));
        QCOMPARE(r.kind, HttpErrorKind::ReceiveTimeout);
        QVERIFY(!r.isConnectionFailure());

        r = test::await(root.get("/drop"));
        QCOMPARE(r.kind, HttpErrorKind::Connection);
        QVERIFY(r.isConnectionFailure());
    }

    void refusedConnectionIsAConnectionFailureAndRedacted()
    {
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
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
