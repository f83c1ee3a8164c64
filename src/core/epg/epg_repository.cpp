/*
 * Answers a channel's guide from memory or through one shared request. get() drops old entries,
 * then looks for a fresh list, then for a running load, and only then starts load(), which waits
 * for a slot, asks the provider and stores the result. The generation number ties a load to the
 * state it was started in: clear() raises it, and a load with an older number leaves the maps
 * alone.
 */
#include "core/epg/epg_repository.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"

#include <QTimer>

namespace vyl {

// Counts the slot here when one is free. A caller that has to wait is not counted, since release()
// hands it a slot that is already counted.
bool LoadSlots::Take::await_ready() const noexcept
{
    if (gate->m_active >= gate->m_capacity)
        return false;
    ++gate->m_active;
    return true;
}

// With a waiter the count stays as it is: at 4 used and 2 waiting it remains 4 with 1 waiting, so
// a newcomer cannot slip in before the waiter resumes.
void LoadSlots::release()
{
    if (!m_waiting.empty()) {
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
        return;
    }
    if (m_active > 0)
        --m_active;
}

EpgRepository &EpgRepository::instance()
{
    static EpgRepository *self = new EpgRepository;
    return *self;
}

EpgRepository::EpgRepository()
{
    // The repository lives for the whole process.
    QObject::connect(&AppSettings::instance(), &AppSettings::revisionChanged, &AppSettings::instance(),
                     [] { instance().clear(); });
}

// Walks the load times, so a load still running, which has none yet, stays shared. An age of
// exactly LifetimeMs already counts as expired.
void EpgRepository::evict()
{
    const qint64 now = Clock::instance().nowMs();
    for (auto it = m_loadedAt.begin(); it != m_loadedAt.end();) {
        if (now - it.value() >= LifetimeMs) {
            m_lists.remove(it.key());
            m_loads.remove(it.key());
            it = m_loadedAt.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<EpgEntryList> EpgRepository::bereitsDa(int channelId) const
{
    const auto at = m_loadedAt.constFind(channelId);
    if (at == m_loadedAt.constEnd() || Clock::instance().nowMs() - at.value() >= LifetimeMs)
        return std::nullopt;
    return m_lists.value(channelId);
}

std::optional<EpgEntryList> EpgRepository::bereitsDaFuerBuendel(int channelId, int fallbackId) const
{
    const auto own = bereitsDa(channelId);
    if ((own && !own->isEmpty()) || channelId == fallbackId)
        return own;
    return bereitsDa(fallbackId);
}

QCoro::Task<EpgEntryList> EpgRepository::get(int channelId)
{
    evict();
    if (auto kept = bereitsDa(channelId))
        co_return *kept;
    auto running = m_loads.constFind(channelId);
    if (running == m_loads.constEnd()) {
        const SharedLoad<EpgEntryList> started(load(channelId, m_generation));
        // A load that ended at once (no request needed) has already been
        // stored, or it failed and must not be shared.
        if (started.isFinished())
            co_return co_await started.result();
        // Entered only while still running; if it fails later, load() takes the entry out again.
        running = m_loads.insert(channelId, started);
    }
    // A copy of its own, because clear() or a failed load may remove the entry during the wait.
    const SharedLoad<EpgEntryList> shared = running.value();
    co_return co_await shared.result();
}

QCoro::Task<EpgEntryList> EpgRepository::forBundle(int channelId, int fallbackId)
{
    EpgEntryList own = co_await instance().get(channelId);
    if (!own.isEmpty() || channelId == fallbackId)
        co_return own;
    co_return co_await instance().get(fallbackId);
}

QCoro::Task<EpgEntryList> EpgRepository::load(int channelId, quint64 generation)
{
    co_await instance().m_slots.take();
    // The slot is ours from here on and is given back on every path.
    EpgEntryList list;
    bool ok = false;
    // The wait for a slot may have been long: after a clear() in the meantime no request is sent.
    if (instance().m_generation == generation) {
        try {
            list = co_await XtreamClient(AppSettings::instance().xtreamConfig()).getShortEpg(channelId, Limit);
            ok = true;
        } catch (...) {
            // Not kept: the next request of the channel loads again.
            CrashLog::noteCaught(QStringLiteral("EPG Kanal %1").arg(channelId));
        }
    }
    // Without a QObject to watch: the repository lives for the whole process.
    EpgRepository &self = instance();
    self.m_slots.release();
    // This must come before the remove() below, which could otherwise take out a newer load of the
    // same channel.
    if (self.m_generation != generation)
        co_return list; // cleared meanwhile: answer the callers, keep nothing
    if (ok) {
        self.m_lists.insert(channelId, list);
        self.m_loadedAt.insert(channelId, Clock::instance().nowMs());
    } else {
        self.m_loads.remove(channelId);
    }
    co_return list;
}

void EpgRepository::clear()
{
    ++m_generation;
    m_loads.clear();
    m_lists.clear();
    m_loadedAt.clear();
}

void EpgRepository::resetForTest() { instance().clear(); }

} // namespace vyl
