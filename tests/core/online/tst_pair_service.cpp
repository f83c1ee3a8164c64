// Pairing by code against the fake backend: the code generator, the sealed
// payload the backend keeps under a one-way value, and what a receiver
// accepts.
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/online/pair_service.h"
#include "core/sync/sync_crypto.h"
#include "core/utils/json_map.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"

#include <QTcpServer>
#include <QThread>
#include <QTest>
#include <atomic>
#include <random>

using namespace vyl;
using test::await;

namespace {

PairService &pairing() { return PairService::instance(); }

void configureSource()
{
    AppSettings &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = QStringLiteral("http://tv.example:8080");
    s.xtreamUsername = QStringLiteral("anna");
    s.xtreamPassword = QStringLiteral("geheim-123");
    s.tmdbApiKey = QStringLiteral("7dbe2f00c0ffee4200000000deadbeef");
}

JsonMap payload(const QString &host, const QString &user, const QString &pass, const QString &m3u = {})
{
    JsonMap p;
    p.insert(QStringLiteral("host"), host);
    p.insert(QStringLiteral("user"), user);
    p.insert(QStringLiteral("pass"), pass);
    p.insert(QStringLiteral("tmdb"), QString());
    if (!m3u.isEmpty())
        p.insert(QStringLiteral("m3u"), m3u);
    return p;
}

} // namespace

