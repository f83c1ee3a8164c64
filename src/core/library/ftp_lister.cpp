#include "core/library/ftp_lister.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <curl/curl.h>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(data, qsizetype(size * count));
    return size * count;
}

// The address curl is given: the directory as an absolute path ("%2F" makes
// the first change of directory start at the server's root), no login.
QByteArray curlAddress(const liblisting::FtpTarget &target)
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(target.host);
    url.setPort(target.port);
    const QByteArray dir = QUrl::toPercentEncoding(target.directory.mid(1), "/");
    return url.toEncoded() + "/%2F" + dir;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    QByteArray listing;
};

Attempt run(const liblisting::FtpTarget &target, const char *command)
{
    Attempt a;
    CURL *curl = curl_easy_init();
    if (!curl) {
        a.code = CURLE_FAILED_INIT;
        return a;
    }
    const QByteArray address = curlAddress(target);
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FtpLister::ConnectTimeoutSecs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, FtpLister::StallTimeoutSecs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.listing);
    a.code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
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
        return true;
    default:
        return false;
    }
}

} // namespace

FtpListing FtpLister::listBlocking(const liblisting::FtpTarget &target)
{
    initCurlOnce();
    FtpListing out;
    Attempt machine = run(target, "MLSD");
    if (machine.code == CURLE_OK) {
        out.items = liblisting::parseMlsd(machine.listing);
        out.ok = true;
        return out;
    }
    if (reachedNoListing(machine.code)) {
        out.items = liblisting::parseMlsd(completeLines(machine.listing));
        out.error = QString::fromUtf8(curl_easy_strerror(machine.code));
        return out;
    }
    // Servers without the machine listing answer the classic one.
    const Attempt classic = run(target, "LIST");
    out.ok = classic.code == CURLE_OK;
    out.items = liblisting::parseList(out.ok ? classic.listing : completeLines(classic.listing));
    if (!out.ok)
        out.error = QString::fromUtf8(curl_easy_strerror(classic.code));
    return out;
}

QCoro::Task<FtpListing> FtpLister::list(liblisting::FtpTarget target)
{
    co_return co_await QtConcurrent::run([target] { return listBlocking(target); });
}

} // namespace vyl
