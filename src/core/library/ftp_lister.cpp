#include "core/library/ftp_lister.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThreadPool>
#include <QUrl>
#include <curl/curl.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vyl {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    QByteArray data;
    qint64 cap = 0;
    bool overCap = false;
};

size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<Sink *>(userdata);
    const qint64 n = qint64(size * count);
    if (sink->data.size() + n > sink->cap) {
        sink->overCap = true;
        return 0; // aborts the transfer
    }
    sink->data.append(data, n);
    return size * count;
}

// Called by the transfer library about once a second, also while a server
// keeps silent: a non-zero answer ends the transfer.
int stopWhenAsked(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(clientp);
    return stop && stop->load() ? 1 : 0;
}

// The address curl is given: the directory as an absolute path ("%2F" makes
// the first change of directory start at the server's root), no login.
QByteArray curlAddress(const liblisting::FtpTarget &target, const QString &file = QString())
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(target.host);
    url.setPort(target.port);
    const QByteArray dir = QUrl::toPercentEncoding(target.directory.mid(1), "/");
    return url.toEncoded() + "/%2F" + dir + QUrl::toPercentEncoding(file);
}

struct Attempt {
    CURLcode code = CURLE_OK;
    QByteArray data;
    bool overCap = false;
};

// One transfer: a listing command, or (command empty) the file's download.
Attempt run(const liblisting::FtpTarget &target, const char *command, const QString &file, qint64 cap,
            qint64 timeoutMs, const std::atomic<bool> *stop)
{
    Attempt a;
    if (stop && stop->load()) {
        a.code = CURLE_ABORTED_BY_CALLBACK;
        return a;
    }
    if (timeoutMs <= 0) {
        a.code = CURLE_OPERATION_TIMEDOUT;
        return a;
    }
    CURL *curl = curl_easy_init();
    if (!curl) {
        a.code = CURLE_FAILED_INIT;
        return a;
    }
    Sink sink;
    sink.cap = cap;
    const QByteArray address = curlAddress(target, file);
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    if (command)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FtpLister::ConnectTimeoutSecs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, FtpLister::StallTimeoutSecs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (stop) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stopWhenAsked);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stop);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    a.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    a.data = std::move(sink.data);
    a.overCap = sink.overCap || a.code == CURLE_FILESIZE_EXCEEDED;
    return a;
}

// What arrived up to the last complete line of a transfer that broke off.
QByteArray completeLines(const QByteArray &listing)
{
    return listing.left(listing.lastIndexOf('\n') + 1);
}

// Failures after which another listing command cannot help.
bool reachedNoListing(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED: // the directory could not be entered
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_URL_MALFORMAT:
    case CURLE_ABORTED_BY_CALLBACK: // stopped
        return true;
    default:
        return false;
    }
}

// Why a transfer failed, as the user is told; none when it was stopped.
std::optional<SourceFailure> failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
    case CURLE_ABORTED_BY_CALLBACK:
        return std::nullopt;
    case CURLE_OPERATION_TIMEDOUT:
        return SourceFailure::NoAnswer;
    case CURLE_COULDNT_CONNECT:
        return SourceFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
        return SourceFailure::HostUnknown;
    case CURLE_LOGIN_DENIED:
        return SourceFailure::Login;
    case CURLE_REMOTE_ACCESS_DENIED:
        return SourceFailure::Folder;
    default:
        return SourceFailure::Other;
    }
}

} // namespace

namespace {

struct Waiting {
    std::function<void()> work;
    QDeadlineTimer until;
    std::shared_ptr<const std::atomic<bool>> stop;
};

// Hands the transfer threads to the servers with work waiting, in turn.
// Work whose time is up or that was stopped while waiting runs at once on
// the sweeper's thread: it connects nowhere and ends at once.
class TransferTurns {
public:
    TransferTurns()
    {
        m_pool.setMaxThreadCount(FtpTransfers::Threads);
        std::thread([this] { sweep(); }).detach(); // lives as long as this
    }

