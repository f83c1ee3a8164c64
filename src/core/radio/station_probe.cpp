#include "core/radio/station_probe.h"

#include "core/radio/radio_list_rules.h"
#include "core/utils/blocking_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Set when the application quits: running probes end at once instead of
// holding the worker pool for their remaining seconds.
std::atomic<bool> g_quitting{false};

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Probe {
    CURL *curl = nullptr;
    const StationProbe::Limits *limits = nullptr;
    const std::atomic<bool> *stop = nullptr;
    QElapsedTimer clock;
    qint64 headEndedAt = -1; // ms since the start when the last head ended
    bool answered = false;
};

long statusOf(CURL *curl)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

size_t onHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *p = static_cast<Probe *>(userdata);
    const size_t length = size * count;
    // The blank line that ends a head (also of a redirect that is followed:
    // the next head or the body is then waited for from here).
    if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n'))
        p->headEndedAt = p->clock.elapsed();
    return length;
}

size_t onBody(char *, size_t size, size_t count, void *userdata)
{
    auto *p = static_cast<Probe *>(userdata);
    const size_t length = size * count;
    const long status = statusOf(p->curl);
    if (status >= 300 && status < 400)
        return length; // the body of a redirect that is followed
    if (status >= 200 && status < 300 && length > 0)
        p->answered = true;
    // The first piece decides; the stream is not read any further.
    return 0;
}

int onProgress(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *p = static_cast<Probe *>(userdata);
    if (g_quitting.load() || (p->stop && p->stop->load()))
        return 1;
    const qint64 now = p->clock.elapsed();
    if (p->headEndedAt < 0)
        return now > p->limits->connectMs + p->limits->headMs ? 1 : 0;
    return now - p->headEndedAt > p->limits->firstChunkMs ? 1 : 0;
}

} // namespace

bool StationProbe::reachedNetwork(int curlCode, long responseCode, long osErrno, bool connected)
{
    if (curlCode == CURLE_OK || responseCode > 0 || connected)
        return true;
    // A host that refuses the connection (or resets it) is on the network.
    return osErrno == ECONNREFUSED || osErrno == ECONNRESET;
}

bool StationProbe::respondsBlocking(const QString &url, const Limits &limits, const std::atomic<bool> *stop)
{
    return probeBlocking(url, limits, stop).answered;
}

StationProbe::Outcome StationProbe::probeBlocking(const QString &url, const Limits &limits, const std::atomic<bool> *stop)
{
    if (!isNetworkStreamAddress(url))
        return {false, true}; // not asked: says nothing about the network
    initCurlOnce();
    Probe p;
    p.limits = &limits;
    p.stop = stop;
    p.curl = curl_easy_init();
    if (!p.curl)
        return {};
    const QByteArray address = url.trimmed().toUtf8();
    const QByteArray agent = QByteArray("User-Agent: ") + UserAgent;
    curl_slist *headers = curl_slist_append(nullptr, agent.constData());
    headers = curl_slist_append(headers, "Icy-MetaData: 1");
    // Older stream servers answer "ICY 200 OK" in place of an HTTP status line.
    curl_slist *aliases = curl_slist_append(nullptr, "ICY 200");
    CURL *c = p.curl;
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(limits.deadlineMs()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &p);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &p);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &p);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    p.clock.start();
    const CURLcode result = curl_easy_perform(c); // ends with an error once the first piece was seen
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    curl_off_t connectUs = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectUs);
    const Outcome out{p.answered, p.answered || reachedNetwork(result, statusOf(c), osErrno, connectUs > 0)};
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    curl_slist_free_all(aliases);
    return out;
}

QCoro::Task<bool> StationProbe::antwortet(QString url, Limits limits)
{
    co_return (co_await probe(std::move(url), limits)).answered;
}

QCoro::Task<StationProbe::Outcome> StationProbe::probe(QString url, Limits limits)
{
    static const bool watchingQuit = [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_quitting.store(true); });
        return true;
    }();
    Q_UNUSED(watchingQuit);
    co_return co_await QtConcurrent::run(&blockingPool(BlockingWork::StationProbe),
                                         [url, limits] { return probeBlocking(url, limits); });
}

} // namespace vyl
