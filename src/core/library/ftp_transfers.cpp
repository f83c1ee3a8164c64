#include "core/library/ftp_transfers.h"

#include <QHash>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vyl {

namespace {

struct Waiting {
    std::function<void(bool)> work;
    QDeadlineTimer until;
    std::shared_ptr<const std::atomic<bool>> stop;
};

// Hands the transfer threads to the servers with work waiting, and on each
// server to its parties, by FtpTransfers::nextInLine. Work whose time is up
// or that was stopped while waiting runs at once on the sweeper's thread,
// without its turn: it connects nowhere and ends at once.
class TransferTurns {
public:
    TransferTurns()
    {
        m_pool.setMaxThreadCount(FtpTransfers::Threads);
        std::thread([this] { sweep(); }).detach(); // lives as long as this
    }

    void enqueue(const QString &server, quint64 party, bool first, Waiting waiting)
    {
        const std::lock_guard guard(m_lock);
        Server &s = m_servers[server];
        if (first) {
            s.first.push_back(std::move(waiting));
        } else {
            if (!s.waiting.contains(party))
                s.parties.append(party);
            s.waiting[party].push_back(std::move(waiting));
        }
        if (!m_turns.contains(server))
            m_turns.append(server);
        startWhatMayRunLocked();
        m_sweep.notify_one();
    }

    // The waiting work stopped by stop goes ahead of the rest of its
    // server's, as the transfer the user waits for.
    void promote(const QString &server, const std::shared_ptr<const std::atomic<bool>> &stop)
    {
        const std::lock_guard guard(m_lock);
        const auto it = m_servers.find(server);
        if (it == m_servers.end() || !stop)
            return;
        Server &s = *it;
        for (const quint64 party : QList<quint64>(s.parties)) {
            std::deque<Waiting> &queue = s.waiting[party];
            const auto found =
                std::find_if(queue.begin(), queue.end(), [&stop](const Waiting &w) { return w.stop == stop; });
            if (found == queue.end())
                continue;
            s.first.push_back(std::move(*found));
            queue.erase(found);
            if (queue.empty()) {
                s.waiting.remove(party);
                s.parties.removeOne(party);
            }
            startWhatMayRunLocked();
            return;
        }
    }

private:
    struct Server {
        int running = 0;
        QHash<quint64, int> runningOf; // of each party
        std::deque<Waiting> first;     // the pictures the user waits for
        QList<quint64> parties;        // with work waiting, next first
        QHash<quint64, std::deque<Waiting>> waiting;
        bool idle() const { return first.empty() && parties.isEmpty(); }
    };

    int furtherLocked() const
    {
        int further = 0;
        for (const Server &s : m_servers)
            further += std::max(0, s.running - 1);
        return further;
    }

    QList<FtpServerTurn> lineLocked() const
    {
        QList<FtpServerTurn> line;
        line.reserve(m_turns.size());
        for (const QString &server : std::as_const(m_turns)) {
            const Server &s = *m_servers.constFind(server);
            FtpServerTurn turn;
            turn.running = s.running;
            turn.firstWaiting = !s.first.empty();
            for (const quint64 party : s.parties)
                turn.parties.append(s.runningOf.value(party));
            line.append(turn);
        }
        return line;
    }

    // Starts waiting work while threads are free; a server that went moves
    // to the back of the line, and so does the party that went on it.
    void startWhatMayRunLocked()
    {
        for (;;) {
            const std::optional<FtpTurn> next = FtpTransfers::nextInLine(lineLocked(), furtherLocked(), m_running);
            if (!next)
                return;
            const QString server = m_turns.takeAt(next->server);
            Server &s = m_servers[server];
            std::function<void(bool)> work;
            quint64 party = 0;
            const bool first = next->party < 0;
            if (first) {
                work = std::move(s.first.front().work);
                s.first.pop_front();
            } else {
                party = s.parties.takeAt(next->party);
                std::deque<Waiting> &queue = s.waiting[party];
                work = std::move(queue.front().work);
                queue.pop_front();
                if (queue.empty())
                    s.waiting.remove(party);
                else
                    s.parties.append(party);
                ++s.runningOf[party];
            }
            if (!s.idle())
                m_turns.append(server);
            ++s.running;
            ++m_running;
            m_pool.start([this, server, party, first, work = std::move(work)] {
                work(true);
                finished(server, party, first);
            });
        }
    }

    void finished(const QString &server, quint64 party, bool first)
    {
        const std::lock_guard guard(m_lock);
        --m_running;
        const auto it = m_servers.find(server);
        --it->running;
        if (!first && --it->runningOf[party] <= 0)
            it->runningOf.remove(party);
        forgetIfIdleLocked(server);
        startWhatMayRunLocked();
    }

