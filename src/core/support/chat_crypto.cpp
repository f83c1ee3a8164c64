/*
 * Gives the support chat its device key pair and uses it to seal and open messages. The public
 * coroutines go through load(), which lets one loadOnce() run at a time and keeps its result in
 * m_pair. A failed load leaves m_pair empty, so callers get nullopt and a later call tries again.
 * The cryptography itself is done by chatcipher; the code here decides when a seed is read, made
 * or written.
 */
#include "core/support/chat_crypto.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace vyl {

namespace {

bool isObjectText(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).isObject();
}

QString keyFile() { return AppPaths::supportFile(QString::fromLatin1(ChatCrypto::FileName)); }

} // namespace

ChatCrypto &ChatCrypto::instance()
{
    static ChatCrypto *self = new ChatCrypto;
    return *self;
}

// Goes into both seal and open: the two must be given the same text, or they derive different
// keys.
QByteArray ChatCrypto::info() { return ServiceConfig::current().chatInfo.toLatin1(); }

void ChatCrypto::fail(const QString &why)
{
    qDebug().noquote() << Redact::text(QStringLiteral("ChatCrypto: kein Schluessel (%1)").arg(why));
}

QCoro::Task<void> ChatCrypto::load()
{
    if (m_pair)
        co_return;
    // Waiters do not load themselves: they wake when the running load ends, well or badly, and
    // their callers then look at m_pair.
    if (m_loading) {
        co_await qCoro(this, &ChatCrypto::loadFinished);
        co_return;
    }
    m_loading = true;
    // No exception may leave this block: it would skip the two lines below, m_loading would stay
    // set, and later callers would wait for a signal that never comes.
    try {
        co_await loadOnce();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    // Cleared before the signal, so that a caller woken by it can start a new load instead of
    // waiting for a signal already sent.
    m_loading = false;
    Q_EMIT loadFinished();
}

QCoro::Task<void> ChatCrypto::loadOnce()
{
    const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
    if (!box) {
        fail(QStringLiteral("kein Schluesselspeicher"));
        co_return;
    }
    co_await box->ensureKey();

    const QString path = keyFile();
    const SafeRead read = co_await readSafe(path, isObjectText);
    QJsonObject stored;
    if (read.damaged) {
        m_unreadable = true;
        fail(QStringLiteral("Schluesseldatei unlesbar"));
        co_return;
    }
    if (read.text)
        stored = QJsonDocument::fromJson(read.text->toUtf8()).object();

    const QString entry = stored.value(QLatin1String(SeedEntry)).toString();
    bool resealPlain = false;
    if (!entry.isEmpty()) {
        const SecretBox::Opened opened = box->open(entry);
        if (opened.failed || !box->hasKey() || box->keyIsTemporary()) {
            // The seed is there, but the key that seals it cannot be read now.
            m_unreadable = true;
            fail(QStringLiteral("gespeicherter Schluessel laesst sich nicht oeffnen"));
            co_return;
        }
        const std::optional<QByteArray> seed = chatcipher::fromBase64(opened.value);
        if (!seed) {
            m_unreadable = true;
            fail(QStringLiteral("gespeicherter Schluessel ist kein Base64"));
            co_return;
        }
        if (seed->size() == chatcipher::KeyBytes) {
            m_pair = chatcipher::keyPairFromSeed(*seed);
            resealPlain = opened.wasPlain;
        }
    }

    if (!m_pair) {
        if (!box->hasKey() || box->keyIsTemporary()) {
            // A seed sealed with a key of this run alone would be lost.
            m_unreadable = true;
            fail(QStringLiteral("Schluesselspeicher antwortet nicht"));
            co_return;
        }
        const QByteArray seed = chatcipher::randomBytes(chatcipher::KeyBytes);
        const std::optional<chatcipher::KeyPair> pair = chatcipher::keyPairFromSeed(seed);
        if (!pair) {
            fail(QStringLiteral("Zufallsquelle"));
            co_return;
        }
        stored.insert(QLatin1String(SeedEntry), box->seal(QString::fromLatin1(seed.toBase64())));
        co_await writeSafe(path, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Indented)));
        // Set only after the write: if writeSafe throws, load() catches it and m_pair stays empty,
        // so no public key is handed out whose seed was not saved.
        m_pair = pair;
    } else if (resealPlain) {
        // An entry found in plain is sealed now that a lasting key is there. The private key is
        // written back as the seed, so both must be the same bytes.
        stored.insert(QLatin1String(SeedEntry), box->seal(QString::fromLatin1(m_pair->privateKey.toBase64())));
        try {
            co_await writeSafe(path, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Indented)));
        } catch (const std::exception &) {
            // The plain entry stays until the next load seals it.
        }
    }
    m_unreadable = false;
    m_publicText = QString::fromLatin1(m_pair->publicKey.toBase64());
}

QCoro::Task<std::optional<QString>> ChatCrypto::oeffentlicher()
{
    co_await load();
    if (!m_pair)
        co_return std::nullopt;
    co_return QString(m_publicText);
}

QCoro::Task<std::optional<chatcipher::Sealed>> ChatCrypto::verschluesseln(QString text, QString supporterPub)
{
    const std::optional<QString> own = co_await oeffentlicher();
    if (!own || supporterPub.isEmpty())
        co_return std::nullopt;
    std::optional<chatcipher::Sealed> sealed = chatcipher::seal(text, *own, supporterPub, info());
    if (!sealed)
        qDebug().noquote() << "ChatCrypto: verschluesseln fehlgeschlagen (unerwartetes Schluesselformat)";
    co_return sealed;
}

QCoro::Task<std::optional<QString>> ChatCrypto::entschluesseln(QString kCust, QString body)
{
    // Checked before load(), so a message without a wrap or a body never causes a key pair to be
    // made.
    if (kCust.isEmpty() || body.isEmpty())
        co_return std::nullopt;
    co_await load();
    if (!m_pair)
        co_return std::nullopt;
    co_return chatcipher::open(*m_pair, kCust, body, info());
}

QCoro::Task<QList<std::optional<QString>>>
ChatCrypto::decryptAll(QList<std::pair<QString, QString>> messages)
{
    co_await load();
    // Keeps one result per message: three messages without a key pair give three nullopts, so
    // callers can still match by index.
    if (!m_pair || messages.isEmpty())
        co_return QList<std::optional<QString>>(messages.size());
    // The worker gets its own copies of the pair and the info text, both taken before it starts,
    // so it touches no member of this object.
    co_return co_await QtConcurrent::run([pair = *m_pair, info = info(), messages = std::move(messages)] {
        QList<std::optional<QString>> out;
        out.reserve(messages.size());
        for (const auto &[wrap, body] : messages)
            out.append(chatcipher::open(pair, wrap, body, info));
        return out;
    });
}

void ChatCrypto::resetForTest()
{
    m_pair.reset();
    m_publicText.clear();
    m_unreadable = false;
}

} // namespace vyl
