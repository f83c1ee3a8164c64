#pragma once

#include "core/live/epg_guide_rows.h"
#include "core/utils/clock.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>

class QVariantAnimation;

namespace vyl {

// The programme grid of the guide: the time header, one row of programme
// blocks per channel and the current-time line, painted in one pass (no
// widget per programme). Rows have a fixed height; only the rows on screen
// are painted, and only they ask for their programmes. The grid is one
// focus target: the arrow keys move between blocks (and leave the grid at
// its edges), Select or Enter opens the focused block.
class EpgGuideGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Texts {
        QString loading;
        QString noEpg;
    };

    EpgGuideGrid(EpgGuideRows *rows, QDateTime now, Texts texts, QWidget *parent = nullptr);

    EpgGuideRows *rows() const { return m_rows; }
    // The guide's "now": the time the page was built, moved on at every
    // full minute of the clock while the page is open.
    const QDateTime &now() const { return m_now; }
    // Moves "now" (the current-time line and the current blocks' colour,
    // which changes over 200 ms).
    void advanceNow(const QDateTime &now);
    // A colour change of blocks that became or stopped being current runs.
    bool fading() const { return m_fade < 1.0; }
    // The fill a block of this entry shows at this moment.
    QColor fillOf(const EpgEntry &entry) const;

    int focusedRow() const { return m_focusRow; }
    // -1 while the focused row has no block (loading, or no programmes).
    int focusedBlock() const { return m_focusBlock; }
    // Focuses a block and (unless told otherwise) scrolls it into view.
    void focusBlock(int row, int block, bool scroll = true);
    // Jumps the rows so that row is on top (clamped to the scroll range).
    void jumpToRow(int row);
    // Moves the timeline to x over 400 ms (ease-out cubic).
    void animateTo(int x);
    // Rows first..last that are on screen now.
    QPair<int, int> visibleRows() const;

    // Paints what the viewport shows at its current scroll position.
    void paintView(QPainter &p, const QSize &size);

Q_SIGNALS:
    // The rows moved vertically (the name column follows).
    void rowsScrolled(int offset);
    void programmeActivated(int row, const vyl::EpgEntryPtr &entry);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void armTick();
    void paintRows(QPainter &p, const QSize &size);
    void paintRowState(QPainter &p, int row, int y, int width, bool focused);
    void paintBlock(QPainter &p, const epg_guide::Block &b, int y, bool focused);
    void paintHeader(QPainter &p, const QSize &size);
    // The viewport rectangle of a rectangle laid out from the left, mirrored
    // when the layout runs right to left.
    QRect placed(const QRect &r) const;
    Qt::Alignment placed(Qt::Alignment a) const;
    double currentShareOf(const EpgEntry &entry) const;
    bool rightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
    void updateRanges();
    void loadVisible();
    void onRowReady(int row);
    int nearestBlock(int row, int x) const;
    void moveToRow(int row);
    void ensureFocusVisible();
    struct BlockTexts {
        int width = 0;
        int height = 0;
        QStringList title; // one or two lines, the last elided to the width
        QString time;
        bool timeLine = true;
    };
    const BlockTexts &textsOf(const epg_guide::Block &b, const QSize &inner);

    EpgGuideRows *m_rows;
    QDateTime m_now;
    QDateTime m_before; // "now" before the last step, while its colours change
    double m_fade = 1.0;
    int m_paintWidth = 0; // the width paintView lays out in (mirrored right to left)
    ClockTimer m_tick;
    QPointer<QVariantAnimation> m_fadeAnimation;
    Texts m_texts;
    int m_timelineWidth;
    int m_focusRow = 0;
    int m_focusBlock = -1;
    int m_focusX = 0; // the timeline x that up and down keep
    bool m_initialScrollDone = false;
    QPointer<QVariantAnimation> m_animation;
    QHash<const EpgEntry *, BlockTexts> m_blockTexts; // laid out again when the block's size changes
    QList<epg_guide::HeaderCell> m_header;
    QFont m_titleFont;
    QFont m_timeFont;
    QFont m_smallFont;
    QColor m_background;
    QColor m_surfaceHigh;
    QColor m_primaryContainer;
    QColor m_outline;
    QColor m_divider;
    QColor m_onSurface;
    QColor m_titleOnOther; // texts readable on the blocks' fills
    QColor m_timeOnOther;
    QColor m_titleOnCurrent;
    QColor m_timeOnCurrent;
    QColor m_focusFrame;
    QColor m_nowLine;
};

// The channel-name column beside the grid: a 30 px blank level with the time
// header, then logo and name per row. The user does not scroll it: it
// follows the grid's rows.
class EpgGuideNames : public QWidget {
    Q_OBJECT
public:
    explicit EpgGuideNames(LiveChannelList channels, QWidget *parent = nullptr);

    void setOffset(int offset);
    int offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestLogo(int row);

    LiveChannelList m_channels;
    int m_offset = 0;
    QHash<int, QImage> m_logos; // by row; null: none or failed
    QSet<int> m_asked;
    QFont m_nameFont;
    QColor m_onSurface;
    QColor m_outline;
    QColor m_divider;
};

} // namespace vyl
