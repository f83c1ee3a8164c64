// Answers to a pairing "take" of any shape, opened with a fixed key: never a
// crash, and what is accepted is usable access data (a complete web server
// address with user name and password, or a web playlist address).

#include "core/net/backend_client.h"
#include "core/online/pair_service.h"
#include "core/sync/sync_crypto.h"
#include "fuzz_check.h"

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

// As the access data page takes a typed address: blanks around it allowed.
bool webAddress(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("http://"))
           || t.startsWith(QLatin1String("https://"));
}

void checkUsable(const std::optional<PairData> &d)
{
    if (!d)
        return;
    const bool access = !d->host.isEmpty() && !d->user.isEmpty() && !d->pass.isEmpty();
    FUZZ_CHECK(access || !d->m3u.isEmpty());
    FUZZ_CHECK(!access || webAddress(d->host));
    FUZZ_CHECK(d->m3u.isEmpty() || webAddress(d->m3u));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray key(SyncCrypto::KeyBytes, '\x42');

    // The answer as it comes from the backend.
    checkUsable(PairService::dataOfAnswer(BackendClient::objectOf(bytes), key));
    // The same bytes as the payload a sender sealed under the right key.
    const QJsonObject sealed{{"blob", SyncCrypto::encryptWith(key, QString::fromUtf8(bytes))}};
    checkUsable(PairService::dataOfAnswer(sealed, key));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        checkUsable(PairService::dataOf(doc.object()));
    return 0;
}
