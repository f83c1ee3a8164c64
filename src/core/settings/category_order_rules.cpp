/*
 * Computes, without touching a list, where a row lands after a button step or a drop and how far
 * to scroll so that it stays in view.
 */
#include "core/settings/category_order_rules.h"

#include <algorithm>

namespace vyl::category_order_rules {

std::optional<int> target(int index, int length, Move move)
{
    if (index < 0 || index >= length)
        return std::nullopt;
    int to = index;
    switch (move) {
    case Move::Top:
        to = 0;
        break;
    case Move::Up:
        to = index - 1;
        break;
    case Move::Down:
        to = index + 1;
        break;
    case Move::Bottom:
        to = length - 1;
        break;
    }
    if (to < 0 || to >= length || to == index)
        return std::nullopt;
    return to;
}

// Taking the row out shifts the later ones up by one: from 2, above 5 gives 4.
int dropIndex(int from, int above, int length)
{
    // Released above its own row or the one after it: it stays.
    const int to = above > from ? above - 1 : above;
    return std::clamp(to, 0, std::max(0, length - 1));
}

std::optional<int> scrollFor(int t, int rowHeight, int offset, int visible, int maxOffset)
{
    const int h = rowHeight;
    int wanted;
    // With h 40, t 5, offset 200, the row above starts at 160, so the list scrolls to 160.
    if (t * h - h < offset)
        wanted = t * h - h;
    else if ((t + 2) * h > offset + visible)
        wanted = (t + 2) * h - visible;
    else
        return std::nullopt;
    return std::clamp(wanted, 0, std::max(0, maxOffset));
}

} // namespace vyl::category_order_rules
