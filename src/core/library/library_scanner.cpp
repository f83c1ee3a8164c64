#include "core/library/library_scanner.h"

#include "core/config/app_settings.h"
#include "core/library/ftp_lister.h"
#include "core/library/ftp_transfers.h"
#include "core/library/library_listing.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

const QString MsgFolderMissing = QStringLiteral("Ordner nicht gefunden oder kein Zugriff.");
const QString MsgSmb = QStringLiteral(
    "SMB-Adressen (smb://) funktionieren nicht. Nutze am PC den Netzwerkpfad \\\\SERVER\\Freigabe — den liest Vyl direkt.");
const QString MsgFtp =
    QStringLiteral("FTP nicht erreichbar oder keine Medien im Ordner. Adresse, Benutzer und Passwort prüfen.");
const QString MsgDenied = QStringLiteral("Zugang verweigert — Benutzername/Passwort prüfen.");
const QString MsgUnreachable = QStringLiteral("Nicht erreichbar: ");
const QString MsgUnreachableShort = QStringLiteral("Nicht erreichbar.");
const QString MsgNoMedia = QStringLiteral(
    "Verbindung ok, aber keine Medien gefunden. Ist der Ordner als Verzeichnis-Index oder WebDAV freigegeben?");

struct Walk {
    QString root;
    PrivateKind kind;
    QString sourceId;
    QList<MediaEntry> found;
    // Set when the scan ends (its page closed, its time ran out): no
    // further folder is entered.
    std::function<bool()> stopped;

    void visit(const QString &dirPath, int depth)
    {
        if (depth > LibraryScanner::MaxDepth || found.size() > LibraryScanner::MaxEntries)
            return;
        if (stopped && stopped())
            return;
        // One listing, links left out, in the order the file system gives.
        const QDir dir(dirPath);
        if (!dir.isReadable())
            return;
        const QFileInfoList items = dir.entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
        const QString folder = liblisting::relativeFolder(root, dirPath);
        for (const QFileInfo &info : items) {
            if (info.isSymLink())
                continue;
            if (info.isDir()) {
                visit(info.filePath(), depth + 1);
                continue;
            }
            if (!info.isFile() || !libfiles::passesKind(info.fileName(), kind))
                continue;
            MediaEntry e;
            e.name = info.fileName();
            e.isImage = libfiles::isImage(e.name);
            e.file = info.filePath();
            e.size = info.size();
            e.folder = folder;
            e.sourceId = sourceId;
            found.append(e);
        }
    }
};

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using FolderRead = std::function<QCoro::Task<QList<MediaEntry>>()>;

} // namespace

// One source's read within a scan of a category: what the scan's reads
// share (its overall deadline, the page that may end it, its progress
// through series folders), and why this source could not be read whole.
struct LibraryScanner::ScanRun {
    struct Scan {
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
        QPointer<QObject> owner;
        bool owned = false;
        std::function<void(int, int)> progress;
        int foldersDone = 0;
        int foldersTotal = 0;
        qsizetype entries = 0;
        // Set once the scan ends early (its page closed): the FTP transfers
        // running for it on their own threads end with it.
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::Connection ownerGone;
        // Who the scan's FTP transfers are made for: the scans that use one
        // server take turns on it (0 is the pictures').
        quint64 party = nextParty();

        static quint64 nextParty()
        {
            static std::atomic<quint64> last{0};
            return ++last;
        }
        // Sources whose listing waits for a free connection (UI thread).
        int waiting = 0;
        std::function<void(int)> waitingChanged;
        void wait(int change)
        {
            waiting += change;
            if (waitingChanged && !(owned && !owner))
                waitingChanged(waiting);
        }

        ~Scan() { QObject::disconnect(ownerGone); }
    };
    std::shared_ptr<Scan> scan = std::make_shared<Scan>();

    // Why the source could not be read whole (the first failure), and
    // since when it is read.
    std::optional<SourceProblem> problem;
    QElapsedTimer sourceClock;
    // How long the last request given up for silence kept silent.
    std::optional<int> silentSecs;

