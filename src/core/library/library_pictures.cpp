/*
 * Turns a library image into a decoded picture by first working out where it lies and then
 * choosing between the image loader and a transfer of its own. For a share, placeOf() yields a
 * key. sharedBytes() looks it up among the kept files, then among the running transfers, and only
 * then starts a new one, through FtpTransfers or the HTTP line below. The raw bytes come back to
 * LibraryPictures::fetch(), which decodes them on a worker, so one transfer can serve loads of
 * different sizes. The two singletons holding the lines, running transfers and kept files take no
 * lock, so their methods must stay on one thread.
 */
#include "core/library/library_pictures.h"

#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/library/ftp_transfers.h"
#include "core/library/library_listing.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "core/net/http_client.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <climits>
#include <deque>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Where a share's picture lies, how it is fetched, and the key its
// transfer and its kept bytes go by (the file with its login).
struct Place {
    QString key;
    QString server;
    std::optional<liblisting::FtpTarget> ftp; // else HTTP
    QString name;                             // FTP: the file in the target's directory
    QUrl url;                                 // HTTP
    HttpHeaders headers;                      // HTTP: the share's login
};

// An FTP picture: the login of the source it was found in, else the
// anonymous one.
std::optional<Place> ftpPlace(const LibImage &image, const QUrl &url)
{
    // For "/a/b/c.jpg" the last slash is at 4, so the name is "c.jpg" and the directory, cut
    // below, is "/a/b/" with its closing slash. An address that ends in a slash has no name and
    // gives no place.
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || url.host().isEmpty())
        return std::nullopt;
    // Stays empty when no source has the image's id. The target is then built without a source's
    // login, from the anonymous user and password of the settings.
    LibrarySource source;
    for (const PrivateCategory &c : PrivateLibrary::instance().categories())
        for (const LibrarySource &s : c.sources)
            if (s.id == image.sourceId && source.id.isEmpty())
                source = s;
    // The directory from the address, the login from the source.
    QUrl folder = url;
    folder.setUserInfo(QString());
    folder.setPath(slash >= 0 ? path.left(slash + 1) : QStringLiteral("/"), QUrl::DecodedMode);
    source.type = SourceType::Ftp;
    source.path = folder.toString(QUrl::FullyEncoded);
    const AppSettings &settings = AppSettings::instance();
    const auto target =
        liblisting::ftpTarget(source, settings.libraryFtpAnonymousUser, settings.libraryFtpAnonymousPassword);
    if (!target)
        return std::nullopt;
    Place place;
    place.server = FtpTransfers::serverOf(*target);
    // The user is part of the key, so the same file reached under two users is transferred and
    // kept separately. The line breaks keep neighbouring parts from running into each other.
    place.key = QStringLiteral("ftp\n") + place.server + QLatin1Char('\n') + target->user + QLatin1Char('\n')
                + target->directory + name;
    place.ftp = target;
    place.name = name;
    return place;
}

// A share's picture; none for a local file or an address of another kind.
std::optional<Place> placeOf(const LibImage &image)
{
    // An empty result only means that no share transfer applies: fetch() then hands the address to
    // the image loader, and hurry() does nothing.
    if (image.file)
        return std::nullopt;
    const QUrl url(image.url.value_or(QString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"ftp")
        return ftpPlace(image, url);
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    Place place;
    place.url = url;
    place.server = scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
                   + QString::number(url.port(scheme == u"https" ? 443 : 80));
    QString login;
    // A QMap runs in key order, so equal headers give the same login text, and so the same key, in
    // whatever order they were set.
    const QMap<QString, QString> headers = image.headers.value_or(QMap<QString, QString>());
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        place.headers.append({it.key().toUtf8(), it.value().toUtf8()});
        login += it.key() + QLatin1Char(':') + it.value() + QLatin1Char('\n');
    }
    place.key = QStringLiteral("http\n") + url.toString(QUrl::FullyEncoded) + QLatin1Char('\n') + login;
    return place;
}

