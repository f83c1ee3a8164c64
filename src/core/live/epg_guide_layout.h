#pragma once

#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"
#include "core/profiles/kids_filter.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// The geometry of the programme guide grid: a fixed window of 27 hours that
// starts one hour before the full hour the guide was opened in, drawn at
// 5 px per minute. Everything here is pure; the grid widget only paints.
namespace epg_guide {

inline constexpr int PxPerMinute = 5;
inline constexpr int RowHeight = 56;
inline constexpr int HeaderHeight = 30;
inline constexpr int NameColumnWidth = 150;
inline constexpr int HourCellWidth = 60 * PxPerMinute;
inline constexpr qint64 WindowSeconds = 27 * 3600;
inline constexpr int NowLineWidth = 2;
// The title search asks this many channels at a time.
inline constexpr int SearchBatch = 8;

struct Window {
    QDateTime start;
    QDateTime end;
};

// The window for a local time: its full hour minus one hour, for 27 hours.
Window windowAt(const QDateTime &now);

// Whole minutes from a to b, truncated toward zero.
qint64 wholeMinutes(const QDateTime &a, const QDateTime &b);
// The x position of a time on the timeline (may lie outside the window).
qint64 offsetFor(const Window &window, const QDateTime &t);
// The timeline's width: 8,100 px for a window of 27 hours.
int timelineWidth(const Window &window);

// One programme block of a row; x and width in timeline pixels.
struct Block {
    int x = 0;
    int width = 0;
    EpgEntryPtr entry;
};

// The blocks of one row: entries outside the window are dropped, the rest
// sorted by start and clipped to the window. Each blank and each block is
// truncated to whole minutes on its own; an entry that overlaps the one
// before starts where that block ends and keeps its own length; an entry
// shorter than a minute adds nothing.
QList<Block> layoutRow(const EpgEntryList &entries, const Window &window);

// The index of the block under x, or -1.
int blockAt(const QList<Block> &blocks, int x);

// One cell of the time header: "HH:mm", or "dd.MM. 00:00" at local midnight.
struct HeaderCell {
    int x = 0;
    QString text;
};
QList<HeaderCell> headerCells(const Window &window);
QString headerText(const QDateTime &hour);

// The channels with the focus channel first (the ones before it follow at
// the end); unchanged when there is no focus id or no channel has it.
LiveChannelList rotated(const LiveChannelList &channels, std::optional<int> focusChannelId);
// The guide's rows: the channels the kids filter lets through, rotated to
// the focus channel.
LiveChannelList guideChannels(const LiveChannelList &channels, std::optional<int> focusChannelId,
                              const KidsFilter &kids);

// A horizontal scroll target clamped to the scroll range.
int clampScroll(qint64 x, int maximum);
// Where the grid starts: 120 px (24 minutes) before now.
int initialScroll(const Window &window, const QDateTime &now, int maximum);
// Where a search hit scrolls to: 60 px before the programme's start.
int hitScroll(const Window &window, const QDateTime &start, int maximum);

// "Now" moves on while the guide is open: at every full minute of the
// clock, the current-time line and the colours of the blocks that become or
// stop being current follow. The colour change runs over NowFadeMs.
inline constexpr int NowFadeMs = 200;
// Milliseconds from now to the next full minute (1..60,000).
qint64 msToNextMinute(const QDateTime &now);
// How far a block's fill stands towards the "current" colour (0..1) while
// a colour change runs (t from 0 to 1); a block that keeps its state does
// not move.
double currentShare(bool wasNow, bool isNow, double t);
// The colour between the block's two fills for a share of the "current" one.
QColor blockFill(const QColor &other, const QColor &current, double share);
// The colours of the blocks in a theme: the fill of the current programme
// (the primary container) and of the others, and texts that read on each.
struct BlockColours {
    QColor other;
    QColor current;
    QColor titleOnOther;
    QColor timeOnOther;
    QColor titleOnCurrent;
    QColor timeOnCurrent;
};
BlockColours blockColours(const QColor &surfaceHigh, const QColor &primary, const QColor &onSurface,
                          const QColor &outline);
// A text colour that reads on a block: preferred when its contrast to the
// block reaches minRatio, else moved towards white or black (whichever the
// block needs) just far enough that it does.
QColor readableOn(const QColor &block, const QColor &preferred, double minRatio = 4.5);

// How a block's texts use its inner box: the title takes a second line
// when it does not fit on one and the box is tall enough for two title lines
// and the time; otherwise one line, cut at its end. The time line shows when
// it fits under the title.
struct BlockTextPlan {
    int titleLines = 1;
    bool timeLine = true;
};
BlockTextPlan blockTextPlan(int innerHeight, int titleLineHeight, int timeLineHeight, bool titleFitsOneLine);

// What the programme sheet offers beside "Watch channel".
enum class RecordOffer { None, RecordNow, Schedule };
RecordOffer recordOfferFor(const EpgEntry &entry, const QDateTime &now);

// "HH:mm" of a time in local time.
QString hhmm(const QDateTime &t);
// "HH:mm–HH:mm" of a programme.
QString timeRange(const EpgEntry &entry);

// A title search hit: the channel, its row in the guide and the programme.
struct Hit {
    LiveChannelPtr channel;
    int row = 0;
    EpgEntryPtr entry;
};

// The search text as the guide uses it: trimmed and lower-case; none when
// it is shorter than two characters.
std::optional<QString> searchQuery(const std::optional<QString> &typed);
// The hits among one channel's entries: programmes that have not ended by
// now and whose lower-case title contains the query.
QList<Hit> hitsIn(const LiveChannelPtr &channel, int row, const EpgEntryList &entries, const QString &query,
                  const QDateTime &now);
// Sorted by start time (stable, so equal starts keep the channel order).
void sortHits(QList<Hit> &hits);

} // namespace epg_guide
} // namespace vyl
