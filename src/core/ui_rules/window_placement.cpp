/*
 * Stores a window's placement as JSON and fits a stored or first placement to the screens at hand.
 * decode() turns away unusable data, so its caller gets either a rectangle of at least 1 x 1 or
 * none. placeOn() and firstOpening() both measure against clientRoom(), which keeps the space for
 * the window frame the same in either case.
 */
#include "core/ui_rules/window_placement.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vyl::window_placement {

namespace {

// The part of a screen's free area a client area may take with its frame
// around it (the whole area on a screen too small to leave the room).
QRect clientRoom(const QRect &screen)
{
    const QRect room = screen.marginsRemoved(FrameRoom);
    return room.isEmpty() ? screen : room;
}

} // namespace

QByteArray encode(const WindowPlacement &p)
{
    const QJsonObject o{{QStringLiteral("x"), p.normal.x()},
                        {QStringLiteral("y"), p.normal.y()},
                        {QStringLiteral("width"), p.normal.width()},
                        {QStringLiteral("height"), p.normal.height()},
                        {QStringLiteral("maximised"), p.maximised}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<WindowPlacement> decode(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // toInt() turns a missing or non-numeric value into 0, which would pass as a real position, so
    // the types are checked first.
    for (const char *key : {"x", "y", "width", "height"})
        if (!o.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    WindowPlacement p;
    p.normal = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                     o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
    p.maximised = o.value(QStringLiteral("maximised")).toBool();
    if (p.normal.width() < 1 || p.normal.height() < 1)
        return std::nullopt;
    return p;
}

std::optional<QRect> placeOn(const QRect &stored, const QList<QRect> &screens, const QSize &minimum)
{
    if (screens.isEmpty())
        return std::nullopt;
    QRect screen = screens.constFirst();
    qint64 best = 0;
    for (const QRect &s : screens) {
        const QRect common = s.intersected(stored);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Strictly greater, so a tie keeps the earlier screen and no overlap at all keeps the
        // first.
        if (area > best) {
            best = area;
            screen = s;
        }
    }
    screen = clientRoom(screen);
    // The bound comes last: where the minimum exceeds the room, the room wins. The moves below
    // rely on the size fitting.
    const QSize size = stored.size().expandedTo(minimum).boundedTo(screen.size());
    QRect r(stored.topLeft(), size);
    // On a 1920 x 1080 screen at 0,0 the room spans x 8 to 1911, so a window 800 wide stored at x
    // 1800 moves to 1112.
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    return r;
}

FirstOpening firstOpening(const QSize &usual, const QRect &screen)
{
    const QSize room = clientRoom(screen).size();
    // A usual size of 1280 x 800 on a screen just as large has only 1264 x 752 of room, so it
    // opens maximised.
    const bool fits = usual.width() <= room.width() && usual.height() <= room.height();
    return {usual.boundedTo(room), !fits};
}

} // namespace vyl::window_placement
