#pragma once

#include "core/shell/section.h"

#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// Where focus goes when a section is entered from the rail.
enum class Ziel { kategorien, inhalt, symbolleiste, richtungssuche };

// The rail order (start, search, live, movies, series, more, settings),
// without the start section when dropStart is set.
QList<Section> shownSections(bool dropStart);
// The rail entry standing for a section: itself when on the rail, "more"
// for the pages reached through it.
Section railEintragFuer(Section s);
// The section one step before (-1) or after (+1) the given one in the list;
// none outside the list. No wrap-around.
std::optional<Section> railStep(const QList<Section> &list, Section s, int step);
// The ordered targets of one entry try.
QList<Ziel> zieleBeimBetreten(bool moreTries, const QString &key);

} // namespace vyl
