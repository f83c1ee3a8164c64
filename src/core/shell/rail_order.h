#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// The home shell's eleven sections. The index is the identity used by the
// rail, the bottom bar, activeSection and the remembered last tab.
namespace section {
constexpr int Start = 0;
constexpr int Live = 1;
constexpr int Vod = 2;
constexpr int Series = 3;
constexpr int Mediathek = 4;
constexpr int Library = 5;
constexpr int Recordings = 6;
constexpr int Settings = 7;
constexpr int Search = 8;
constexpr int Weitere = 9;
constexpr int Radio = 10;
constexpr int Count = 11;

// The key of a section in the focus registry, the performance lines and the
// memory janitor's reasons; any index outside the table maps to "settings".
QString key(int index);
// Sections whose page is rebuilt with the settings' revision ("live-7" …);
// empty for pages that keep their state.
QString pagePrefix(int index, bool tileLook);
} // namespace section

// Where focus goes when a section is entered from the rail.
enum class Ziel { kategorien, inhalt, symbolleiste, richtungssuche };

// The rail order (start, search, live, movies, series, more, settings),
// without the start section when dropStart is set.
QList<int> shownSections(bool dropStart);
// The rail entry standing for a section: itself when on the rail, "more"
// for the pages reached through it, the start entry for anything else.
int railEintragFuer(int section);
// The section one step before (-1) or after (+1) the given one in the list;
// none outside the list. No wrap-around.
std::optional<int> railStep(const QList<int> &list, int section, int step);
// The ordered targets of one entry try.
QList<Ziel> zieleBeimBetreten(bool moreTries, const QString &key);

} // namespace vyl