// Why an HTTP transfer of a picture failed, as a share's failures are told.
ShareFile fileOf(const HttpResponse &r, qint64 ranMs, const FtpLimits &limits)
{
    ShareFile out;
    if (r.ok()) {
        out.ok = true;
        out.body = r.body;
        return out;
    }
    out.error = r.errorText;
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    const auto secs = [](qint64 ms) { return int((ms + 500) / 1000); };
    switch (r.kind) {
    // No failure is set here, so sharedBytes() does not report a cancelled picture as worth asking
    // for again.
    case HttpErrorKind::None:
    case HttpErrorKind::Cancelled:
        break;
    case HttpErrorKind::ReceiveTimeout:
        // Cut by its time: a picture that kept silent would have been
        // given up for its silence before.
        if (limits.deadlineMs > limits.silenceMs && ranMs + 50 >= limits.deadlineMs) {
            // With a silence limit of 20000 ms and a deadline of 60000 ms, a cut after 59960 ms
            // lands here thanks to the 50 ms of slack and is told as 60 seconds. Slow also makes
            // sharedBytes() set again.
            out.failure = SourceFailure::Slow;
            out.failedSecs = secs(ranMs);
        } else {
            out.failure = SourceFailure::NoAnswer;
            // With the same limits, a cut after 20030 ms is told as 20 seconds, since the time is
            // capped at the silence limit. When the deadline is no longer than the silence limit,
            // the cut is told as silence too.
            out.failedSecs = secs(std::min<qint64>(ranMs, limits.silenceMs));
        }
        break;
    case HttpErrorKind::ConnectTimeout:
        out.failure = SourceFailure::NoAnswer;
        out.failedSecs = secs(ranMs);
        break;
    case HttpErrorKind::Connection:
        out.failure = r.networkError == QNetworkReply::ConnectionRefusedError ? SourceFailure::Refused
                      : r.networkError == QNetworkReply::HostNotFoundError    ? SourceFailure::HostUnknown
                                                                              : SourceFailure::Other;
        break;
    case HttpErrorKind::Status:
        out.failure = r.status == 401 || r.status == 403   ? SourceFailure::Login
                      : r.status == 404 || r.status == 410 ? SourceFailure::Folder
                                                           : SourceFailure::Other;
        break;
    case HttpErrorKind::TooLarge:
    case HttpErrorKind::Other:
        out.failure = SourceFailure::Other;
        break;
    }
    return out;
}

// One HTTP transfer of a picture, from its place in line to its end.
struct HttpFetch {
    Place place;
    FtpLimits limits;
    // Started in HttpPictureLine::start() and ended once through finish(). Each way out of the
    // line has to reach finish(), or the loads awaiting the future would never resume.
    QPromise<ShareFile> promise;
    // Deleted to end the transfer (no load of it is left).
    std::unique_ptr<QObject> cancelWith = std::make_unique<QObject>();

    bool stopped() const { return limits.stop && limits.stop->load(); }
    void finish(const ShareFile &file)
    {
        // The result goes in before the promise is finished, because a finished promise takes no
        // more results.
        promise.addResult(file);
        promise.finish();
    }
};

// The pictures' transfers to web servers: at most HttpPerServer to one
// server (host, port and scheme), by the turn rule of the shares
// (FtpTransfers::nextInLine), the picture the user waits for first. Their
// own connections: a picture never waits unseen behind the listings of a
// scan, and its time starts when it is sent. UI thread only.
class HttpPictureLine {
public:
    static HttpPictureLine &instance()
    {
        static auto *line = new HttpPictureLine; // outlives every transfer
        return *line;
    }

    QFuture<ShareFile> start(const Place &place, const FtpLimits &limits)
    {
        auto fetch = std::make_shared<HttpFetch>();
        fetch->place = place;
        fetch->limits = limits;
        fetch->promise.start();
        // Taken before the line moves, since startWhatMayRun() may run the transfer at once.
        QFuture<ShareFile> future = fetch->promise.future();
        Server &s = m_servers[place.server];
        (limits.first ? s.first : s.waiting).push_back(fetch);
        // A server stands in m_turns once, and only while something waits for it, however many
        // pictures that is.
        if (!m_turns.contains(place.server))
            m_turns.append(place.server);
        startWhatMayRun();
        return future;
    }

