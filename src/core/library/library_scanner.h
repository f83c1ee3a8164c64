#pragma once

#include "core/library/ftp_lister.h"
#include "core/library/library_types.h"
#include "core/net/http_client.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vyl {

// Finds the media files of a category's sources: walks local folders, reads
// WebDAV listings and HTTP directory indexes, lists FTP directories. Nothing
// is kept: every call scans again. Scans never fail; an unreachable source
// gives no entries of its own, and a category's scan says which source it
// could not read and why. A category's sources are read side by side, so a
// source that does not answer never holds back another; several scans may
// run at the same time.
class LibraryScanner {
public:
    static LibraryScanner &instance();

    // How one scan of a category runs: who ends it (a page that closes) and
    // where its progress goes (series folders read, of how many).
    // What reading one source of a category gave: its entries (with those
    // it kept of the scan before), and why it could not be read whole.
    struct SourceScan {
        QString sourceId;
        QList<MediaEntry> entries;
        std::optional<SourceProblem> problem;
    };
    struct ScanControl {
        QPointer<QObject> owner;
        bool owned = false; // owner was given: the scan ends once it is gone
        std::function<void(int done, int total)> progress;
        // The entries of the scan before (what the page shows): a source
        // this scan cannot read whole keeps those of its entries it did not
        // read again, and so does a source the scan had no time left for.
        QList<MediaEntry> lastGood;
        // Told as each source's read ends, in the order they end, while the
        // owner lives.
        std::function<void(const SourceScan &)> sourceRead;
        // Told (on this thread, while the owner lives) whenever the number
        // of sources whose listing waits for a free connection changes.
        std::function<void(int waiting)> waiting;
    };
    // A category's entries; timedOut when the scan ran out of time before
    // every folder was read, with how many series folders it read; failed:
    // the sources it could not read whole, in the category's order.
    struct CategoryScan {
        QList<MediaEntry> entries;
        bool timedOut = false;
        int foldersRead = 0;
        int foldersTotal = 0;
        QList<SourceProblem> failed;
    };
    // The whole scan ends within Limits::scanDeadlineMs: a source still
    // being read then is named as not answering. Series folders on a share
    // are read a few at a time.
    QCoro::Task<CategoryScan> scanCategoryWith(PrivateCategory category, ScanControl control);

    // Entries of all sources, filtered by the category's kind, sorted by
    // lower-cased name.
    QCoro::Task<QList<MediaEntry>> scanCategory(PrivateCategory category);
    // The same grouped by folder; the root's files last, as "Einzeldateien".
    QCoro::Task<QList<MediaFolder>> scanCategoryGrouped(PrivateCategory category);
    // The entries of one source.
    QCoro::Task<QList<MediaEntry>> scanSource(LibrarySource source, PrivateKind kind);
    // Nothing when the source can be used, else a message for the user; a
    // source the scan could not read is told by the reason the scan finds
    // (login refused, folder missing, no answer). A source of a series
    // category is read as its scan reads it: media in the series folders
    // below it count. Ends within testWaitSecs().
    QCoro::Task<std::optional<QString>> testSource(LibrarySource source, PrivateKind kind = PrivateKind::Video);
    // The longest a connection test waits for its server, in seconds.
    int testWaitSecs() const { return (m_limits.testDeadlineMs + 999) / 1000; }

    // The folder walk (blocking): levels 0 to 4 below the root, no folder
    // entered once more than 5000 entries are found, links not followed.
    static QList<MediaEntry> walkLocal(const LibrarySource &source, PrivateKind kind);

    static constexpr int MaxDepth = 4;
    static constexpr int MaxEntries = 5000;
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ReceiveTimeoutMs = 20000;
    static constexpr int MaxRedirects = 10;
    // A series category over a network share reads one level of folders
    // below the source's folder (one folder per series); at most this many.
    static constexpr int MaxSeriesFolders = 500;

