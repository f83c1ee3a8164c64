/*
 * Translates sections into the text keys and page-key prefixes other parts use, without any state.
 */
#include "core/shell/section.h"

namespace vyl {

QString sectionKey(Section s)
{
    switch (s) {
    case Section::Start:
        return QStringLiteral("start");
    case Section::Live:
        return QStringLiteral("live");
    case Section::Vod:
        return QStringLiteral("vod");
    case Section::Series:
        return QStringLiteral("series");
    case Section::Mediathek:
        return QStringLiteral("mediathek");
    case Section::Library:
        return QStringLiteral("library");
    case Section::Recordings:
        return QStringLiteral("recordings");
    case Section::Settings:
        return QStringLiteral("settings");
    case Section::Search:
        return QStringLiteral("search");
    case Section::Weitere:
        return QStringLiteral("weitere");
    case Section::Radio:
        return QStringLiteral("radio");
    }
    // Reached only by a value that is no enumerator; the fallback agrees with sectionAt(). With no
    // default above, a compiler can warn when a new section lacks its key.
    return QStringLiteral("settings");
}

QString sectionPagePrefix(Section s, bool tileLook)
{
    switch (s) {
    case Section::Start:
        // The two looks get different prefixes, so a change of look also changes the page key.
        return tileLook ? QStringLiteral("kachel-") : QStringLiteral("start-");
    case Section::Live:
        return QStringLiteral("live-");
    case Section::Vod:
        return QStringLiteral("vod-");
    case Section::Series:
        return QStringLiteral("series-");
    case Section::Recordings:
        return QStringLiteral("rec-");
    default:
        return {};
    }
}

} // namespace vyl
