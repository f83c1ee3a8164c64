#pragma once

#include "core/models/epg_entry.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace vyl {

// The "now" line of the channel rows. A row asks when it is painted; the
// answer comes from the guide repository's kept lists when it has one, else
// the request goes out 500 ms later, so a list is on screen before any guide
// request leaves, and rows that were scrolled past by then (no longer
// wanted) ask nothing. An answer of a superseded round (the list was
// rebuilt meanwhile) is dropped. When a programme that a line shows (or
// the gap before the next one) ends, turned() says so, so the rows show the
// next programme without waiting for a rebuild. UI thread only.
class LiveNowLines : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DelayMs = 500;

    explicit LiveNowLines(QObject *parent = nullptr);
    ~LiveNowLines() override;

    // The kept entries of a row (primary: the bundle's lowest variant or the
    // channel; fallback: the channel); none while they are not known yet, in
    // which case a delayed lookup is scheduled once per round.
    std::optional<EpgEntryList> entriesFor(int primary, int fallback);
    // Still asked for when the delay ends (the rows in view); unset: always.
    void setWanted(std::function<bool(int primary)> wanted) { m_wanted = std::move(wanted); }
    // A new round: pending delays are cancelled and late answers dropped.
    void reset();

    int pendingCount() const { return int(m_timers.size()); }

Q_SIGNALS:
    // An answer for primary arrived (the row shows it at its next paint).
    void answered(int primary);
    // A programme of the lines handed out has ended, or the next one begun:
    // the rows show what is on now at their next paint.
    void turned();

private:
    void lookup(int primary, int fallback, quint64 round);
    // Wakes turned() when the current programme of entries changes.
    void watchTurn(const EpgEntryList &entries);

    ClockTimer m_turn;
    qint64 m_turnAt = 0;
    QHash<int, EpgEntryList> m_answers;
    QHash<int, int> m_timers; // primary -> clock timer id
    QSet<int> m_asked;
    std::function<bool(int)> m_wanted;
    quint64 m_round = 0;
};

} // namespace vyl
