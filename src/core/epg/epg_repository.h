#pragma once

#include "core/catalogue/shared_load.h"
#include "core/models/epg_entry.h"

#include <QHash>
#include <coroutine>
#include <deque>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// A fixed number of slots for requests; who finds none free waits, first in
// first out. A freed slot passes straight to the longest waiter. UI thread
// only.
class LoadSlots {
public:
    explicit LoadSlots(int capacity) : m_capacity(capacity) {}

    struct Take {
        LoadSlots *gate;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h) const { gate->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    // co_await take(); ... release();
    Take take() { return Take{this}; }
    // Frees a slot: the longest waiter goes on (from the event loop, so long
    // queues do not nest calls) or the count of used slots falls.
    void release();

    int active() const { return m_active; }
    int waiting() const { return int(m_waiting.size()); }

private:
    int m_capacity;
    int m_active = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
};

// The process-wide cache of the short programme guide per live channel
// (keyed by the channel's stream id). A list stays fresh for two hours; all
// callers of one channel share one request; at most four guide requests run
// at once, the others wait in the order in which they asked. Every change of
// the settings' revision forgets everything, and a load that was started
// before that stores nothing, so a switch of source never shows the guide of
// the previous provider.
class EpgRepository {
public:
    static EpgRepository &instance();

    // The channel's guide; never fails (empty when the provider gives
    // nothing or the request failed).
    QCoro::Task<EpgEntryList> get(int channelId);
    // The channel's guide, or the fallback's when the channel's is empty and
    // the ids differ.
    QCoro::Task<EpgEntryList> forBundle(int channelId, int fallbackId);
    // The fresh kept list (possibly empty), or none; never loads.
    std::optional<EpgEntryList> bereitsDa(int channelId) const;
    // The channel's fresh list when it is not empty; else with equal ids the
    // channel's bereitsDa, else the fallback's; never loads.
    std::optional<EpgEntryList> bereitsDaFuerBuendel(int channelId, int fallbackId) const;
    // Forgets every list and load; running loads keep their slot until they
    // end but their answers are not kept.
    void clear();

    static constexpr qint64 LifetimeMs = 2LL * 60 * 60 * 1000;
    static constexpr int Slots = 4;
    static constexpr int Limit = 60;

    // Guide requests holding a slot, and loads waiting for one.
    int activeLoads() const { return m_slots.active(); }
    int waitingLoads() const { return m_slots.waiting(); }

    static void resetForTest();

private:
    EpgRepository();
    void evict();
    static QCoro::Task<EpgEntryList> load(int channelId, quint64 generation);

    QHash<int, SharedLoad<EpgEntryList>> m_loads;
    QHash<int, EpgEntryList> m_lists;
    QHash<int, qint64> m_loadedAt; // application clock, ms since the epoch
    LoadSlots m_slots{Slots};
    quint64 m_generation = 0;
};

} // namespace vyl
