/*
 * Checks the end-to-end encryption of the support chat on two levels. The chatcipher functions are
 * held against published test vectors, against a separate Python implementation and against
 * damaged input. ChatCrypto is then run on a temporary application folder to see how the device
 * seed is created, sealed with the key of the SecretBox, stored and loaded again. A message body
 * is encrypted once with a key of its own, and that key is wrapped separately for the customer and
 * the supporter. Each test starts with a reset ChatCrypto, and resetting it again stands for a new
 * program run.
 */
#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/support/chat_cipher.h"
#include "core/support/chat_crypto.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace vyl;
using namespace vyl::chatcipher;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
// One repeated byte makes a key of the right length, so keyOf('a') and keyOf('b') are two valid
// keys that cannot open each other's values.
QByteArray keyOf(char c) { return QByteArray(SecretBox::KeyBytes, c); }
// The context bytes that go into the key derivation. Both sides must use the same ones; the peer
// script receives them as text and encodes them as ASCII.
QByteArray info() { return ServiceConfig::defaults().chatInfo.toLatin1(); }

QString b64(const QByteArray &a) { return QString::fromLatin1(a.toBase64()); }

// Counts from the end of the decoded bytes: 0 hits the last byte of the tag, and TagBytes skips
// the tag and hits the last byte of the ciphertext. The result is valid Base64 again, so the
// failure must come from the authentication and not from the decoding.
QString flipBit(const QString &text, int byteFromEnd)
{
    QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    raw[raw.size() - 1 - byteFromEnd] = char(raw.at(raw.size() - 1 - byteFromEnd) ^ 0x01);
    return b64(raw);
}

// Debian's python3 with its cryptography package: an implementation of the
// chat format that shares no code with the application. It seals a message
// for the recipient key given (standard Base64) and opens one sealed by the
// application with the private key given.
const char *kPeerScript = R"PY(
import base64, json, os, sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

def wrap_key(private, public_raw, info):
    secret = private.exchange(X25519PublicKey.from_public_bytes(public_raw))
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=info).derive(secret)

args = json.loads(sys.stdin.read())
info = args["info"].encode("ascii")
out = {}
if "recipient" in args:
    message_key = AESGCM.generate_key(bit_length=256)
    nonce = os.urandom(12)
    body = nonce + AESGCM(message_key).encrypt(nonce, args["text"].encode("utf-8"), None)
    ephemeral = X25519PrivateKey.generate()
    ephemeral_raw = ephemeral.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    wrap_nonce = os.urandom(12)
    key = wrap_key(ephemeral, base64.b64decode(args["recipient"]), info)
    wrapped = ephemeral_raw + wrap_nonce + AESGCM(key).encrypt(wrap_nonce, message_key, None)
    out["body"] = base64.b64encode(body).decode()
    out["wrap"] = base64.b64encode(wrapped).decode()
else:
    own = X25519PrivateKey.from_private_bytes(base64.b64decode(args["private"]))
    wrapped = base64.b64decode(args["wrap"])
    key = wrap_key(own, wrapped[:32], info)
    message_key = AESGCM(key).decrypt(wrapped[32:44], wrapped[44:], None)
    body = base64.b64decode(args["body"])
    out["text"] = AESGCM(message_key).decrypt(body[:12], body[12:], None).decode("utf-8")
print(json.dumps(out))
)PY";

// Prefers the interpreter in /usr/bin, because a distribution's cryptography package is installed
// for that one; another python3 earlier in PATH may not see it.
QString peerPython()
{
    const QString debian = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return debian.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : debian;
}

