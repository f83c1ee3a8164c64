/*
 * Turns the state of the category column and its key presses into plain values: which entries
 * exist, where a step lands, how far to scroll and what Right does. Entries are known by string
 * keys; categoryKey() adds the prefix that categoryIdOf() tests and cuts off, so the two must
 * change together. Only RepeatGate keeps state between calls, the other functions work from their
 * arguments and constants.
 */
#include "core/ui_rules/sidebar_rules.h"

#include <algorithm>

namespace vyl::sidebar {

QString categoryKey(const QString &id)
{
    return QStringLiteral("cat:") + id;
}

std::optional<QString> categoryIdOf(const QString &key)
{
    if (!key.startsWith(QLatin1String("cat:")))
        return std::nullopt;
    return key.mid(4);
}

QStringList entryKeys(const EntryFlags &flags, const QStringList &categoryIds)
{
    QStringList keys;
    keys.reserve(categoryIds.size() + 5);
    if (flags.guide)
        keys << GuideKey;
    if (flags.resume)
        keys << ResumeKey;
    if (flags.gemerkt)
        keys << GemerktKey;
    keys << AllKey;
    if (flags.neu)
        keys << NewKey;
    for (const QString &id : categoryIds)
        keys << categoryKey(id);
    return keys;
}

bool RepeatGate::allow(bool isRepeat, qint64 nowMs)
{
    if (!isRepeat)
        return true;
    if (nowMs - m_last < RepeatGapMs)
        return false;
    // Only an accepted repeat moves the mark; refused repeats do not, so holding a key down cannot
    // push the next accepted step further away.
    m_last = nowMs;
    return true;
}

std::optional<int> stepTarget(int position, int count, int direction, int step, bool wrap)
{
    if (count <= 0)
        return std::nullopt;
    const int last = count - 1;
    const bool atEnd = direction > 0 ? position >= last : position <= 0;
    // A step that overshoots stops at the end first: from 8 of 10 entries, 3 down lands on 9, and
    // only the next step may wrap to 0.
    if (!atEnd)
        return std::clamp(position + direction * step, 0, last);
    if (!wrap)
        return std::nullopt;
    const int other = direction > 0 ? 0 : last;
    // In a list of one entry the other end is the same entry, so nothing moves.
    return other == position ? std::nullopt : std::optional<int>(other);
}

int scrollOffsetFor(int index, int rowHeight, int viewportHeight, int currentOffset, int maxOffset)
{
    const int top = rowHeight * index;
    int target = currentOffset;
    if (top < currentOffset)
        target = top;
    else if (top + rowHeight > currentOffset + viewportHeight)
        target = top + rowHeight - viewportHeight;
    // Row 10 at height 56 spans 560 to 616; a 300 high viewport at offset 0 moves to 316.
    return std::clamp(target, 0, std::max(0, maxOffset));
}

QString slowStepNote(const QString &sectionKey, qint64 ms, int direction, int entryCount)
{
    return QStringLiteral("LEISTE %1: Schritt %2ms (%3, %4 Eintraege)")
        .arg(sectionKey)
        .arg(ms)
        .arg(direction > 0 ? QStringLiteral("runter") : QStringLiteral("hoch"))
        .arg(entryCount);
}

QString emptyNote(const QString &sectionKey)
{
    return QStringLiteral("Kategorienleiste ") + sectionKey + QStringLiteral(": LEER");
}

RightAction rightActionFor(const RightSituation &s)
{
    if (s.key == GuideKey)
        return RightAction::EnterContent;
    if (s.key == ResumeKey)
        return !s.resumeActive && s.hasResume ? RightAction::RunPseudo : RightAction::EnterContent;
    if (s.key == GemerktKey)
        return !s.gemerktActive && s.hasGemerkt ? RightAction::RunPseudo : RightAction::EnterContent;
    if (s.key == NewKey)
        return !s.newActive && s.hasNew ? RightAction::RunPseudo : RightAction::EnterContent;
    // The all entry becomes none, which equals a selectedId that holds no category.
    const std::optional<QString> id = s.key == AllKey ? std::nullopt : categoryIdOf(s.key);
    if (id != s.selectedId || s.newActive || s.resumeActive)
        return RightAction::Choose;
    return RightAction::EnterContent;
}

} // namespace vyl::sidebar
