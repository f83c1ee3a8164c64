#include "core/config/app_settings.h"
#include "core/library/category_cards.h"
#include "core/library/ftp_lister.h"
#include "core/library/ftp_transfers.h"
#include "core/library/library_pictures.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/library_entries.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {

using test::namesOf;
using test::source;
using test::touch;

QString reasonName(SourceFailure reason)
{
    switch (reason) {
    case SourceFailure::NoAnswer:
        return "no answer";
    case SourceFailure::Refused:
        return "refused";
    case SourceFailure::HostUnknown:
        return "host unknown";
    case SourceFailure::Login:
        return "login";
    case SourceFailure::Folder:
        return "folder";
    case SourceFailure::Other:
        return "other";
    case SourceFailure::Busy:
        return "busy";
    case SourceFailure::Slow:
        return "slow";
    }
    return {};
}

// What the scan says of its sources: "label: reason" for each it could not read.
QStringList failuresOf(const LibraryScanner::CategoryScan &scan)
{
    QStringList out;
    for (const SourceProblem &p : scan.failed)
        out << p.label + ": " + reasonName(p.reason) + (p.kept ? " (kept)" : "");
    return out;
}

// Work a test starts and may leave running when it fails: its results go
// to shared places that outlive the test function.
template <typename T>
using Result = std::shared_ptr<std::optional<T>>;

QCoro::Task<void> scanInto(LibrarySource s, Result<QList<MediaEntry>> out)
{
    *out = co_await LibraryScanner::instance().scanSource(s, PrivateKind::Video);
}

QCoro::Task<void> scanCategoryInto(PrivateCategory c, QPointer<QObject> page,
                                   Result<LibraryScanner::CategoryScan> out)
{
    *out = co_await LibraryScanner::instance().scanCategoryWith(c, {page, true, {}, {}});
}

// The threads of this process now (Linux).
int processThreads()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QCoro::Task<void> loadInto(LibImage image, QPointer<QObject> owner, Result<QImage> out)
{
    *out = co_await LibraryPictures::load(image, QSize(16, 16), owner);
}

QCoro::Task<void> testInto(LibrarySource s, Result<std::optional<QString>> out)
{
    *out = co_await LibraryScanner::instance().testSource(s, PrivateKind::Series);
}

QCoro::Task<void> categoryInto(PrivateCategory c, LibraryScanner::ScanControl control,
                               Result<LibraryScanner::CategoryScan> out)
{
    *out = co_await LibraryScanner::instance().scanCategoryWith(c, control);
}

// Every request of the share waits behind the gate "held".
void holdAll(test::FakeLibraryShare &share)
{
    share.http().closeGate("held", [](const test::FakeHttpServer::Request &) { return true; });
}

} // namespace

