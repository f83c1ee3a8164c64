#include "core/live/live_list_now_lines.h"

#include "core/epg/epg_repository.h"

#include <QPointer>

namespace vyl {

LiveNowLines::LiveNowLines(QObject *parent) : QObject(parent) {}

LiveNowLines::~LiveNowLines()
{
    for (int id : std::as_const(m_timers))
        Clock::instance().cancelTimer(id);
}

std::optional<EpgEntryList> LiveNowLines::entriesFor(int primary, int fallback)
{
    if (auto kept = EpgRepository::instance().bereitsDaFuerBuendel(primary, fallback))
        return kept;
    if (auto it = m_answers.constFind(primary); it != m_answers.cend())
        return *it;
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
        if (!self || self->m_round != round)
            co_return;
        self->m_answers.insert(primary, entries);
        Q_EMIT self->answered(primary);
    };
    task(self, primary, fallback, round);
}

void LiveNowLines::reset()
{
    ++m_round;
    for (int id : std::as_const(m_timers))
        Clock::instance().cancelTimer(id);
    m_timers.clear();
    m_asked.clear();
    m_answers.clear();
}

} // namespace vyl
