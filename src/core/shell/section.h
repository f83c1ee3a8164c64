#pragma once

#include <QString>
#include <array>

namespace vyl {

// The home shell's eleven sections. The number of a section (its position
// here) is the identity the rail, the bottom bar, the app-wide activeSection
// value and the remembered last tab use.
enum class Section {
    Start, // showcase or tile start page
    Live,
    Vod,
    Series,
    Mediathek, // reserved for the broadcaster library; has no page
    Library,
    Recordings,
    Settings,
    Search,
    Weitere, // the more page
    Radio,
};

inline constexpr int kSectionCount = 11;

inline constexpr std::array<Section, kSectionCount> kAllSections{
    Section::Start,      Section::Live,     Section::Vod,    Section::Series,  Section::Mediathek, Section::Library,
    Section::Recordings, Section::Settings, Section::Search, Section::Weitere, Section::Radio};

constexpr int sectionIndex(Section s)
{
    return static_cast<int>(s);
}

// The section with this number; any number outside the table is the
// settings section.
constexpr Section sectionAt(int index)
{
    return (index >= 0 && index < kSectionCount) ? static_cast<Section>(index) : Section::Settings;
}

// The section's key in the focus registry, the performance lines and the
// memory janitor's reasons ("start", "live", "vod", "series", "mediathek",
// "library", "recordings", "settings", "search", "weitere", "radio").
QString sectionKey(Section s);

// The prefix of the page key of sections whose page is rebuilt with the
// settings' revision ("live-" + revision, ...); empty for pages that keep
// their state.
QString sectionPagePrefix(Section s, bool tileLook);

// Sections whose page shows what the active profile may see or owns (its
// kids limits, stations, results): their page is built anew for another
// profile, also where it keeps its state across revisions. The settings and
// the more page show nothing of the profile's own.
constexpr bool sectionFollowsProfile(Section s)
{
    return s != Section::Settings && s != Section::Weitere && s != Section::Mediathek;
}

// The pages reached through the more page (no entry of their own on the
// rail or the bottom bar).
constexpr bool reachedThroughMore(Section s)
{
    return s == Section::Mediathek || s == Section::Library || s == Section::Recordings || s == Section::Radio;
}

// Sections remembered as the last content (the settings page's back returns
// there): start, live, movies, series, the broadcaster slot, the library and
// the search.
constexpr bool countsAsContent(Section s)
{
    return sectionIndex(s) <= sectionIndex(Section::Library) || s == Section::Search;
}

} // namespace vyl
