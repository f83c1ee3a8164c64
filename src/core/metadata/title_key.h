#pragma once

#include <QString>

namespace vyl {

// The title normalisation shared by the TMDB matching, the grouping of
// same-named channels and the title keys of the viewing data: lower case,
// ä ö ü ß spelled out, every character outside a-z, 0-9 and blank made a
// blank, blanks collapsed, trimmed.
// "Die Schöne & das Biest (2017)" -> "die schoene das biest 2017".
QString normalizeTitle(const QString &title);

} // namespace vyl
