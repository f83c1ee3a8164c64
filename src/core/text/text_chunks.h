#pragma once

#include "core/text/string_block.h"

#include <algorithm>
#include <optional>

namespace vyl {

// The texts of many records share one block: a large catalogue then costs a
// few thousand allocations for its texts instead of one per record. A text
// kept alive keeps its block (16K units) alive.
class TextChunks {
public:
    // A block with room for `units` (terminators included) and `parts` strings.
    StringBlock &withRoom(qsizetype units, int parts)
    {
        if (!m_block || m_block->room() < units || m_block->partsLeft() < parts) {
            m_block.reset(); // its strings keep their own references
            m_block.emplace(std::max(units, ChunkUnits), ChunkParts);
        }
        return *m_block;
    }

private:
    static constexpr qsizetype ChunkUnits = 16 * 1024;
    static constexpr int ChunkParts = 1024;
    std::optional<StringBlock> m_block;
};

} // namespace vyl