    void enqueue(const QString &server, Waiting waiting)
    {
        const std::lock_guard guard(m_lock);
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

    // Starts waiting work while threads are free: the first server in turn
    // below its limit goes, then moves to the back of the line.
    void startWhatMayRunLocked()
    {
        while (m_running < FtpTransfers::Threads) {
            qsizetype i = 0;
            while (i < m_turns.size() && m_servers[m_turns.at(i)].running >= FtpTransfers::PerServer)
                ++i;
            if (i == m_turns.size())
                return;
            const QString server = m_turns.takeAt(i);
            Server &s = m_servers[server];
            std::function<void()> work = std::move(s.waiting.front().work);
            s.waiting.pop_front();
            if (!s.waiting.empty())
                m_turns.append(server);
            ++s.running;
            ++m_running;
            m_pool.start([this, server, work = std::move(work)] {
                work();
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
    std::vector<std::function<void()>> takeOverdueLocked()
    {
        std::vector<std::function<void()>> overdue;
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
            std::vector<std::function<void()>> overdue = takeOverdueLocked();
            if (overdue.empty())
                continue;
            guard.unlock();
            for (std::function<void()> &work : overdue)
                work();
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

QString FtpTransfers::serverOf(const liblisting::FtpTarget &target)
{
    return target.host.toLower() + QLatin1Char(':') + QString::number(target.port);
}

void FtpTransfers::enqueue(const QString &server, QDeadlineTimer until, std::shared_ptr<const std::atomic<bool>> stop,
                           std::function<void()> work)
{
    turns().enqueue(server, {std::move(work), until, std::move(stop)});
}

FtpListing FtpLister::listBlocking(const liblisting::FtpTarget &target, const FtpLimits &limits)
{
    initCurlOnce();
    QDeadlineTimer deadline(limits.deadlineMs);
    FtpListing out;
    const auto refuse = [&out] {
        out.items.clear();
        out.ok = false;
        out.tooLarge = true;
        out.failure = SourceFailure::Other;
        out.error = QStringLiteral("Verzeichnisliste zu groß");
        return out;
    };
    const std::atomic<bool> *stop = limits.stop.get();
    Attempt machine = run(target, "MLSD", {}, limits.maxListingBytes, deadline.remainingTime(), stop);
    if (machine.overCap)
        return refuse();
    if (machine.code == CURLE_OK) {
        out.items = liblisting::parseMlsd(machine.data);
        out.ok = true;
        return out;
    }
    if (reachedNoListing(machine.code)) {
        out.items = liblisting::parseMlsd(completeLines(machine.data));
        out.error = QString::fromUtf8(curl_easy_strerror(machine.code));
        out.failure = failureOf(machine.code);
        return out;
    }
    // Servers without the machine listing answer the classic one.
    const Attempt classic = run(target, "LIST", {}, limits.maxListingBytes, deadline.remainingTime(), stop);
    if (classic.overCap)
        return refuse();
    out.ok = classic.code == CURLE_OK;
    out.items = liblisting::parseList(out.ok ? classic.data : completeLines(classic.data));
    if (!out.ok) {
        out.error = QString::fromUtf8(curl_easy_strerror(classic.code));
        out.failure = failureOf(classic.code);
    }
    return out;
}

FtpFile FtpLister::fetchBlocking(const liblisting::FtpTarget &target, const QString &name, const FtpLimits &limits)
{
    initCurlOnce();
    FtpFile out;
    Attempt a = run(target, nullptr, name, limits.maxFileBytes, limits.deadlineMs, limits.stop.get());
    out.ok = a.code == CURLE_OK && !a.overCap;
    if (out.ok)
        out.body = std::move(a.data);
    else
        out.error = a.overCap ? QStringLiteral("Datei zu groß") : QString::fromUtf8(curl_easy_strerror(a.code));
    return out;
}

} // namespace vyl
