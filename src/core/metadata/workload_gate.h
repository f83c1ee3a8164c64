#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vyl {

// Tells listeners that the number of running playbacks changed.
class WorkloadGateNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void playingChanged(int playing);
};

// The gate that background work passes: it waits while anything plays, sets
// the batch size and, in TV mode, caps automatic work at 400 titles. The
// player registry reports every player between init and dispose but the
// radio's, so a playing screen counts once, through its player, never on
// its own as well.
class WorkloadGate {
public:
    static constexpr int AutoCap = 400;
    static constexpr qint64 WaitStepMs = 2000;

    static void playbackStarted();
    static void playbackStopped();
    // The number of running playbacks (never below 0).
    static int playing();
    static WorkloadGateNotifier &notifier();

    // Completes when background work may run: at once while collectNow is
    // set (looked at on entry only), else once nothing plays, looking again
    // every 2 s. giveUp, when given, is asked at every look and ends the
    // wait early (a stopped worker does not sit at the gate).
    static QCoro::Task<void> waitUntilFree(std::function<bool()> giveUp = {});

    // 8 while collecting on request, 2 in TV mode, else 5.
    static int chunkSize();
    // The pause after a batch: 40 ms while collecting on request, 700 ms in
    // TV mode, else 100 ms.
    static int batchPauseMs();

    // The first 400 elements in TV mode (unless collecting on request),
    // otherwise the list itself.
    template <typename T>
    static QList<T> capForAuto(const QList<T> &list)
    {
        if (!capsAutoWork() || list.size() <= AutoCap)
            return list;
        return list.first(AutoCap);
    }
    // True when automatic work is capped (TV mode, not collecting on request).
    static bool capsAutoWork();

    // Set while the user collects on request: lifts the waiting, the TV-mode
    // cap and the slow pacing.
    static bool collectNow();
    static void setCollectNow(bool on);

    // "Wiedergabe(<n>)" while n playbacks run, else "Menue".
    static QString activityLabel();

    static void resetForTest();

private:
    WorkloadGate() = delete;
};

// Starts one lookup per title of a batch side by side and awaits them in
// order; answers the ids of the titles whose lookup failed.
template <typename Ptr, typename Lookup, typename IdOf>
QCoro::Task<QList<int>> lookUpBatch(QList<Ptr> batch, Lookup lookup, IdOf idOf)
{
    std::vector<QCoro::Task<bool>> lookups;
    lookups.reserve(batch.size());
    for (const Ptr &item : std::as_const(batch))
        lookups.push_back(lookup(item));
    QList<int> failed;
    for (qsizetype i = 0; i < batch.size(); ++i)
        if (!co_await std::move(lookups[i]))
            failed.append(idOf(*batch.at(i)));
    co_return failed;
}

} // namespace vyl
