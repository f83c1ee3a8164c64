#include "core/library/ftp_lister.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <mutex>

namespace vyl {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where a transfer's data goes, and since when none came.
struct Sink {
    QByteArray data;
    qint64 cap = 0;
    bool overCap = false;
    const std::atomic<bool> *stop = nullptr;
    qint64 silenceMs = 0;
    QElapsedTimer sinceData; // since the start or the last data
    bool silent = false;     // ended for silence
};

size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<Sink *>(userdata);
    const qint64 n = qint64(size * count);
    sink->sinceData.restart();
    if (sink->data.size() + n > sink->cap) {
        sink->overCap = true;
        return 0; // aborts the transfer
    }
    sink->data.append(data, n);
    return size * count;
}

// Called by the transfer library about once a second, also while a server
// keeps silent: a non-zero answer ends the transfer.
int watch(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *sink = static_cast<Sink *>(clientp);
    if (sink->stop && sink->stop->load())
        return 1;
    if (sink->sinceData.elapsed() >= sink->silenceMs) {
        sink->silent = true;
        return 1;
    }
    return 0;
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
    bool sending = false; // cut by its time while data still came
    qint64 ranMs = 0;     // from its start to its end
    qint64 silentMs = 0;  // the silence it ended with
};

// The seconds a failure is told with: the silence a call kept, or the time
// it sent.
int failedSecsOf(const Attempt &a)
{
    return int(((a.sending ? a.ranMs : a.silentMs) + 500) / 1000);
}

// One transfer: a listing command, or (command empty) the file's download.
Attempt run(const liblisting::FtpTarget &target, const char *command, const QString &file, qint64 cap,
            qint64 timeoutMs, const FtpLimits &limits)
{
    Attempt a;
    const std::atomic<bool> *stop = limits.stop.get();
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
    QElapsedTimer ran;
    ran.start();
    Sink sink;
    sink.cap = cap;
    sink.stop = stop;
    sink.silenceMs = std::max(1, limits.silenceMs);
    sink.sinceData.start();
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
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watch);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    a.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    a.ranMs = ran.elapsed();
    a.silentMs = sink.sinceData.elapsed();
    a.overCap = sink.overCap || a.code == CURLE_FILESIZE_EXCEEDED;
    if (sink.silent && a.code == CURLE_ABORTED_BY_CALLBACK)
        a.code = CURLE_OPERATION_TIMEDOUT; // given up as not answering
    else if (a.code == CURLE_OPERATION_TIMEDOUT)
        a.sending = !sink.data.isEmpty() && sink.sinceData.elapsed() < sink.silenceMs;
    a.data = std::move(sink.data);
    return a;
}

// The end of a call: limits.deadlineMs from now, at the latest limits.until.
QDeadlineTimer callDeadline(const FtpLimits &limits)
{
    const QDeadlineTimer own(std::max(0, limits.deadlineMs));
    return limits.until.isForever() || own.deadline() < limits.until.deadline() ? own : limits.until;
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

// A call whose turn never came, or that came when its time was up: it is
// not made (a stopped one fails as stopped).
bool neverMade(const FtpLimits &limits, const QDeadlineTimer &deadline)
{
    return (limits.missedTurn || deadline.hasExpired()) && !(limits.stop && limits.stop->load());
}

// Why a transfer failed, as the user is told; none when it was stopped.
std::optional<SourceFailure> failureOf(const Attempt &a)
{
    if (a.sending)
        return SourceFailure::Slow;
    switch (a.code) {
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

FtpListing FtpLister::listBlocking(const liblisting::FtpTarget &target, const FtpLimits &limits)
{
    initCurlOnce();
    FtpListing out;
    const QDeadlineTimer deadline = callDeadline(limits);
    if (neverMade(limits, deadline)) {
        out.error = QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        out.failure = SourceFailure::Busy;
        return out;
    }
    const auto refuse = [&out] {
        out.items.clear();
        out.ok = false;
        out.tooLarge = true;
        out.failure = SourceFailure::Other;
        out.error = QStringLiteral("Verzeichnisliste zu groß");
        return out;
    };
    Attempt machine = run(target, "MLSD", {}, limits.maxListingBytes, deadline.remainingTime(), limits);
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
        out.failure = failureOf(machine);
        out.failedSecs = failedSecsOf(machine);
        return out;
    }
    // Servers without the machine listing answer the classic one.
    const Attempt classic = run(target, "LIST", {}, limits.maxListingBytes, deadline.remainingTime(), limits);
    if (classic.overCap)
        return refuse();
    out.ok = classic.code == CURLE_OK;
    out.items = liblisting::parseList(out.ok ? classic.data : completeLines(classic.data));
    if (!out.ok) {
        out.error = QString::fromUtf8(curl_easy_strerror(classic.code));
        out.failure = failureOf(classic);
        out.failedSecs = failedSecsOf(classic);
    }
    return out;
}

ShareFile FtpLister::fetchBlocking(const liblisting::FtpTarget &target, const QString &name, const FtpLimits &limits)
{
    initCurlOnce();
    ShareFile out;
    const QDeadlineTimer deadline = callDeadline(limits);
    if (neverMade(limits, deadline)) {
        out.error = QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        out.failure = SourceFailure::Busy;
        return out;
    }
    Attempt a = run(target, nullptr, name, limits.maxFileBytes, deadline.remainingTime(), limits);
    out.ok = a.code == CURLE_OK && !a.overCap;
    if (out.ok) {
        out.body = std::move(a.data);
    } else if (a.overCap) {
        out.error = QStringLiteral("Datei zu groß");
        out.failure = SourceFailure::Other;
    } else {
        out.error = QString::fromUtf8(curl_easy_strerror(a.code));
        out.failure = failureOf(a);
        out.failedSecs = failedSecsOf(a);
    }
    return out;
}

} // namespace vyl
