/*
 * Decides which way a text reads from its own letters and applies that in two places: painted text
 * and line edits. ownDirection() scans the string; drawOwnDirectionText() uses its result for the
 * text's layout while the page's direction still settles the side. followPageDirection() attaches
 * an event filter that re-aligns a line edit whenever its layout direction changes.
 */
#include "features/shared/text_direction.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace vyl {

Qt::LayoutDirection ownDirection(QStringView text, Qt::LayoutDirection fallback)
{
    // Read in place: this runs for every text of every painted row.
    int isolates = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A letter outside the basic plane takes two code units; they are joined before the
        // lookup, and the extra ++i steps over the second.
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            break;
        case QChar::DirPDI:
            // An unmatched closing mark is ignored: a count below zero would make every later
            // letter look isolated. For RLI, a Hebrew word, PDI, then "abc", the count goes 1, 0,
            // and the "a" gives LeftToRight.
            if (isolates > 0)
                --isolates;
            break;
        case QChar::DirL:
            if (isolates == 0)
                return Qt::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (isolates == 0)
                return Qt::RightToLeft;
            break;
        default:
            break;
        }
    }
    return fallback;
}

void drawOwnDirectionText(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    const Qt::LayoutDirection page = painter.layoutDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    // On a right-to-left page AlignLeft becomes AlignRight here. AlignAbsolute below keeps
    // drawText from mirroring it again by the text's direction.
    const Qt::Alignment placed =
        QStyle::visualAlignment(page, Qt::Alignment(flags & Qt::AlignHorizontal_Mask)) & Qt::AlignHorizontal_Mask;
    const Qt::LayoutDirection before = painter.layoutDirection();
    painter.setLayoutDirection(ownDirection(text, page));
    painter.drawText(rect, (flags & ~int(Qt::AlignHorizontal_Mask)) | int(placed) | int(Qt::AlignAbsolute), text);
    painter.setLayoutDirection(before);
}

namespace {

// Keeps a line edit's text at the leading edge of its page, also when the
// page turns.
class PageDirectionFollower : public QObject {
public:
    static constexpr const char *Name = "vyl-page-direction";

    explicit PageDirectionFollower(QLineEdit *edit) : QObject(edit)
    {
        setObjectName(QLatin1StringView(Name));
        place(edit);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                place(edit);
        return false;
    }

private:
    static void place(QLineEdit *edit)
    {
        const Qt::Alignment side = edit->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // Without AlignAbsolute the line edit would mirror AlignRight back to the left in a
        // right-to-left layout. The vertical alignment is kept.
        edit->setAlignment((edit->alignment() & ~Qt::AlignHorizontal_Mask) | side | Qt::AlignAbsolute);
    }
};

} // namespace

void followPageDirection(QLineEdit *edit)
{
    // The filter's object name marks an edit that already has one, so a second call does nothing.
    if (!edit ||
        edit->findChild<QObject *>(QLatin1StringView(PageDirectionFollower::Name), Qt::FindDirectChildrenOnly))
        return;
    edit->installEventFilter(new PageDirectionFollower(edit));
}

} // namespace vyl