    void forgetIfIdleLocked(const QString &server)
    {
        const auto it = m_servers.find(server);
        if (it == m_servers.end() || !it->idle())
            return;
        m_turns.removeOne(server);
        if (it->running == 0)
            m_servers.erase(it);
    }

    static bool overdue(const Waiting &w) { return w.until.hasExpired() || (w.stop && w.stop->load()); }

    static void takeOverdue(std::deque<Waiting> &waiting, std::vector<std::function<void(bool)>> &into)
    {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (overdue(*it)) {
                into.push_back(std::move(it->work));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Takes out the waiting work whose time is up or that was stopped.
    std::vector<std::function<void(bool)>> takeOverdueLocked()
    {
        std::vector<std::function<void(bool)>> overdueWork;
        const QStringList servers = m_servers.keys();
        for (const QString &server : servers) {
            Server &s = m_servers[server];
            takeOverdue(s.first, overdueWork);
            for (const quint64 party : QList<quint64>(s.parties)) {
                takeOverdue(s.waiting[party], overdueWork);
                if (s.waiting.value(party).empty()) {
                    s.waiting.remove(party);
                    s.parties.removeOne(party);
                }
            }
            forgetIfIdleLocked(server);
        }
        return overdueWork;
    }

    // The least time until a waiting work's time is up, at most SweepMs
    // (stops are flags); -1 when nothing waits.
    qint64 sweepWaitLocked() const
    {
        qint64 waitMs = -1;
        const auto look = [&waitMs](const std::deque<Waiting> &queue) {
            for (const Waiting &w : queue)
                waitMs = std::min<qint64>(waitMs < 0 ? SweepMs : waitMs,
                                          w.until.isForever() ? SweepMs : w.until.remainingTime());
        };
        for (const Server &s : std::as_const(m_servers)) {
            look(s.first);
            for (const std::deque<Waiting> &queue : s.waiting)
                look(queue);
        }
        return waitMs;
    }

    // Looks at the waiting work about every quarter second (stops are
    // flags) and at once when its time is up.
    void sweep()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            const qint64 waitMs = sweepWaitLocked();
            if (waitMs < 0)
                m_sweep.wait(guard);
            else if (waitMs > 0)
                m_sweep.wait_for(guard, std::chrono::milliseconds(waitMs));
            std::vector<std::function<void(bool)>> overdueWork = takeOverdueLocked();
            if (overdueWork.empty())
                continue;
            guard.unlock();
            for (std::function<void(bool)> &work : overdueWork)
                work(false);
            guard.lock();
        }
    }

    static constexpr qint64 SweepMs = 250;
    std::mutex m_lock;
    std::condition_variable m_sweep;
    QThreadPool m_pool;
    QHash<QString, Server> m_servers;
    QStringList m_turns; // servers with work waiting, next first
    int m_running = 0;
};

TransferTurns &turns()
{
    static auto *t = new TransferTurns; // outlives every transfer
    return *t;
}

} // namespace

namespace {

// The party of a server that goes next: the one with the fewest transfers
// running there, the first in line of those.
qsizetype leastServed(const QList<int> &parties)
{
    qsizetype best = 0;
    for (qsizetype i = 1; i < parties.size(); ++i)
        if (parties.at(i) < parties.at(best))
            best = i;
    return best;
}

} // namespace

std::optional<FtpTurn> FtpTransfers::nextInLine(const QList<FtpServerTurn> &line, int further, int running,
                                                const TurnBounds &bounds)
{
    if (running >= bounds.all)
        return std::nullopt;
    const int most = bounds.perServer + bounds.spare;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).firstWaiting && line.at(i).running < most)
            return FtpTurn{i, -1};
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).running == 0 && !line.at(i).parties.isEmpty())
            return FtpTurn{i, leastServed(line.at(i).parties)};
    if (further >= bounds.furtherAtOnce)
        return std::nullopt;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).running < bounds.perServer && !line.at(i).parties.isEmpty())
            return FtpTurn{i, leastServed(line.at(i).parties)};
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).running < most && line.at(i).parties.contains(0))
            return FtpTurn{i, line.at(i).parties.indexOf(0)};
    return std::nullopt;
}

void FtpTransfers::promote(const liblisting::FtpTarget &target, const std::shared_ptr<const std::atomic<bool>> &stop)
{
    turns().promote(serverOf(target), stop);
}

QString FtpTransfers::serverOf(const liblisting::FtpTarget &target)
{
    return target.host.toLower() + QLatin1Char(':') + QString::number(target.port);
}

void FtpTransfers::enqueue(const QString &server, quint64 party, bool first, QDeadlineTimer until,
                           std::shared_ptr<const std::atomic<bool>> stop, std::function<void(bool)> work)
{
    turns().enqueue(server, party, first, {std::move(work), until, std::move(stop)});
}

} // namespace vyl
