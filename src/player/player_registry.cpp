#include "player/player_registry.h"

#include "core/diagnostics/crash_log.h"
#include "core/metadata/workload_gate.h"
#include "player/player_controller.h"

#include <QMetaObject>

namespace vyl {

PlayerRegistry &PlayerRegistry::instance()
{
    static PlayerRegistry *registry = new PlayerRegistry(); // lives for the process
    return *registry;
}

void PlayerRegistry::start()
{
    auto &self = instance();
    if (self.m_started)
        return;
    self.m_started = true;
    AppLifecycle::instance().addObserver(&self);
}

void PlayerRegistry::anmelden(PlayerController *player)
{
    auto &list = instance().m_players;
    // A player gone without signing off ended its playback too.
    const qsizetype gone = list.removeIf([](const QPointer<PlayerController> &p) { return p.isNull(); });
    for (qsizetype i = 0; i < gone; ++i)
        WorkloadGate::playbackStopped();
    for (const auto &p : list)
        if (p == player)
            return;
    list.append(player);
    // Background work waits while anything plays.
    WorkloadGate::playbackStarted();
}

void PlayerRegistry::abmelden(PlayerController *player)
{
    const qsizetype ended = instance().m_players.removeIf(
        [player](const QPointer<PlayerController> &p) { return p.isNull() || p == player; });
    for (qsizetype i = 0; i < ended; ++i)
        WorkloadGate::playbackStopped();
}

int PlayerRegistry::count()
{
    int n = 0;
    for (const auto &p : instance().m_players)
        n += p ? 1 : 0;
    return n;
}

void PlayerRegistry::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused || state == AppLifecycleState::detached)
        alleAnhalten(QString::fromLatin1(lifecycleStateName(state)));
}

QCoro::Task<void> PlayerRegistry::walk(QString line, bool stopAll)
{
    // A copy: players added or removed meanwhile are not part of this walk.
    const QList<QPointer<PlayerController>> players = instance().m_players;
    int open = 0;
    for (const auto &p : players)
        open += p ? 1 : 0;
    if (open == 0)
        co_return;
    CrashLog::note(line.arg(open));
    for (const QPointer<PlayerController> &p : players) {
        if (!p)
            continue;
        try {
            if (stopAll || p->isLive())
                co_await p->stop();
            else
                co_await p->pause();
        } catch (...) {
            // One player's failure (or a player without engine) does not
            // keep the others playing.
        }
    }
}

QCoro::Task<void> PlayerRegistry::alleAnhalten(QString reason)
{
    co_await walk(QStringLiteral("PLAYER ANHALTEN (%1): %2 offen").arg(reason, QStringLiteral("%1")), false);
}

QCoro::Task<void> PlayerRegistry::alleStoppen()
{
    co_await walk(QStringLiteral("PLAYER STOPP (App beenden): %1 offen"), true);
}

QString PlayerRegistry::uebersicht()
{
    QList<QPair<QString, int>> groups;
    int total = 0;
    for (const auto &p : instance().m_players) {
        if (!p)
            continue;
        ++total;
        QString name = QString::fromLatin1(p->metaObject()->className());
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        bool found = false;
        for (auto &g : groups)
            if (g.first == name) {
                ++g.second;
                found = true;
            }
        if (!found)
            groups.append({name, 1});
    }
    if (total == 0)
        return QStringLiteral("0");
    QStringList parts;
    for (const auto &g : groups)
        parts << QStringLiteral("%1x%2").arg(g.first).arg(g.second);
    return QStringLiteral("%1(%2)").arg(total).arg(parts.join(QStringLiteral(", ")));
}

void PlayerRegistry::resetForTest()
{
    auto &self = instance();
    for (qsizetype i = 0; i < self.m_players.size(); ++i)
        WorkloadGate::playbackStopped();
    self.m_players.clear();
}

} // namespace vyl
