#pragma once

#include <QRectF>
#include <QString>

class QLineEdit;
class QPainter;

namespace vyl {

// The direction a text reads in by itself: that of its first letter outside
// any directional isolate; a text without letters (digits, times, signs)
// reads in `fallback`, the direction of the page it stands on.
Qt::LayoutDirection ownDirection(QStringView text, Qt::LayoutDirection fallback);

// QPainter::drawText for one text on a page of either direction: the
// alignment is resolved against the painter's layout direction (an absolute
// one stays), so the text stands where a plain drawText would put it, but
// the text is laid out in its own direction. A title in Latin letters cut
// short on a right-to-left page keeps its "…" at its end, at the right, and
// its punctuation where it belongs.
void drawOwnDirectionText(QPainter &painter, const QRectF &rect, int flags, const QString &text);

// A field for free text (a search, a name, a message) stands where the
// page's direction puts it, as a label does, whatever the direction of what
// is typed: a Latin search on an Arabic page starts at the right, where its
// placeholder stood. The text itself still reads in its own direction.
// Fields for addresses, user names and passwords keep the line edit's own
// rule (placed by their content, so left to right), as is usual.
void followPageDirection(QLineEdit *edit);

} // namespace vyl