    // The waiting transfer of stop goes first on its server.
    void promote(const QString &server, const std::shared_ptr<std::atomic<bool>> &stop)
    {
        const auto it = m_servers.find(server);
        if (it == m_servers.end())
            return;
        std::deque<std::shared_ptr<HttpFetch>> &waiting = it->waiting;
        for (auto w = waiting.begin(); w != waiting.end(); ++w) {
            if ((*w)->limits.stop == stop) {
                // Joins the back of the first queue, so pictures hurried earlier keep their lead.
                // One that already runs or is already in that queue is not found here and stays as
                // it is.
                it->first.push_back(*w);
                waiting.erase(w);
                // The turn rule is told about first pictures separately, so the move alone may let
                // this one start without another transfer ending.
                startWhatMayRun();
                return;
            }
        }
    }

    // The transfer of stop ends: taken out of the line while it waits,
    // aborted while it runs.
    void stop(const QString &server, const std::shared_ptr<std::atomic<bool>> &stop)
    {
        const auto it = m_servers.find(server);
        if (it == m_servers.end())
            return;
        for (std::deque<std::shared_ptr<HttpFetch>> *queue : {&it->first, &it->waiting}) {
            for (auto w = queue->begin(); w != queue->end(); ++w) {
                if ((*w)->limits.stop == stop) {
                    // A copy, because erasing the queue's entry would otherwise drop the last
                    // reference before finish() is called.
                    const std::shared_ptr<HttpFetch> fetch = *w;
                    queue->erase(w);
                    forgetIfIdle(server);
                    // An empty ShareFile is neither ok nor a failure, so the loads end with a null
                    // image. No slot was taken, so nothing else can start because of this.
                    fetch->finish({});
                    return;
                }
            }
        }
        // The entry stays in running here. finished() removes it once the transfer comes back from
        // HttpClient::send, so the slot counts as taken until then.
        for (const std::shared_ptr<HttpFetch> &fetch : std::as_const(it->running))
            if (fetch->limits.stop == stop)
                fetch->cancelWith.reset();
    }

private:
    struct Server {
        std::deque<std::shared_ptr<HttpFetch>> first;
        std::deque<std::shared_ptr<HttpFetch>> waiting;
        QList<std::shared_ptr<HttpFetch>> running;
        // Says only that nothing waits; transfers may still be running.
        bool idle() const { return first.empty() && waiting.empty(); }
    };

    static constexpr TurnBounds Bounds{LibraryPictures::HttpPerServer, 1, INT_MAX, INT_MAX};

    void startWhatMayRun()
    {
        for (;;) {
            // Built anew each round, in the order of m_turns, so the index in next->server is also
            // an index into m_turns.
            QList<FtpServerTurn> line;
            for (const QString &server : std::as_const(m_turns)) {
                // The lookup cannot miss: forgetIfIdle() takes a server out of m_turns before it
                // erases its entry.
                const Server &s = *m_servers.constFind(server);
                FtpServerTurn turn;
                turn.running = int(s.running.size());
                turn.firstWaiting = !s.first.empty();
                // The ordinary pictures of a server form a single party, credited with all its
                // running transfers. A server with only first pictures waiting has no party.
                if (!s.waiting.empty())
                    turn.parties.append(turn.running);
                line.append(turn);
            }
            const std::optional<FtpTurn> next = FtpTransfers::nextInLine(line, 0, 0, Bounds);
            if (!next)
                return;
            // The chosen server leaves its place and, if more waits for it, rejoins at the end:
            // from [a, b], a turn for a leaves [b, a].
            const QString server = m_turns.takeAt(next->server);
            Server &s = m_servers[server];
            std::deque<std::shared_ptr<HttpFetch>> &queue = next->party < 0 ? s.first : s.waiting;
            const std::shared_ptr<HttpFetch> fetch = queue.front();
            queue.pop_front();
            if (!s.idle())
                m_turns.append(server);
            // Has to come before transfer(), which may reach finished() without suspending and
            // must find the entry to remove. That call can also change m_servers, so s is not used
            // after it.
            s.running.append(fetch);
            transfer(fetch);
        }
    }

