/*
 * Returns the source root compiled in through the VYL_SOURCE_DIR macro.
 */
#include "support/source_dir.h"

namespace vyl::test {

QString sourceDir() { return QStringLiteral(VYL_SOURCE_DIR); }

} // namespace vyl::test
