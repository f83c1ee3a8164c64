// Answers of the support chat of any shape: the message and thread lists
// never crash, keep at most the bounded number of messages, and opening a
// message of any shape through the device's wrap gives a text or nothing.

#include "core/net/backend_client.h"
#include "core/support/chat_cipher.h"
#include "core/support/support_service.h"
#include "fuzz_check.h"

#include <QCryptographicHash>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

const chatcipher::KeyPair &devicePair()
{
    static const chatcipher::KeyPair pair
        = *chatcipher::keyPairFromSeed(QCryptographicHash::hash("fuzz device", QCryptographicHash::Sha256));
    return pair;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonObject answer
        = BackendClient::objectOf(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    const QList<ChatMessage> messages = SupportService::messagesOfAnswer(answer);
    FUZZ_CHECK(messages.size() <= SupportService::MaxMessagesPerAnswer);
    for (const ChatMessage &m : messages) {
        FUZZ_CHECK(m.at.isValid());
        // Never opens without both parts; whatever opens is valid text.
        const std::optional<QString> text = chatcipher::open(devicePair(), m.kCust, m.body, "fuzz-info01");
        FUZZ_CHECK(!text || (!m.kCust.isEmpty() && !m.body.isEmpty()));
    }

    for (const ChatThread &t : SupportService::threadsOfAnswer(answer))
        FUZZ_CHECK(t.expiresAt > 0 || !t.expiringSoon(1'700'000'000'000));
    return 0;
}