    // The read of another source within the same scan.
    std::shared_ptr<ScanRun> forSource() const
    {
        auto run = std::make_shared<ScanRun>();
        run->scan = scan;
        run->sourceClock.start();
        return run;
    }
    bool gone() const { return scan->owned && !scan->owner; }
    bool expired() const { return scan->deadline.hasExpired(); }
    bool stopped() const { return gone() || expired(); }
    // What a single request may still take: its own limit or what is left.
    int leftMs(int ownLimitMs) const
    {
        if (scan->deadline.isForever())
            return ownLimitMs;
        return int(std::clamp<qint64>(scan->deadline.remainingTime(), 1, ownLimitMs));
    }
    void report() const
    {
        if (scan->progress)
            scan->progress(scan->foldersDone, scan->foldersTotal);
    }
    // A listing of the source failed; nothing to tell once the page is gone.
    // secs: how long its call kept silent (NoAnswer) or sent (Slow); without
    // them, the time since the source's read began.
    void fail(std::optional<SourceFailure> reason, std::optional<int> secs = std::nullopt)
    {
        if (!reason || problem || gone())
            return;
        SourceProblem p;
        p.reason = *reason;
        if (secs)
            p.waitedSecs = *secs;
        else if (sourceClock.isValid())
            p.waitedSecs = int((sourceClock.elapsed() + 500) / 1000);
        problem = p;
    }
};

namespace {

QCoro::Task<void> folderWorker(std::shared_ptr<LibraryScanner::ScanRun> run,
                               std::shared_ptr<std::vector<FolderRead>> reads,
                               std::shared_ptr<std::vector<QList<MediaEntry>>> results,
                               std::shared_ptr<size_t> next)
{
    while (*next < reads->size() && !run->stopped() && run->scan->entries <= LibraryScanner::MaxEntries) {
        const size_t i = (*next)++;
        (*results)[i] = co_await (*reads)[i]();
        run->scan->entries += (*results)[i].size();
        // A read the deadline cut short leaves its folder unread.
        if (!run->expired())
            ++run->scan->foldersDone;
        if (!run->gone())
            run->report();
    }
}

} // namespace

// Why a listing request failed; none when it was read, or cancelled.
static std::optional<SourceFailure> httpFailure(const HttpResponse &r)
{
    switch (r.kind) {
    case HttpErrorKind::None:
        return std::nullopt;
    case HttpErrorKind::Cancelled:
        return std::nullopt;
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::ReceiveTimeout:
        return SourceFailure::NoAnswer;
    case HttpErrorKind::Connection:
        if (r.networkError == QNetworkReply::ConnectionRefusedError)
            return SourceFailure::Refused;
        if (r.networkError == QNetworkReply::HostNotFoundError)
            return SourceFailure::HostUnknown;
        return SourceFailure::Other;
    case HttpErrorKind::Status:
        if (r.status == 401 || r.status == 403)
            return SourceFailure::Login;
        if (r.status == 404 || r.status == 410)
            return SourceFailure::Folder;
        return r.status >= 500 ? std::optional(SourceFailure::Other) : std::nullopt;
    case HttpErrorKind::TooLarge:
    case HttpErrorKind::Other:
        return SourceFailure::Other;
    }
    return SourceFailure::Other;
}

bool isUsableAnswer(const HttpResponse &r)
{
    return r.status > 0 && r.status < 500
           && (r.kind == HttpErrorKind::None || r.kind == HttpErrorKind::Status);
}

LibraryScanner &LibraryScanner::instance()
{
    static LibraryScanner *s = new LibraryScanner();
    return *s;
}

LibraryScanner::LibraryScanner() : m_nam(HttpFactory::create()) {}

// --- local ----------------------------------------------------------------------------

// Folder walks block their thread: they run on threads of their own, so a
// slow disk or network folder never holds the shared pool that reads the
// listings of the other sources.
static QThreadPool &walkThreads()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

static QList<MediaEntry> walkLocalUntil(const LibrarySource &source, PrivateKind kind,
                                        std::shared_ptr<const std::atomic<bool>> stop, QDeadlineTimer deadline)
{
    const QFileInfo root(source.path);
    if (source.path.isEmpty() || !root.isDir())
        return {};
    Walk walk{QDir::cleanPath(root.filePath()), kind, source.id, {},
              [stop, deadline] { return (stop && *stop) || deadline.hasExpired(); }};
    walk.visit(walk.root, 0);
    return walk.found;
}

QList<MediaEntry> LibraryScanner::walkLocal(const LibrarySource &source, PrivateKind kind)
{
    return walkLocalUntil(source, kind, nullptr, QDeadlineTimer(QDeadlineTimer::Forever));
}

