/*
 * Reads single JSON values in place: a token becomes a RawValue that points into the caller's
 * bytes, so that text must outlive it, and is decoded only when a reader asks. Classifying looks
 * at the first character alone; the grammar scans are separate and have to be run by whoever needs
 * the proof. Strings are resolved as UTF-8 in one go, and only surrogate escapes force the slower
 * UTF-16 path. The integer and real readers take number tokens as well as strings holding a
 * number, with the same text parsers serving the strings.
 */
#include "core/text/json_reader.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl::json {

namespace {

inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for a character that passed isHex. Setting bit 0x20 folds upper case to lower, so 'A'
// and 'a' both give 10.
inline int hexVal(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
inline bool isWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A \u escape at q (q[0] == '\\') that fits before end; -1 when malformed.
inline int unicodeEscape(const char *q, const char *end)
{
    // The length test comes first, so that q[2] to q[5] are read only when all six characters are
    // there. That q[1] is 'u' is up to the caller.
    if (end - q < 6 || !isHex(q[2]) || !isHex(q[3]) || !isHex(q[4]) || !isHex(q[5]))
        return -1;
    return (hexVal(q[2]) << 12) | (hexVal(q[3]) << 8) | (hexVal(q[4]) << 4) | hexVal(q[5]);
}

// UTF-8 to a string; a U+FEFF at the start stays (QString::fromUtf8 drops
// it as a byte-order mark).
QString fromUtf8(const char *data, qsizetype size)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(data, size));
}

} // namespace

RawValue fromToken(std::string_view t)
{
    while (!t.empty() && isWs(t.back()))
        t.remove_suffix(1);
    RawValue v;
    // An empty or all-white token stays Absent, with a null data pointer.
    if (t.empty())
        return v;
    v.data = t.data();
    v.size = uint32_t(t.size());
    switch (t.front()) {
    case '"':
        v.kind = RawValue::String;
        v.data = t.data() + 1;
        // Leaves out both quotes: "ab" is a token of 4 bytes with 2 of content. The trimming above
        // is what makes the last byte the closing quote.
        v.size = t.size() >= 2 ? uint32_t(t.size() - 2) : 0;
        v.escaped = true; // checked when the text is needed
        break;
    case '{': v.kind = RawValue::Object; break;
    case '[': v.kind = RawValue::Array; break;
    case 't': v.kind = RawValue::True; break;
    case 'f': v.kind = RawValue::False; break;
    case 'n': v.kind = RawValue::Null; break;
    default:
        v.kind = RawValue::Number;
        // Goes by the spelling, not the value: 1.0 and 1e3 are not integral.
        v.integral = t.find_first_of(".eE") == std::string_view::npos;
    }
    return v;
}

// Escaped strings without \u escapes of surrogates (PHP escapes every "/"
// of an address): resolve the escapes into UTF-8, then convert once.
bool unescapedUtf8(const RawValue &v, std::string &buf, std::string_view &result)
{
    // Without a backslash the result points into the text itself and buf is not touched. Otherwise
    // it points into buf and holds only until buf changes.
    if (!v.escaped || !std::memchr(v.data, '\\', v.size)) {
        result = v.view();
        return true;
    }
    buf.clear();
    buf.reserve(v.size);
    const char *p = v.data;
    const char *end = v.data + v.size;
    while (p < end) {
        const char *q = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p)));
        if (!q)
            q = end;
        buf.append(p, size_t(q - p));
        if (q == end)
            break;
        if (end - q < 2) { // a lone backslash at the end: kept as written
            buf += '\\';
            break;
        }
        const char e = q[1];
        switch (e) {
        case 'b': buf += '\b'; break;
        case 'f': buf += '\f'; break;
        case 'n': buf += '\n'; break;
        case 'r': buf += '\r'; break;
        case 't': buf += '\t'; break;
        case 'u': {
            const int code = unicodeEscape(q, end);
            if (code < 0) { // malformed: kept as written
                buf += "\\u";
                // Steps over the backslash and the u only; whatever follows is copied as ordinary
                // text by the next round.
                p = q + 2;
                continue;
            }
            const unsigned u = unsigned(code);
            // Even a proper pair ends the attempt here. buf is then half filled and result not
            // set, so the caller has to start over from the raw value.
            if (u >= 0xD800 && u <= 0xDFFF)
                return false;
            if (u < 0x80) {
                buf += char(u);
            } else if (u < 0x800) {
                buf += char(0xC0 | (u >> 6));
                buf += char(0x80 | (u & 0x3F));
            } else {
                buf += char(0xE0 | (u >> 12));
                buf += char(0x80 | ((u >> 6) & 0x3F));
                buf += char(0x80 | (u & 0x3F));
            }
            p = q + 6;
            continue;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves. An unknown
        // escape just loses its backslash.
        default: buf += e;
        }
        p = q + 2;
    }
    result = buf;
    return true;
}

