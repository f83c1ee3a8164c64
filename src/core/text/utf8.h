#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace vyl::text {

// Whether the bytes are well-formed UTF-8 (the fast check of the JSON
// decoder).
bool isValidUtf8(QByteArrayView bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD: each maximal
// ill-formed part (a stray byte, a cut-off sequence, an overlong form, a
// surrogate) becomes one replacement character, everything else stays as it
// is. Answers that carry one bad byte then lose one character, not the
// whole answer.
QByteArray replaceInvalidUtf8(QByteArrayView bytes);

} // namespace vyl::text