// Runs the script with args; the parsed answer, or none (with why).
std::optional<QJsonObject> runPeer(const QJsonObject &args, QString *why)
{
    QProcess p;
    p.start(peerPython(), {QStringLiteral("-c"), QString::fromLatin1(kPeerScript)});
    p.write(QJsonDocument(args).toJson(QJsonDocument::Compact));
    // The script reads its input up to the end of the stream, so without closing the channel it
    // would wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAllStandardError());
        return std::nullopt;
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Gives an empty string when the file or the entry is missing, which SecretBox::isSealed() and the
// comparisons below then have to tell apart from a stored seed.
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
        // The seed serves directly as the X25519 private key, so the public keys of the RFC must
        // come out unchanged.
        const auto alice = keyPairFromSeed(alicePriv);
        const auto bob = keyPairFromSeed(bobPriv);
        QVERIFY(alice && bob);
        QCOMPARE(alice->publicKey.toHex(), QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob->publicKey.toHex(), QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        // Each side combines its own private key with the other's public key, and both must arrive
        // at the same 32 bytes.
        QCOMPARE(sharedSecret(alicePriv, bob->publicKey)->toHex(), shared);
        QCOMPARE(sharedSecret(bobPriv, alice->publicKey)->toHex(), shared);
        QCOMPARE(info().size(), 11);
    }

    // RFC 5869, test case 3 (SHA-256, no salt, no info).
    void hkdfVector()
    {
        // 42 bytes are more than one SHA-256 block of 32, so the expansion has to run a second
        // round and cut its output to 10 bytes. A single-block implementation would fail here.
        const auto okm = hkdf(QByteArray(22, '\x0b'), QByteArray(), 42);
        QVERIFY(okm);
        QCOMPARE(okm->toHex(), QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                          "9d201395faa4b61a96c8"));
    }

    // AES-256-GCM test vectors of the GCM definition, as NIST validates them
    // (96-bit IV, no associated data): both open, and a changed bit fails.
    void aesGcmVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipherAndTag");
        QTest::newRow("zero key, one block")
            << hex("0000000000000000000000000000000000000000000000000000000000000000")
            << hex("000000000000000000000000") << hex("00000000000000000000000000000000")
            << hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("four blocks")
            << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
            << hex("cafebabefacedbaddecaf888")
            << hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255")
            << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                   "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                   "b094dac5d93471bdec1a502270e3cc6c");
    }
    void aesGcmVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipherAndTag);
        // gcmOpen() expects nonce, ciphertext and tag in one array, so the IV is put in front. The
        // word "failed" replaces a missing result, which makes a refusal visible in the test
        // output instead of comparing as empty.
        QCOMPARE(gcmOpen(key, iv + cipherAndTag).value_or(QByteArray("failed")), plain);
        QByteArray altered = iv + cipherAndTag;
        altered[altered.size() - 1] = char(altered.back() ^ 0x01);
        QVERIFY(!gcmOpen(key, altered));
        // What this side seals opens under the same key.
        QCOMPARE(gcmOpen(key, gcmSeal(key, plain).value_or(QByteArray())).value_or(QByteArray("failed")), plain);
    }

    // A message sealed by an independent implementation opens here, and one
    // sealed here opens there.
    void independentPeerReadsAndWrites()
    {
        QString why;
        const QString python = peerPython();
        // Importing the module first separates a missing package, which skips the test, from a
        // real disagreement about the format, which must fail it.
        if (python.isEmpty()
            || QProcess::execute(python, {QStringLiteral("-c"),
                                          QStringLiteral("import cryptography.hazmat.primitives.ciphers.aead")})
                   != 0)
            QSKIP("python3 with python3-cryptography is not installed: the independent check of the chat "
                  "format did not run");
        const auto device = freshKeyPair();
        const auto supporter = freshKeyPair();
        const QString text = QStringLiteral("Grüße vom Support – Kanal „Eins“ 🙂");
        const auto fromPeer = runPeer(
            {{"info", QString::fromLatin1(info())}, {"recipient", b64(device->publicKey)}, {"text", text}}, &why);
        QVERIFY2(fromPeer, qPrintable(why));
        // The wrap consists of the ephemeral public key of 32 bytes, a nonce of 12, the encrypted
        // message key of 32 and a tag of 16, together 92 bytes.
        QCOMPARE(QByteArray::fromBase64(fromPeer->value("wrap").toString().toLatin1()).size(), WrapBytes);
        QCOMPARE(open(*device, fromPeer->value("wrap").toString(), fromPeer->value("body").toString(), info()),
                 std::optional<QString>(text));

        const auto sealed = seal(text, b64(device->publicKey), b64(supporter->publicKey), info());
        QVERIFY(sealed);
        // The peer gets the supporter's private key, so it needs the wrap made for the supporter,
        // kSupp. The body is the same for both readers.
        const auto opened = runPeer({{"info", QString::fromLatin1(info())},
                                     {"private", b64(supporter->privateKey)},
                                     {"wrap", sealed->kSupp},
                                     {"body", sealed->body}},
                                    &why);
        QVERIFY2(opened, qPrintable(why));
        QCOMPARE(opened->value("text").toString(), text);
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
        // 92 bytes make 31 groups of three, the last one padded, and so 31 * 4 = 124 Base64
        // characters.
        QCOMPARE(sealed->kCust.size(), 124);
        QVERIFY(!sealed->body.contains(QStringLiteral("Grüße")));
        QCOMPARE(open(*customer, sealed->kCust, sealed->body, info()), std::optional<QString>(text));
        QCOMPARE(open(*supporter, sealed->kSupp, sealed->body, info()), std::optional<QString>(text));
        // The stranger holds a valid key pair and the complete message, yet derives a different
        // wrapping key, so opening the wrap already fails.
        QVERIFY(!open(*stranger, sealed->kCust, sealed->body, info()));
        QVERIFY(!open(*customer, sealed->kSupp, sealed->body, info())); // the other side's wrap
        // This text has 11 characters like the real info, so the refusal comes from its content
        // and not from a different length.
        QVERIFY(!open(*customer, sealed->kCust, sealed->body, "other-info!"));
    }

    void damagedInputsGiveNothing_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("body tag bit") << 0;
        QTest::newRow("body ciphertext bit") << 1;
        QTest::newRow("wrap tag bit") << 2;
        QTest::newRow("wrap ephemeral key bit") << 3;
        // A nonce of 12 and a tag of 16 are the least a sealed part can have. With the 32-byte
        // ephemeral key a wrap needs at least 60 bytes and a body at least 28, so 59 and 27 are
        // each one short and must be refused before any slicing.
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
        // The first byte of the wrap belongs to the ephemeral public key. Changing it alters the
        // shared secret and with it the wrapping key, so the untouched rest no longer opens.
        case 3: { QByteArray raw = QByteArray::fromBase64(kCust.toLatin1()); raw[0] = char(raw[0] ^ 0x40); kCust = b64(raw); break; }
        case 4: kCust = b64(QByteArray::fromBase64(kCust.toLatin1()).left(59)); break;
        case 5: body = b64(QByteArray::fromBase64(body.toLatin1()).left(27)); break;
        case 6: body = QStringLiteral("nicht*base64!"); break;
        case 7: kCust.clear(); break;
        case 8: {
            // A well-formed message whose plain bytes are no UTF-8.
            const QByteArray messageKey = randomBytes(KeyBytes);
            body = b64(*gcmSeal(messageKey, QByteArray("\xff\xfe\xfd")));
            // Here wrap and body are both authentic and decrypt without error, so only the check
            // of the decoded text can refuse the message. The bytes 0xff and 0xfe do not occur in
            // UTF-8.
            kCust = *wrap(*freshKeyPair(), b64(customer->publicKey), messageKey, info());
            break;
        }
        }
        QVERIFY(!open(*customer, kCust, body, info()));
    }

    void badSupporterKeys()
    {
        const auto customer = freshKeyPair();
        // A key one byte short and an empty one must both yield no message at all, rather than one
        // that the supporter could not read.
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
        // A box with a known key lets the test open the stored entry itself and compare later runs
        // under the same key.
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        auto &crypto = ChatCrypto::instance();
        const auto pub = test::await(crypto.oeffentlicher());
        QVERIFY(pub);
        // 32 bytes make 11 groups of three with padding, thus 11 * 4 = 44 Base64 characters. The
        // seed below has the same length for the same reason.
        QCOMPARE(pub->size(), 44);
        const QString entry = storedEntry(app);
        QVERIFY(SecretBox::isSealed(entry));
        const QString seed = AppSettings::instance().secretBox()->open(entry).value;
        QCOMPARE(seed.size(), 44);
        QVERIFY(!app.read(ChatCrypto::FileName).contains(seed.toLatin1()));

        QCOMPARE(test::await(crypto.oeffentlicher()), pub); // held
        crypto.resetForTest(); // a new run
        // After the reset nothing is held in memory, so an equal public key proves that the seed
        // was read from the file and opened again.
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
        // Both calls are made before either is awaited, so the second can arrive while the first
        // is still loading. If each made its own seed, one caller would hold a public key whose
        // private half is lost.
        auto a = crypto.oeffentlicher();
        auto b = crypto.oeffentlicher();
        const auto pa = test::await(std::move(a));
        const auto pb = test::await(std::move(b));
        QVERIFY(pa);
        QCOMPARE(pa, pb);
        crypto.resetForTest();
        // The key read back from disk must be the one both callers received, not a second seed
        // that was stored later.
        QCOMPARE(test::await(crypto.oeffentlicher()), pa);
    }

    void seedOfWrongLengthIsReplaced()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        const auto box = AppSettings::instance().secretBox();
        // The test calls seal() directly, without the loading path of ChatCrypto, so it has to
        // make the key available first.
        test::await(box->ensureKey());
        // The entry opens without error but holds 16 bytes instead of 32. Such a seed can never
        // become a key, so unlike one that cannot be opened it is replaced.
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
        // The two rows cover a key that does not fit the stored entry and a box that has no key to
        // offer. In both cases the seed may still be good, so they must be handled alike.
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
        // The file must be the same byte for byte. Writing a new seed here would make earlier
        // messages unreadable for good, even after the right key returns.
        QCOMPARE(app.read(ChatCrypto::FileName), file);

        crypto.resetForTest();
        // With the first key back, the same public key has to appear and the unreadable state must
        // be cleared.
        AppSettings::resetForTest(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(test::await(crypto.oeffentlicher()), pub);
        QVERIFY(!crypto.keyUnreadable());
    }

    // An empty key stands for a store that cannot provide one. A seed created now could not be
    // sealed for the next run, so neither a public key nor any file content may result.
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
