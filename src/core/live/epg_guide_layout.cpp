/*
 * Turns times and programme entries into the pixels, colours and texts of the guide grid, and
 * keeps no state between calls. windowAt fixes the time span first; offsets, header cells, blocks
 * and scroll targets are then measured from that window's start, so they line up only when all are
 * given the same window. layoutRow yields blocks in ascending x, which the binary search in
 * blockAt relies on. A title search passes from searchQuery through hitsIn to sortHits.
 */
#include "core/live/epg_guide_layout.h"

#include "core/config/app_theme.h"
#include "l10n/app_localizations.h"

#include <QTime>
#include <algorithm>

namespace vyl::epg_guide {

// At 20:47 the window runs from 19:00 to 22:00 the next day. addSecs counts elapsed seconds, so
// across a clock change the length stays 27 hours while the end falls on another wall-clock hour.
Window windowAt(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime hour(local.date(), QTime(local.time().hour(), 0));
    Window w;
    w.start = hour.addSecs(-3600);
    w.end = w.start.addSecs(WindowSeconds);
    return w;
}

qint64 wholeMinutes(const QDateTime &a, const QDateTime &b)
{
    return a.msecsTo(b) / 60000; // C++ division truncates toward zero
}

qint64 offsetFor(const Window &window, const QDateTime &t)
{
    return wholeMinutes(window.start, t) * PxPerMinute;
}

int timelineWidth(const Window &window)
{
    return int(wholeMinutes(window.start, window.end) * PxPerMinute);
}

QList<Block> layoutRow(const EpgEntryList &entries, const Window &window)
{
    EpgEntryList inWindow;
    inWindow.reserve(entries.size());
    for (const EpgEntryPtr &e : entries) {
        // Both tests are strict: a programme that stops exactly at the window's start or begins
        // exactly at its end is dropped.
        if (e && e->stop > window.start && e->start < window.end)
            inWindow.append(e);
    }
    std::stable_sort(inWindow.begin(), inWindow.end(),
                     [](const EpgEntryPtr &a, const EpgEntryPtr &b) { return a->start < b->start; });

    QList<Block> blocks;
    blocks.reserve(inWindow.size());
    QDateTime cursor = window.start;
    qint64 x = 0;
    for (const EpgEntryPtr &e : inWindow) {
        const QDateTime s = std::max(e->start, window.start);
        const QDateTime end = std::min(e->stop, window.end);
        const qint64 width = wholeMinutes(s, end) * PxPerMinute;
        // The cursor stays where it was, so the skipped time counts towards the next gap.
        if (width <= 0)
            continue; // adds neither a block nor the blank before it
        // An overlap makes the gap negative and x stays at the previous block's end: 20:00–21:00
        // followed by 20:30–21:30 gives two 300 px blocks side by side.
        const qint64 gap = wholeMinutes(cursor, s);
        if (gap > 0)
            x += gap * PxPerMinute;
        blocks.append(Block{int(x), int(width), e});
        x += width;
        cursor = end;
    }
    return blocks;
}

int blockAt(const QList<Block> &blocks, int x)
{
    // Blocks lie side by side in ascending x: the last one starting at or
    // before x is the candidate.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), x, [](int v, const Block &b) { return v < b.x; });
    if (it == blocks.begin())
        return -1;
    --it;
    // The right edge is exclusive and a blank belongs to no block: with blocks at 0 (150 wide) and
    // at 200, x = 170 picks the first and yields -1.
    return x < it->x + it->width ? int(it - blocks.begin()) : -1;
}

QString headerText(const QDateTime &hour)
{
    const QDateTime local = hour.toLocalTime();
    if (local.time().hour() == 0 && local.time().minute() == 0)
        return l10n::leftToRight(*L::of(), local.toString(QStringLiteral("dd.MM.")) + QStringLiteral(" 00:00"));
    return local.toString(QStringLiteral("HH:mm"));
}

QList<HeaderCell> headerCells(const Window &window)
{
    QList<HeaderCell> cells;
    for (int k = 0;; ++k) {
        // A 27-hour window gives 27 cells, the last at x = 7,800.
        const QDateTime t = window.start.addSecs(qint64(k) * 3600);
        if (t >= window.end)
            break;
        cells.append(HeaderCell{k * HourCellWidth, headerText(t)});
    }
    return cells;
}

LiveChannelList guideChannels(const LiveChannelList &channels, std::optional<int> focusChannelId,
                              const KidsFilter &kids)
{
    // Filtering comes first, so a focus channel that the filter removes leaves the order
    // unrotated.
    return rotated(kids.channels(channels), focusChannelId);
}

LiveChannelList rotated(const LiveChannelList &channels, std::optional<int> focusChannelId)
{
    if (!focusChannelId)
        return channels;
    const auto it = std::find_if(channels.begin(), channels.end(),
                                 [&](const LiveChannelPtr &c) { return c && c->id == *focusChannelId; });
    if (it == channels.end() || it == channels.begin())
        return channels;
    // With the focus at index 3 of 5 the order becomes 3, 4, 0, 1, 2.
    const qsizetype k = it - channels.begin();
    LiveChannelList out;
    out.reserve(channels.size());
    out.append(channels.mid(k));
    out.append(channels.mid(0, k));
    return out;
}

int clampScroll(qint64 x, int maximum)
{
    // A negative maximum counts as 0, because std::clamp needs a lower bound no greater than the
    // upper one. Clamping in 64 bits before the cast keeps a far-off time from overflowing int.
    return int(std::clamp<qint64>(x, 0, std::max(0, maximum)));
}

int initialScroll(const Window &window, const QDateTime &now, int maximum)
{
    // At 20:47 in a window from 19:00, now lies at 107 * 5 = 535 px and the scroll starts at 415.
    return clampScroll(offsetFor(window, now) - 120, maximum);
}

int hitScroll(const Window &window, const QDateTime &start, int maximum)
{
    return clampScroll(offsetFor(window, start) - 60, maximum);
}

RecordOffer recordOfferFor(const EpgEntry &entry, const QDateTime &now)
{
    // A programme that stops exactly now counts as over.
    if (!(entry.stop > now))
        return RecordOffer::None;
    return entry.isNowAt(now) ? RecordOffer::RecordNow : RecordOffer::Schedule;
}

QString hhmm(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString timeRange(const EpgEntry &entry)
{
    return l10n::leftToRight(*L::of(), hhmm(entry.start) + QChar(0x2013) + hhmm(entry.stop));
}

std::optional<QString> searchQuery(const std::optional<QString> &typed)
{
    const QString q = typed.value_or(QString()).trimmed().toLower();
    if (q.size() < 2)
        return std::nullopt;
    return q;
}

QList<Hit> hitsIn(const LiveChannelPtr &channel, int row, const EpgEntryList &entries, const QString &query,
                  const QDateTime &now)
{
    QList<Hit> out;
    for (const EpgEntryPtr &e : entries) {
        // Only the title is lowered here, so the query must already be lower-case, as searchQuery
        // returns it.
        if (e && e->stop > now && e->title.toLower().contains(query))
            out.append(Hit{channel, row, e});
    }
    return out;
}

void sortHits(QList<Hit> &hits)
{
    // The entries are dereferenced unchecked; hitsIn adds only hits whose entry is set.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit &a, const Hit &b) { return a.entry->start < b.entry->start; });
}

qint64 msToNextMinute(const QDateTime &now)
{
    const qint64 ms = now.toMSecsSinceEpoch();
    // The second modulo keeps the remainder in 0..59,999 for times before 1970 too. On a full
    // minute the result is therefore 60,000, not 0, so a timer set from it does not fire again at
    // once.
    const qint64 into = ((ms % 60000) + 60000) % 60000;
    return 60000 - into;
}

double currentShare(bool wasNow, bool isNow, double t)
{
    const double done = std::clamp(t, 0.0, 1.0);
    if (wasNow == isNow)
        return isNow ? 1.0 : 0.0;
    // At t = 0.25 a block becoming current stands at 0.25, one that stops being current at 0.75.
    return isNow ? done : 1.0 - done;
}

QColor blockFill(const QColor &other, const QColor &current, double share)
{
    const double s = std::clamp(share, 0.0, 1.0);
    // Each channel is mixed linearly (0.2 towards 0.6 at share 0.25 gives 0.3). Alpha is not
    // carried over, so the result is opaque.
    return QColor::fromRgbF(float(other.redF() + (current.redF() - other.redF()) * s),
                            float(other.greenF() + (current.greenF() - other.greenF()) * s),
                            float(other.blueF() + (current.blueF() - other.blueF()) * s));
}

QColor readableOn(const QColor &block, const QColor &preferred, double minRatio)
{
    const QColor opaqueBlock = block.toRgb();
    // A translucent text colour is judged as it shows on the block.
    const QColor shown = blockFill(opaqueBlock, preferred.toRgb(), preferred.alphaF());
    if (AppTheme::contrast(shown, opaqueBlock) >= minRatio)
        return preferred;
    const QColor target = AppTheme::contrast(Qt::white, opaqueBlock) >= AppTheme::contrast(Qt::black, opaqueBlock)
                              ? QColor(Qt::white)
                              : QColor(Qt::black);
    // The smallest step towards the target that reads (the target itself
    // when nothing closer does).
    for (int step = 1; step <= 20; ++step) {
        // Steps of 5 % start from the colour as it shows on the block, so the result is opaque
        // even when preferred was translucent.
        const QColor c = blockFill(shown, target, step / 20.0);
        if (AppTheme::contrast(c, opaqueBlock) >= minRatio)
            return c;
    }
    return target;
}

BlockColours blockColours(const QColor &surfaceHigh, const QColor &primary, const QColor &onSurface,
                          const QColor &outline)
{
    BlockColours c;
    c.other = surfaceHigh.toRgb();
    // The fills must be set before the texts, since each text is checked against the fill it
    // stands on.
    c.current = blockFill(c.other, primary.toRgb(), 0.45);
    c.titleOnOther = readableOn(c.other, onSurface);
    c.timeOnOther = readableOn(c.other, outline);
    c.titleOnCurrent = readableOn(c.current, onSurface);
    c.timeOnCurrent = readableOn(c.current, outline);
    return c;
}

BlockTextPlan blockTextPlan(int innerHeight, int titleLineHeight, int timeLineHeight, bool titleFitsOneLine)
{
    BlockTextPlan plan;
    // With title lines of 18 and a time line of 14, two title lines need 50 px: an inner height of
    // 48 keeps one title line and still shows the time.
    if (!titleFitsOneLine && 2 * titleLineHeight + timeLineHeight <= innerHeight)
        plan.titleLines = 2;
    plan.timeLine = plan.titleLines * titleLineHeight + timeLineHeight <= innerHeight;
    return plan;
}

} // namespace vyl::epg_guide
