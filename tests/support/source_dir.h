#pragma once

#include <QString>

namespace vyl::test {

// The root of the source tree, for the files tests read from it (fixtures,
// language files). Only source_dir.cpp carries the path, so the other test
// objects stay equal between clones in different folders (compiler cache).
QString sourceDir();

} // namespace vyl::test
