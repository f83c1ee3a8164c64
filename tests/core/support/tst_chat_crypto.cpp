#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/support/chat_cipher.h"
#include "core/support/chat_crypto.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;
using namespace vyl::chatcipher;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
QByteArray keyOf(char c) { return QByteArray(SecretBox::KeyBytes, c); }
QByteArray info() { return ServiceConfig::defaults().chatInfo.toLatin1(); }

QString b64(const QByteArray &a) { return QString::fromLatin1(a.toBase64()); }

QString flipBit(const QString &text, int byteFromEnd)
{
    QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    raw[raw.size() - 1 - byteFromEnd] = char(raw.at(raw.size() - 1 - byteFromEnd) ^ 0x01);
    return b64(raw);
}

QString storedEntry(const test::TempAppFolder &app)
{
    return QJsonDocument::fromJson(app.read(ChatCrypto::FileName)).object().value(ChatCrypto::SeedEntry).toString();
}

} // namespace

class TestChatCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChatCrypto::instance().resetForTest(); }
    void cleanup()
    {
        ChatCrypto::instance().resetForTest();
        AppSettings::resetForTest();
    }

    // RFC 7748, section 6.1.
    void x25519Vector()
    {
        const QByteArray alicePriv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const QByteArray bobPriv = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
        const auto alice = keyPairFromSeed(alicePriv);
        const auto bob = keyPairFromSeed(bobPriv);
        QVERIFY(alice && bob);
        QCOMPARE(alice->publicKey.toHex(), QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob->publicKey.toHex(), QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QCOMPARE(sharedSecret(alicePriv, bob->publicKey)->toHex(), shared);
        QCOMPARE(sharedSecret(bobPriv, alice->publicKey)->toHex(), shared);
        QCOMPARE(info().size(), 11);
    }

    // Both sides read a message: the sender through kCust, the other side
    // through kSupp; nobody else.
    void roundTripBothWays()
    {
        const auto customer = freshKeyPair();
        const auto supporter = freshKeyPair();
        const auto stranger = freshKeyPair();
        const QString text = QStringLiteral("Grüße, Kanal „Erstes“ hängt 🙂 – ñ");
        const auto sealed = seal(text, b64(customer->publicKey), b64(supporter->publicKey), info());
        QVERIFY(sealed);
        QCOMPARE(QByteArray::fromBase64(sealed->kCust.toLatin1()).size(), WrapBytes);
        QCOMPARE(sealed->kCust.size(), 124);
        QVERIFY(!sealed->body.contains(QStringLiteral("Grüße")));
        QCOMPARE(open(*customer, sealed->kCust, sealed->body, info()), std::optional<QString>(text));
        QCOMPARE(open(*supporter, sealed->kSupp, sealed->body, info()), std::optional<QString>(text));
        QVERIFY(!open(*stranger, sealed->kCust, sealed->body, info()));
        QVERIFY(!open(*customer, sealed->kSupp, sealed->body, info())); // the other side's wrap
        QVERIFY(!open(*customer, sealed->kCust, sealed->body, "other-info!"));
    }

    void damagedInputsGiveNothing_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("body tag bit") << 0;
        QTest::newRow("body ciphertext bit") << 1;
        QTest::newRow("wrap tag bit") << 2;
        QTest::newRow("wrap ephemeral key bit") << 3;
        QTest::newRow("wrap of 59 bytes") << 4;
        QTest::newRow("body of 27 bytes") << 5;
        QTest::newRow("body not base64") << 6;
        QTest::newRow("empty wrap") << 7;
        QTest::newRow("body is not UTF-8") << 8;
    }
    void damagedInputsGiveNothing()
    {
        QFETCH(int, what);
        const auto customer = freshKeyPair();
        const auto supporter = freshKeyPair();
        const auto sealed = seal(QStringLiteral("hallo"), b64(customer->publicKey), b64(supporter->publicKey), info());
        QString kCust = sealed->kCust;
        QString body = sealed->body;
        switch (what) {
        case 0: body = flipBit(body, 0); break;
        case 1: body = flipBit(body, TagBytes); break;
        case 2: kCust = flipBit(kCust, 0); break;
        case 3: { QByteArray raw = QByteArray::fromBase64(kCust.toLatin1()); raw[0] = char(raw[0] ^ 0x40); kCust = b64(raw); break; }
        case 4: kCust = b64(QByteArray::fromBase64(kCust.toLatin1()).left(59)); break;
        case 5: body = b64(QByteArray::fromBase64(body.toLatin1()).left(27)); break;
        case 6: body = QStringLiteral("nicht*base64!"); break;
        case 7: kCust.clear(); break;
        case 8: {
            // A well-formed message whose plain bytes are no UTF-8.
            const QByteArray messageKey = randomBytes(KeyBytes);
            body = b64(*gcmSeal(messageKey, QByteArray("\xff\xfe\xfd")));
            kCust = *wrap(*freshKeyPair(), b64(customer->publicKey), messageKey, info());
            break;
        }
        }
        QVERIFY(!open(*customer, kCust, body, info()));
    }

    void badSupporterKeys()
    {
        const auto customer = freshKeyPair();
        QVERIFY(!seal(QStringLiteral("x"), b64(customer->publicKey), b64(randomBytes(31)), info()));
        QVERIFY(!seal(QStringLiteral("x"), b64(customer->publicKey), QString(), info()));
        // An all-zero (low-order) key gives no usable secret.
        QVERIFY(!seal(QStringLiteral("x"), b64(customer->publicKey), b64(QByteArray(32, 0)), info()));
    }

    // The device seed: created once, stored sealed (never in clear), and the
    // same public key comes back in a later run.
    void seedIsCreatedSealedAndKept()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        auto &crypto = ChatCrypto::instance();
        const auto pub = test::await(crypto.oeffentlicher());
        QVERIFY(pub);
        QCOMPARE(pub->size(), 44);
        const QString entry = storedEntry(app);
        QVERIFY(SecretBox::isSealed(entry));
        const QString seed = AppSettings::instance().secretBox()->open(entry).value;
        QCOMPARE(seed.size(), 44);
        QVERIFY(!app.read(ChatCrypto::FileName).contains(seed.toLatin1()));

        QCOMPARE(test::await(crypto.oeffentlicher()), pub); // held
        crypto.resetForTest(); // a new run
        QCOMPARE(test::await(crypto.oeffentlicher()), pub);

        // Own messages come back readable through the device's wrap.
        const auto supporter = freshKeyPair();
        const auto sealed = test::await(crypto.verschluesseln(QStringLiteral("Frage ä"), b64(supporter->publicKey)));
        QVERIFY(sealed);
        QCOMPARE(test::await(crypto.entschluesseln(sealed->kCust, sealed->body)), std::optional<QString>("Frage ä"));
        QVERIFY(!test::await(crypto.verschluesseln(QStringLiteral("x"), QString())));
    }

    void concurrentFirstLoadsMakeOneSeed()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        auto &crypto = ChatCrypto::instance();
        auto a = crypto.oeffentlicher();
        auto b = crypto.oeffentlicher();
        const auto pa = test::await(std::move(a));
        const auto pb = test::await(std::move(b));
        QVERIFY(pa);
        QCOMPARE(pa, pb);
        crypto.resetForTest();
        QCOMPARE(test::await(crypto.oeffentlicher()), pa);
    }

    void seedOfWrongLengthIsReplaced()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        const auto box = AppSettings::instance().secretBox();
        test::await(box->ensureKey());
        const QString shortSeed = box->seal(b64(randomBytes(16)));
        app.put(ChatCrypto::FileName, QJsonDocument(QJsonObject{{ChatCrypto::SeedEntry, shortSeed}}).toJson());
        QVERIFY(test::await(ChatCrypto::instance().oeffentlicher()));
        QVERIFY(storedEntry(app) != shortSeed);
        QCOMPARE(QByteArray::fromBase64(box->open(storedEntry(app)).value.toLatin1()).size(), 32);
    }

    // A seed that cannot be opened now is never replaced: the chat reports
    // that it cannot open its key, and the old key works again later.
    void unreadableSeedIsKept_data()
    {
        QTest::addColumn<QByteArray>("laterKey");
        QTest::newRow("another key") << keyOf('b');
        QTest::newRow("no key from the store") << QByteArray();
    }
    void unreadableSeedIsKept()
    {
        QFETCH(QByteArray, laterKey);
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        auto &crypto = ChatCrypto::instance();
        const auto pub = test::await(crypto.oeffentlicher());
        const QByteArray file = app.read(ChatCrypto::FileName);

        crypto.resetForTest();
        AppSettings::resetForTest(SecretBox::inMemory(laterKey));
        QVERIFY(!test::await(crypto.oeffentlicher()));
        QVERIFY(crypto.keyUnreadable());
        QVERIFY(!test::await(crypto.entschluesseln(QStringLiteral("AAAA"), QStringLiteral("AAAA"))));
        QCOMPARE(app.read(ChatCrypto::FileName), file);

        crypto.resetForTest();
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(test::await(crypto.oeffentlicher()), pub);
        QVERIFY(!crypto.keyUnreadable());
    }

    void noSeedWithoutAKeyThatLasts()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory({}));
        QVERIFY(!test::await(ChatCrypto::instance().oeffentlicher()));
        QVERIFY(app.read(ChatCrypto::FileName).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChatCrypto)
#include "tst_chat_crypto.moc"
