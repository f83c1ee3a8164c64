#include "core/library/ftp_transfers.h"

#include <QHash>
#include <QStringList>
#include <QThreadPool>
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

// Hands the transfer threads to the servers with work waiting, by
// FtpTransfers::nextInLine. Work whose time is up or that was stopped while
// waiting runs at once on the sweeper's thread, without its turn: it
// connects nowhere and ends at once.
class TransferTurns {
public:
    TransferTurns()
    {
        m_pool.setMaxThreadCount(FtpTransfers::Threads);
        std::thread([this] { sweep(); }).detach(); // lives as long as this
    }

    void enqueue(const QString &server, bool first, Waiting waiting)
    {
        const std::lock_guard guard(m_lock);
        if (first)
            m_servers[server].waiting.push_front(std::move(waiting));
        else
            m_servers[server].waiting.push_back(std::move(waiting));
        if (!m_turns.contains(server))
            m_turns.append(server);
        startWhatMayRunLocked();
        m_sweep.notify_one();
    }

private:
    struct Server {
        int running = 0;
        std::deque<Waiting> waiting;
    };

    int furtherLocked() const
    {
        int further = 0;
        for (const Server &s : m_servers)
            further += std::max(0, s.running - 1);
        return further;
    }

    // Starts waiting work while threads are free; a server that went moves
    // to the back of the line.
    void startWhatMayRunLocked()
    {
        while (m_running < FtpTransfers::Threads) {
            QList<FtpServerTurn> line;
            line.reserve(m_turns.size());
            for (const QString &server : std::as_const(m_turns))
                line.append({m_servers.value(server).running});
            const std::optional<qsizetype> next = FtpTransfers::nextInLine(line, furtherLocked());
            if (!next)
                return;
            const QString server = m_turns.takeAt(*next);
            Server &s = m_servers[server];
            std::function<void(bool)> work = std::move(s.waiting.front().work);
            s.waiting.pop_front();
            if (!s.waiting.empty())
                m_turns.append(server);
            ++s.running;
            ++m_running;
            m_pool.start([this, server, work = std::move(work)] {
                work(true);
                finished(server);
            });
        }
    }

    void finished(const QString &server)
    {
        const std::lock_guard guard(m_lock);
        --m_running;
        const auto it = m_servers.find(server);
        --it->running;
        forgetIfIdleLocked(server);
        startWhatMayRunLocked();
    }

    void forgetIfIdleLocked(const QString &server)
    {
        const auto it = m_servers.find(server);
        if (it == m_servers.end() || !it->waiting.empty())
            return;
        m_turns.removeOne(server);
        if (it->running == 0)
            m_servers.erase(it);
    }

    // Takes out the waiting work whose time is up or that was stopped.
    std::vector<std::function<void(bool)>> takeOverdueLocked()
    {
        std::vector<std::function<void(bool)>> overdue;
        const QStringList servers = m_servers.keys();
        for (const QString &server : servers) {
            std::deque<Waiting> &waiting = m_servers[server].waiting;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->until.hasExpired() || (it->stop && it->stop->load())) {
                    overdue.push_back(std::move(it->work));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            forgetIfIdleLocked(server);
        }
        return overdue;
    }

    // Looks at the waiting work about every quarter second (stops are
    // flags) and at once when its time is up.
    void sweep()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            qint64 waitMs = -1;
            for (const Server &s : std::as_const(m_servers))
                for (const Waiting &w : s.waiting)
                    waitMs = std::min<qint64>(waitMs < 0 ? SweepMs : waitMs,
                                              w.until.isForever() ? SweepMs : w.until.remainingTime());
            if (waitMs < 0)
                m_sweep.wait(guard);
            else if (waitMs > 0)
                m_sweep.wait_for(guard, std::chrono::milliseconds(waitMs));
            std::vector<std::function<void(bool)>> overdue = takeOverdueLocked();
            if (overdue.empty())
                continue;
            guard.unlock();
            for (std::function<void(bool)> &work : overdue)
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

std::optional<qsizetype> FtpTransfers::nextInLine(const QList<FtpServerTurn> &line, int further)
{
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).running == 0)
            return i;
    if (further >= FurtherAtOnce)
        return std::nullopt;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i).running < PerServer)
            return i;
    return std::nullopt;
}

QString FtpTransfers::serverOf(const liblisting::FtpTarget &target)
{
    return target.host.toLower() + QLatin1Char(':') + QString::number(target.port);
}

void FtpTransfers::enqueue(const QString &server, bool first, QDeadlineTimer until,
                           std::shared_ptr<const std::atomic<bool>> stop, std::function<void(bool)> work)
{
    turns().enqueue(server, first, {std::move(work), until, std::move(stop)});
}

} // namespace vyl