    void finished(const std::shared_ptr<HttpFetch> &fetch, const ShareFile &file)
    {
        const QString server = fetch->place.server;
        const auto it = m_servers.find(server);
        // The slot is freed before startWhatMayRun() counts the running transfers; otherwise the
        // next picture would not get it.
        if (it != m_servers.end())
            it->running.removeOne(fetch);
        forgetIfIdle(server);
        fetch->finish(file);
        startWhatMayRun();
    }

    void forgetIfIdle(const QString &server)
    {
        const auto it = m_servers.find(server);
        if (it == m_servers.end() || !it->idle())
            return;
        // Leaves the turns as soon as nothing waits, but the entry itself goes only when nothing
        // runs either, because its running list is what the limit is counted from.
        m_turns.removeOne(server);
        if (it->running.isEmpty())
            m_servers.erase(it);
    }

    // The caller drops the returned task and the coroutine runs on by itself. Taking the pointer
    // by value keeps the fetch alive until the end.
    static QCoro::Task<void> transfer(std::shared_ptr<HttpFetch> fetch)
    {
        ShareFile file;
        // A transfer stopped before it was sent skips the request but still goes through
        // finished(), which gives back its slot and ends its promise.
        if (!fetch->stopped() && fetch->cancelWith) {
            QNetworkRequest request(fetch->place.url);
            for (const auto &h : std::as_const(fetch->place.headers))
                request.setRawHeader(h.first, h.second);
            // Any header counts as a login here. Without headers, the check passed to send() lets
            // a redirect lead to another origin.
            const bool login = !fetch->place.headers.isEmpty();
            const FtpLimits &limits = fetch->limits;
            QElapsedTimer ran;
            ran.start();
            // Limits of zero or less are raised to 1 ms. The object in cancelWith is what stop()
            // deletes to end this request.
            const HttpResponse r = co_await HttpClient::send(
                instance().m_nam, request, QByteArrayLiteral("GET"), {}, LibraryScanner::ConnectTimeoutMs,
                std::max(1, limits.silenceMs), limits.maxFileBytes, fetch->cancelWith.get(),
                std::max(1, limits.deadlineMs),
                // The share's login goes to the share's own server only.
                [login](const QUrl &from, const QUrl &to) { return !login || HttpClient::sameOrigin(from, to); });
            file = fileOf(r, ran.elapsed(), limits);
        }
        instance().finished(fetch, file);
    }

    std::shared_ptr<QNetworkAccessManager> m_nam = HttpFactory::create();
    QHash<QString, Server> m_servers;
    QStringList m_turns; // servers with pictures waiting, next first
};

// One share file's transfer, shared by the loads that want it.
struct SharedFetch {
    QFuture<ShareFile> file;
    // Also the transfer's identity: HttpPictureLine finds an entry by comparing this pointer, not
    // the address.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    int loads = 0; // loads still waiting for it; none left: it stops
    std::function<void()> hurry; // goes first while it waits
    std::function<void()> end;   // ends it, waiting or running
};

// The share files being fetched and those fetched last (UI thread only).
class FetchedFiles {
public:
    static FetchedFiles &instance()
    {
        static auto *f = new FetchedFiles;
        return *f;
    }

