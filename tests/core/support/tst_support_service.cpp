#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/support/chat_cipher.h"
#include "core/support/chat_crypto.h"
#include "core/support/chat_rules.h"
#include "core/net/http_client.h"
#include "core/support/support_service.h"
#include "support/await.h"
#include "support/chat_backend.h"
#include "support/fake_http_server.h"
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

namespace {

// A backend that answers every request with one fixed text, for the
// answers the real one never gives.
struct CannedBackend {
    FakeHttpServer http;
    QByteArray body = "{}";
    int status = 200;
    CannedBackend()
    {
        http.setFallback([this](const FakeHttpServer::Request &) { return FakeHttpServer::Reply::json(body, status); });
        http.listen();
        ServiceConfig c = ServiceConfig::defaults();
        c.backendUrl = QUrl(http.baseUrl());
        ServiceConfig::setForTest(c);
    }
    QJsonObject lastBody() const { return QJsonDocument::fromJson(http.requests().last().body).object(); }
    FakeHttpServer::Request last() const { return http.requests().last(); }
};

void configure() { await(AppSettings::instance().saveAccess("http://tv.example", "pw", "kunde")); }

} // namespace

class TestSupportService : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_app;
    SupportService &s = SupportService::instance();

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        test::resetSupport();
    }
    void cleanup()
    {
        m_app->waitForWrites();
        test::resetSupport();
        m_app.reset();
    }

    void accountKeys()
    {
        QCOMPARE(s.accountKey(), QString::fromLatin1(QCryptographicHash::hash("||", QCryptographicHash::Sha256).toHex()));
        const QString a = SupportService::keyFuerListe("http://h", "anna", "pw");
        QCOMPARE(a.size(), 64);
        QVERIFY(a != SupportService::keyFuerListe("http://h", "bert", "pw"));
        QCOMPARE(SupportService::keyFuerListe(" h", "ä", "p"),
                 QString::fromLatin1(QCryptographicHash::hash(QStringLiteral(" h|ä|p").toUtf8(),
                                                              QCryptographicHash::Sha256).toHex()));
        configure();
        QCOMPARE(s.accountKey(), SupportService::keyFuerListe("http://tv.example", "kunde", "pw"));
        s.setAccountKeyOverride(a);
        QCOMPARE(s.accountKey(), a);
    }

    // A readable conversation both ways against the fake backend and its
    // test supporter key.
    void chatBothWays()
    {
        test::ChatBackend backend;
        const QString key = s.accountKey();
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        QCOMPARE(s.supporterPub(), test::FakeBackend::supporterPublicKey());
        QVERIFY(await(s.send(QStringLiteral("Sender „Eins“ ruckelt"), "Anna")));
        QVERIFY(backend->supporterSays(key, QStringLiteral("Bitte Neustart – grüße")));
        QCOMPARE(backend->chatTranscript(key),
                 QStringList({QStringLiteral("c: Sender „Eins“ ruckelt"), QStringLiteral("s: Bitte Neustart – grüße")}));

        await(s.checkUnread());
        QCOMPARE(s.unread(), 1);
        const QList<ChatMessage> all = await(s.fetch());
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].body, QStringLiteral("Sender „Eins“ ruckelt"));
        QVERIFY(!all[0].fromSupporter);
        QCOMPARE(all[1].body, QStringLiteral("Bitte Neustart – grüße"));
        QVERIFY(all[1].fromSupporter && all[1].kCust.isEmpty());
        QCOMPARE(await(s.fetch(all[0].id)).size(), 1);
        await(s.markSeen());
        QCOMPARE(s.unread(), 0);
        await(s.checkUnread());
        QCOMPARE(s.unread(), 0);

        // The supporter side: logged in, the thread shows the readable text,
        // and a plain reply reaches the device readable.
        QCOMPARE(await(s.supporterLogin(test::FakeBackend::SupporterUser, test::FakeBackend::SupporterPassword,
                                        test::FakeBackend::SupporterOtp, "1h")),
                 std::nullopt);
        const QList<ChatThread> threads = await(s.supporterThreads());
        QCOMPARE(threads.size(), 1);
        QCOMPARE(threads[0].displayName, QStringLiteral("Anna"));
        QCOMPARE(threads[0].lastBody, QStringLiteral("Bitte Neustart – grüße"));
        QVERIFY(await(s.supporterSend(key, QStringLiteral("Geht es jetzt?"))));
        QCOMPARE(QJsonDocument::fromJson(backend->http().requests().last().body).object().keys(),
                 QStringList({"body", "key"}));
        QCOMPARE(await(s.fetch(all[1].id)).value(0).body, QStringLiteral("Geht es jetzt?"));
        QCOMPARE(await(s.supporterMessages(key, 0)).size(), 3);
    }

    // Messages wrapped for an earlier device key stay in the list, marked.
    void unreadableMessagesAreMarked()
    {
        test::ChatBackend backend;
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        QVERIFY(await(s.send("alt", "Anna")));
        // The device lost its seed: a new key pair.
        ChatCrypto::instance().resetForTest();
        QFile::remove(m_app->file(ChatCrypto::FileName));
        QFile::remove(m_app->file(QString::fromLatin1(ChatCrypto::FileName) + ".bak"));
        const QList<ChatMessage> all = await(s.fetch());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].body, QString::fromUtf8(SupportService::UnreadableText));
    }

    // Two installations of one account: the replies and each one's own
    // messages are readable on both, whichever opened the chat last; a
    // message stored before device keys were kept apart stays readable on
    // the device it was wrapped for.
    void everyDeviceOfTheAccountReads()
    {
        test::ChatBackend backend;
        const QString key = s.accountKey();
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit); // device A
        QVERIFY(await(s.send("von A", "Anna")));
        const QString pubA = await(ChatCrypto::instance().oeffentlicher()).value_or(QString());
        const auto old = chatcipher::seal("von früher", pubA, test::FakeBackend::supporterPublicKey(),
                                          ServiceConfig::defaults().chatInfo.toLatin1());
        QVERIFY(old);
        backend->putLegacyChatMessage(key, "supporter", old->body, old->kCust);
        m_app->waitForWrites();
        const QString keyFile = m_app->file(ChatCrypto::FileName);
        const QByteArray deviceA = m_app->read(ChatCrypto::FileName);
        QVERIFY(!deviceA.isEmpty());

        // Device B opens the chat of the same account, writes, and is answered.
        auto becomeDevice = [&](const QByteArray &stored) {
            ChatCrypto::instance().resetForTest();
            m_app->waitForWrites();
            QFile::remove(keyFile);
            QFile::remove(keyFile + ".bak");
            if (!stored.isEmpty()) {
                QFile f(keyFile);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(stored);
            }
        };
        becomeDevice({});
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        QVERIFY(await(ChatCrypto::instance().oeffentlicher()) != pubA);
        QVERIFY(await(s.send("von B", "Anna")));
        QVERIFY(backend->supporterSays(key, QStringLiteral("Antwort")));
        const QString unreadable = QString::fromUtf8(SupportService::UnreadableText);
        auto bodies = [&] {
            QStringList out;
            for (const ChatMessage &m : await(s.fetch()))
                out << m.body;
            return out;
        };
        QCOMPARE(bodies(), QStringList({"von A", unreadable, "von B", "Antwort"}));

        // Device A, which opened the chat first, still reads everything.
        becomeDevice(deviceA);
        QCOMPARE(await(ChatCrypto::instance().oeffentlicher()), std::optional<QString>(pubA));
        QCOMPARE(bodies(), QStringList({"von A", "von früher", "von B", "Antwort"}));
        QCOMPARE(backend->http().requests().last().query.queryItemValue("pub"), pubA);
    }

    // An installation without a display name leaves the name out, so the
    // name another one set stays with the account.
    void emptyNameIsNeverSent()
    {
        test::ChatBackend backend;
        const QString key = s.accountKey();
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        backend->http().clearLog();
        QCOMPARE(await(s.schluesselTauschen("")), SupportKanal::bereit);
        QVERIFY(await(s.send("ohne Namen", " ")));
        await(s.reportExpiry(QDateTime::currentDateTime().addDays(2), ""));
        QCOMPARE(backend->http().requests().size(), 3);
        for (const FakeHttpServer::Request &r : backend->http().requests())
            QVERIFY2(!QJsonDocument::fromJson(r.body).object().contains("name"), r.body.constData());
        QCOMPARE(backend->chatState(key)->value("name").toString(), QStringLiteral("Anna"));
    }

    // One answer brings at most the newest MaxMessagesPerAnswer messages.
    void answerCarriesBoundedMessages()
    {
        configure();
        CannedBackend b;
        QJsonArray list;
        const int n = SupportService::MaxMessagesPerAnswer + 100;
        for (int i = 1; i <= n; ++i)
            list.append(QJsonObject{{"id", i}, {"sender", "supporter"}, {"body", "eA=="}, {"k_cust", "eA=="}});
        b.body = QJsonDocument(QJsonObject{{"messages", list}}).toJson(QJsonDocument::Compact);
        const QList<ChatMessage> got = await(s.fetch());
        QCOMPARE(got.size(), SupportService::MaxMessagesPerAnswer);
        QCOMPARE(got.first().id, 101);
        QCOMPARE(got.last().id, n);
    }

    // The supporter key is trusted on first use per account; a different key
    // later blocks sending until the user accepts it.
    void changedSupporterKeyBlocksSending()
    {
        test::ChatBackend backend;
        const QString key = s.accountKey();
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        QVERIFY(!s.supporterKeyChanged());
        QCOMPARE(s.trustedSupporterKey(key), test::FakeBackend::supporterPublicKey());

        backend->setSupporterSeedForTest(QByteArray(32, 'x'));
        QSignalSpy changed(&s, &SupportService::supporterKeyChangedSignal);
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        QVERIFY(s.supporterKeyChanged());
        QCOMPARE(changed.size(), 1);
        const int sends = backend->http().count("/chat.php");
        QVERIFY(!await(s.send("geheim", "Anna")));
        QCOMPARE(backend->http().count("/chat.php"), sends); // nothing left the device

        await(s.acceptSupporterKey());
        QVERIFY(!s.supporterKeyChanged());
        QVERIFY(await(s.send("jetzt", "Anna")));
        QCOMPARE(backend->chatTranscript(key).last(), QStringLiteral("c: jetzt"));
    }

    void noSupportAndAttach()
    {
        test::ChatBackend backend;
        backend->setChatWithoutSupport(true);
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::keinAnbieter);
        QVERIFY(s.supporterPub().isEmpty());
        QVERIFY(!await(s.send("hallo", "Anna"))); // tries the exchange again, still none
        QCOMPARE(await(s.attachToReseller("WRONG123")), std::nullopt);
        QCOMPARE(await(s.attachToReseller(" HAENDL42 ")), std::optional<QString>("TV-Laden Nord"));
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::bereit);
        backend->setFailStatus(500);
        QCOMPARE(await(s.schluesselTauschen("Anna")), SupportKanal::keinNetz);
        QCOMPARE(s.supporterPub(), test::FakeBackend::supporterPublicKey()); // kept
    }

    // Answers of unexpected shape.
    void answerParsing()
    {
        configure();
        CannedBackend b;
        b.body = "{\"ok\":true,\"unread\":2.7}";
        await(s.checkUnread());
        QCOMPARE(s.unread(), 2);
        b.body = "{\"ok\":false,\"unread\":5}";
        await(s.checkUnread());
        QCOMPARE(s.unread(), 2);
        b.status = 500;
        await(s.checkUnread());
        QCOMPARE(s.unread(), 2);
        QVERIFY_THROWS_EXCEPTION(HttpError, await(s.fetch()));
        b.status = 200;

        b.body = "{\"messages\":[{\"sender\":\"supporter\",\"body\":\"x\"},{\"id\":\"7\",\"body\":\"x\"},"
                 "{\"id\":3.9,\"sender\":\"supporter\",\"body\":\"x\",\"k_cust\":\"\"},{\"id\":4}]}";
        const QList<ChatMessage> list = await(s.fetch());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].id, 3);
        QVERIFY(list[0].fromSupporter);
        QCOMPARE(list[0].body, QString::fromUtf8(SupportService::UnreadableText));
        QCOMPARE(list[1].at, QDateTime::fromSecsSinceEpoch(0).toLocalTime());
        b.body = "{\"messages\":{}}";
        QVERIFY(await(s.fetch()).isEmpty());

        b.body = "{\"ok\":true}";
        QCOMPARE(await(s.schluesselTauschen("n")), SupportKanal::keinAnbieter);
        QCOMPARE(await(s.attachToReseller("C")), std::optional<QString>(QString()));
        QCOMPARE(b.lastBody().value("code").toString(), QStringLiteral("C"));

        await(s.reportExpiry(QDateTime::fromMSecsSinceEpoch(1'700'000'000'999), "Anna"));
        QCOMPARE(b.last().query.queryItemValue("do"), QStringLiteral("expiry"));
        QCOMPARE(b.last().path, QStringLiteral("/chat.php"));
        QCOMPARE(b.lastBody().value("expiresAt").toDouble(), 1'700'000'000.0);
        const int before = b.http.requests().size();
        await(s.reportExpiry(std::nullopt, "Anna"));
        QCOMPARE(b.http.requests().size(), before);
        QCOMPARE(b.last().header("X-App-Token"), ServiceConfig::defaults().appToken.toUtf8());
    }

    void nothingWithoutASource()
    {
        CannedBackend b;
        b.body = "{\"ok\":true,\"unread\":3,\"name\":\"x\"}";
        await(s.checkUnread());
        QCOMPARE(await(s.attachToReseller("C")), std::nullopt);
        await(s.reportExpiry(QDateTime::currentDateTime(), "n"));
        QCOMPARE(s.unread(), 0);
        QVERIFY(b.http.requests().isEmpty());
    }

    void supporterLoginTexts_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("otp");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("secondFactor");
        QTest::newRow("code missing") << "geheim 1" << "" << "Bitte den 2FA-Code aus deiner Authenticator-App eingeben." << true;
        QTest::newRow("code wrong") << "geheim 1" << "000000" << "Falscher 2FA-Code." << true;
        QTest::newRow("password wrong") << "geheim" << "123456" << "Benutzername oder Passwort falsch." << false;
        QTest::newRow("code padded") << "geheim 1" << " 123456 " << "" << false;
    }
    void supporterLoginTexts()
    {
        QFETCH(QString, pass);
        QFETCH(QString, otp);
        QFETCH(QString, expected);
        QFETCH(bool, secondFactor);
        test::ChatBackend backend;
        // The screen trims user name and code, never the password.
        const auto result = await(s.supporterLogin(QStringLiteral(" support ").trimmed(), pass, otp.trimmed(), "session"));
        QCOMPARE(result.value_or(QString()), expected);
        QCOMPARE(s.secondFactorAsked(), secondFactor);
        QCOMPARE(s.supporterLoggedIn(), expected.isEmpty());
    }

    void supporterLoginFailures()
    {
        test::ChatBackend backend;
        for (int i = 0; i < 5; ++i)
            await(s.supporterLogin("support", "falsch", "", "session"));
        QCOMPARE(await(s.supporterLogin("support", "geheim 1", "123456", "session")),
                 std::optional<QString>("Zu viele Versuche. Bitte 15 Minuten warten."));
        backend->setFailStatus(500);
        QCOMPARE(await(s.supporterLogin("support", "geheim 1", "123456", "session")),
                 std::optional<QString>("Keine Verbindung zum Server."));

        CannedBackend canned;
        canned.body = "{\"token\":\"\"}";
        QCOMPARE(await(s.supporterLogin("support", "geheim 1", "123456", "session")),
                 std::optional<QString>("Anmeldung fehlgeschlagen."));
        QVERIFY(!s.supporterLoggedIn());
        canned.status = 401;
        canned.body = "{\"error\":\"otp required\"}";
        await(s.supporterLogin("support", "geheim 1", "", "session"));
        QVERIFY(s.secondFactorAsked());
        // The threads need the token.
        QVERIFY_THROWS_EXCEPTION(HttpError, await(s.supporterThreads()));
        QCOMPARE(canned.last().header("X-Support-Token"), QByteArray());
    }

    // An inbox of more threads than the page can hold keeps the newest by
    // their last message, in the backend's order, and counts the rest.
    void inboxKeepsTheNewestThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("kept");
        QTest::newRow("over the cap") << SupportService::MaxInboxThreads + 100 << SupportService::MaxInboxThreads;
        QTest::newRow("at the cap") << SupportService::MaxInboxThreads << SupportService::MaxInboxThreads;
    }
    void inboxKeepsTheNewestThreads()
    {
        QFETCH(int, threads);
        QFETCH(int, kept);
        CannedBackend canned;
        QJsonArray list;
        for (int i = 0; i < threads; ++i) {
            const int at = (i * 7919) % threads; // every time once, shuffled
            list.append(QJsonObject{{"account_key", QStringLiteral("k%1").arg(at)}, {"last_at", 1'700'000'000 + at}});
        }
        list.insert(3, QStringLiteral("no thread"));
        canned.body = QJsonDocument(QJsonObject{{"threads", list}}).toJson(QJsonDocument::Compact);
        const ChatInbox inbox = await(s.supporterInbox());
        QCOMPARE(inbox.threads.size(), kept);
        QCOMPARE(inbox.leftOut, threads - kept);
        QHash<QString, int> position;
        for (int i = 0; i < list.size(); ++i)
            position.insert(list.at(i).toObject().value("account_key").toString(), i);
        int previous = -1;
        for (const ChatThread &t : inbox.threads) {
            QVERIFY2(t.accountKey.mid(1).toInt() >= threads - kept, qPrintable(t.accountKey)); // none of the oldest
            QVERIFY2(position.value(t.accountKey) > previous, "the backend's order changed");
            previous = position.value(t.accountKey);
        }
        QCOMPARE(await(s.supporterThreads()).size(), kept);
    }

    void chatRules()
    {
        QCOMPARE(chat_rules::bubbleTime(QDateTime(QDate(2026, 2, 1), QTime(9, 5))), QStringLiteral("01.02. 09:05"));
        QCOMPARE(chat_rules::groupedCode("AB3D5F"), QStringLiteral("AB3 D5F"));
        QCOMPARE(chat_rules::expiryDate(QDateTime(QDate(2025, 3, 5), QTime(12, 0)).toSecsSinceEpoch()),
                 QStringLiteral("5.3.2025"));
        // Overlapping refreshes never add a message twice.
        QList<ChatMessage> list{{1, false, "a", {}, {}}, {2, true, "b", {}, {}}};
        QCOMPARE(chat_rules::appendNewer(list, {{2, true, "b", {}, {}}, {3, false, "c", {}, {}}}), 1);
        QCOMPARE(chat_rules::lastId(list), 3);
        QCOMPARE(chat_rules::appendNewer(list, {}), 0);
        ChatThread t;
        t.accountKey = "0123456789abcdef";
        QCOMPARE(chat_rules::threadTitle(t, [](const QString &p) { return "Kunde " + p; }), QStringLiteral("Kunde 01234567"));
    }

    void threadExpiry_data()
    {
        QTest::addColumn<qint64>("offsetSecs");
        QTest::addColumn<bool>("soon");
        const qint64 day = 86400;
        QTest::newRow("7 days 23 hours") << 7 * day + 23 * 3600 << true;
        QTest::newRow("exactly 8 days") << 8 * day << false;
        QTest::newRow("expired 3 days ago") << -3 * day << true;
        QTest::newRow("none") << qint64(0) << false;
    }
    void threadExpiry()
    {
        QFETCH(qint64, offsetSecs);
        QFETCH(bool, soon);
        const qint64 now = 1'700'000'000'000;
        ChatThread t = ChatThread::fromJson(QJsonObject{{"account_key", "abc"}, {"unread", 2.5}});
        QCOMPARE(t.unread, 2);
        t.expiresAt = offsetSecs == 0 ? 0 : now / 1000 + offsetSecs;
        QCOMPARE(t.expiringSoon(now), soon);
    }
};

QTEST_GUILESS_MAIN(TestSupportService)
#include "tst_support_service.moc"
