#include "core/text/utf8.h"

#include <simdjson.h>

namespace vyl::text {

bool isValidUtf8(QByteArrayView bytes) { return simdjson::validate_utf8(bytes.data(), size_t(bytes.size())); }

QByteArray replaceInvalidUtf8(QByteArrayView bytes)
{
    static constexpr char Replacement[] = "\xEF\xBF\xBD";
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    QByteArray out;
    out.reserve(bytes.size() + 64);
    auto cont = [&](const unsigned char *q, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return q < end && *q >= lo && *q <= hi;
    };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            // Runs of ASCII in one step.
            const unsigned char *q = p + 1;
            while (q < end && *q < 0x80)
                ++q;
            out.append(reinterpret_cast<const char *>(p), q - p);
            p = q;
            continue;
        }
        // How many bytes the sequence needs, and the range of its second
        // byte (which rules out overlong forms, surrogates and values above
        // U+10FFFF).
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        if (need == 0) { // a continuation byte or a lead byte that never starts a character
            out.append(Replacement, 3);
            ++p;
            continue;
        }
        int have = 0;
        if (cont(p + 1, lo, hi)) {
            have = 1;
            while (have < need && cont(p + 1 + have))
                ++have;
        }
        if (have == need) {
            out.append(reinterpret_cast<const char *>(p), need + 1);
        } else {
            out.append(Replacement, 3); // the lead byte and the continuation bytes that came with it
        }
        p += 1 + have;
    }
    return out;
}

} // namespace vyl::text