// Shares that do not answer, refuse or hold their answers: a scan says
// which source it could not read and why, keeps what it read of it before,
// and a slow source never holds the transfers of another.
class TestLibraryShareFailures : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    LibraryScanner &scanner = LibraryScanner::instance();

    LibraryScanner::CategoryScan scanOf(const PrivateCategory &c, const QList<MediaEntry> &lastGood = {})
    {
        LibraryScanner::ScanControl control;
        control.lastGood = lastGood;
        return test::await(scanner.scanCategoryWith(c, control));
    }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        scanner.setLimits({});
    }
    void cleanup() { scanner.setLimits({}); }
    void cleanupTestCase() { m_folder.reset(); }

    // A series category over a local folder and a share. The share stops
    // answering (holds its listing, refuses connections): the scan names
    // it with the reason and keeps the episodes it listed before; without
    // an earlier list it still names it.
    void unreadShareKeepsItsLastEntriesAndSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FTP holds its listing") << "ftp hold" << "no answer";
        QTest::newRow("FTP server gone") << "ftp gone" << "refused";
        QTest::newRow("HTTP server gone") << "http gone" << "refused";
    }
    void unreadShareKeepsItsLastEntriesAndSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QTemporaryDir local;
        touch(local.filePath("Nachtschicht/N S01E01.mkv"));
        touch(local.filePath("Nachtschicht/N S01E02.mkv"));
        auto share = std::make_unique<test::FakeLibraryShare>();
        QVERIFY(share->listen());
        for (int i = 1; i <= 4; ++i)
            share->addFile(QString("serien/Küstenwache/K S01E0%1.mkv").arg(i));
        QTemporaryDir root;
        test::FakeFtpServer ftp;
        QString address = share->folderUrl("serien");
        if (how.startsWith("ftp")) {
            QVERIFY(share->writeTo(root.path()));
            QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
            address = ftp.baseUrl() + "/serien/";
        }
        const LibrarySource shared = source(how.startsWith("ftp") ? SourceType::Ftp : SourceType::Http, address);
        const PrivateCategory c{"c", "Serien", PrivateKind::Series, false,
                                {source(SourceType::Local, local.path()), shared}};
        const LibraryScanner::CategoryScan good = scanOf(c);
        QCOMPARE(good.entries.size(), 6);
        QVERIFY2(good.failed.isEmpty(), qPrintable(failuresOf(good).join("; ")));

        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 1500;
        scanner.setLimits(limits);
        if (how == "ftp hold")
            QVERIFY(ftp.holdTransfers(true));
        else if (how == "ftp gone")
            ftp.stop();
        else
            share.reset();

        const LibraryScanner::CategoryScan again = scanOf(c, good.entries);
        QCOMPARE(namesOf(again.entries), namesOf(good.entries));
        QCOMPARE(failuresOf(again), QStringList{shared.label() + ": " + reason + " (kept)"});
        QCOMPARE(again.failed.at(0).sourceId, shared.id);
        if (how == "ftp hold")
            QVERIFY2(again.failed.at(0).waitedSecs >= 1, qPrintable(QString::number(again.failed.at(0).waitedSecs)));

        const LibraryScanner::CategoryScan fresh = scanOf(c);
        QCOMPARE(namesOf(fresh.entries), (QStringList{"N S01E01.mkv", "N S01E02.mkv"}));
        QCOMPARE(failuresOf(fresh), QStringList{shared.label() + ": " + reason});
    }

    // Why a source could not be read, as the scan tells it, and what the
    // connection test of the same source says.
    void reasonsOfUnreadSources_data()
    {
        const QString denied = "Zugang verweigert — Benutzername/Passwort prüfen.";
        const QString missing = "Ordner nicht gefunden oder kein Zugriff.";
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason"); // empty: read
        QTest::addColumn<QString>("tested"); // how the test's message begins; empty: none
        QTest::newRow("FTP read") << "ftp" << "" << "";
        QTest::newRow("FTP wrong password") << "ftp wrong password" << "login" << denied;
        QTest::newRow("FTP folder missing") << "ftp missing" << "folder" << missing;
        QTest::newRow("FTP nobody listens") << "ftp closed" << "refused" << "Nicht erreichbar: ";
        QTest::newRow("HTTP read") << "http" << "" << "";
        QTest::newRow("HTTP login refused") << "http no login" << "login" << denied;
        QTest::newRow("HTTP folder missing (404 to PROPFIND and GET)") << "http missing" << "folder" << missing;
        QTest::newRow("HTTP server error") << "http 500" << "other" << "Nicht erreichbar: HTTP 500";
        QTest::newRow("local folder missing") << "local missing" << "folder" << missing;
        // Read, with nothing in it: the test says that it found no media.
        QTest::newRow("local folder empty") << "local" << "" << L::of()->libsourceNoMediaHere();
    }
    void reasonsOfUnreadSources()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(QString, tested);
        QTemporaryDir root;
        touch(root.filePath("filme/a.mkv"));
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("filme/a.mkv");
        test::FakeFtpServer ftp;
        LibrarySource s;
        if (how.startsWith("ftp")) {
            QVERIFY2(ftp.start(root.path(), "anna", "geheim", false), qPrintable(ftp.error()));
            s = source(SourceType::Ftp, ftp.baseUrl() + (how == "ftp missing" ? "/fehlt/" : "/filme/"), "anna",
                       how == "ftp wrong password" ? "falsch" : "geheim");
            if (how == "ftp closed")
                ftp.stop();
        } else if (how.startsWith("http")) {
            if (how == "http no login")
                share.setLogin("anna", "geheim");
            if (how == "http 500")
                share.setFailAll(true);
            s = source(SourceType::Http, share.folderUrl(how == "http missing" ? "fehlt" : "filme"));
        } else {
            s = source(SourceType::Local, root.filePath(how == "local missing" ? "fehlt" : "leer"));
            QVERIFY(QDir().mkpath(root.filePath("leer")));
        }
        const LibraryScanner::CategoryScan got = scanOf({"c", "Filme", PrivateKind::Video, false, {s}});
        QCOMPARE(failuresOf(got), reason.isEmpty() ? QStringList() : QStringList{s.label() + ": " + reason});
        if (how == "ftp" || how == "http")
            QCOMPARE(namesOf(got.entries), QStringList{"a.mkv"});

        const std::optional<QString> message = test::await(scanner.testSource(s));
        if (tested.isEmpty()) {
            QVERIFY2(!message, qPrintable(message.value_or(QString())));
        } else {
            QVERIFY2(message && message->startsWith(tested), qPrintable(message.value_or("(none)")));
            QVERIFY2(message->size() > tested.size() || !tested.endsWith(": "), qPrintable(*message));
        }
    }

    // Six sources on one server that holds its listings, each scanned
    // twice (as many scans as there are transfer threads): the server sees
    // no more than its few connections at a time (and the spare one for a
    // scan that has none there), another server's listing
    // still gets its turn while they wait, and once the server answers
    // again every waiting scan is read.
    void oneServerGetsAFewConnectionsAndNeverAnothersTurn()
    {
        QTemporaryDir root;
        touch(root.filePath("a.mkv"));
        test::FakeFtpServer slow;
        test::FakeFtpServer healthy;
        QVERIFY2(slow.start(root.path()), qPrintable(slow.error()));
        QVERIFY2(healthy.start(root.path()), qPrintable(healthy.error()));
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000; // far beyond the waits below
        scanner.setLimits(limits);
        QVERIFY(slow.holdTransfers(true));
        auto release = qScopeGuard([&slow] { slow.holdTransfers(false); });

        QList<Result<QList<MediaEntry>>> heldScans;
        for (int i = 0; i < FtpTransfers::Threads / 2; ++i) {
            const LibrarySource s = source(SourceType::Ftp, slow.baseUrl() + "/");
            for (int j = 0; j < 2; ++j) {
                heldScans.append(std::make_shared<std::optional<QList<MediaEntry>>>());
                scanInto(s, heldScans.last());
            }
        }
        const auto heldDone = [&heldScans] {
            return std::count_if(heldScans.begin(), heldScans.end(), [](const auto &r) { return r->has_value(); });
        };
        QTRY_VERIFY2(slow.heldTransfers() >= FtpTransfers::PerServer, "the held server was never asked");

        auto other = std::make_shared<std::optional<QList<MediaEntry>>>();
        scanInto(source(SourceType::Ftp, healthy.baseUrl()), other);
        QTRY_VERIFY2(other->has_value(), "the healthy server's scan waited behind the held one");
        QCOMPARE(namesOf(**other), QStringList{"a.mkv"});
        QCOMPARE(heldDone(), 0);
        QVERIFY2(slow.mostConnections() <= FtpTransfers::PerServer + FtpTransfers::Spare,
                 qPrintable(QString("%1 connections at once").arg(slow.mostConnections())));

        QVERIFY(slow.holdTransfers(false));
        QTRY_COMPARE(heldDone(), heldScans.size());
        for (const auto &scan : heldScans)
            QCOMPARE(namesOf(**scan), QStringList{"a.mkv"});
        QVERIFY2(slow.mostConnections() <= FtpTransfers::PerServer + FtpTransfers::Spare,
                 qPrintable(QString("%1 connections at once").arg(slow.mostConnections())));
    }

    // Many sources on many servers that accept and never greet, as stuck
    // shares do: each server gets its few connections, the transfers take
    // no more than their threads in all (some stay free for servers that
    // come later), and closing the page ends them, the waiting ones too.
    void manyStuckServersHoldBoundedThreads()
    {
        constexpr int Servers = 8;
        constexpr int SourcesEach = 3;
        static_assert(Servers * FtpTransfers::PerServer > FtpTransfers::Threads);
        std::vector<std::unique_ptr<QTcpServer>> stuck;
        std::vector<std::vector<std::unique_ptr<QTcpSocket>>> accepted(Servers);
        // The connections each server holds open now.
        const auto openAt = [&](int i) {
            while (stuck[i]->hasPendingConnections())
                accepted[i].emplace_back(stuck[i]->nextPendingConnection());
            return int(std::count_if(accepted[i].begin(), accepted[i].end(), [](const auto &c) {
                return c->state() == QAbstractSocket::ConnectedState;
            }));
        };
        const auto openInAll = [&] {
            int all = 0;
            for (int i = 0; i < Servers; ++i)
                all += openAt(i);
            return all;
        };
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000;
        scanner.setLimits(limits);
        const int threadsBefore = processThreads();

        auto page = std::make_unique<QObject>();
        QList<Result<LibraryScanner::CategoryScan>> scans;
        for (int i = 0; i < Servers; ++i) {
            stuck.push_back(std::make_unique<QTcpServer>());
            QVERIFY(stuck.back()->listen(QHostAddress::LocalHost, 0));
            const QString address = QString("ftp://127.0.0.1:%1/filme/").arg(stuck.back()->serverPort());
            for (int j = 0; j < SourcesEach; ++j) {
                scans.append(std::make_shared<std::optional<LibraryScanner::CategoryScan>>());
                scanCategoryInto({"c", "Filme", PrivateKind::Video, false, {source(SourceType::Ftp, address)}},
                                 page.get(), scans.last());
            }
        }
        const int most = Servers + FtpTransfers::FurtherAtOnce;
        static_assert(most <= FtpTransfers::Threads);
        QTRY_VERIFY2_WITH_TIMEOUT(openInAll() >= most, "the transfers never reached the servers", 20000);
        QCOMPARE(openInAll(), most);
        for (int i = 0; i < Servers; ++i)
            QVERIFY2(openAt(i) >= 1 && openAt(i) <= FtpTransfers::PerServer + FtpTransfers::Spare,
                     qPrintable(QString("server %1: %2 connections").arg(i).arg(openAt(i))));
        const int threadsGrown = processThreads() - threadsBefore;
        QVERIFY2(threadsGrown <= FtpTransfers::Threads + 2, qPrintable(QString("%1 more threads").arg(threadsGrown)));

        page.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(std::all_of(scans.begin(), scans.end(), [](const auto &r) { return r->has_value(); }),
                                  "a scan ran on after its page closed", 10000);
    }

    // A share that holds its answers holds back no other source of its
    // category: the other's entries are told while the held one waits, and
    // the scan ends with both once it answers.
    void goodSourceIsToldWhileAnotherIsHeld_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("good");
        QTest::newRow("WebDAV beside a held web share") << "http" << "http";
        QTest::newRow("FTP beside a held FTP share") << "ftp" << "ftp";
        QTest::newRow("local folder beside a held web share") << "http" << "local";
        QTest::newRow("local folder beside a held FTP share") << "ftp" << "local";
    }
    void goodSourceIsToldWhileAnotherIsHeld()
    {
        QFETCH(QString, held);
        QFETCH(QString, good);
        QTemporaryDir root;
        touch(root.filePath("spaet/Spät.mkv"));
        touch(root.filePath("frueh/Früh.mkv"));
        test::FakeLibraryShare heldShare;
        test::FakeLibraryShare goodShare;
        QVERIFY(heldShare.listen());
        QVERIFY(goodShare.listen());
        heldShare.addFile("spaet/Spät.mkv");
        goodShare.addFile("frueh/Früh.mkv");
        test::FakeFtpServer heldFtp;
        test::FakeFtpServer goodFtp;
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000; // far beyond the waits below
        scanner.setLimits(limits);

        LibrarySource slow;
        if (held == "ftp") {
            QVERIFY2(heldFtp.start(root.path()), qPrintable(heldFtp.error()));
            QVERIFY(heldFtp.holdTransfers(true));
            slow = source(SourceType::Ftp, heldFtp.baseUrl() + "/spaet/");
        } else {
            holdAll(heldShare);
            slow = source(SourceType::Http, heldShare.folderUrl("spaet"));
        }
        const auto release = [&] {
            if (held == "ftp")
                QVERIFY(heldFtp.holdTransfers(false));
            else
                heldShare.http().openGate("held");
        };
        auto opened = qScopeGuard(release);
        LibrarySource fast;
        if (good == "ftp") {
            QVERIFY2(goodFtp.start(root.path()), qPrintable(goodFtp.error()));
            fast = source(SourceType::Ftp, goodFtp.baseUrl() + "/frueh/");
        } else if (good == "http") {
            fast = source(SourceType::Http, goodShare.folderUrl("frueh"));
        } else {
            fast = source(SourceType::Local, root.filePath("frueh"));
        }
        const PrivateCategory c{"c", "Filme", PrivateKind::Video, false, {slow, fast}};

        auto told = std::make_shared<QList<LibraryScanner::SourceScan>>();
        LibraryScanner::ScanControl control;
        control.sourceRead = [told](const LibraryScanner::SourceScan &read) { told->append(read); };
        auto scan = std::make_shared<std::optional<LibraryScanner::CategoryScan>>();
        categoryInto(c, control, scan);
        QTRY_VERIFY2(!told->isEmpty(), "the good source waited behind the held one");
        QCOMPARE(told->at(0).sourceId, fast.id);
        QCOMPARE(namesOf(told->at(0).entries), QStringList{"Früh.mkv"});
        QVERIFY(!told->at(0).problem);
        if (held == "ftp")
            QTRY_COMPARE(heldFtp.heldTransfers(), 1);
        else
            QTRY_VERIFY(heldShare.http().held("held") >= 1);
        QVERIFY(!scan->has_value());

        opened.dismiss();
        release();
        QTRY_VERIFY2(scan->has_value(), "the scan did not end once the held share answered");
        QCOMPARE(namesOf((*scan)->entries), (QStringList{"Früh.mkv", "Spät.mkv"}));
        QVERIFY2((*scan)->failed.isEmpty(), qPrintable(failuresOf(**scan).join("; ")));
        QCOMPARE(told->size(), 2);
        QCOMPARE(told->at(1).sourceId, slow.id);
    }

    // Three FTP folders that hold their listings, then a healthy share, a
    // local folder and a held web share, in a movie category whose scan
    // has little time: the healthy ones are read, every held one is named
    // (apart from the others, although all their folders are "filme"), the
    // folder that never got one of its server's connections as not read
    // for want of a turn, and what the page says speaks of sources, not of
    // series folders.
    void everySourceNotReadInTimeIsNamed()
    {
        QTemporaryDir root;
        for (const QString &dir : {"a/filme", "b/filme", "c/filme", "d/filme"})
            touch(root.filePath(dir + "/Film " + dir.left(1) + ".mkv"));
        touch(root.filePath("lokal/filme/Heimkino.mkv"));
        test::FakeFtpServer slow;
        test::FakeFtpServer healthy;
        QVERIFY2(slow.start(root.path(), "anna", "geheim", false), qPrintable(slow.error()));
        QVERIFY2(healthy.start(root.path()), qPrintable(healthy.error()));
        test::FakeLibraryShare web;
        QVERIFY(web.listen());
        web.addFile("filme/Web.mkv");
        holdAll(web);
        auto openWeb = qScopeGuard([&web] { web.http().openGate("held"); });
        QVERIFY(slow.holdTransfers(true));
        auto release = qScopeGuard([&slow] { slow.holdTransfers(false); });

        LibraryScanner::Limits limits;
        limits.scanDeadlineMs = 6000; // what ends the held reads
        limits.ftp.deadlineMs = 120000;
        limits.requestDeadlineMs = 120000;
        scanner.setLimits(limits);
        QList<LibrarySource> held;
        for (const QString &dir : {"a", "b", "c"})
            held << source(SourceType::Ftp, slow.baseUrl() + "/" + dir + "/filme/", "anna", "geheim");
        const LibrarySource share = source(SourceType::Ftp, healthy.baseUrl() + "/d/filme/");
        const LibrarySource local = source(SourceType::Local, root.filePath("lokal/filme"));
        const LibrarySource heldWeb = source(SourceType::Http, web.folderUrl("filme"));
        const PrivateCategory c{"c", "Filme", PrivateKind::Video, false, held + QList{share, local, heldWeb}};

        const LibraryScanner::CategoryScan scan = scanOf(c);
        QCOMPARE(namesOf(scan.entries), (QStringList{"Film d.mkv", "Heimkino.mkv"}));
        QStringList named;
        QSet<QString> ids;
        QStringList reasons;
        for (const SourceProblem &p : scan.failed) {
            QVERIFY2(!p.label.contains("geheim"), qPrintable(p.label));
            named << p.label;
            ids << p.sourceId;
            reasons << reasonName(p.reason);
        }
        reasons.sort();
        QCOMPARE(reasons, (QStringList{"busy", "no answer", "no answer", "no answer"}));
        QCOMPARE(ids, (QSet<QString>{held.at(0).id, held.at(1).id, held.at(2).id, heldWeb.id}));
        QCOMPARE(QSet<QString>(named.begin(), named.end()).size(), 4);
        QVERIFY(scan.timedOut);
        QCOMPARE(scan.foldersTotal, 0);
        const QString notice =
            libview::scanNotice(scan.timedOut, scan.foldersRead, scan.foldersTotal, scan.failed);
        QCOMPARE(notice, libview::unreadSourcesText(scan.failed));
        for (const QString &name : named)
            QVERIFY2(notice.contains(name), qPrintable(notice));
    }

    // As many stuck servers as there are transfer threads take them all, and
    // a healthy share listed after them never gets one before the scan's
    // time is up: it is named as not read because the others were busy,
    // never as not answering.
    void sourceNeverAskedIsToldAsBusy()
    {
        QTemporaryDir root;
        touch(root.filePath("filme/a.mkv"));
        test::FakeFtpServer healthy;
        QVERIFY2(healthy.start(root.path()), qPrintable(healthy.error()));
        std::vector<std::unique_ptr<QTcpServer>> stuck;
        QList<LibrarySource> sources;
        for (int i = 0; i < FtpTransfers::Threads; ++i) {
            stuck.push_back(std::make_unique<QTcpServer>());
            QVERIFY(stuck.back()->listen(QHostAddress::LocalHost, 0));
            sources << source(SourceType::Ftp, QString("ftp://127.0.0.1:%1/filme/").arg(stuck.back()->serverPort()));
        }
        const LibrarySource share = source(SourceType::Ftp, healthy.baseUrl() + "/filme/");
        sources << share;
        LibraryScanner::Limits limits;
        limits.scanDeadlineMs = 3000;
        limits.ftp.silenceMs = 120000;
        scanner.setLimits(limits);

        const LibraryScanner::CategoryScan scan = scanOf({"c", "Filme", PrivateKind::Video, false, sources});
        QCOMPARE(scan.failed.size(), sources.size());
        QString label;
        for (const SourceProblem &p : scan.failed) {
            QCOMPARE(reasonName(p.reason), p.sourceId == share.id ? "busy" : "no answer");
            if (p.sourceId == share.id)
                label = p.label;
        }
        const QString notice = libview::unreadSourcesText(scan.failed);
        QVERIFY2(notice.contains(L::of()->libsourceUnread(label, L::of()->libfailBusy())), qPrintable(notice));
    }

    // A share that keeps sending its listing, however slowly, is not given
    // up as silent: cut by the scan's time it is named as too slow; one that
    // sends nothing is given up once it kept silent for its limit, long
    // before the scan's time is up.
    void sendingShareIsNotCalledSilent_data()
    {
        QTest::addColumn<int>("bytesPerSecond"); // 0: the listing is held
        QTest::addColumn<int>("scanMs");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sending when the scan's time is up") << 512 << 6000 << "slow";
        QTest::newRow("silent") << 0 << 120000 << "no answer";
    }
    void sendingShareIsNotCalledSilent()
    {
        QFETCH(int, bytesPerSecond);
        QFETCH(int, scanMs);
        QFETCH(QString, reason);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("filme")));
        test::FakeFtpServer ftp;
        ftp.setBytesPerSecond(bytesPerSecond);
        ftp.setListedFiles(500); // about 35 kB: over a minute at 512 bytes a second
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        if (bytesPerSecond == 0)
            QVERIFY(ftp.holdTransfers(true));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });
        LibraryScanner::Limits limits;
        limits.scanDeadlineMs = scanMs;
        limits.ftp.silenceMs = 4000; // the slow share sends at least every two seconds
        scanner.setLimits(limits);
        const LibrarySource s = source(SourceType::Ftp, ftp.baseUrl() + "/filme/");

        QElapsedTimer clock;
        clock.start();
        const LibraryScanner::CategoryScan scan = scanOf({"c", "Filme", PrivateKind::Video, false, {s}});
        QCOMPARE(failuresOf(scan), QStringList{s.label() + ": " + reason});
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
        if (reason == "slow") {
            const int waited = scan.failed.at(0).waitedSecs;
            QVERIFY2(waited >= scanMs / 1000 - 1, qPrintable(QString::number(waited)));
            // What it sent before it was cut off is listed, marked as incomplete.
            QVERIFY(!scan.entries.isEmpty());
            QVERIFY(scan.failed.at(0).partial);
            QCOMPARE(libview::unreadSourcesText(scan.failed),
                     L::of()->libsourceUnread(s.label(), L::of()->libfailSlow(waited)) + " "
                         + L::of()->libsourceIncomplete());
        }
    }

    // Four folders of one server in a category, read two at a time: the
    // two that wait for their turn first are told with the seconds of their
    // own call (how long they kept silent, how long they sent), never with
    // their wait in line added.
    void secondsToldAreTheSourcesOwn_data()
    {
        QTest::addColumn<int>("bytesPerSecond"); // 0: the listings are held
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("callSecs"); // the silence or the time a call may send
        QTest::newRow("silent") << 0 << "no answer" << 3;
        QTest::newRow("sending") << 512 << "slow" << 4;
    }
    void secondsToldAreTheSourcesOwn()
    {
        QFETCH(int, bytesPerSecond);
        QFETCH(QString, reason);
        QFETCH(int, callSecs);
        QTemporaryDir root;
        for (const QString &dir : {"a", "b", "c", "d"})
            QVERIFY(QDir().mkpath(root.filePath(dir)));
        test::FakeFtpServer ftp;
        ftp.setBytesPerSecond(bytesPerSecond);
        ftp.setListedFiles(500); // about 35 kB: over a minute at 512 bytes a second
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        if (bytesPerSecond == 0)
            QVERIFY(ftp.holdTransfers(true));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });
        LibraryScanner::Limits limits;
        if (bytesPerSecond == 0) {
            limits.ftp.silenceMs = callSecs * 1000;
        } else {
            limits.ftp.deadlineMs = callSecs * 1000;
            limits.ftp.silenceMs = 3000; // the slow share sends at least every two seconds
        }
        scanner.setLimits(limits);
        QList<LibrarySource> sources;
        for (const QString &dir : {"a", "b", "c", "d"})
            sources << source(SourceType::Ftp, ftp.baseUrl() + "/" + dir + "/");

        const LibraryScanner::CategoryScan scan = scanOf({"c", "Filme", PrivateKind::Video, false, sources});
        QCOMPARE(scan.failed.size(), sources.size());
        for (const SourceProblem &p : scan.failed) {
            QCOMPARE(reasonName(p.reason), reason);
            // The two read later waited a whole call for their turn (which
            // would have told them with twice the seconds).
            QVERIFY2(p.waitedSecs >= callSecs - 1 && p.waitedSecs <= callSecs + 2,
                     qPrintable(QString("%1 told with %2 s").arg(p.label).arg(p.waitedSecs)));
        }
    }

    // Sources whose listings wait for one of their server's connections
    // are told as they wait, and no longer once their turn has come.
    void sourcesWaitingForAConnectionAreTold()
    {
        QTemporaryDir root;
        for (const QString &dir : {"a", "b", "c", "d", "e"})
            touch(root.filePath(dir + "/" + dir + ".mkv"));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        QVERIFY(ftp.holdTransfers(true));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000;
        limits.ftp.silenceMs = 120000;
        scanner.setLimits(limits);
        QList<LibrarySource> sources;
        for (const QString &dir : {"a", "b", "c", "d", "e"})
            sources << source(SourceType::Ftp, ftp.baseUrl() + "/" + dir + "/");
        auto told = std::make_shared<QList<int>>();
        LibraryScanner::ScanControl control;
        control.waiting = [told](int waiting) { told->append(waiting); };
        auto scan = std::make_shared<std::optional<LibraryScanner::CategoryScan>>();
        categoryInto({"c", "Filme", PrivateKind::Video, false, sources}, control, scan);
        QTRY_COMPARE(ftp.heldTransfers(), FtpTransfers::PerServer);
        QTRY_VERIFY(!told->isEmpty() && told->last() == sources.size() - FtpTransfers::PerServer);
        QCOMPARE(L::of()->libsourcesWaiting(3), "3 sources wait for a free connection");

        QVERIFY(ftp.holdTransfers(false));
        QTRY_VERIFY2(scan->has_value(), "the scan did not end once the share answered");
        QCOMPARE((*scan)->entries.size(), sources.size());
        QCOMPARE(told->last(), 0);
    }

    // Two categories whose sources lie on one server: while the listings
    // of one are held (its share sends nothing) and more of them wait for
    // their turn, the other category's single listing is read.
    void categoriesOfOneServerTakeTurns()
    {
        QTemporaryDir root;
        for (const QString &dir : {"a1", "a2", "a3", "a4"})
            touch(root.filePath(dir + "/" + dir + ".mkv"));
        touch(root.filePath("b/b.mkv"));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        QVERIFY(ftp.holdTransfers(true, "/a"));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000; // far beyond the waits below
        limits.ftp.silenceMs = 120000;
        scanner.setLimits(limits);

        QList<LibrarySource> many;
        for (const QString &dir : {"a1", "a2", "a3", "a4"})
            many << source(SourceType::Ftp, ftp.baseUrl() + "/" + dir + "/");
        auto held = std::make_shared<std::optional<LibraryScanner::CategoryScan>>();
        categoryInto({"a", "Viele", PrivateKind::Video, false, many}, {}, held);
        QTRY_COMPARE(ftp.heldTransfers(), FtpTransfers::PerServer);

        auto single = std::make_shared<std::optional<LibraryScanner::CategoryScan>>();
        categoryInto({"b", "Eine", PrivateKind::Video, false, {source(SourceType::Ftp, ftp.baseUrl() + "/b/")}}, {},
                     single);
        QTRY_VERIFY2(single->has_value(), "the single listing waited behind the other category's");
        QCOMPARE(namesOf((*single)->entries), QStringList{"b.mkv"});
        QVERIFY(!held->has_value());
        QCOMPARE(ftp.heldTransfers(), FtpTransfers::PerServer);

        QVERIFY(ftp.holdTransfers(false));
        QTRY_VERIFY2(held->has_value(), "the held category did not end once its share answered");
        QCOMPARE(namesOf((*held)->entries), (QStringList{"a1.mkv", "a2.mkv", "a3.mkv", "a4.mkv"}));
    }

    // Loads of one FTP photo at the same time (the grid's tile asked twice,
    // the viewer) share one transfer, and the viewer opened after the grid
    // has the photo shows it without fetching it again.
    void ftpPhotoIsFetchedOnceForGridAndViewer()
    {
        QTemporaryDir root;
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(root.filePath("bild.jpg")));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        const QList<MediaEntry> photos = test::await(scanner.scanSource(source(SourceType::Ftp, ftp.baseUrl()),
                                                                        PrivateKind::Image));
        QCOMPARE(namesOf(photos), QStringList{"bild.jpg"});
        const qsizetype loginsBefore = ftp.logins().size();
        QVERIFY(ftp.holdTransfers(true));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });

        auto grid = std::make_unique<QObject>();
        QList<Result<QImage>> tiles;
        for (int i = 0; i < 2; ++i) {
            tiles.append(std::make_shared<std::optional<QImage>>());
            loadInto(LibImage::fromEntry(photos.at(0)), grid.get(), tiles.last());
        }
        QTRY_COMPARE(ftp.heldTransfers(), 1);
        QVERIFY(ftp.holdTransfers(false));
        for (const auto &tile : tiles) {
            QTRY_VERIFY2(tile->has_value(), "a tile's load did not end");
            QVERIFY(!(*tile)->isNull());
        }
        const QImage shown = test::await(LibraryPictures::load(LibImage::fromEntry(photos.at(0)), QSize(64, 64),
                                                               grid.get(), true));
        QVERIFY(!shown.isNull());
        QCOMPARE(ftp.logins().size() - loginsBefore, 1);
    }

    // An FTP photo still loading when its page closes ends with the page.
    void ftpPhotoLoadEndsWithItsPage()
    {
        QTemporaryDir root;
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(root.filePath("bild.jpg")));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000;
        scanner.setLimits(limits);
        const QList<MediaEntry> photos = test::await(scanner.scanSource(source(SourceType::Ftp, ftp.baseUrl()),
                                                                        PrivateKind::Image));
        QCOMPARE(namesOf(photos), QStringList{"bild.jpg"});
        QVERIFY(ftp.holdTransfers(true));
        auto release = qScopeGuard([&ftp] { ftp.holdTransfers(false); });

        auto page = std::make_unique<QObject>();
        auto got = std::make_shared<std::optional<QImage>>();
        loadInto(LibImage::fromEntry(photos.at(0)), page.get(), got);
        QTRY_COMPARE(ftp.heldTransfers(), 1);
        page.reset();
        QTRY_VERIFY2(got->has_value(), "the download ran on after its page closed");
        QVERIFY((*got)->isNull());
    }

    // The connection test of a share that holds its listing ends within
    // the wait it announces, also for a series category (which reads the
    // series folders after the listing), and also while scans of the same
    // server take all of its connections.
    void connectionTestEndsWithinItsWait()
    {
        QTemporaryDir root;
        touch(root.filePath("serien/Küstenwache/K S01E01.mkv"));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 120000;
        limits.testDeadlineMs = 2000;
        scanner.setLimits(limits);
        QCOMPARE(scanner.testWaitSecs(), 2);
        const LibrarySource s = source(SourceType::Ftp, ftp.baseUrl() + "/serien/");
        QCOMPARE(test::await(scanner.testSource(s, PrivateKind::Series)), std::nullopt);

        QVERIFY2(ftp.holdTransfers(true), qPrintable(ftp.error()));
        QList<Result<QList<MediaEntry>>> scans;
        for (int i = 0; i < FtpTransfers::PerServer; ++i) {
            scans.append(std::make_shared<std::optional<QList<MediaEntry>>>());
            scanInto(source(SourceType::Ftp, ftp.baseUrl() + "/serien/"), scans.last());
        }
        QTRY_COMPARE(ftp.heldTransfers(), FtpTransfers::PerServer);
        auto got = std::make_shared<std::optional<std::optional<QString>>>();
        QElapsedTimer clock;
        clock.start();
        testInto(s, got);
        QTRY_VERIFY2(got->has_value(), "the connection test waited past its deadline");
        QVERIFY2(clock.elapsed() < 2000 + 5000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
        QVERIFY((*got)->has_value());
        QVERIFY2((*got)->value().startsWith("Nicht erreichbar: "), qPrintable((*got)->value()));
        QVERIFY2(ftp.holdTransfers(false), qPrintable(ftp.error()));
        QTRY_VERIFY(std::all_of(scans.begin(), scans.end(), [](const auto &r) { return r->has_value(); }));
    }
};

QTEST_GUILESS_MAIN(TestLibraryShareFailures)
#include "tst_library_share_failures.moc"
