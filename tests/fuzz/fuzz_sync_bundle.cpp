// What the service backend answers to a synchronisation pull, of any shape:
// the answer object, the sealed blob in it and the bundle text inside. The
// answer reader and the blob opener never throw; a bundle that is not JSON
// is the one error the bundle reader may raise; every file set read comes
// back unchanged through the bundle writer, and every text through the
// sealing.

#include "core/net/backend_client.h"
#include "core/sync/sync_bundle.h"
#include "core/sync/sync_crypto.h"
#include "fuzz_check.h"

#include <QJsonObject>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

const QByteArray &key()
{
    static const QByteArray k(SyncCrypto::KeyBytes, '\x5a');
    return k;
}

// A bundle text the way a pull reads it; every set it yields survives the
// writer and the reader again.
void readBundle(const QString &text)
{
    std::optional<SyncFileMap> files;
    try {
        files = SyncBundle::filesOf(text);
    } catch (const SyncBundleError &) {
        return; // not JSON
    }
    if (!files)
        return;
    QSet<QString> names;
    for (const auto &[name, content] : *files) {
        FUZZ_CHECK(!names.contains(name));
        names.insert(name);
        (void)SyncBundle::isSyncedName(name);
        if (SyncBundle::isWritableName(name))
            FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    }
    const std::optional<SyncFileMap> again = SyncBundle::filesOf(SyncBundle::encode(*files, 0));
    FUZZ_CHECK(again && *again == *files);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The answer of "/sync.php": an object, or empty for anything else.
    const QJsonObject answer = BackendClient::objectOf(bytes);
    (void)BackendClient::isOk(answer);
    const QJsonValue blob = answer.value(QStringLiteral("blob"));
    if (blob.isString()) {
        if (const std::optional<QString> text = SyncCrypto::decrypt(blob.toString(), key()))
            readBundle(*text);
    }
    // The input itself as a blob and as the bundle inside one.
    const QString text = QString::fromUtf8(bytes);
    (void)SyncCrypto::decrypt(text, key());
    readBundle(text);

    // Whatever is sealed opens to the same text.
    const std::optional<QString> opened = SyncCrypto::decrypt(SyncCrypto::encryptWith(key(), text), key());
    FUZZ_CHECK(opened && *opened == text);
    return 0;
}
