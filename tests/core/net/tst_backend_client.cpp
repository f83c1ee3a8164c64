// The client of the service backend: token rules, JSON bodies, failures.
#include "core/net/backend_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QTest>

using namespace vyl;
using Reply = test::FakeHttpServer::Reply;

class TstBackendClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        server = std::make_unique<test::FakeHttpServer>();
        QVERIFY(server->listen());
        config.backendUrl = QUrl(server->baseUrl());
        config.appToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
    }
    void cleanup() { server.reset(); }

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
        for (const auto &req : log)
            QCOMPARE(req.header("X-App-Token"), token ? config.appToken.toUtf8() : QByteArray());
        QCOMPARE(log.at(1).body, QByteArray(R"({"b":1,"a":"x"})"));
        QCOMPARE(log.at(1).header("Content-Type"), QByteArray("application/json"));
    }

    void answersAndFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("keys");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true,"rev":3})") << false << true << 2;
        QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true"})") << false << false << 1;
        QTest::newRow("ok as number") << 200 << QByteArray(R"({"ok":1})") << false << false << 1;
        QTest::newRow("a list") << 200 << QByteArray("[1,2]") << false << false << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false << 0;
        QTest::newRow("empty") << 204 << QByteArray() << false << false << 0;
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

    void noBackendOrNoServerFails()
    {
        ServiceConfig none = config;
        none.backendUrl = QUrl();
        QVERIFY(!BackendClient(none).configured());
        QVERIFY_THROWS_EXCEPTION(HttpError, test::await(BackendClient(none).get("/sync.php")));
        const QUrl gone(server->baseUrl());
        server.reset(); // nothing listens there any more
        ServiceConfig closed = config;
        closed.backendUrl = gone;
        try {
            test::await(BackendClient(closed).post("/sync.php", JsonMap()));
            QFAIL("a closed port must fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind, HttpErrorKind::Connection);
            QVERIFY(!QString::fromUtf8(e.what()).contains(config.appToken));
        }
    }

private:
    std::unique_ptr<test::FakeHttpServer> server;
    ServiceConfig config;
};

QTEST_GUILESS_MAIN(TstBackendClient)
#include "tst_backend_client.moc"