// --- HTTP -----------------------------------------------------------------------------

QCoro::Task<HttpResponse> LibraryScanner::request(QByteArray verb, QUrl url, HttpHeaders headers)
{
    co_return co_await requestIn(std::move(verb), std::move(url), std::move(headers), std::make_shared<ScanRun>());
}

QCoro::Task<HttpResponse> LibraryScanner::requestIn(QByteArray verb, QUrl url, HttpHeaders headers,
                                                    std::shared_ptr<ScanRun> run)
{
    const QUrl origin = url;
    // One deadline for the request and the redirects it follows, within
    // what is left of the scan.
    const QDeadlineTimer deadline(run->leftMs(m_limits.requestDeadlineMs), Qt::PreciseTimer);
    HttpResponse r;
    r.kind = HttpErrorKind::Cancelled;
    for (int hop = 0; hop <= MaxRedirects; ++hop) {
        if (run->stopped())
            co_return r;
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &h : headers)
            req.setRawHeader(h.first, h.second);
        const int left = int(std::max<qint64>(1, deadline.remainingTime()));
        const QPointer<QObject> cancelWith = run->scan->owned ? run->scan->owner : QPointer<QObject>();
        QElapsedTimer sent;
        sent.start();
        r = co_await HttpClient::send(m_nam, req, verb, {}, ConnectTimeoutMs, ReceiveTimeoutMs, MaxBodyBytes,
                                      cancelWith, left);
        const int sentSecs = int((sent.elapsed() + 500) / 1000);
        // Cut by its time while data still came: a share that kept silent
        // would have been given up for silence before.
        if (r.kind == HttpErrorKind::ReceiveTimeout && deadline.hasExpired() && left > ReceiveTimeoutMs)
            run->fail(SourceFailure::Slow, sentSecs);
        // Given up for silence: the silence is the time-out, or all the
        // request had when the scan's time ended first.
        if (r.kind == HttpErrorKind::ReceiveTimeout)
            run->silentSecs = std::min(sentSecs, ReceiveTimeoutMs / 1000);
        else if (r.kind == HttpErrorKind::ConnectTimeout)
            run->silentSecs = std::min(sentSecs, ConnectTimeoutMs / 1000);
        if (!isRedirect(r.status))
            co_return r;
        const QByteArray location = r.header("Location");
        if (location.isEmpty())
            co_return r;
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // Never from an encrypted connection to a plain one.
        if (url.scheme() == u"https" && next.scheme() != u"https")
            co_return r;
        if (next.scheme() != u"http" && next.scheme() != u"https")
            co_return r;
        // The login stays with the source's own server.
        if (!sameOrigin(origin, next))
            headers.removeIf([](const auto &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
        if (r.status == 303)
            verb = "GET";
        url = next;
    }
    co_return r;
}

QCoro::Task<LibraryScanner::HttpNames> LibraryScanner::httpNames(LibrarySource source)
{
    const liblisting::HttpTarget target = liblisting::httpTarget(source);
    co_return co_await httpNamesAt(target.base, target.authorization, std::make_shared<ScanRun>());
}

QCoro::Task<LibraryScanner::HttpNames> LibraryScanner::httpNamesAt(QString base, QByteArray authorization,
                                                                   std::shared_ptr<ScanRun> run)
{
    HttpNames out;
    const QUrl url(base);
    HttpHeaders headers;
    if (!authorization.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), authorization});

    // WebDAV first: a multistatus that names at least one file is the listing.
    HttpHeaders davHeaders = headers;
    davHeaders.append({QByteArrayLiteral("Depth"), QByteArrayLiteral("1")});
    const HttpResponse dav = co_await requestIn(QByteArrayLiteral("PROPFIND"), url, davHeaders, run);
    const bool davAnswered = isUsableAnswer(dav) && (dav.status == 207 || dav.status == 200) && dav.body.contains('<');
    if (davAnswered) {
        // Bodies of up to 16 MiB are read on a worker.
        const auto [items, folders] = co_await QtConcurrent::run([body = dav.body] {
            QStringList folders;
            QList<liblisting::DavItem> items = liblisting::webDavItems(QString::fromUtf8(body), &folders);
            return std::make_pair(std::move(items), std::move(folders));
        });
        for (const liblisting::DavItem &item : items) {
            out.names.append(item.name);
            out.sizes.append(item.size);
        }
        out.folders = folders;
        if (!out.names.isEmpty())
            co_return out;
        out.sizes.clear();
    }
    // Else the directory index page.
    const HttpResponse index = co_await requestIn(QByteArrayLiteral("GET"), url, headers, run);
    if (!davAnswered) // a WebDAV share need not serve an index
        run->fail(httpFailure(index), run->silentSecs);
    if (!isUsableAnswer(index) || index.status == 401 || index.status == 403) {
        out.failure = index;
        if (!isUsableAnswer(index))
            co_return out;
    }
    const auto [names, indexFolders] = co_await QtConcurrent::run([body = index.body] {
        QStringList folders;
        QStringList names = liblisting::indexNames(QString::fromUtf8(body), &folders);
        return std::make_pair(std::move(names), std::move(folders));
    });
    out.names = names;
    // A share that answered WebDAV with folders only names them there.
    if (out.folders.isEmpty())
        out.folders = indexFolders;
    co_return out;
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::httpSource(LibrarySource source, PrivateKind kind,
                                                          std::shared_ptr<ScanRun> run)
{
    const liblisting::HttpTarget target = liblisting::httpTarget(source);
    const HttpNames listed = co_await httpNamesAt(target.base, target.authorization, run);
    QList<MediaEntry> found = co_await QtConcurrent::run([target, listed, kind, id = source.id] {
        return liblisting::httpEntries(target.base, listed.names, kind, target.authorization, id, listed.sizes);
    });
    if (kind != PrivateKind::Series)
        co_return found;
    // One folder per series: the folders directly inside the source's one.
    QStringList seen;
    auto reads = std::make_shared<std::vector<FolderRead>>();
    for (const QString &href : listed.folders) {
        if (seen.size() >= MaxSeriesFolders)
            break;
        const std::optional<QString> segment = liblisting::childFolder(target.base, href);
        if (!segment || seen.contains(*segment))
            continue;
        seen.append(*segment);
        const std::optional<QString> folder = liblisting::decodeName(*segment);
        if (!folder)
            continue;
        const QString base = target.base + *segment + QLatin1Char('/');
        reads->push_back([this, base, auth = target.authorization, kind, id = source.id, name = *folder, run] {
            return httpFolder(base, auth, kind, id, name, run);
        });
    }
    run->scan->entries += found.size();
    auto results = std::make_shared<std::vector<QList<MediaEntry>>>(reads->size());
    co_await readFolders(run, reads, results);
    for (const QList<MediaEntry> &entries : *results)
        found.append(entries);
    co_return found;
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::httpFolder(QString base, QByteArray authorization, PrivateKind kind,
                                                          QString sourceId, QString folder,
                                                          std::shared_ptr<ScanRun> run)
{
    const HttpNames inner = co_await httpNamesAt(base, authorization, run);
    co_return co_await QtConcurrent::run([base, inner, kind, authorization, sourceId, folder] {
        QList<MediaEntry> entries = liblisting::httpEntries(base, inner.names, kind, authorization, sourceId, inner.sizes);
        for (MediaEntry &e : entries)
            e.folder = folder;
        return entries;
    });
}

FtpLimits LibraryScanner::ftpLimitsIn(const ScanRun &run) const
{
    FtpLimits limits = m_limits.ftp;
    // The wait for a turn counts against the scan, not against the call.
    limits.until = run.scan->deadline;
    limits.stop = run.scan->stop;
    limits.party = run.scan->party;
    return limits;
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::ftpSource(LibrarySource source, PrivateKind kind,
                                                         std::shared_ptr<ScanRun> run)
{
    const AppSettings &settings = AppSettings::instance();
    const auto target =
        liblisting::ftpTarget(source, settings.libraryFtpAnonymousUser, settings.libraryFtpAnonymousPassword);
    if (!target) {
        run->fail(SourceFailure::HostUnknown);
        co_return {};
    }
    // Listing, reading and building the entries all stay off this thread.
    // Until its turn comes, the source waits for a free connection.
    run->scan->wait(+1);
    const std::weak_ptr<ScanRun::Scan> scan = run->scan;
    const auto [found, dirs, failure, failedSecs] = co_await FtpTransfers::start(
        *target, ftpLimitsIn(*run), [target = *target, kind, id = source.id, scan](const FtpLimits &limits) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [scan] {
                    if (const std::shared_ptr<ScanRun::Scan> s = scan.lock())
                        s->wait(-1);
                },
                Qt::QueuedConnection);
            const FtpListing listing = FtpLister::listBlocking(target, limits);
            QStringList dirs;
            for (const liblisting::FtpItem &item : listing.items)
                if (item.isDir && !item.name.isEmpty() && item.name != u"." && item.name != u".."
                    && !item.name.contains(QLatin1Char('/')))
                    dirs << item.name;
            return std::make_tuple(liblisting::ftpEntries(target, listing.items, kind, id), dirs, listing.failure,
                                   listing.failedSecs);
        });
    run->fail(failure, failedSecs);
    if (kind != PrivateKind::Series)
        co_return found;
    // One folder per series: the folders directly inside the source's one.
    auto reads = std::make_shared<std::vector<FolderRead>>();
    for (const QString &name : dirs.mid(0, MaxSeriesFolders)) {
        liblisting::FtpTarget inner = *target;
        inner.directory += name + QLatin1Char('/');
        reads->push_back([this, inner, kind, id = source.id, name, run] { return ftpFolder(inner, kind, id, name, run); });
    }
    run->scan->entries += found.size();
    auto results = std::make_shared<std::vector<QList<MediaEntry>>>(reads->size());
    co_await readFolders(run, reads, results);
    QList<MediaEntry> all = found;
    for (const QList<MediaEntry> &entries : *results)
        all.append(entries);
    co_return all;
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::ftpFolder(liblisting::FtpTarget target, PrivateKind kind,
                                                         QString sourceId, QString folder,
                                                         std::shared_ptr<ScanRun> run)
{
    auto [entries, failure, failedSecs] = co_await FtpTransfers::start(
        target, ftpLimitsIn(*run), [target, kind, sourceId, folder](const FtpLimits &limits) {
            const FtpListing listing = FtpLister::listBlocking(target, limits);
            QList<MediaEntry> entries = liblisting::ftpEntries(target, listing.items, kind, sourceId);
            for (MediaEntry &e : entries)
                e.folder = folder;
            return std::make_tuple(std::move(entries), listing.failure, listing.failedSecs);
        });
    run->fail(failure, failedSecs);
    co_return entries;
}

QCoro::Task<void> LibraryScanner::readFolders(std::shared_ptr<ScanRun> run,
                                              std::shared_ptr<std::vector<FolderRead>> reads,
                                              std::shared_ptr<std::vector<QList<MediaEntry>>> results)
{
    run->scan->foldersTotal += int(reads->size());
    run->report();
    auto next = std::make_shared<size_t>(0);
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < std::max(1, m_limits.foldersAtOnce); ++i)
        workers.push_back(folderWorker(run, reads, results, next));
    for (QCoro::Task<void> &worker : workers)
        co_await std::move(worker);
}