    std::optional<QByteArray> kept(const QString &key)
    {
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            if (m_kept.at(i).first != key)
                continue;
            // A hit moves to the front, so the files dropped by keep() are those unused for
            // longest.
            m_kept.move(i, 0);
            return m_kept.at(0).second;
        }
        return std::nullopt;
    }

    void keep(const QString &key, const QByteArray &body)
    {
        // A body above the whole limit is not kept, as it would push out everything else. This
        // also means the new front entry fits in the loop below. For a key already there, kept()
        // just moves it to the front.
        if (body.size() > LibraryPictures::KeptBytes || kept(key))
            return;
        m_kept.prepend({key, body});
        qint64 bytes = 0;
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            bytes += m_kept.at(i).second.size();
            if (bytes > LibraryPictures::KeptBytes) {
                // With 64 MiB allowed and bodies of 30, 20 and 20 MiB, the sum reaches 70 at index
                // 2, so the list is cut to two. Everything behind that point goes as well, even a
                // body small enough to fit.
                m_kept.resize(i);
                break;
            }
        }
    }

    void forget() { m_kept.clear(); }

    std::shared_ptr<SharedFetch> running(const QString &key) const
    {
        const std::shared_ptr<SharedFetch> fetch = m_running.value(key);
        // A transfer told to stop is not joined, since it may end without a file. fetch() then
        // puts a new one under the same key.
        return fetch && !fetch->stop->load() ? fetch : nullptr;
    }

    // The transfer of the file under way, or a new one.
    std::shared_ptr<SharedFetch> fetch(const Place &place, bool first)
    {
        if (std::shared_ptr<SharedFetch> under = running(place.key)) {
            if (first)
                under->hurry();
            return under;
        }
        auto fetch = std::make_shared<SharedFetch>();
        m_running.insert(place.key, fetch);
        FtpLimits limits = LibraryScanner::instance().limits().ftp;
        limits.stop = fetch->stop;
        limits.first = first;
        // The closures below hold the flag and not the SharedFetch, which owns them and would
        // otherwise keep itself alive.
        const std::shared_ptr<std::atomic<bool>> stop = fetch->stop;
        if (place.ftp) {
            const liblisting::FtpTarget target = *place.ftp;
            // The lambda carries its own copies of target and name, because it may run after place
            // is gone.
            fetch->file = FtpTransfers::start(target, limits, [target, name = place.name](const FtpLimits &limits) {
                return FtpLister::fetchBlocking(target, name, limits);
            });
            fetch->hurry = [target, stop] { FtpTransfers::promote(target, stop); };
            // Setting the flag is enough here, as the transfer holds the same flag through
            // limits.stop.
            fetch->end = [stop] { *stop = true; };
        } else {
            fetch->file = HttpPictureLine::instance().start(place, limits);
            fetch->hurry = [server = place.server, stop] { HttpPictureLine::instance().promote(server, stop); };
            // The flag makes running() pass over this transfer from now on. The line's stop() is
            // needed as well, because a request already sent does not look at the flag.
            fetch->end = [server = place.server, stop] {
                *stop = true;
                HttpPictureLine::instance().stop(server, stop);
            };
        }
        return fetch;
    }

    void done(const QString &key, const std::shared_ptr<SharedFetch> &fetch)
    {
        const auto it = m_running.constFind(key);
        // Each load that shared the transfer calls this, and the first removes the entry. The
        // comparison protects a newer transfer that took over the key after this one was stopped.
        if (it != m_running.constEnd() && *it == fetch)
            m_running.erase(it);
    }

private:
    QHash<QString, std::shared_ptr<SharedFetch>> m_running;
    QList<std::pair<QString, QByteArray>> m_kept; // the newest first
};

