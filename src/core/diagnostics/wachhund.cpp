/*
 * Lets a second thread notice when the UI thread stops answering or stops drawing, and appends
 * that to a log file. A timer on the UI side queues a Heartbeat to the worker, which feeds it to
 * its WatchdogState; the worker's own timer examines that state, so silence is found without help
 * from the UI thread. The start has a fixed order: the thread starts, the worker sets up its timer
 * and emits bereit, and then the UI timer begins to send.
 */
#include "core/diagnostics/wachhund.h"

#include "core/diagnostics/frame_timings.h"
#include "core/diagnostics/resident_memory.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

namespace vyl {

// ---- state machine ----

WatchdogState::WatchdogState(qint64 startMs) : m_lastHeartbeat(startMs), m_lastFrame(startMs) {}

// Answers the recovery lines that end a reported fault. The gaps are measured against the old
// times, so these are overwritten afterwards: with the last beat at 10000 and this one at 25500
// the line says 15s.
QStringList WatchdogState::heartbeat(const Heartbeat &h)
{
    QStringList lines;
    m_label = h.label;
    m_rssMb = h.rssMb;
    if (m_still) {
        lines
            << QStringLiteral("WACHHUND WIEDER DA nach %1s · %2").arg((h.timeMs - m_lastHeartbeat) / 1000).arg(h.label);
        m_still = false;
    }
    // Drawn frames move m_lastFrame. No frames with an update waiting leave it, so the time
    // without a picture grows. During a reported picture fault it also stays, so the recovery line
    // counts the full gap.
    if (h.frames > 0) {
        if (m_withoutPicture) {
            lines << QStringLiteral("WACHHUND BILD WIEDER DA nach %1s · %2")
                         .arg((h.timeMs - m_lastFrame) / 1000)
                         .arg(h.label);
            m_withoutPicture = false;
        }
        m_lastFrame = h.timeMs;
    } else if (!h.waiting && !m_withoutPicture) {
        // An idle window draws nothing, which is not a fault: nothing was owed.
        m_lastFrame = h.timeMs;
    }
    m_lastHeartbeat = h.timeMs;
    return lines;
}

// Silence is tested first, because m_lastFrame moves only with a beat and would look stale as
// well. Each limit must be exceeded, not just reached: with the last beat at 20000 and the last
// frame at 15000, the answer at 28000 is ohneBild (unless the label rules it out), and from 28001
// on it is still.
WatchdogState::Befund WatchdogState::befund(qint64 nowMs) const
{
    if (nowMs - m_lastHeartbeat > SilentAfterMs)
        return Befund::still;
    if (m_label.contains(QLatin1String("Wiedergabe")))
        return Befund::ruhig;
    if (nowMs - m_lastFrame > NoPictureAfterMs)
        return Befund::ohneBild;
    return Befund::ruhig;
}

// Gives one line per fault: the flag set here keeps later examinations quiet until heartbeat()
// clears it. A picture fault can pass into silence, so both flags may be set at once.
QStringList WatchdogState::pruefe(qint64 nowMs, int rssMb)
{
    const int mb = rssMb >= 0 ? rssMb : m_rssMb;
    QStringList lines;
    switch (befund(nowMs)) {
    case Befund::ohneBild:
        if (!m_withoutPicture) {
            m_withoutPicture = true;
            lines << QStringLiteral("WACHHUND OHNE BILD seit %1s, Hauptthread laeuft · zuletzt: %2 · RSS %3MB")
                         .arg((nowMs - m_lastFrame) / 1000)
                         .arg(m_label)
                         .arg(mb);
        }
        break;
    case Befund::still:
        if (!m_still) {
            m_still = true;
            lines << QStringLiteral("WACHHUND STILL Hauptthread antwortet seit %1s nicht · zuletzt: %2 · RSS %3MB")
                         .arg((nowMs - m_lastHeartbeat) / 1000)
                         .arg(m_label)
                         .arg(mb);
        }
        break;
    case Befund::ruhig:
        break;
    }
    return lines;
}

// ---- worker ----

WatchdogWorker::WatchdogWorker(QString path)
    : m_path(std::move(path)), m_state(QDateTime::currentMSecsSinceEpoch())
{
}

void WatchdogWorker::schreib(const QString &path, const QString &text)
{
    // Local time, ISO 8601 extended, microseconds, no zone designator.
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // The remainder holds all six decimals, milliseconds included: for us ending in 7000042 it is
    // 42, padded to 000042.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."))
                          + QString::number(us % 1000000).rightJustified(6, u'0');
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    const QByteArray bytes = (QStringLiteral("[") + stamp + QStringLiteral("] ") + text + QLatin1Char('\n')).toUtf8();
    if (f.write(bytes) == bytes.size() && f.flush())
        ::fsync(f.handle());
}

// Runs on the worker's thread as the slot of QThread::started, because a QTimer must be started in
// the thread it belongs to.
void WatchdogWorker::startChecking()
{
    // Counts afresh, so the time until the thread was up is not taken for silence.
    m_state = WatchdogState(QDateTime::currentMSecsSinceEpoch());
    m_timer = new QTimer(this);
    m_timer->setInterval(Wachhund::BeatMs);
    connect(m_timer, &QTimer::timeout, this, &WatchdogWorker::pruefe);
    m_timer->start();
    Q_EMIT bereit();
}

void WatchdogWorker::receive(const Heartbeat &h)
{
    for (const QString &line : m_state.heartbeat(h))
        schreib(m_path, line);
}

void WatchdogWorker::pruefe()
{
    for (const QString &line : m_state.pruefe(QDateTime::currentMSecsSinceEpoch(), ResidentMemory::mb()))
        schreib(m_path, line);
}

// ---- UI side ----

namespace {

struct UiSide {
    std::function<QString()> label;
    QThread *thread = nullptr;
    QPointer<WatchdogWorker> worker;
    bool bereit = false;
    QTimer *tick = nullptr;
    QMetaObject::Connection frameConnection;
    int frames = 0;
};

UiSide &ui()
{
    static UiSide s;
    return s;
}

} // namespace

bool Wachhund::isRunning() { return ui().thread != nullptr; }

void Wachhund::setActivity(std::function<QString()> label) { ui().label = std::move(label); }

QCoro::Task<void> Wachhund::start(QString crashLogPath)
{
    UiSide &s = ui();
    if (s.thread)
        co_return;
    // A queued call can carry a Heartbeat only once its type is registered.
    qRegisterMetaType<Heartbeat>();
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("wachhund"));
    auto *worker = new WatchdogWorker(crashLogPath);
    worker->moveToThread(s.thread);
    s.worker = worker;
    QObject::connect(s.thread, &QThread::started, worker, &WatchdogWorker::startChecking);
    // The worker's answer arrives on the UI thread: only then heartbeats go.
    QObject::connect(worker, &WatchdogWorker::bereit, &FrameTimings::instance(), [] {
        UiSide &s = ui();
        if (s.bereit)
            return;
        s.bereit = true;
        s.frameConnection =
            QObject::connect(&FrameTimings::instance(), &FrameTimings::reported, &FrameTimings::instance(),
                             [](const QList<FrameTiming> &frames) { ui().frames += int(frames.size()); });
        s.tick = new QTimer;
        s.tick->setInterval(BeatMs);
        QObject::connect(s.tick, &QTimer::timeout, s.tick, &Wachhund::heartbeat);
        s.tick->start();
    });
    s.thread->start();
    co_return;
}