// Tries the single UTF-8 conversion first and builds the text piece by piece only when
// unescapedUtf8 meets a surrogate. A value that is not a string gives a null string.
QString decodeString(const RawValue &v)
{
    if (v.kind != RawValue::String)
        return {};
    // Keeps its capacity from call to call, one buffer per thread. utf8 may point into it, so it
    // is converted before the function returns.
    thread_local std::string scratch;
    std::string_view utf8;
    if (unescapedUtf8(v, scratch, utf8))
        return fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QString out;
    // Surrogate escapes (possibly unpaired): build the UTF-16 text directly.
    out.clear();
    out.reserve(v.size);
    const char *p = v.data;
    const char *end = v.data + v.size;
    while (p < end) {
        const char *q = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p)));
        if (!q)
            q = end;
        // A backslash byte never occurs inside a UTF-8 sequence, so ending the run there cuts no
        // character in two.
        if (q > p)
            out += fromUtf8(p, q - p);
        if (q == end)
            break;
        if (end - q < 2) {
            out += QLatin1Char('\\');
            break;
        }
        const char e = q[1];
        switch (e) {
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0C); break;
        case 'n': out += QChar(0x0A); break;
        case 'r': out += QChar(0x0D); break;
        case 't': out += QChar(0x09); break;
        case 'u': {
            const int code = unicodeEscape(q, end);
            if (code < 0) {
                out += QLatin1String("\\u");
                p = q + 2;
                continue;
            }
            out += QChar(char16_t(code));
            p = q + 6;
            continue;
        }
        default: out += QLatin1Char(e);
        }
        p = q + 2;
    }
    return out;
}

namespace {
// A list or object without the white space between its tokens.
QString compactText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out += c;
            // The character after a backslash is copied unseen, so an escaped quote does not end
            // the string, while the quote after an escaped backslash does.
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                inString = false;
        } else if (!isWs(c)) {
            out += c;
            inString = c == '"';
        }
    }
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}
} // namespace

QString textForm(const RawValue &v)
{
    switch (v.kind) {
    case RawValue::Absent:
    case RawValue::Null: return {};
    case RawValue::String: return decodeString(v);
    case RawValue::Object:
    // The view must span the whole container, since only these bytes are copied.
    case RawValue::Array: return compactText(v.view());
    default: return QString::fromUtf8(v.data, v.size);
    }
}

const char *stringEnd(const char *p)
{
    for (;;) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        unsigned mask;
        for (;;) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash))));
            if (mask)
                break;
            p += 16;
        }
        // Bit i of the mask stands for byte i, so the number of trailing zeros is the distance to
        // the first hit: mask 0b1000 moves p by 3.
        p += __builtin_ctz(mask);
#else
        while (*p != '"' && *p != '\\')
            ++p;
#endif
        if (*p == '"')
            return p;
        switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            // Skips both characters, or the quote of \" would be taken for the closing one.
            p += 2;
            break;
        case 'u':
            // The tests stop at the first character that is not a hex digit. In an escape cut
            // short by the closing quote, nothing behind that quote is read.
            if (!isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5]))
                return nullptr;
            p += 6;
            break;
        default: return nullptr;
        }
    }
}

