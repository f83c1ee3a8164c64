#pragma once

#include "core/utils/clock.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Adapts one player's read-ahead to the stalls it sees: ×1.6 on a counted
// stall, −1/8 after 12 calm minutes, always within 4..60 s. The value it
// reaches is remembered in the settings, separately for live and films.
class BufferTuner {
public:
    using Setter = std::function<QCoro::Task<void>(int)>;

    static constexpr int MinSecs = 4;
    static constexpr int MaxSecs = 60;
    static constexpr qint64 CalmMs = 720'000;

    // setter is the player's setBufferSecs.
    BufferTuner(Setter setter, bool live);
    ~BufferTuner();
    BufferTuner(const BufferTuner &) = delete;
    BufferTuner &operator=(const BufferTuner &) = delete;

    // Playback was opened or reopened.
    void started();
    // The player reported the start of buffering.
    void stalled();
    bool hasRoom() const { return m_secs < MaxSecs; }
    void dispose();

    int secs() const { return m_secs; }
    bool live() const { return m_live; }
    int stallCount() const { return m_stallCount; }

private:
    void armCalm();
    void set(int value, const QString &reason);

    bool m_live;
    Setter m_setter;
    int m_secs;
    std::optional<qint64> m_startedAt;
    qint64 m_lastStallAt = 0;
    qint64 m_lastSetAt = 0;
    int m_stallCount = 0;
    ClockTimer m_calm;
    bool m_disposed = false;
};

} // namespace vyl
