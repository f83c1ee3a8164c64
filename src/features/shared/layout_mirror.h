#pragma once

#include <QRectF>
#include <QStyle>

namespace vyl {

// Mirrors the places a painted view computes from the left inside a frame
// when the layout runs right to left: a rectangle moves to the same
// distance from the right edge, a left alignment becomes a right one. The
// alignments it gives are absolute, so a painter that follows the layout
// direction itself does not turn them back.
class LayoutMirror {
public:
    LayoutMirror(const QRectF &frame, Qt::LayoutDirection direction) : m_frame(frame), m_direction(direction) {}

    bool rightToLeft() const { return m_direction == Qt::RightToLeft; }
    QRectF operator()(const QRectF &r) const
    {
        if (!rightToLeft())
            return r;
        return QRectF(m_frame.left() + m_frame.right() - r.right(), r.top(), r.width(), r.height());
    }
    QRect operator()(const QRect &r) const { return (*this)(QRectF(r)).toAlignedRect(); }
    Qt::Alignment operator()(Qt::Alignment a) const
    {
        return QStyle::visualAlignment(m_direction, a) | Qt::AlignAbsolute;
    }

private:
    QRectF m_frame;
    Qt::LayoutDirection m_direction;
};

} // namespace vyl
