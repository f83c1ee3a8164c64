#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/secret_box.h"
#include "core/images/image_cache.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "support/await.h"
#include "support/chat_backend.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support_reset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QSignalSpy>

using namespace vyl;
using test::await;
using test::FakeHttpServer;

class TestRemoteService : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_app;
    RemoteService &r = RemoteService::instance();
    AppSettings &settings = AppSettings::instance();

    // Starts remote help, waits for the first code and lets the supporter
    // connect with it.
    QString connect(test::ChatBackend &backend)
    {
        r.startCodeRotation();
        if (!QTest::qWaitFor([&] { return !r.code().isEmpty(); }, 30000))
            return {};
        const QString device = backend->remoteDeviceOfCode(r.code());
        backend->remoteConnect(r.code());
        return device;
    }
    // One poll with the manual clock's 10 s tick; waits for its acks.
    void tick(test::ManualClock &clock, test::ChatBackend &backend, int acks)
    {
        clock.advance(RemoteService::PollEveryMs);
        QTRY_COMPARE(backend->remoteAcks().size(), acks);
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        test::resetSupport();
    }
    void cleanup()
    {
        r.resetForTest();
        m_app->waitForWrites();
        test::resetSupport();
        Branding::resetForTest();
        m_app.reset();
    }

    void codeRotatesWhileTheChatIsOpen()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        QSignalSpy codes(&r, &RemoteService::codeChanged);
        r.startCodeRotation();
        QTRY_VERIFY(!r.code().isEmpty());
        QCOMPARE(r.code(), backend->remoteLastCode());
        const QString first = r.code();
        QCOMPARE(first.size(), 6);
        clock.advance(RemoteService::CodeEveryMs - 1);
        QCOMPARE(r.code(), first);
        clock.advance(1);
        QTRY_VERIFY(r.code() != first);
        QCOMPARE(r.code(), backend->remoteLastCode());
        r.stopCodeRotation();
        QVERIFY(r.code().isEmpty());
        const QString last = backend->remoteLastCode();
        clock.advance(RemoteService::CodeEveryMs * 2);
        QCOMPARE(backend->remoteLastCode(), last); // no more codes
        QVERIFY(r.polling()); // but polling goes on
    }

    void badCodeAnswersKeepTheCode_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("five") << QByteArray("{\"code\":\"ABCDE\"}");
        QTest::newRow("seven") << QByteArray("{\"code\":\"ABCDEFG\"}");
        QTest::newRow("number") << QByteArray("{\"code\":123456}");
        QTest::newRow("no object") << QByteArray("[1]");
    }
    void badCodeAnswersKeepTheCode()
    {
        QFETCH(QByteArray, answer);
        test::ManualClock clock;
        FakeHttpServer http;
        QByteArray body = "{\"code\":\"GOOD12\"}";
        http.setFallback([&](const FakeHttpServer::Request &) { return FakeHttpServer::Reply::json(body); });
        http.listen();
        ServiceConfig c = ServiceConfig::defaults();
        c.backendUrl = QUrl(http.baseUrl());
        ServiceConfig::setForTest(c);
        r.startCodeRotation();
        QTRY_COMPARE(r.code(), QStringLiteral("GOOD12"));
        body = answer;
        clock.advance(RemoteService::CodeEveryMs);
        QTRY_VERIFY(http.count("/remote.php") >= 2);
        await(r.cancelSession()); // one more round trip: the code answer has arrived
        QCOMPARE(r.code(), QStringLiteral("GOOD12"));
        // The key of no access data at all is the hash of "||".
        QCOMPARE(QJsonDocument::fromJson(http.requests().first().body).object().value("key").toString(),
                 SupportService::keyFuerListe({}, {}, {}));
    }

    // The four commands, each acknowledged, with the refusals.
    void commands()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        QVERIFY(!device.isEmpty());
        QCOMPARE(QFile(m_app->file("device.id")).exists(), true);
        QCOMPARE(QString::fromUtf8(m_app->read("device.id")), device);
        const QString keyBefore = SupportService::instance().accountKey();

        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", "neu"}});
        backend->remoteQueue(device, {{"id", 2.8}, {"cmd", "set_domain"}, {"host", ""}});
        backend->remoteQueue(device, {{"id", 3}, {"cmd", "set_domain"}, {"host", "file:///etc"}});
        backend->remoteQueue(device, {{"id", 4}, {"cmd", "set_credentials"}, {"host", "javascript:x"}});
        backend->remoteQueue(device, {{"id", 5}, {"cmd", "format_disk"}});
        QSignalSpy messages(&r, &RemoteService::messageChanged);
        tick(clock, backend, 5);
        QVERIFY(r.active());
        QCOMPARE(settings.xtreamPassword, QStringLiteral("neu"));
        QCOMPARE(settings.xtreamHost, QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(settings.xtreamUsername, QStringLiteral("kunde"));
        QCOMPARE(r.message(), QStringLiteral("Zugangsdaten wurden vom Support aktualisiert."));
        QCOMPARE(messages.size(), 1);
        const QList<QJsonObject> acks = backend->remoteAcks();
        QCOMPARE(acks[0].value("ok").toBool(), true);
        QCOMPARE(acks[0].value("key").toString(), keyBefore); // the key from before the change
        QCOMPARE(acks[1].value("id").toInt(), 2);
        for (int i = 1; i < 5; ++i)
            QVERIFY2(acks[i].value("ok") == QJsonValue(false), qPrintable(QString::number(i)));

        const int revision = settings.revision();
        clock.advance(1000);
        ImageCache::instance().put(QStringLiteral("x"), QImage(4, 4, QImage::Format_RGB32));
        backend->remoteQueue(device, {{"id", 6}, {"cmd", "set_domain"}, {"host", "https://neu.example:8080"}});
        backend->remoteQueue(device, {{"id", 7}, {"cmd", "clear_cache"}});
        backend->remoteQueue(device, {{"id", 8}, {"cmd", "reload_lists"}});
        tick(clock, backend, 8);
        QCOMPARE(settings.xtreamHost, QStringLiteral("https://neu.example:8080"));
        QCOMPARE(settings.xtreamPassword, QStringLiteral("neu"));
        QVERIFY(settings.revision() >= revision + 2);
        QVERIFY(!ImageCache::instance().get(QStringLiteral("x")));
        QCOMPARE(r.message(), QStringLiteral("Der Support hat die Listen neu geladen."));
        for (int i = 5; i < 8; ++i)
            QVERIFY(backend->remoteAcks()[i].value("ok").toBool());
        QVERIFY(backend->remoteAcks()[5].value("key").toString() != keyBefore);
    }

    void lockedDomainRefusesHosts()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        Branding::instance().lockDomain = true;
        const QString device = connect(backend);
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_domain"}, {"host", "https://anders.example"}});
        backend->remoteQueue(device, {{"id", 2}, {"cmd", "set_credentials"}, {"host", "https://anders.example"}, {"pass", "x"}});
        backend->remoteQueue(device, {{"id", 3}, {"cmd", "set_credentials"}, {"user", "neu"}});
        tick(clock, backend, 3);
        QCOMPARE(backend->remoteAcks()[0].value("ok"), QJsonValue(false));
        QCOMPARE(backend->remoteAcks()[1].value("ok"), QJsonValue(false));
        QCOMPARE(backend->remoteAcks()[2].value("ok"), QJsonValue(true));
        QCOMPARE(settings.xtreamHost, QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
        QCOMPARE(settings.xtreamUsername, QStringLiteral("neu"));
    }

    // A parameter of the wrong type ends the poll: later commands wait.
    void wrongTypeEndsThePoll()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", 5}});
        backend->remoteQueue(device, {{"id", 2}, {"cmd", "reload_lists"}});
        const int polls = backend->http().count("/remote.php");
        clock.advance(RemoteService::PollEveryMs);
        QTRY_VERIFY(backend->http().count("/remote.php") > polls);
        await(r.cancelSession()); // one more round trip: the poll answer has arrived
        QVERIFY(backend->remoteAcks().isEmpty());
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
    }

    // Opening the chat again moves the deadline; after it, polling ends.
    void deadline()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        tick(clock, backend, 0);
        QTRY_VERIFY(r.active());
        clock.advance(600'000);
        r.startCodeRotation(); // second opening: one poll timer, new deadline
        r.stopCodeRotation();
        clock.advance(RemoteService::DeadlineMs - 10'000);
        QVERIFY(r.polling());
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "reload_lists"}});
        tick(clock, backend, 1); // still carried out after the chat closed
        clock.advance(RemoteService::PollEveryMs * 2);
        QTRY_VERIFY(!r.polling());
        QVERIFY(!r.active());
        const int requests = backend->http().count("/remote.php");
        clock.advance(RemoteService::PollEveryMs * 3);
        QCOMPARE(backend->http().count("/remote.php"), requests);
    }

    void cancelSession()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        clock.advance(RemoteService::PollEveryMs);
        QTRY_VERIFY(r.active());
        await(r.cancelSession());
        QVERIFY(!r.active());
        clock.advance(RemoteService::PollEveryMs);
        QTRY_COMPARE(backend->http().requests().last().query.queryItemValue("do"), QStringLiteral("poll"));
        QVERIFY(!r.active()); // the backend ended it too
    }
};

QTEST_GUILESS_MAIN(TestRemoteService)
#include "tst_remote_service.moc"
