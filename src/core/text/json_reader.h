#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyl::json {

// One value as it lies in the text: no copy, no tree. Strings keep their
// raw (still escaped) content, numbers their token; of a container only its
// kind is known.
struct RawValue {
    enum Kind : uint8_t { Absent, Null, False, True, Number, String, Object, Array };
    Kind kind = Absent;
    bool escaped = false;   // String: may hold a backslash escape (false: has none)
    bool integral = false;  // Number: no fraction and no exponent
    const char *data = nullptr;
    uint32_t size = 0;

    bool isAbsent() const { return kind == Absent || kind == Null; }
    std::string_view view() const { return {data, size}; }
};

// Classifies one token of the text (as simdjson hands it out: a scalar with
// possibly trailing white space, or the opening bracket of a container).
RawValue fromToken(std::string_view token);

// Decoded text of a string value (escapes resolved, UTF-8 to UTF-16).
QString decodeString(const RawValue &v);
// The UTF-8 bytes of a string value with its escapes resolved: the text
// itself when it has none, else resolved into scratch. False when an escape
// names a UTF-16 surrogate (use decodeString then).
bool unescapedUtf8(const RawValue &v, std::string &scratch, std::string_view &out);
// The "text form": a string unchanged, any other value its JSON text
// (numbers as written, true/false); null for absent/null.
QString textForm(const RawValue &v);
// "Read as an integer": an integral number as is, a string holding a
// decimal integer (surrounding white space allowed); else nothing.
std::optional<qint64> readInt(const RawValue &v);
// "Read as a real number": any number, or a string holding one.
std::optional<double> readReal(const RawValue &v);

// Grammar checks of the text as it lies (the On-Demand walk reads only what
// it is asked for, so the parsers check everything else themselves).
// The closing quote of a string whose content starts at p, or nullptr when
// an escape in it is malformed. The text must end in simdjson's padding and
// the string must be closed (stage one of the parse proves both): the scan
// reads up to 15 bytes past the closing quote.
const char *stringEnd(const char *p);
// Whether a scalar token (white space around it allowed) is one JSON value:
// a string, a number, true, false or null.
bool isScalar(std::string_view token);

// Parsing helpers shared with the other readers.
std::optional<qint64> parseDecimalInt(std::string_view text);
std::optional<double> parseReal(std::string_view text);

} // namespace vyl::json
