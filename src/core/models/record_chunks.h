#pragma once

#include <memory>
#include <vector>

namespace vyl {

// Records are made in chunks of 256 and handed out as pointers that share
// their chunk's ownership; a chunk never grows past its reserved size, so
// the records never move. They are filled in place. A record kept alive
// keeps its chunk alive.
template<typename T>
class RecordChunks {
public:
    // A new default record; fill it, then hand it out with last().
    T &next()
    {
        if (!m_chunk || m_chunk->size() == m_chunk->capacity()) {
            m_chunk = std::make_shared<std::vector<T>>();
            m_chunk->reserve(ChunkRecords);
        }
        return m_chunk->emplace_back();
    }
    std::shared_ptr<const T> last() const { return std::shared_ptr<const T>(m_chunk, &m_chunk->back()); }
    // The record begun with next() is not handed out: its slot is taken back.
    void dropLast() { m_chunk->pop_back(); }

private:
    static constexpr size_t ChunkRecords = 256;
    std::shared_ptr<std::vector<T>> m_chunk;
};

} // namespace vyl
