#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace vyl::metadata {

// A table of int values by int id: open addressing with linear probing over
// one flat array of (id, value) slots, 8 bytes each. Made for caches that
// load a hundred thousand ids at start: a fresh table is one memset, and an
// insert touches one slot in the usual case.
//
// Slots are found by Fibonacci hashing (the id times 2^64 / phi, the top
// bits), which spreads ids that step by any amount (1, 7, 1000 …) evenly.
// The table is iterated in slot order, so a file written from it and read
// back fills the slots front to back.
class IdTable {
public:
    IdTable() = default;
    IdTable(const IdTable &other) { *this = other; }
    IdTable &operator=(const IdTable &other)
    {
        if (this == &other)
            return *this;
        m_bits = other.m_bits;
        m_size = other.m_size;
        m_marked = other.m_marked;
        m_slots.reset();
        if (other.m_slots) {
            m_slots.reset(new Slot[capacity()]);
            std::memcpy(m_slots.get(), other.m_slots.get(), capacity() * sizeof(Slot));
        }
        return *this;
    }
    IdTable(IdTable &&) noexcept = default;
    IdTable &operator=(IdTable &&) noexcept = default;

    size_t size() const { return m_size + (m_marked ? 1 : 0); }
    bool empty() const { return size() == 0; }

    // Room for count ids without growing.
    void reserve(size_t count)
    {
        int bits = MinBits;
        while ((size_t(1) << bits) * MaxLoadNum < count * MaxLoadDen)
            ++bits;
        if (!m_slots || bits > m_bits)
            rehash(bits);
    }

    // The value of id, nullptr when absent.
    const int *find(int id) const
    {
        if (id == Free)
            return m_marked ? &*m_marked : nullptr;
        if (!m_slots)
            return nullptr;
        const size_t mask = capacity() - 1;
        for (size_t i = home(id);; i = (i + 1) & mask) {
            const Slot &s = m_slots[i];
            if (s.id == id)
                return &s.value;
            if (s.id == Free)
                return nullptr;
        }
    }
    bool contains(int id) const { return find(id) != nullptr; }

    void insert_or_assign(int id, int value)
    {
        if (id == Free) {
            m_marked = value;
            return;
        }
        if (!m_slots || (m_size + 1) * MaxLoadDen > capacity() * MaxLoadNum)
            rehash(m_slots ? m_bits + 1 : MinBits);
        const size_t mask = capacity() - 1;
        for (size_t i = home(id);; i = (i + 1) & mask) {
            Slot &s = m_slots[i];
            if (s.id == id) {
                s.value = value;
                return;
            }
            if (s.id == Free) {
                s = {id, value};
                ++m_size;
                return;
            }
        }
    }

    // Inserts (id, value) pairs in their order (a later one of the same
    // id wins), fetching the slots of the pairs ahead while it works: the
    // slots of ids in sequence lie all over the table.
    template <typename Pairs>
    void insertAll(const Pairs &pairs)
    {
        reserve(size() + pairs.size());
        constexpr size_t Ahead = 16;
        const size_t n = pairs.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + Ahead < n && pairs[i + Ahead].first != Free)
                __builtin_prefetch(&m_slots[home(pairs[i + Ahead].first)], 1);
            insert_or_assign(pairs[i].first, pairs[i].second);
        }
    }

    // Calls fn(id, value) for every entry.
    template <typename Fn>
    void forEach(Fn fn) const
    {
        if (m_slots)
            for (size_t i = 0, n = capacity(); i < n; ++i)
                if (m_slots[i].id != Free)
                    fn(m_slots[i].id, m_slots[i].value);
        if (m_marked)
            fn(int(Free), *m_marked);
    }

private:
    struct Slot {
        int32_t id;
        int32_t value;
    };
    // A free slot holds this id (every byte 0x80, so a fresh table is one
    // memset); the id itself, should it occur, is kept beside the slots.
    static constexpr int32_t Free = int32_t(0x80808080u);
    static constexpr int MinBits = 4;
    // At most three quarters of the slots in use.
    static constexpr size_t MaxLoadNum = 3, MaxLoadDen = 4;

    size_t capacity() const { return size_t(1) << m_bits; }
    size_t home(int id) const { return size_t((uint64_t(uint32_t(id)) * 0x9E3779B97F4A7C15ULL) >> (64 - m_bits)); }

    void rehash(int bits)
    {
        std::unique_ptr<Slot[]> old = std::move(m_slots);
        const size_t oldCapacity = old ? capacity() : 0;
        m_bits = bits;
        m_slots.reset(new Slot[capacity()]);
        std::memset(m_slots.get(), 0x80, capacity() * sizeof(Slot));
        m_size = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].id != Free)
                insert_or_assign(old[i].id, old[i].value);
    }

    std::unique_ptr<Slot[]> m_slots;
    int m_bits = 0;
    size_t m_size = 0;              // in the slots
    std::optional<int> m_marked;    // the value of the id Free
};

} // namespace vyl::metadata
