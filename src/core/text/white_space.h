#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyl::text {

// The white space of provider texts, in one table: Unicode White_Space and
// the byte order mark U+FEFF. Trimming removes all of them; the pattern
// class "\s" of title rules matches the same set without U+0085 (NEL).
inline constexpr char16_t WhiteSpace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF,
};

namespace detail {

constexpr bool inTable(char16_t c)
{
    for (char16_t w : WhiteSpace)
        if (w == c)
            return true;
    return false;
}

// Lookups built from the table: one byte per unit below 0x100, one bit per
// unit of [MidFrom, MidTo), which holds every other entry but U+FEFF.
inline constexpr char16_t MidFrom = 0x1680;
inline constexpr char16_t MidTo = 0x3001;

inline constexpr auto Low = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = inTable(char16_t(c));
    return t;
}();

inline constexpr auto Mid = [] {
    std::array<uint64_t, (MidTo - MidFrom + 63) / 64> t{};
    for (char16_t w : WhiteSpace)
        if (w >= MidFrom && w < MidTo)
            t[size_t(w - MidFrom) / 64] |= uint64_t(1) << ((w - MidFrom) % 64);
    return t;
}();

constexpr bool tableCovered()
{
    for (char16_t w : WhiteSpace)
        if (w >= 0x100 && (w < MidFrom || w >= MidTo) && w != 0xFEFF)
            return false;
    return true;
}
static_assert(tableCovered(), "every entry above 0xFF must lie in the bitmap or be U+FEFF");

} // namespace detail

// White space that trimming removes.
constexpr bool isTrimSpace(char16_t c)
{
    if (c < 0x100)
        return detail::Low[c];
    if (c < detail::MidFrom)
        return false;
    if (c < detail::MidTo)
        return (detail::Mid[size_t(c - detail::MidFrom) / 64] >> ((c - detail::MidFrom) % 64)) & 1;
    return c == 0xFEFF;
}

// White space of the pattern class "\s".
constexpr bool isPatternSpace(char16_t c) { return c != 0x85 && isTrimSpace(c); }

// Line terminators of patterns ("." does not cross them).
constexpr bool isLineTerminator(char16_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// Whether a byte can start or end the UTF-8 form of a white-space character
// (all of them are ASCII controls, the blank or lie above 0x7F).
constexpr bool maySpaceByte(char c)
{
    return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x80;
}

// Length of the UTF-8 form of a trim white-space character starting at p
// (p < end), 0 when there is none there.
inline size_t utf8SpaceAt(const char *p, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80)
        return detail::Low[c] ? 1 : 0;
    const size_t left = size_t(end - p);
    const auto cont = [&](size_t i) { return left > i && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF && cont(1))
        return isTrimSpace(char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F))) ? 2 : 0;
    if (c >= 0xE1 && c <= 0xEF && cont(1) && cont(2))
        return isTrimSpace(char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F))) ? 3 : 0;
    return 0; // no entry lies in U+0800..U+0FFF (lead byte 0xE0) or above U+FFFF
}

// Length of the UTF-8 form of a trim white-space character ending at end
// (begin < end), 0 when there is none there.
inline size_t utf8SpaceBefore(const char *begin, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(end[-1]);
    if (c < 0x80)
        return detail::Low[c] ? 1 : 0;
    if (end - begin >= 2 && utf8SpaceAt(end - 2, end) == 2)
        return 2;
    if (end - begin >= 3 && utf8SpaceAt(end - 3, end) == 3)
        return 3;
    return 0;
}

} // namespace vyl::text
