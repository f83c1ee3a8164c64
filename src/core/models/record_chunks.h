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
    // A new default record; fill it, then hand it out with last() (or all
    // records at once with appendAllTo).
    T &next()
    {
        if (m_chunks.empty() || m_chunks.back()->size() == m_chunks.back()->capacity()) {
            m_chunks.push_back(std::make_shared<std::vector<T>>());
            m_chunks.back()->reserve(ChunkRecords);
        }
        return m_chunks.back()->emplace_back();
    }
    std::shared_ptr<const T> last() const
    {
        return std::shared_ptr<const T>(m_chunks.back(), &m_chunks.back()->back());
    }
    // The record begun with next() is not handed out: its slot is taken back.
    void dropLast() { m_chunks.back()->pop_back(); }

    // How many records were made: the number of the next one.
    size_t size() const { return m_chunks.empty() ? 0 : (m_chunks.size() - 1) * ChunkRecords + m_chunks.back()->size(); }
    // Hands out the record of that number (in the order they were made).
    std::shared_ptr<const T> pointerAt(size_t number) const
    {
        const auto &chunk = m_chunks[number / ChunkRecords];
        return std::shared_ptr<const T>(chunk, chunk->data() + number % ChunkRecords);
    }

    // Appends every record made so far, in the order they were made. One
    // loop at the end costs less than handing out each record while the
    // records are filled (every pointer copy is an atomic operation).
    template<typename List>
    void appendAllTo(List &out) const
    {
        size_t count = 0;
        for (const auto &chunk : m_chunks)
            count += chunk->size();
        // The list is grown once (empty pointers) and the pointers are set
        // in place: appending one by one checks the list's room and sharing
        // for every record.
        const auto from = out.size();
        out.resize(from + decltype(out.size())(count));
        auto *to = out.data() + from;
        for (const auto &chunk : m_chunks)
            for (const T &record : *chunk)
                *to++ = std::shared_ptr<const T>(chunk, &record);
    }

private:
    static constexpr size_t ChunkRecords = 256;
    std::vector<std::shared_ptr<std::vector<T>>> m_chunks;
};

} // namespace vyl