// The bytes of a share's file: kept, or from its (shared) transfer.
QCoro::Task<LibraryPictures::Loaded> sharedBytes(Place place, QPointer<QObject> owner, bool first,
                                                 std::shared_ptr<QByteArray> body)
{
    // The bytes go out through body, and the returned value only carries again. An empty body
    // therefore means that there is nothing to decode.
    FetchedFiles &files = FetchedFiles::instance();
    if (std::optional<QByteArray> kept = files.kept(place.key)) {
        *body = std::move(*kept);
        co_return LibraryPictures::Loaded{};
    }
    const std::shared_ptr<SharedFetch> shared = files.fetch(place, first);
    ++shared->loads;
    // This load's part ends once its owner is gone; the transfer ends
    // with the last load that waits for it.
    const bool ownerGiven = !owner.isNull();
    // leave() can run twice, when the owner is destroyed and again after the wait, but may lower
    // the count only once. The connection holds a copy of the lambda, so the flag has to be shared
    // between the copies.
    auto counted = std::make_shared<bool>(true);
    const auto leave = [shared, counted] {
        if (!*counted)
            return;
        *counted = false;
        // With two loads, the first to leave takes the count to 1 and the transfer goes on; the
        // second takes it to 0 and ends it, unless it has already finished.
        if (--shared->loads == 0 && !shared->file.isFinished())
            shared->end();
    };
    QMetaObject::Connection ownerGone;
    if (ownerGiven)
        ownerGone = QObject::connect(owner, &QObject::destroyed, leave);
    const QFuture<ShareFile> future = shared->file;
    co_await future;
    // A future that finished without a result has none to read, so it is treated as a transfer
    // that gave nothing.
    const ShareFile file = future.resultCount() > 0 ? future.result() : ShareFile{};
    QObject::disconnect(ownerGone);
    leave();
    // Nothing suspends between this and keep(), so no other load can find the file neither running
    // nor kept.
    files.done(place.key, shared);
    if (ownerGiven && !owner)
        co_return LibraryPictures::Loaded{};
    if (!file.ok) {
        // Only these two failures are worth another try; with the others, again stays false.
        const bool again = file.failure == SourceFailure::Busy || file.failure == SourceFailure::Slow;
        co_return LibraryPictures::Loaded{QImage(), again};
    }
    files.keep(place.key, file.body);
    *body = file.body;
    co_return LibraryPictures::Loaded{};
}

} // namespace

QCoro::Task<LibraryPictures::Loaded> LibraryPictures::fetch(LibImage image, QSize bounds, QPointer<QObject> owner,
                                                            bool first)
{
    if (image.file)
        co_return Loaded{co_await ImageLoader::instance().load(QUrl::fromLocalFile(*image.file), bounds)};
    const std::optional<Place> place = placeOf(image);
    if (!place)
        co_return Loaded{co_await ImageLoader::instance().load(QUrl(image.url.value_or(QString())), bounds,
                                                               image.headers.value_or(QMap<QString, QString>()))};
    auto body = std::make_shared<QByteArray>();
    // Noted now, because later a null pointer could mean either that no owner was given or that it
    // is gone.
    const bool owned = !owner.isNull();
    Loaded fetched = co_await sharedBytes(*place, owner, first, body);
    // Covers a failed transfer, an owner that is gone and a file of no bytes. The image is null in
    // each case, and again is passed on.
    if (body->isEmpty())
        co_return fetched;
    // Moving the bytes out leaves the kept copy intact, since a QByteArray shares its data between
    // copies. The kept bytes are undecoded and can serve another size later.
    QImage picture =
        co_await QtConcurrent::run([bytes = std::move(*body), bounds] { return ImageLoader::decodeScaled(bytes, bounds); });
    // The owner may have gone during the decoding, so it is checked once more.
    co_return Loaded{owned && !owner ? QImage() : std::move(picture)};
}

QCoro::Task<QImage> LibraryPictures::load(LibImage image, QSize bounds, QPointer<QObject> owner, bool first)
{
    // Drops again, so a caller that wants to retry needs fetch().
    co_return (co_await fetch(std::move(image), bounds, std::move(owner), first)).image;
}

void LibraryPictures::hurry(const LibImage &image)
{
    // The key is worked out afresh, so the image must carry the same address and headers, or for
    // FTP the same source, as the one being loaded.
    const std::optional<Place> place = placeOf(image);
    if (!place)
        return;
    // Starts nothing: a picture that is already kept or was never asked for is left alone.
    if (const std::shared_ptr<SharedFetch> under = FetchedFiles::instance().running(place->key))
        under->hurry();
}

void LibraryPictures::forgetForTest()
{
    // Transfers under way are not touched and will keep their files again when they end.
    FetchedFiles::instance().forget();
}

} // namespace vyl