namespace {
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumber(const char *p, const char *end)
{
    if (p < end && *p == '-')
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    // After a leading 0 no further digit is taken, so 012 leaves "12" over and fails the final
    // test for the end.
    if (*p++ != '0')
        while (p < end && isDigit(*p))
            ++p;
    if (p < end && *p == '.') {
        if (++p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        if (++p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    return p == end;
}
} // namespace

bool isScalar(std::string_view t)
{
    while (!t.empty() && isWs(t.back()))
        t.remove_suffix(1);
    while (!t.empty() && isWs(t.front()))
        t.remove_prefix(1);
    if (t.empty())
        return false;
    switch (t.front()) {
    case '"': {
        const char *end = stringEnd(t.data() + 1);
        // The closing quote must be the last character of the token: "a" "b" ends too early and is
        // refused.
        return end && end == t.data() + t.size() - 1;
    }
    // Compares the whole word, where fromToken is content with the first letter.
    case 't': return t == "true";
    case 'f': return t == "false";
    case 'n': return t == "null";
    default: return isNumber(t.data(), t.data() + t.size());
    }
}

namespace {
std::string_view trimAscii(std::string_view s)
{
    // Besides the blank this takes tab to carriage return, so also vertical tab and form feed,
    // which isWs does not count.
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}
} // namespace

std::optional<qint64> parseDecimalInt(std::string_view s)
{
    s = trimAscii(s);
    if (s.empty())
        return std::nullopt;
    // std::from_chars takes a minus but no plus, so the plus is removed by hand. The digit check
    // after it keeps "+-5" from passing as -5.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() < '0' || s.front() > '9')
            return std::nullopt;
    }
    qint64 v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // The whole text must be used up: "12a" gives nothing, and neither does 9223372036854775808,
    // one above the largest qint64.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> parseReal(std::string_view s)
{
    s = trimAscii(s);
    if (s.empty())
        return std::nullopt;
    bool neg = false;
    std::string_view body = s;
    // The sign is split off first so that it also works for Infinity, and so that a plus is
    // accepted.
    if (body.front() == '+' || body.front() == '-') {
        neg = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body == "Infinity")
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (body == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    // std::from_chars would also take "inf", "nan" or a second minus; requiring a digit or a point
    // here shuts these out.
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.'))
        return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return std::nullopt;
    return neg ? -v : v;
}

namespace {
// Whether a JSON number that does not fit a double is too large for one
// (rather than too close to zero): its decimal exponent is positive.
bool beyondDouble(std::string_view t)
{
    size_t i = t.empty() || t.front() != '-' ? 0 : 1;
    long magnitude = 0; // the power of ten of the first significant digit
    while (i < t.size() && t[i] == '0')
        ++i;
    const size_t intStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    // Digits before the point less one: 123 gives 2, and 0 or 0.5 gives -1, as leading zeros were
    // skipped.
    magnitude = long(i - intStart) - 1;
    if (i < t.size() && t[i] == '.') {
        ++i;
        // Each zero after the point lowers the power by one: 0.001 ends at -3, and 0.001e5 at 2,
        // which fits its value of 100.
        if (magnitude < 0) { // no significant digit before the point
            while (i < t.size() && t[i] == '0') {
                ++i;
                --magnitude;
            }
        }
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        long exponent = 0;
        // The cap keeps the sum from overflowing however many digits the exponent has.
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
        magnitude += negative ? -exponent : exponent;
    }
    // Serves only numbers already found out of range, so the sign decides: 1e400 gives 400, 1e-400
    // gives -400.
    return magnitude > 0;
}
} // namespace

std::optional<qint64> readInt(const RawValue &v)
{
    if (v.kind == RawValue::Number) {
        // 1.0 and 1e3 are refused here although their values are whole.
        if (!v.integral)
            return std::nullopt;
        qint64 out = 0;
        const auto r = std::from_chars(v.data, v.data + v.size, out, 10);
        if (r.ec != std::errc())
            return std::nullopt;
        return out;
    }
    if (v.kind == RawValue::String) {
        if (auto n = parseDecimalInt(v.view()))
            return n;
        if (v.escaped && std::memchr(v.data, '\\', v.size))
            return parseDecimalInt(decodeString(v).toStdString());
    }
    return std::nullopt;
}

std::optional<double> readReal(const RawValue &v)
{
    if (v.kind == RawValue::Number) {
        double out = 0;
        const auto r = std::from_chars(v.data, v.data + v.size, out, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: no number (1e400); below it,
            // the nearest one (1e-400 is 0).
            if (beyondDouble(v.view()))
                return std::nullopt;
            out = 0;
        } else if (r.ec != std::errc()) {
            return std::nullopt;
        }
        return out;
    }
    if (v.kind == RawValue::String) {
        // Same order as in readInt: raw content first, decoded text only if it holds a backslash.
        // Strings may also say Infinity or NaN, which parseReal accepts.
        if (auto n = parseReal(v.view()))
            return n;
        if (v.escaped && std::memchr(v.data, '\\', v.size))
            return parseReal(decodeString(v).toStdString());
    }
    return std::nullopt;
}

} // namespace vyl::json
