/*
 * Keeps one process-wide list of players, each entry noting whether it holds the workload gate.
 * anmelden and abmelden change the list and keep the gate's started and stopped calls in balance,
 * with takeOut as the single way an entry leaves. Lifecycle changes and the exit both go through
 * walk(), which halts the players one after another. Entries hold QPointers, so a player deleted
 * without signing off reads as null and is skipped until the next takeOut removes it.
 */
#include "player/player_registry.h"

#include "core/diagnostics/crash_log.h"
#include "core/metadata/workload_gate.h"
#include "player/player_controller.h"

#include <QMetaObject>

namespace vyl {

PlayerRegistry &PlayerRegistry::instance()
{
    // Never deleted, so calls made while static objects are being destroyed still find it.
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

namespace {

// Takes the matching entries out of the list and frees the gate for each
// that held it.
template <typename Match>
void takeOut(QList<PlayerRegistry::Entry> &list, Match match)
{
    // Counted during the removal and released after it, so the gate is told once the list is up to
    // date: taking out two holders and one radio entry gives two playbackStopped calls.
    int freed = 0;
    list.removeIf([&](const PlayerRegistry::Entry &e) {
        if (!match(e))
            return false;
        freed += e.holdsGate ? 1 : 0;
        return true;
    });
    for (int i = 0; i < freed; ++i)
        WorkloadGate::playbackStopped();
}

} // namespace

void PlayerRegistry::anmelden(PlayerController *player, bool holdsGate)
{
    auto &list = instance().m_players;
    // A player gone without signing off ended its playback too.
    takeOut(list, [](const Entry &e) { return e.player.isNull(); });
    // A second sign-on changes nothing: the first holdsGate value stays and the gate is not
    // counted twice for one player.
    for (const auto &e : list)
        if (e.player == player)
            return;
    list.append(Entry{player, holdsGate});
    // Background work waits while a player that holds the gate plays.
    if (holdsGate)
        WorkloadGate::playbackStarted();
}

void PlayerRegistry::abmelden(PlayerController *player)
{
    takeOut(instance().m_players, [player](const Entry &e) { return e.player.isNull() || e.player == player; });
}

int PlayerRegistry::count()
{
    int n = 0;
    for (const auto &e : instance().m_players)
        n += e.player ? 1 : 0;
    return n;
}

void PlayerRegistry::didChangeAppLifecycleState(AppLifecycleState state)
{
    // The returned task is not awaited; a QCoro task starts at once and runs on after its handle
    // is dropped.
    if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused || state == AppLifecycleState::detached)
        alleAnhalten(QString::fromLatin1(lifecycleStateName(state)));
}

QCoro::Task<void> PlayerRegistry::walk(QString line, bool stopAll)
{
    // A copy: players added or removed meanwhile are not part of this walk.
    QList<QPointer<PlayerController>> players;
    for (const auto &e : instance().m_players)
        players.append(e.player);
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
            // Live players are stopped even when the walk only pauses, and each call is awaited
            // before the next player's turn. A player deleted during such a wait is skipped by the
            // null check above.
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
    // The two-argument arg() fills both places in one pass and puts a fresh %1 where the count
    // belongs, so reason "paused" leaves "PLAYER ANHALTEN (paused): %1 offen" for walk() to
    // complete.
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
    for (const auto &e : instance().m_players) {
        const QPointer<PlayerController> &p = e.player;
        if (!p)
            continue;
        ++total;
        QString name = QString::fromLatin1(p->metaObject()->className());
        // Drops the namespace: in "vyl::MpvPlayerController" the last colon is at index 4, so the
        // name starts at 5. Without a colon, -1 + 1 keeps the whole name.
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

bool PlayerRegistry::awaitsPicture()
{
    for (const auto &e : instance().m_players) {
        if (e.player && e.player->awaitsPicture())
            return true;
    }
    return false;
}

void PlayerRegistry::resetForTest()
{
    // Goes through takeOut so that players holding the gate release it as well.
    takeOut(instance().m_players, [](const Entry &) { return true; });
}

} // namespace vyl