void Wachhund::heartbeat()
{
    UiSide &s = ui();
    Heartbeat h;
    h.timeMs = QDateTime::currentMSecsSinceEpoch();
    h.label = s.label ? s.label() : QStringLiteral("Menue/start");
    h.frames = s.frames;
    h.rssMb = ResidentMemory::mb();
    // Read before the frame request at the end, so this beat tells what was owed until now, not
    // the frame it is about to ask for.
    h.waiting = FrameTimings::instance().pendingSinceMs().has_value();
    if (s.bereit && s.worker)
        QMetaObject::invokeMethod(s.worker, "receive", Qt::QueuedConnection, Q_ARG(vyl::Heartbeat, h));
    s.frames = 0;
    // A window that drew nothing is asked for a tiny frame: when that one
    // does not come either, drawing is stuck.
    if (h.frames == 0)
        FrameTimings::instance().requestFrame(false);
}

void Wachhund::stopForTest()
{
    UiSide &s = ui();
    if (!s.thread)
        return;
    // Ends the beats first, so none is queued to a worker that is being deleted.
    delete s.tick;
    QObject::disconnect(s.frameConnection);
    if (s.worker) {
        // The worker and its timer end on their own thread.
        WatchdogWorker *worker = s.worker;
        QMetaObject::invokeMethod(worker, [worker] {
            delete worker;
            QThread::currentThread()->quit();
        });
    } else {
        s.thread->quit();
    }
    // Destroying a QThread that still runs aborts the program, so its end is awaited.
    s.thread->wait();
    delete s.thread;
    // The label source survives the reset, so a later start() still has it.
    std::function<QString()> label = std::move(s.label);
    s = UiSide{};
    s.label = std::move(label);
}

} // namespace vyl