    // Bounds of the network listings. Each HTTP request (with its
    // redirects) is given up after ReceiveTimeoutMs without data, and ends
    // within requestDeadlineMs (and the scan's time) however steadily its
    // answer trickles in: cut short while data still came, its source
    // failed as Slow. Answers are capped at the HTTP client's 16 MiB. FTP:
    // see FtpLimits.
    struct Limits {
        int requestDeadlineMs = 180000;
        FtpLimits ftp;
        // The whole scan of a category, however slowly its shares answer.
        int scanDeadlineMs = 180000;
        // Series folders of one share read at the same time.
        int foldersAtOnce = 4;
        // The whole connection test of a source.
        int testDeadlineMs = 60000;
    };
    const Limits &limits() const { return m_limits; }
    void setLimits(const Limits &limits) { m_limits = limits; }

    // What the HTTP listing of a source read (names as listed). failure is
    // the index request's answer when that failed or was refused (401/403).
    struct HttpNames {
        QStringList names;
        QList<std::optional<qint64>> sizes; // of each name, when the listing gives them (WebDAV)
        QStringList folders; // the folders the listing names, as listed (the folder itself among them)
        std::optional<HttpResponse> failure;
    };
    QCoro::Task<HttpNames> httpNames(LibrarySource source);

    // A request that follows redirects itself: the credentials go only to
    // the source's own scheme, host and port. Answers of 500 and above and
    // transport failures count as failed (ok() false); every other answer
    // is used whatever its status.
    QCoro::Task<HttpResponse> request(QByteArray verb, QUrl url, HttpHeaders headers);

    struct ScanRun;
    struct TestOutcome;

private:
    LibraryScanner();
    QCoro::Task<TestOutcome> testListing(LibrarySource source, std::shared_ptr<ScanRun> run);
    QCoro::Task<HttpResponse> requestIn(QByteArray verb, QUrl url, HttpHeaders headers,
                                        std::shared_ptr<ScanRun> run);
    QCoro::Task<HttpNames> httpNamesAt(QString base, QByteArray authorization, std::shared_ptr<ScanRun> run);
    // Reads one source of a category's scan and tells what it gave.
    QCoro::Task<SourceScan> readSource(LibrarySource source, QString name, PrivateKind kind,
                                       std::shared_ptr<ScanRun> run, QList<MediaEntry> lastGood,
                                       std::function<void(const SourceScan &)> told);
    // The entries of one source within a scan.
    QCoro::Task<QList<MediaEntry>> scanSourceIn(LibrarySource source, PrivateKind kind, std::shared_ptr<ScanRun> run);
    // The entries of an HTTP source; a series category also gets those of
    // the folders directly below it, each entry carrying its folder's name.
    QCoro::Task<QList<MediaEntry>> httpSource(LibrarySource source, PrivateKind kind, std::shared_ptr<ScanRun> run);
    QCoro::Task<QList<MediaEntry>> ftpSource(LibrarySource source, PrivateKind kind, std::shared_ptr<ScanRun> run);
    QCoro::Task<QList<MediaEntry>> httpFolder(QString base, QByteArray authorization, PrivateKind kind, QString sourceId,
                                              QString folder, std::shared_ptr<ScanRun> run);
    QCoro::Task<QList<MediaEntry>> ftpFolder(liblisting::FtpTarget target, PrivateKind kind, QString sourceId,
                                             QString folder, std::shared_ptr<ScanRun> run);
    FtpLimits ftpLimitsIn(const ScanRun &run) const;
    // Reads the series folders of one share, foldersAtOnce at a time.
    QCoro::Task<void> readFolders(std::shared_ptr<ScanRun> run,
                                  std::shared_ptr<std::vector<std::function<QCoro::Task<QList<MediaEntry>>()>>> reads,
                                  std::shared_ptr<std::vector<QList<MediaEntry>>> results);

    std::shared_ptr<QNetworkAccessManager> m_nam;
    Limits m_limits;
};

// True when an answer of the library's HTTP client can be read: a status
// below 500 without a transport failure.
bool isUsableAnswer(const HttpResponse &r);

} // namespace vyl
