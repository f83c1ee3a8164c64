#pragma once

#include <QList>
#include <optional>

namespace vyl {

// The moves of the category order page, as pure functions of indices.
namespace category_order_rules {

enum class Move { Top, Up, Down, Bottom };

// The index a row moves to, or none when the move does nothing (already at
// that edge, or a step outside the list).
std::optional<int> target(int index, int length, Move move);

// Moves the item at from to to (to is its index after the move).
template <typename T>
void move(QList<T> &list, int from, int to)
{
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size() || from == to)
        return;
    list.insert(to, list.takeAt(from));
}

// The drop index of a drag from row `from` released above row `above`
// (the row under the pointer's upper half, or the count for the end).
int dropIndex(int from, int above, int length);

// Where the list scrolls so the moved row shows with one row of context:
// none when it is visible with its neighbours already. rowHeight h, target
// row t, scroll offset o, visible height v, largest offset maxOffset.
std::optional<int> scrollFor(int t, int rowHeight, int offset, int visible, int maxOffset);

} // namespace category_order_rules

} // namespace vyl
