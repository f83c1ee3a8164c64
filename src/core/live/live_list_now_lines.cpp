/*
 * Answers which programmes a row shows and signals when that answer goes stale. entriesFor tries
 * the repository's kept lists, then m_answers, and after that starts a delay that leads to lookup;
 * the result lands in m_answers, where the next call after answered() finds it. m_round ties
 * delays and lookups to the round that started them. One timer, m_turn, serves all the lists
 * handed out.
 */
#include "core/live/live_list_now_lines.h"

#include "core/epg/epg_repository.h"

#include <QPointer>

namespace vyl {

LiveNowLines::LiveNowLines(QObject *parent) : QObject(parent) {}

LiveNowLines::~LiveNowLines()
{
    m_turn.stop();
    for (int id : std::as_const(m_timers))
        Clock::instance().cancelTimer(id);
}

std::optional<EpgEntryList> LiveNowLines::entriesFor(int primary, int fallback)
{
    if (auto kept = EpgRepository::instance().bereitsDaFuerBuendel(primary, fallback)) {
        watchTurn(*kept);
        return kept;
    }
    if (auto it = m_answers.constFind(primary); it != m_answers.cend()) {
        watchTurn(*it);
        return *it;
    }
    // The mark outlives the delay, so repaints while a lookup is still running start no second
    // one.
    if (m_asked.contains(primary))
        return std::nullopt;
    m_asked.insert(primary);
    const quint64 round = m_round;
    const int timer = Clock::instance().startTimer(DelayMs, this, [this, primary, fallback, round] {
        m_timers.remove(primary);
        if (round != m_round)
            return;
        if (m_wanted && !m_wanted(primary)) {
            m_asked.remove(primary); // asks again when it is painted again
            return;
        }
        lookup(primary, fallback, round);
    });
    m_timers.insert(primary, timer);
    return std::nullopt;
}

void LiveNowLines::lookup(int primary, int fallback, quint64 round)
{
    QPointer<LiveNowLines> self(this);
    auto task = [](QPointer<LiveNowLines> self, int primary, int fallback, quint64 round) -> QCoro::Task<void> {
        EpgEntryList entries = co_await EpgRepository::instance().forBundle(primary, fallback);
        // Checked before any member is touched: during the wait the object may have been destroyed
        // or reset() may have begun another round.
        if (!self || self->m_round != round)
            co_return;
        self->m_answers.insert(primary, entries);
        Q_EMIT self->answered(primary);
    };
    task(self, primary, fallback, round);
}

void LiveNowLines::watchTurn(const EpgEntryList &entries)
{
    // The next moment at which what is on now changes: the end of the
    // current programme, else the start of the next one.
    const qint64 now = Clock::instance().nowMs();
    qint64 next = 0;
    for (const EpgEntryPtr &e : entries) {
        if (!e)
            continue;
        for (const QDateTime &edge : {e->start, e->stop}) {
            const qint64 at = edge.toMSecsSinceEpoch();
            if (at > now && (next == 0 || at < next))
                next = at;
        }
    }
    // A timer due earlier is kept, a later one is moved forward: with m_turnAt at 21:00, an edge
    // at 20:30 restarts it and one at 21:30 does not.
    if (next == 0 || (m_turn.isActive() && m_turnAt <= next))
        return;
    m_turnAt = next;
    m_turn.start(next - now, [this] {
        m_turnAt = 0;
        Q_EMIT turned();
    });
}

void LiveNowLines::reset()
{
    // Raising the round drops the answers of lookups already sent, which cancelling the timers
    // cannot reach.
    ++m_round;
    for (int id : std::as_const(m_timers))
        Clock::instance().cancelTimer(id);
    m_timers.clear();
    m_asked.clear();
    m_answers.clear();
}

} // namespace vyl
