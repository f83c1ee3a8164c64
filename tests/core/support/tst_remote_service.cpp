#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/secret_box.h"
#include "core/images/image_cache.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/net/http_client.h"
#include "l10n/app_localizations.h"
#include "support/fake_provider.h"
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
        QTRY_VERIFY2(!r.pollInFlight(), "the previous poll did not end");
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
        await(r.poll()); // one more round trip: the code answer has arrived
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

        // The new server answers with the access data the supporter set.
        test::FakeProvider provider;
        provider.setCredentials(QStringLiteral("kunde"), QStringLiteral("neu"));
        QVERIFY(provider.listen());
        const int revision = settings.revision();
        clock.advance(1000);
        ImageCache::instance().put(QStringLiteral("x"), QImage(4, 4, QImage::Format_RGB32));
        backend->remoteQueue(device, {{"id", 6}, {"cmd", "set_domain"}, {"host", provider.baseUrl()}});
        backend->remoteQueue(device, {{"id", 7}, {"cmd", "clear_cache"}});
        backend->remoteQueue(device, {{"id", 8}, {"cmd", "reload_lists"}});
        tick(clock, backend, 8);
        QCOMPARE(settings.xtreamHost, provider.baseUrl());
        QCOMPARE(provider.requestCount(QStringLiteral("get_live_streams")), 1);
        QCOMPARE(provider.requestCount(QStringLiteral("get_vod_streams")), 1);
        QCOMPARE(settings.xtreamPassword, QStringLiteral("neu"));
        QVERIFY(settings.revision() >= revision + 2);
        QVERIFY(!ImageCache::instance().get(QStringLiteral("x")));
        // Every change of one poll is named, not only the last.
        QCOMPARE(r.message(), QStringLiteral("Server-Adresse wurde vom Support aktualisiert.\n"
                                             "Der Support hat den Zwischenspeicher geleert.\n"
                                             "Der Support hat die Listen neu geladen."));
        for (int i = 5; i < 8; ++i)
            QVERIFY(backend->remoteAcks()[i].value("ok").toBool());
        QVERIFY(backend->remoteAcks()[5].value("key").toString() != keyBefore);
    }

    // "Reloaded the lists" is said, to the supporter (the acknowledgement)
    // and in the banner, once the lists have come again; a reload that
    // fails is acknowledged false and says why.
    void reloadIsSaidOnceTheListsHaveCome()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        await(settings.saveAccess(provider.baseUrl(), provider.password(), provider.username()));
        const QString device = connect(backend);
        provider.holdAnswers(QStringLiteral("get_live_streams"));
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "reload_lists"}});
        clock.advance(RemoteService::PollEveryMs);
        QTRY_COMPARE(provider.held(QStringLiteral("get_live_streams")), 1);
        QVERIFY2(r.message().isEmpty(), qPrintable(r.message()));
        QVERIFY2(backend->remoteAcks().isEmpty(), "acknowledged before the lists came");
        provider.openGate(QStringLiteral("get_live_streams"));
        QTRY_COMPARE(backend->remoteAcks().size(), 1);
        QCOMPARE(backend->remoteAcks().at(0).value("ok"), QJsonValue(true));
        QCOMPARE(r.message(), QStringLiteral("Der Support hat die Listen neu geladen."));

        provider.setFault(QStringLiteral("get_vod_streams"), test::FakeProvider::Fault::Status);
        backend->remoteQueue(device, {{"id", 2}, {"cmd", "reload_lists"}});
        tick(clock, backend, 2);
        QCOMPARE(backend->remoteAcks().at(1).value("ok"), QJsonValue(false));
        QVERIFY2(r.message().startsWith(L::of()->supRemoteReloadFailed(QString())), qPrintable(r.message()));
        QVERIFY2(!r.message().contains(QStringLiteral("neu geladen")), qPrintable(r.message()));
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
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "clear_cache"}});
        tick(clock, backend, 1); // still carried out after the chat closed
        clock.advance(RemoteService::PollEveryMs * 2);
        QTRY_VERIFY(!r.polling());
        QVERIFY(!r.active());
        const int requests = backend->http().count("/remote.php");
        clock.advance(RemoteService::PollEveryMs * 3);
        QCOMPARE(backend->http().count("/remote.php"), requests);
    }

    // The chat stays open past the listening span: the code it still shows
    // is still listened for, and a supporter who connects with it is
    // served. Once the chat closes, listening ends a full span later.
    void shownCodeIsListenedFor()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        auto codeRequests = [&] {
            int n = 0;
            for (const FakeHttpServer::Request &req : backend->http().requests())
                n += req.query.queryItemValue("do") == QLatin1String("code");
            return n;
        };
        r.startCodeRotation();
        QTRY_VERIFY(!r.code().isEmpty());
        clock.advance(RemoteService::DeadlineMs + RemoteService::CodeEveryMs);
        QTRY_COMPARE(codeRequests(), 2 + int(RemoteService::DeadlineMs / RemoteService::CodeEveryMs));
        QTRY_COMPARE(r.code(), backend->remoteLastCode());
        QVERIFY2(r.polling(), "the device stopped listening while showing a code");
        const QString device = backend->remoteDeviceOfCode(r.code());
        QVERIFY(backend->remoteConnect(r.code()));
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "clear_cache"}});
        tick(clock, backend, 1);
        QVERIFY(r.active());
        QCOMPARE(backend->remoteAcks().first().value("ok"), QJsonValue(true));

        r.stopCodeRotation(); // the chat closes
        clock.advance(RemoteService::DeadlineMs - RemoteService::PollEveryMs);
        QVERIFY(r.polling());
        clock.advance(RemoteService::PollEveryMs * 2);
        QTRY_VERIFY(!r.polling());
        QVERIFY(!r.active());
    }

    // The supporter changed the access data: "End" still names the session
    // by the key it was opened with, so the backend closes it.
    void endAfterNewAccessDataClosesTheSession()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        const QString keyBefore = SupportService::instance().accountKey();
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", "neu"}});
        tick(clock, backend, 1);
        QCOMPARE(settings.xtreamPassword, QStringLiteral("neu"));
        const int polls = backend->http().count("/remote.php");
        clock.advance(RemoteService::PollEveryMs); // a poll under the new key
        QTRY_VERIFY(backend->http().count("/remote.php") > polls);
        QTRY_VERIFY(r.active());
        await(r.cancelSession());
        const FakeHttpServer::Request cancel = backend->http().requests().last();
        QCOMPARE(cancel.query.queryItemValue("do"), QStringLiteral("cancel"));
        QCOMPARE(QJsonDocument::fromJson(cancel.body).object().value("key").toString(), keyBefore);
        QVERIFY2(!backend->remoteActive(device), "the backend still holds the session open");
    }

    // A new session starts without the notices of the one before.
    void newSessionShowsNoOldNotice()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "clear_cache"}});
        tick(clock, backend, 1);
        QCOMPARE(r.message(), QStringLiteral("Der Support hat den Zwischenspeicher geleert."));
        await(r.cancelSession());
        QVERIFY(!connect(backend).isEmpty());
        clock.advance(RemoteService::PollEveryMs);
        QTRY_VERIFY(r.active());
        QVERIFY2(r.message().isEmpty(), qPrintable(r.message()));
    }

    // "End" stops the polling and the code at once: what the supporter
    // queues afterwards is never carried out.
    void cancelSessionStopsPolling()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        clock.advance(RemoteService::PollEveryMs);
        QTRY_VERIFY(r.active());
        await(r.cancelSession());
        QVERIFY(!r.active());
        QVERIFY(!r.polling());
        QVERIFY(r.code().isEmpty());
        QCOMPARE(backend->http().requests().last().query.queryItemValue("do"), QStringLiteral("cancel"));
        backend->remoteConnect(backend->remoteLastCode()); // the supporter tries again
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", "fremd"}});
        const int requests = backend->http().count("/remote.php");
        clock.advance(RemoteService::CodeEveryMs * 4);
        test::settle();
        QCOMPARE(backend->http().count("/remote.php"), requests);
        QVERIFY(!r.active());
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
        // Opening the chat again starts remote help anew.
        r.startCodeRotation();
        QVERIFY(r.polling());
    }

    // "End" pressed while a poll is on its way: its answer changes nothing.
    void cancelDuringPollCarriesOutNothing()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", "fremd"}});
        backend->onRequest = [&](const FakeHttpServer::Request &req) {
            if (req.query.queryItemValue("do") == QLatin1String("poll"))
                r.cancelSession();
        };
        clock.advance(RemoteService::PollEveryMs);
        QTRY_COMPARE(backend->http().requests().last().query.queryItemValue("do"), QStringLiteral("cancel"));
        backend->onRequest = nullptr;
        await(r.cancelSession()); // one more round trip: the poll answer has arrived
        QVERIFY(!r.active());
        QVERIFY(backend->remoteAcks().isEmpty());
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
    }

    // What a supporter sends after "End" never reaches a later session: the
    // backend retires the code shown before it, so the supporter can neither
    // connect with it nor send anything, drops what the ended session still
    // queued, and
    // the device carries out only commands made in the session the poll
    // answer names, even where a backend kept an old one.
    void commandsOfAnEndedSessionStayThere()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        const QString device = connect(backend);
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "clear_cache"}});
        tick(clock, backend, 1);
        QVERIFY(r.active());
        const QString ended = backend->remoteSession(device);
        QVERIFY(!ended.isEmpty());
        backend->remoteQueue(device, {{"id", 2}, {"cmd", "set_domain"}, {"host", "http://tot.example"}});
        await(r.cancelSession());

        // The supporter's side after the end: the last code shown connects
        // nothing and commands with it are refused.
        HttpOptions o;
        o.baseUrl = QUrl(backend->baseUrl());
        const HttpClient supporter(o);
        auto post = [&](const char *what, const QJsonObject &body) {
            return await(supporter.post(QStringLiteral("/remote.php?do=") + QLatin1String(what),
                                        QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json"))
                .status;
        };
        const QString last = backend->remoteLastCode();
        QCOMPARE(post("connect", {{"code", last}}), 404);
        QCOMPARE(post("command", {{"code", last}, {"cmd", "set_domain"}, {"host", "http://tot.example"}}), 404);
        QVERIFY(!backend->remoteActive(device));

        // Fifteen minutes later the chat opens again and the supporter
        // connects anew: the first poll brings nothing of the ended session.
        clock.advance(RemoteService::DeadlineMs);
        QCOMPARE(connect(backend), device);
        QVERIFY(backend->remoteSession(device) != ended);
        clock.advance(RemoteService::PollEveryMs);
        QTRY_VERIFY2(r.active() && !r.pollInFlight(), "no poll found the new session");
        QCOMPARE(backend->remoteAcks().size(), 1);
        QCOMPARE(settings.xtreamHost, QStringLiteral("http://127.0.0.1:9"));

        // A backend that kept the old queue: the device refuses what was
        // made in the ended session (or in none) and runs the new session's.
        backend->remoteInject(device, {{"id", 2}, {"cmd", "set_domain"}, {"host", "http://tot.example"}, {"session", ended}});
        backend->remoteInject(device, {{"id", 3}, {"cmd", "set_credentials"}, {"pass", "alt"}});
        QVERIFY(backend->remoteQueue(device, {{"id", 4}, {"cmd", "set_credentials"}, {"user", "neu"}}));
        tick(clock, backend, 4);
        const QList<QJsonObject> acks = backend->remoteAcks();
        QCOMPARE(acks[1].value("ok"), QJsonValue(false));
        QCOMPARE(acks[2].value("ok"), QJsonValue(false));
        QCOMPARE(acks[3].value("ok"), QJsonValue(true));
        QCOMPARE(settings.xtreamHost, QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
        QCOMPARE(settings.xtreamUsername, QStringLiteral("neu"));
    }

    // A session counts only with a code the device has shown since the chat
    // was last opened: one shown before "End", before the chat was opened
    // again or before a restart opens nothing, even on a backend that still
    // takes it. A backend that names no code is trusted as before.
    void sessionNeedsACodeShownSinceTheChatOpened_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("runs");
        QTest::newRow("chat open") << "nothing" << true << true;
        QTest::newRow("chat closed") << "close" << true << true;
        QTest::newRow("End, chat opened again") << "end" << true << false;
        QTest::newRow("chat opened again") << "reopen" << true << false;
        QTest::newRow("restart, chat opened") << "restart" << true << false;
        QTest::newRow("End, no code named") << "end" << false << true;
    }
    void sessionNeedsACodeShownSinceTheChatOpened()
    {
        QFETCH(QString, between);
        QFETCH(bool, named);
        QFETCH(bool, runs);
        test::ManualClock clock;
        test::ChatBackend backend;
        r.startCodeRotation();
        QTRY_VERIFY(!r.code().isEmpty());
        const QString shown = r.code();
        const QString device = backend->remoteDeviceOfCode(shown);
        if (between == "close" || between == "reopen")
            r.stopCodeRotation();
        else if (between == "end")
            await(r.cancelSession());
        else if (between == "restart")
            r.resetForTest(); // what the device keeps in memory is gone
        if (between == "end" || between == "reopen" || between == "restart") {
            r.startCodeRotation(); // a new code, given to nobody
            QTRY_VERIFY(!r.code().isEmpty());
        }
        backend->remoteOpenSession(device, named ? shown : QString());
        QVERIFY(backend->remoteQueue(device, {{"id", 1}, {"cmd", "set_domain"}, {"host", "http://127.0.0.1:18298"}}));
        tick(clock, backend, 1);
        QCOMPARE(backend->remoteAcks().first().value("ok"), QJsonValue(runs));
        QCOMPARE(settings.xtreamHost, runs ? QStringLiteral("http://127.0.0.1:18298") : QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(r.active(), runs);
    }

    // A code answer still on its way when "End" came is never shown, not
    // even once the chat has opened again: that code is from before the end.
    void codeAskedBeforeEndIsNotShown()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        r.startCodeRotation();
        QTRY_VERIFY(!r.code().isEmpty());
        backend->http().closeGate(QStringLiteral("code"), [](const FakeHttpServer::Request &req) {
            return req.query.queryItemValue("do") == QLatin1String("code");
        });
        clock.advance(RemoteService::CodeEveryMs);
        QTRY_COMPARE(backend->http().held(QStringLiteral("code")), 1);
        await(r.cancelSession());
        r.startCodeRotation();
        QTRY_COMPARE(backend->http().held(QStringLiteral("code")), 2);
        const QString fresh = backend->remoteLastCode();
        backend->http().releaseAt(QStringLiteral("code"), 1);
        QTRY_COMPARE(r.code(), fresh);
        backend->http().openGate(QStringLiteral("code"));
        await(r.poll()); // one more round trip: the old answer has arrived
        QCOMPARE(r.code(), fresh);
    }

    // Commands of an answer that does not call the session active are
    // refused, whatever the supporter queued before.
    void inactiveAnswerRunsNoCommand()
    {
        test::ManualClock clock;
        test::ChatBackend backend;
        r.startCodeRotation();
        QTRY_VERIFY(!r.code().isEmpty());
        const QString device = backend->remoteDeviceOfCode(r.code()); // never connected
        QVERIFY(!backend->remoteQueue(device, {{"id", 1}, {"cmd", "reload_lists"}})); // refused: no session
        backend->remoteInject(device, {{"id", 1}, {"cmd", "set_credentials"}, {"pass", "fremd"}});
        backend->remoteInject(device, {{"id", 2}, {"cmd", "reload_lists"}});
        const int revision = settings.revision();
        tick(clock, backend, 2);
        QVERIFY(!r.active());
        QCOMPARE(settings.xtreamPassword, QStringLiteral("pw"));
        QCOMPARE(settings.revision(), revision);
        QVERIFY(r.message().isEmpty());
        for (const QJsonObject &ack : backend->remoteAcks())
            QCOMPARE(ack.value("ok"), QJsonValue(false));
    }
};

QTEST_GUILESS_MAIN(TestRemoteService)
#include "tst_remote_service.moc"
