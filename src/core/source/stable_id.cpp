/*
 * Hashes one text through a fresh StableHash and returns its id.
 */
#include "core/source/stable_id.h"

namespace vyl {

int stableId(QStringView text) { return StableHash().add(text).id(); }

} // namespace vyl
