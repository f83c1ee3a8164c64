#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class QThread;
class QTimer;

namespace vyl {

// One heartbeat of the UI thread for the watchdog worker (a copy crosses the
// thread; nothing is shared).
struct Heartbeat {
    qint64 timeMs = 0;  // when it was sent, ms since the epoch
    QString label;      // activity "/" area, e.g. "Wiedergabe(1)/live"
    int frames = 0;     // frames drawn since the previous heartbeat
    int rssMb = -1;     // resident memory, -1 when unreadable
    bool waiting = false; // an update is waiting to be drawn
};

// What the watchdog worker knows and decides, without threads or files: it
// takes heartbeats and examinations and answers the lines to write.
class WatchdogState {
public:
    enum class Befund { ruhig, still, ohneBild };

    static constexpr qint64 SilentAfterMs = 8000;
    static constexpr qint64 NoPictureAfterMs = 10000;

    explicit WatchdogState(qint64 startMs);

    QStringList heartbeat(const Heartbeat &h);
    // An examination at nowMs; rssMb is the worker's own reading (-1 when it
    // failed: the last value of the UI thread is printed instead).
    QStringList pruefe(qint64 nowMs, int rssMb);
    Befund befund(qint64 nowMs) const;

private:
    qint64 m_lastHeartbeat;
    qint64 m_lastFrame;
    QString m_label = QStringLiteral("Start");
    int m_rssMb = -1;
    bool m_still = false;
    bool m_withoutPicture = false;
};

// The watchdog's worker: lives on its own thread ("wachhund") with its own
// event loop, examines the heartbeats every 2 s and appends its findings
// straight to the crash log file, so they reach the disk even when the UI
// thread never comes back.
class WatchdogWorker : public QObject {
    Q_OBJECT
public:
    explicit WatchdogWorker(QString path);

    // Appends "[<local time with microseconds>] <text>\n" to path and
    // flushes it to disk; every failure is ignored.
    static void schreib(const QString &path, const QString &text);

public Q_SLOTS:
    void startChecking();
    void receive(const vyl::Heartbeat &h);

Q_SIGNALS:
    void bereit();

private:
    void pruefe();

    QString m_path;
    WatchdogState m_state;
    QTimer *m_timer = nullptr;
};

// The UI thread's side of the watchdog: starts the worker once and sends it
// a heartbeat every 2 s (time, activity/area, frames drawn, resident memory).
class Wachhund {
public:
    static constexpr int BeatMs = 2000;

    // Does nothing when the worker already runs; completes once the worker
    // answered.
    static QCoro::Task<void> start(QString crashLogPath);
    static bool isRunning();
    // Where the heartbeat's label comes from: the activity, "/" and the
    // area (e.g. "Wiedergabe(1)/live"); set by the application.
    static void setActivity(std::function<QString()> label);

    // Test hook: ends the worker and its thread.
    static void stopForTest();

private:
    Wachhund() = delete;
    static void heartbeat();
};

} // namespace vyl

Q_DECLARE_METATYPE(vyl::Heartbeat)
