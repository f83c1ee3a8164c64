#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vyl::sidebar {

// The category column's rules, free of widgets.

inline constexpr int RowHeight = 56;      // every row, so jumps need no layout
inline constexpr int CollapsedWidth = 44; // the strip while the column has no focus
inline constexpr int RepeatStep = 3;      // entries per accepted key repeat
inline constexpr qint64 RepeatGapMs = 200;
inline constexpr qint64 PreviewDelayMs = 400;
inline constexpr int PreviewMaxItems = 1000;
inline constexpr qint64 SlowStepMs = 400;

// Entry keys: the pseudo entries, then "cat:" + id for each category.
inline const QString GuideKey = QStringLiteral("guide");
inline const QString ResumeKey = QStringLiteral("resume");
inline const QString GemerktKey = QStringLiteral("gemerkt");
inline const QString AllKey = QStringLiteral("alle");
inline const QString NewKey = QStringLiteral("neu");
QString categoryKey(const QString &id);
// The category id of a "cat:" key; none for a pseudo entry.
std::optional<QString> categoryIdOf(const QString &key);

// Which pseudo entries exist.
struct EntryFlags {
    bool guide = false;
    bool resume = false;
    bool gemerkt = false;
    bool neu = false;
};
// The keys in order: guide, resume, gemerkt, alle (always), neu, then the
// categories in the given order.
QStringList entryKeys(const EntryFlags &flags, const QStringList &categoryIds);

// Accepts key repeats at most once per RepeatGapMs; a fresh press always passes.
class RepeatGate {
public:
    bool allow(bool isRepeat, qint64 nowMs);
    qint64 lastAccepted() const { return m_last; }

private:
    qint64 m_last = 0; // the epoch at first
};

// Where a step of `step` entries in `direction` (+1 down, -1 up) from
// `position` lands in a list of `count` entries; none when it stays. At the
// end of travel only a wrapping step moves, to the other end.
std::optional<int> stepTarget(int position, int count, int direction, int step, bool wrap);

// Whether focusing an entry may switch the content after the rest delay.
inline bool previewAllowed(std::optional<int> itemCount)
{
    return itemCount.value_or(0) <= PreviewMaxItems;
}

// The scroll offset that brings row `index` (uniform rows) into a viewport,
// moving as little as possible; clamped to 0..maxOffset.
int scrollOffsetFor(int index, int rowHeight, int viewportHeight, int currentOffset, int maxOffset);

// The note of a step that took longer than SlowStepMs to settle.
QString slowStepNote(const QString &sectionKey, qint64 ms, int direction, int entryCount);
QString emptyNote(const QString &sectionKey);

// What Right does on an entry.
enum class RightAction {
    EnterContent, // go on into the content area
    RunPseudo,    // run the entry's own view (resume, gemerkt, neu), then into the content
    Choose,       // choose the category (or all items), then into the content
};
struct RightSituation {
    QString key;
    std::optional<QString> selectedId;
    bool hasResume = false;
    bool hasGemerkt = false;
    bool hasNew = false;
    bool resumeActive = false;
    bool gemerktActive = false;
    bool newActive = false;
};
RightAction rightActionFor(const RightSituation &s);

} // namespace vyl::sidebar