class TstPairService : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_backendDir;
    std::unique_ptr<test::FakeBackend> m_backend;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        m_backendDir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<test::FakeBackend>(m_backendDir->path(), QStringLiteral("ab").repeated(24));
        QVERIFY(m_backend->listen());
        ServiceConfig::setForTest(test::SyncInstallations::testConfig(m_backend->baseUrl()));
        AppSettings::resetForTest();
        configureSource();
    }

    void cleanup()
    {
        BackendClient::setWorkerReadObserverForTest({});
        pairing().setRandomForTest(nullptr);
        m_backend.reset();
        AppSettings::resetForTest();
        ServiceConfig::resetForTest();
        m_folder.reset();
    }

    // Every symbol of the alphabet is equally likely: a chi-square test over
    // many draws from a fixed byte source. Mapping bytes by remainder alone
    // would favour the first 16 symbols and fail the bound by far.
    void newCodeDrawsEverySymbolAlike()
    {
        std::mt19937 engine(20261215);
        pairing().setRandomForTest([&engine](unsigned char *bytes, int n) {
            for (int i = 0; i < n; ++i)
                bytes[i] = static_cast<unsigned char>(engine() & 0xff);
        });
        const QString alphabet = QString::fromLatin1(PairService::Alphabet);
        QCOMPARE(alphabet.size(), 30);
        QList<qint64> counts(alphabet.size(), 0);
        const int codes = 15000;
        for (int i = 0; i < codes; ++i) {
            const QString code = pairing().newCode();
            QCOMPARE(code.size(), PairService::CodeLength);
            for (const QChar c : code) {
                const qsizetype at = alphabet.indexOf(c);
                QVERIFY2(at >= 0, qPrintable(code));
                ++counts[at];
            }
        }
        const double expected = double(codes) * PairService::CodeLength / alphabet.size();
        double chi = 0;
        for (qint64 n : counts)
            chi += (n - expected) * (n - expected) / expected;
        // 29 degrees of freedom: 58.3 is exceeded by chance once in 1000.
        QVERIFY2(chi < 58.3, qPrintable(QString::number(chi)));

        // The system's generator gives codes of the alphabet, not one code twice.
        pairing().setRandomForTest(nullptr);
        const QString a = pairing().newCode(), b = pairing().newCode();
        QCOMPARE(PairService::normalise(a), a);
        QCOMPARE(a.size(), 8);
        QVERIFY(a != b);
        QCOMPARE(PairService::pretty(QStringLiteral("A2C4E6G8")), QStringLiteral("A2C4 E6G8"));
        QCOMPARE(PairService::qrText(QStringLiteral("A2C4E6G8")), QStringLiteral("vyl:pair:A2C4E6G8"));
    }

    // The code as typed is normalised; a code that is not whole, or a device
    // without access data, sends nothing.
    void sendRefusesWhatCannotArrive_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("message");
        const QString missing = QString::fromLatin1(PairService::CodeMissing);
        QTest::newRow("empty") << "" << true << missing;
        QTest::newRow("six symbols") << "a2c4e6" << true << missing;
        QTest::newRow("seven with blanks") << " a2c4 e6g " << true << missing;
        QTest::newRow("nine") << "A2C4E6G8J" << true << missing;
        // Symbols no code has (0, 1, I, L, O, U, punctuation) are refused at once.
        const QString invalid = L::of()->supPairCodeInvalid();
        QTest::newRow("digit one") << "A2C4 E6G1" << true << invalid;
        QTest::newRow("letter O") << "a2c4-e6go" << true << invalid;
        QTest::newRow("punctuation") << "A2C4.E6G8" << true << invalid;
        QTest::newRow("letter beyond A-Z") << "A2C4É6G8" << true << invalid;
        QTest::newRow("no access data") << "A2C4 E6G8" << false << QString::fromUtf8(PairService::NothingToSend);
    }

    void sendRefusesWhatCannotArrive()
    {
        QFETCH(QString, typed);
        QFETCH(bool, configured);
        QFETCH(QString, message);
        if (!configured)
            AppSettings::resetForTest();
        m_backend->http().clearLog();
        QCOMPARE(await(pairing().send(typed)), std::optional<QString>(message));
        QVERIFY(m_backend->http().requests().isEmpty());
    }

    // The payload carries Xtream access data or an M3U address, and the box
    // takes nothing else: a source of another kind is refused before
    // anything is sent, and the message names what can be sent.
    void sendRefusesASourceTheBoxCannotTake_data()
    {
        QTest::addColumn<SourceKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("sent");
        QTest::newRow("stalker portal") << SourceKind::stalker << "http://portal.example/c/" << "00:1A:79:00:00:01"
                                        << "" << false;
        QTest::newRow("stalker with a password") << SourceKind::stalker << "http://portal.example/c/"
                                                 << "00:1A:79:00:00:01" << "geheim" << false;
        QTest::newRow("broadcaster library") << SourceKind::ard << "" << "" << "" << false;
        QTest::newRow("xtream") << SourceKind::xtream << "http://tv.example:8080" << "anna" << "geheim-123" << true;
        QTest::newRow("m3u") << SourceKind::m3u << "" << "" << "" << true;
    }
    void sendRefusesASourceTheBoxCannotTake()
    {
        QFETCH(SourceKind, kind);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(bool, sent);
        AppSettings &s = AppSettings::instance();
        s.sourceKind = kind;
        s.xtreamHost = host;
        s.xtreamUsername = user;
        s.xtreamPassword = pass;
        s.m3uUrl = kind == SourceKind::m3u ? QStringLiteral("http://tv.example/list.m3u") : QString();
        QVERIFY(s.isConfigured());
        m_backend->http().clearLog();
        const std::optional<QString> answer = await(pairing().send(QStringLiteral("A2C4 E6G8")));
        if (sent) {
            QCOMPARE(answer, std::nullopt);
            QVERIFY(m_backend->pairBlob(PairService::lookupFor(QStringLiteral("A2C4E6G8"))));
            return;
        }
        QCOMPARE(answer, std::optional<QString>(L::of()->supPairSourceNotSendable()));
        QVERIFY2(m_backend->http().requests().isEmpty(), "a source the box cannot take was sent");
    }

    // The sender seals the access data; the backend sees neither the code
    // nor a readable payload; the receiver with the same code opens it, a
    // receiver with another code finds nothing, and after 600 s it is gone.
    void sealedPayloadReachesOnlyTheSameCode()
    {
        test::ManualClock clock;
        QCOMPARE(await(pairing().send(QStringLiteral(" a2c4-e6g8 "))), std::nullopt);

        const auto requests = m_backend->http().requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/pair.php"));
        QCOMPARE(requests.first().query.queryItemValue("do"), QStringLiteral("put"));
        const QByteArray body = requests.first().body;
        for (const char *secret : {"A2C4E6G8", "geheim-123", "anna", "tv.example", "7dbe2f00c0ffee42"})
            QVERIFY2(!body.contains(secret), secret);
        QVERIFY(!m_backend->pairBlob(QStringLiteral("A2C4E6G8")));
        QVERIFY(m_backend->pairBlob(PairService::lookupFor(QStringLiteral("A2C4E6G8"))));

        // The answer is parsed, decoded and opened on a worker thread.
        std::atomic<QThread *> readOn = nullptr;
        BackendClient::setWorkerReadObserverForTest([&readOn] { readOn = QThread::currentThread(); });
        const std::optional<PairData> got = await(pairing().poll(QStringLiteral("A2C4E6G8")));
        QVERIFY(got);
        QCOMPARE(*got, (PairData{"http://tv.example:8080", "anna", "geheim-123", "", "7dbe2f00c0ffee4200000000deadbeef"}));
        QVERIFY2(readOn.load() && readOn.load() != QThread::currentThread(), "the blob was opened on the UI thread");
        QCOMPARE(await(pairing().poll(QStringLiteral("A2C4E6G9"))), std::nullopt);

        clock.advance(test::FakeBackend::PairLifetimeMs + 1000);
        QCOMPARE(await(pairing().poll(QStringLiteral("A2C4E6G8"))), std::nullopt);
    }

    // Both values come from scrypt (N 2^15, r 8, p 1) with a salt per use:
    // known answers of an independent implementation for the test tags.
    // The blob the backend keeps opens with the key and nothing cheaper.
    void codeValuesAreMemoryHardPerUse()
    {
        const std::optional<PairKeys> keys = PairService::derive(QStringLiteral("A2C4E6G8"));
        QVERIFY(keys);
        QCOMPARE(keys->lookup, QStringLiteral("f9e98d783d82e2994d3899554bcaebc785f7236efa6a7350e1126afa5581bb7d"));
        QCOMPARE(keys->key.toHex(), QByteArray("98fa1e1cd008f735dea2af91f75d8b58cc99c9a20b76ee26c365e252b3531e8e"));
        QCOMPARE(await(pairing().keysFor(QStringLiteral("A2C4E6G8")))->lookup, keys->lookup);

        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))), std::nullopt);
        const std::optional<QString> blob = m_backend->pairBlob(keys->lookup);
        QVERIFY(blob);
        QVERIFY(SyncCrypto::decrypt(*blob, keys->key));
        const ServiceConfig c = ServiceConfig::current();
        QVERIFY(!SyncCrypto::decrypt(*blob, SyncCrypto::sha256(c.pairTag + QStringLiteral("A2C4E6G8"))));
    }

    // Equal tags would make the value the backend keeps the payload under
    // its key: nothing is sent and nothing is asked for.
    void equalTagsAreRefused()
    {
        ServiceConfig c = ServiceConfig::current();
        c.pairLookupTag = c.pairTag;
        ServiceConfig::setForTest(c);
        QVERIFY(!PairService::derive(QStringLiteral("A2C4E6G8")));
        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))),
                 std::optional<QString>(QString::fromLatin1(PairService::SendFailed)));
        QCOMPARE(await(pairing().poll(QStringLiteral("A2C4E6G8"))), std::nullopt);
        QVERIFY(m_backend->http().requests().isEmpty());
    }

    // What the receiver accepts: complete access data with an http(s)
    // server, or an http(s) playlist address; anything else keeps it waiting.
    void receiverTakesOnlyUsableAccessData_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("m3u");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("access data") << "https://tv.example" << "u" << "p" << "" << true;
        QTest::newRow("playlist only") << "" << "" << "" << "http://list.example/get.m3u" << true;
        QTest::newRow("no password (portal)") << "http://portal.example" << "00:1A:79:12:34:56" << "" << "" << false;
        QTest::newRow("server without web scheme") << "ftp://tv.example" << "u" << "p" << "" << false;
        QTest::newRow("bare server name") << "tv.example" << "u" << "p" << "" << false;
        QTest::newRow("playlist without web scheme") << "" << "" << "" << "file:///etc/passwd" << false;
        QTest::newRow("nothing") << "" << "" << "" << "" << false;
    }

    void receiverTakesOnlyUsableAccessData()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, m3u);
        QFETCH(bool, accepted);
        const QString code = QStringLiteral("XYZW2345");
        QCOMPARE(await(pairing()._put(code, payload(host, user, pass, m3u))), std::nullopt);
        const std::optional<PairData> got = await(pairing().poll(code));
        QCOMPARE(got.has_value(), accepted);
        if (accepted)
            QCOMPARE(*got, (PairData{host, user, pass, m3u, ""}));
    }

    // A TMDB key of no real key's form (a 5,000-character text) is left
    // out; the access data beside it are still taken.
    void receiverDropsAKeyOfNoRealForm()
    {
        const QString code = QStringLiteral("XYZW2345");
        JsonMap p = payload(QStringLiteral("https://tv.example"), QStringLiteral("u"), QStringLiteral("p"));
        p.insert(QStringLiteral("tmdb"), QString(5000, QLatin1Char('a')));
        QCOMPARE(await(pairing()._put(code, p)), std::nullopt);
        const std::optional<PairData> got = await(pairing().poll(code));
        QVERIFY(got);
        QCOMPARE(*got, (PairData{"https://tv.example", "u", "p", "", ""}));
    }

    // A backend that knows the codes boxes wait for says when a code is
    // none of them: the sender says the code was not accepted.
    void codeNoBoxWaitsForIsNotAccepted()
    {
        m_backend->setPairNeedsWaitingBox(true);
        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))),
                 std::optional<QString>(L::of()->supPairCodeNotAccepted()));
        QCOMPARE(await(pairing().poll(QStringLiteral("A2C4E6G8"))), std::nullopt); // the box waits from now
        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))), std::nullopt);
        QVERIFY(await(pairing().poll(QStringLiteral("A2C4E6G8"))));
    }

    // A value of the wrong type or a blob that does not open is no data.
    void brokenBlobsAreIgnored()
    {
        const QString code = QStringLiteral("XYZW2345");
        JsonMap p = payload(QStringLiteral("https://tv.example"), QStringLiteral("u"), QStringLiteral("p"));
        p.insert(QStringLiteral("pass"), 1234);
        QCOMPARE(await(pairing()._put(code, p)), std::nullopt);
        QCOMPARE(await(pairing().poll(code)), std::nullopt);
        for (const QString &blob : {QStringLiteral("AAAA"), QStringLiteral("not base64 at all!"),
                                    QString::fromLatin1(QByteArray(40, 'x').toBase64())}) {
            m_backend->writeState(QStringLiteral("pair"), PairService::lookupFor(code),
                                  {{"blob", blob}, {"at", double(Clock::instance().nowMs())}});
            QCOMPARE(await(pairing().poll(code)), std::nullopt);
        }
    }

    // Without a backend the sender says so and the receiver finds nothing;
    // a backend that refuses counts as a failed transfer.
    void unreachableOrRefusingBackend()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ServiceConfig::setForTest(test::SyncInstallations::testConfig(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))),
                 std::optional<QString>(QString::fromLatin1(PairService::NoConnection)));
        QCOMPARE(await(pairing().poll(QStringLiteral("A2C4E6G8"))), std::nullopt);
        QVERIFY(!await(pairing().take(QStringLiteral("A2C4E6G8"))).reached); // the receiver can say so

        test::FakeHttpServer refusing;
        refusing.route(QStringLiteral("/pair.php"), [](const test::FakeHttpServer::Request &) {
            return test::FakeHttpServer::Reply::json(QByteArrayLiteral("{\"ok\":false}"));
        });
        QVERIFY(refusing.listen());
        ServiceConfig::setForTest(test::SyncInstallations::testConfig(refusing.baseUrl()));
        QCOMPARE(await(pairing().send(QStringLiteral("A2C4E6G8"))),
                 std::optional<QString>(QString::fromLatin1(PairService::SendFailed)));
        const PairTake nothingYet = await(pairing().take(QStringLiteral("A2C4E6G8")));
        QVERIFY(nothingYet.reached && !nothingYet.data);
    }
};

QTEST_GUILESS_MAIN(TstPairService)
#include "tst_pair_service.moc"