// --- scans ------------------------------------------------------------------------------

QCoro::Task<QList<MediaEntry>> LibraryScanner::scanSource(LibrarySource source, PrivateKind kind)
{
    co_return co_await scanSourceIn(std::move(source), kind, std::make_shared<ScanRun>());
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::scanSourceIn(LibrarySource source, PrivateKind kind,
                                                            std::shared_ptr<ScanRun> run)
{
    switch (source.type) {
    case SourceType::Smb:
        co_return {};
    case SourceType::Local:
        if (source.path.isEmpty() || !QFileInfo(source.path).isDir())
            run->fail(SourceFailure::Folder);
        co_return co_await QtConcurrent::run(&walkThreads(),
                                             [source, kind, stop = std::shared_ptr<const std::atomic<bool>>(run->scan->stop),
                                              deadline = run->scan->deadline] {
                                                 return walkLocalUntil(source, kind, stop, deadline);
                                             });
    case SourceType::Http:
        co_return co_await httpSource(std::move(source), kind, run);
    case SourceType::Ftp:
        co_return co_await ftpSource(std::move(source), kind, run);
    }
    co_return {};
}

QCoro::Task<LibraryScanner::SourceScan> LibraryScanner::readSource(LibrarySource source, QString name,
                                                                   PrivateKind kind, std::shared_ptr<ScanRun> run,
                                                                   QList<MediaEntry> lastGood,
                                                                   std::function<void(const SourceScan &)> told)
{
    SourceScan read;
    read.sourceId = source.id;
    if (!run->stopped()) {
        try {
            read.entries = co_await scanSourceIn(source, kind, run);
        } catch (...) {
            run->fail(SourceFailure::Other);
        }
    }
    if (run->gone())
        co_return read;
    if (run->expired())
        run->fail(SourceFailure::NoAnswer); // cut short, or never begun
    if (run->problem) {
        SourceProblem problem = *run->problem;
        problem.sourceId = source.id;
        problem.label = name;
        problem.partial = !read.entries.isEmpty();
        // What it had stays.
        const QList<MediaEntry> kept = liblisting::keptEntries(lastGood, source.id, read.entries);
        problem.kept = !kept.isEmpty();
        read.entries.append(kept);
        read.problem = problem;
    }
    if (told)
        told(read);
    co_return read;
}

QCoro::Task<LibraryScanner::CategoryScan> LibraryScanner::scanCategoryWith(PrivateCategory category,
                                                                           ScanControl control)
{
    auto run = std::make_shared<ScanRun>();
    const std::shared_ptr<ScanRun::Scan> shared = run->scan;
    shared->deadline = QDeadlineTimer(m_limits.scanDeadlineMs, Qt::PreciseTimer);
    shared->owner = control.owner;
    shared->owned = control.owned;
    if (control.owned && control.owner)
        shared->ownerGone =
            QObject::connect(control.owner, &QObject::destroyed, [stop = shared->stop] { *stop = true; });
    else if (control.owned)
        *shared->stop = true;
    shared->progress = std::move(control.progress);
    shared->waitingChanged = std::move(control.waiting);
    // Every source is read at once, each within the scan's deadline.
    std::vector<QCoro::Task<SourceScan>> reads;
    for (const LibrarySource &source : std::as_const(category.sources))
        reads.push_back(readSource(source, source.nameAmong(category.sources), category.kind, run->forSource(),
                                   control.lastGood, control.sourceRead));
    CategoryScan scan;
    // The sources' lists are put together with the sort, off the UI thread.
    std::vector<QList<MediaEntry>> found;
    for (QCoro::Task<SourceScan> &task : reads) {
        SourceScan read = co_await std::move(task);
        if (read.problem)
            scan.failed.append(*read.problem);
        found.push_back(std::move(read.entries));
    }
    scan.timedOut = run->expired() && !run->gone();
    scan.foldersRead = shared->foldersDone;
    scan.foldersTotal = shared->foldersTotal;
    scan.entries = co_await QtConcurrent::run([found = std::move(found)]() mutable {
        QList<MediaEntry> all;
        for (QList<MediaEntry> &entries : found)
            all.append(std::move(entries));
        found.clear();
        liblisting::sortByName(all);
        return all;
    });
    co_return scan;
}

QCoro::Task<QList<MediaEntry>> LibraryScanner::scanCategory(PrivateCategory category)
{
    co_return (co_await scanCategoryWith(std::move(category), {})).entries;
}

QCoro::Task<QList<MediaFolder>> LibraryScanner::scanCategoryGrouped(PrivateCategory category)
{
    const QList<MediaEntry> entries = co_await scanCategory(std::move(category));
    co_return co_await QtConcurrent::run([entries] { return liblisting::groupByFolder(entries); });
}

// What the connection test found: nothing to say when the source can be
// used, else its message; noMedia: the source answered but showed none.
struct LibraryScanner::TestOutcome {
    std::optional<QString> message;
    bool noMedia = false;
};

// What the connection test says of a source the scan could not read, for
// the reason the scan gives.
static QString testMessage(SourceFailure reason, const QString &clientMessage)
{
    switch (reason) {
    case SourceFailure::Login:
        return MsgDenied;
    case SourceFailure::Folder:
        return MsgFolderMissing;
    case SourceFailure::NoAnswer:
    case SourceFailure::Refused:
    case SourceFailure::HostUnknown:
    case SourceFailure::Other:
    case SourceFailure::Busy:
    case SourceFailure::Slow:
        break;
    }
    return MsgUnreachable + (clientMessage.isEmpty() ? QStringLiteral("Verbindungsfehler") : clientMessage);
}

QCoro::Task<std::optional<QString>> LibraryScanner::testSource(LibrarySource source, PrivateKind kind)
{
    // One deadline for the whole test, the series folders' reads included.
    auto run = std::make_shared<ScanRun>();
    run->scan->deadline = QDeadlineTimer(m_limits.testDeadlineMs, Qt::PreciseTimer);
    const TestOutcome outcome = co_await testListing(source, run);
    const bool share = source.type == SourceType::Http || source.type == SourceType::Ftp;
    if (!outcome.noMedia || kind != PrivateKind::Series || !share)
        co_return outcome.message;
    // A series share keeps its episodes in one folder per series: read it
    // as the category's scan does.
    try {
        if (!(co_await scanSourceIn(source, kind, run)).isEmpty())
            co_return std::nullopt;
    } catch (...) {
        // What the listing said stands.
    }
    co_return outcome.message;
}

QCoro::Task<LibraryScanner::TestOutcome> LibraryScanner::testListing(LibrarySource source,
                                                                     std::shared_ptr<ScanRun> run)
{
    const auto found = [](bool anyMedia, const QString &otherwise) {
        return anyMedia ? TestOutcome{} : TestOutcome{otherwise, true};
    };
    try {
        switch (source.type) {
        case SourceType::Local: {
            if (source.path.isEmpty() || !QFileInfo(source.path).isDir())
                co_return TestOutcome{MsgFolderMissing};
            // A folder that is there may still hold nothing to show: the
            // mount point of a drive that is not connected, say.
            const bool anyMedia = co_await QtConcurrent::run(
                &walkThreads(), [source, stop = std::shared_ptr<const std::atomic<bool>>(run->scan->stop),
                                 deadline = run->scan->deadline] {
                    return !walkLocalUntil(source, PrivateKind::Video, stop, deadline).isEmpty()
                           || !walkLocalUntil(source, PrivateKind::Image, stop, deadline).isEmpty();
                });
            co_return found(anyMedia, L::of()->libsourceNoMediaHere());
        }
        case SourceType::Smb:
            co_return TestOutcome{MsgSmb};
        case SourceType::Ftp: {
            // One listing serves both kinds.
            const AppSettings &settings = AppSettings::instance();
            const auto target = liblisting::ftpTarget(source, settings.libraryFtpAnonymousUser,
                                                      settings.libraryFtpAnonymousPassword);
            if (!target)
                co_return TestOutcome{testMessage(SourceFailure::HostUnknown, {})};
            const auto [anyMedia, failure, error] = co_await FtpTransfers::start(
                *target, ftpLimitsIn(*run), [target = *target, id = source.id](const FtpLimits &limits) {
                    const FtpListing listing = FtpLister::listBlocking(target, limits);
                    const bool any =
                        !liblisting::ftpEntries(target, listing.items, PrivateKind::Video, id).isEmpty()
                        || !liblisting::ftpEntries(target, listing.items, PrivateKind::Image, id).isEmpty();
                    return std::make_tuple(any, listing.failure, listing.error);
                });
            if (failure)
                co_return TestOutcome{testMessage(*failure, error)};
            co_return found(anyMedia, MsgFtp);
        }
        case SourceType::Http: {
            const liblisting::HttpTarget target = liblisting::httpTarget(source);
            const HttpNames listed = co_await httpNamesAt(target.base, target.authorization, run);
            if (listed.failure) {
                const HttpResponse &r = *listed.failure;
                if (httpFailure(r) == SourceFailure::Login)
                    co_return TestOutcome{testMessage(SourceFailure::Login, {})};
                co_return TestOutcome{testMessage(SourceFailure::Other, r.errorText)};
            }
            // Answered, but not with the folder (a missing one, say).
            if (run->problem)
                co_return TestOutcome{testMessage(run->problem->reason, {})};
            const liblisting::HttpTarget t = liblisting::httpTarget(source);
            const bool anyMedia = co_await QtConcurrent::run([t, names = listed.names, id = source.id] {
                return !liblisting::httpEntries(t.base, names, PrivateKind::Video, t.authorization, id).isEmpty()
                       || !liblisting::httpEntries(t.base, names, PrivateKind::Image, t.authorization, id).isEmpty();
            });
            co_return found(anyMedia, MsgNoMedia);
        }
        }
    } catch (...) {
        co_return TestOutcome{MsgUnreachableShort};
    }
    co_return TestOutcome{};
}

} // namespace vyl
