#include "core/metadata/workload_gate.h"

#include "core/config/app_settings.h"
#include "core/perf/memory_janitor.h"
#include "core/utils/clock.h"

namespace vyl {

namespace {

struct GateState {
    int playing = 0;
    bool collectNow = false;
    QString label = QStringLiteral("Menue");
};

GateState &gate()
{
    static GateState state;
    return state;
}

QString labelFor(int playing)
{
    return playing > 0 ? QStringLiteral("Wiedergabe(%1)").arg(playing) : QStringLiteral("Menue");
}

} // namespace

WorkloadGateNotifier &WorkloadGate::notifier()
{
    static WorkloadGateNotifier *n = new WorkloadGateNotifier(); // lives for the process
    return *n;
}

void WorkloadGate::playbackStarted()
{
    GateState &g = gate();
    ++g.playing;
    if (g.playing == 1)
        MemoryJanitor::entlaste(QStringLiteral("Wiedergabe beginnt"), false, true);
    g.label = labelFor(g.playing);
    Q_EMIT notifier().playingChanged(g.playing);
}

void WorkloadGate::playbackStopped()
{
    GateState &g = gate();
    if (g.playing > 0)
        --g.playing;
    g.label = labelFor(g.playing);
    Q_EMIT notifier().playingChanged(g.playing);
}

int WorkloadGate::playing()
{
    return gate().playing;
}

QCoro::Task<void> WorkloadGate::waitUntilFree(std::function<bool()> giveUp)
{
    if (gate().collectNow)
        co_return;
    while (gate().playing > 0) {
        if (giveUp && giveUp())
            co_return;
        co_await Clock::instance().sleep(WaitStepMs);
    }
}

int WorkloadGate::chunkSize()
{
    if (gate().collectNow)
        return 8;
    return AppSettings::instance().tvMode ? 2 : 5;
}

int WorkloadGate::batchPauseMs()
{
    if (gate().collectNow)
        return 40;
    return AppSettings::instance().tvMode ? 700 : 100;
}

bool WorkloadGate::capsAutoWork()
{
    return !gate().collectNow && AppSettings::instance().tvMode;
}

bool WorkloadGate::collectNow()
{
    return gate().collectNow;
}
void WorkloadGate::setCollectNow(bool on)
{
    gate().collectNow = on;
}

QString WorkloadGate::activityLabel()
{
    return gate().label;
}

void WorkloadGate::resetForTest()
{
    gate() = GateState{};
}

} // namespace vyl
