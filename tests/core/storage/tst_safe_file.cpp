/*
 * Checks how files are written, read back, repaired, migrated and narrowed to owner-only rights,
 * using real files in a temporary application folder. Most tests write with writeSafe(), which
 * keeps a main file and a ".bak" copy, and then look at the bytes, modes or hard links on disk.
 * readSafe() is given prepared pairs of main file and backup and has to choose between text, fresh
 * and damaged. Further tests hold the write queue open to see requests collapse, and map system
 * error numbers to the problem a store reports.
 */
#include "core/storage/safe_file.h"
#include "core/storage/store_write.h"
#include "core/storage/write_queue.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPromise>
#include <QTest>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vyl;

namespace {
// The validity test handed to readSafe(): a text that does not parse as JSON counts as damaged and
// makes it turn to the backup. Empty or blank text does not parse either.
bool isJson(const QString &t) { return !QJsonDocument::fromJson(t.toUtf8()).isNull(); }

// Gives -1 when stat fails, so a missing file cannot pass for one with the expected rights. The
// mask 07777 keeps the special bits in the comparison along with the rwx bits.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeCreatesMainAndBackup()
    {
        test::TempAppFolder app;
        const QString p = app.file("settings.json");
        test::await(writeSafe(p, QStringLiteral("{\"a\":1}")));
        QCOMPARE(app.read("settings.json"), QByteArray("{\"a\":1}"));
        QCOMPARE(app.read("settings.json.bak"), QByteArray("{\"a\":1}"));
        QVERIFY(!QFile::exists(p + ".tmp"));
        // An existing target is replaced.
        test::await(writeSafe(p, QStringLiteral("{\"a\":2}")));
        QCOMPARE(app.read("settings.json"), QByteArray("{\"a\":2}"));
    }

    void tornWriteLeavesReadableFile()
    {
        // A process killed after writing ".tmp" but before the rename leaves
        // the previous complete file in place.
        test::TempAppFolder app;
        const QString p = app.file("s.json");
        test::await(writeSafe(p, QStringLiteral("{\"v\":1}")));
        app.put("s.json.tmp", "{\"v\":2, \"trunc");
        // The truncated ".tmp" must be ignored: the main file is still complete, so version 1 is
        // returned and not the unfinished version 2.
        const SafeRead r = test::await(readSafe(p, isJson));
        QVERIFY(r.text);
        QCOMPARE(*r.text, QStringLiteral("{\"v\":1}"));
        // Killed after deleting the target on a platform that does not
        // replace on rename: the backup brings it back.
        QFile::remove(p);
        const SafeRead r2 = test::await(readSafe(p, isJson));
        QCOMPARE(r2.text.value_or(QString()), QStringLiteral("{\"v\":1}"));
        // Reading has a side effect here: the text found in the backup is also written back as the
        // main file, so the next read no longer depends on the backup.
        QCOMPARE(app.read("s.json"), QByteArray("{\"v\":1}"));
    }

    void readCases_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("expect"); // text, "fresh" or "damaged"
        QTest::addColumn<bool>("repaired");
        // Marks a file that is not created at all. It has to differ from any real content, because
        // a missing file and an unusable one lead to different results: no files gives "fresh",
        // while blank text gives "damaged".
        const QByteArray none = "<none>";
        QTest::newRow("valid main") << QByteArray("{\"x\":1}") << none << "{\"x\":1}" << false;
        QTest::newRow("nothing") << none << none << "fresh" << false;
        QTest::newRow("whitespace only") << QByteArray(" \n\t ") << none << "damaged" << false;
        QTest::newRow("damaged main, good backup") << QByteArray("{bro") << QByteArray("{\"y\":2}") << "{\"y\":2}" << true;
        QTest::newRow("missing main, good backup") << none << QByteArray("{\"y\":3}") << "{\"y\":3}" << true;
        // An unusable backup is enough for "damaged" even without a main file: it shows that data
        // once existed, so the result must not look like a first start.
        QTest::newRow("missing main, bad backup") << none << QByteArray("nope") << "damaged" << false;
        QTest::newRow("both bad") << QByteArray("x") << QByteArray("y") << "damaged" << false;
    }
    void readCases()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, backup);
        QFETCH(QString, expect);
        QFETCH(bool, repaired);
        test::TempAppFolder app;
        if (main != "<none>")
            app.put("f.json", main);
        if (backup != "<none>")
            app.put("f.json.bak", backup);
        const SafeRead r = test::await(readSafe(app.file("f.json"), isJson));
        // Exactly one of the three outcomes may be set. The sum is 0 if readSafe() reports nothing
        // and 2 if, for example, it returns a text and also calls the file damaged.
        QCOMPARE(int(r.fresh) + int(r.damaged) + int(bool(r.text)), 1);
        if (expect == "fresh")
            QVERIFY(r.fresh);
        else if (expect == "damaged")
            QVERIFY(r.damaged);
        else
            QCOMPARE(r.text.value_or(QString()), expect);
        // After a repair both files hold the backup's text, so the damaged main file must not have
        // been copied over the good backup on the way.
        if (repaired) {
            QCOMPARE(QString::fromUtf8(app.read("f.json")), expect);
            QCOMPARE(QString::fromUtf8(app.read("f.json.bak")), expect);
        }
    }

    // The old folder "vyl_app" lies beside the current support folder. Of its contents the two
    // JSON files are taken over, while crash.log stays behind, and the marker file records the
    // count: 2.
    void migration()
    {
        test::TempAppFolder app;
        QDir parent(app.support());
        parent.cdUp();
        parent.mkpath("vyl_app");
        QDir old(parent.filePath("vyl_app"));
        // QVERIFY leaves the enclosing function with a plain return, so this lambda must keep
        // returning void. The file is flushed and closed when f goes out of scope, before the
        // migration reads it.
        auto put = [&](const QString &n, const QByteArray &b) {
            QFile f(old.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(b);
        };
        put("settings.json", "{\"old\":1}");
        put("profiles.json", "[1]");
        put("crash.log", "old log");
        old.mkpath("sub");

        test::await(migrateWindowsAppData());
        QCOMPARE(app.read("settings.json"), QByteArray("{\"old\":1}"));
        QCOMPARE(app.read("profiles.json"), QByteArray("[1]"));
        QVERIFY(!QFile::exists(app.file("crash.log")));
        QCOMPARE(app.read(".moved_from_vyl_app"), QByteArray("uebernommen: 2 Dateien"));

        // With the marker present nothing is copied again.
        put("extra.json", "{}");
        test::await(migrateWindowsAppData());
        QVERIFY(!QFile::exists(app.file("extra.json")));
    }

    // Files already in the new folder win over old ones of the same name. Of the three old files
    // only radio.json has no counterpart, so the marker counts 1.
    void migrationProtectsExistingSettings()
    {
        test::TempAppFolder app;
        app.put("settings.json", "{\"new\":1}");
        app.put("profiles.json", "[2]");
        QDir parent(app.support());
        parent.cdUp();
        parent.mkpath("vyl_app");
        QDir old(parent.filePath("vyl_app"));
        for (const char *n : {"settings.json", "profiles.json", "radio.json"}) {
            QFile f(old.filePath(QString::fromLatin1(n)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"old\":true}");
        }
        test::await(migrateWindowsAppData());
        QCOMPARE(app.read("settings.json"), QByteArray("{\"new\":1}"));
        QCOMPARE(app.read("profiles.json"), QByteArray("[2]"));
        QCOMPARE(app.read("radio.json"), QByteArray("{\"old\":true}"));
        QCOMPARE(app.read(".moved_from_vyl_app"), QByteArray("uebernommen: 1 Dateien"));
    }

    // The marker is written even when there was nothing to move, with a text of its own in place
    // of a count.
    void migrationWithoutOldFolder()
    {
        test::TempAppFolder app;
        test::await(migrateWindowsAppData());
        QCOMPARE(app.read(".moved_from_vyl_app"), QByteArray("kein alter Ordner"));
    }

    void writesOfOneFileNeverOverlapAndLastWins()
    {
        test::TempAppFolder app;
        const QString p = app.file("q.json");
        // A write of the file is under way until the test lets it end (a
        // real one may end before the next line runs on a busy machine).
        QPromise<void> underWay;
        underWay.start();
        // This job occupies the queue of p until underWay is finished, so the writes requested
        // below are certain to find it busy.
        auto running = WriteQueue::run(p, [f = underWay.future()]() -> QCoro::Task<void> { co_await f; });
        QVERIFY(WriteQueue::busy(p));
        int state = 0;
        int encodes = 0;
        // writeSafe() takes the function instead of a finished text and calls it when the write's
        // turn comes. That is why no call has happened while the first job runs, and why the
        // single later call sees state 3 and not 1 or 2.
        auto encode = [&] {
            ++encodes;
            return QStringLiteral("{\"state\":%1}").arg(state);
        };
        // Three writes requested back to back while it runs: they wait, and
        // collapse into one that sees the newest state.
        state = 1;
        auto a = writeSafe(p, encode);
        state = 2;
        auto b = writeSafe(p, encode);
        state = 3;
        auto c = writeSafe(p, encode);
        QCOMPARE(encodes, 0);
        underWay.finish();
        test::await(std::move(running));
        test::await(std::move(a));
        test::await(std::move(b));
        test::await(std::move(c));
        QCOMPARE(app.read("q.json"), QByteArray("{\"state\":3}"));
        // One encoding for three requests proves that they were merged, yet all three tasks
        // complete, so each caller still learns when its data is on disk.
        QCOMPARE(encodes, 1);
        QVERIFY(!WriteQueue::busy(p));
    }

    // The failure reaches the caller with the system's error number, which
    // a store turns into the reason it tells the user.
    void writeFailureReachesCaller()
    {
        test::TempAppFolder app;
        // The parent folder is deliberately not created, so opening the file for writing fails
        // with ENOENT whatever rights the test runs with.
        const QString p = QDir(app.root()).filePath("missing-folder/x.json");
        int code = 0;
        try {
            test::await(writeSafe(p, QStringLiteral("{}")));
            QFAIL("a write into a missing folder succeeded");
        } catch (const IoError &e) {
            code = e.code();
        }
        QCOMPARE(code, ENOENT);
        QCOMPARE(StoreWrite::failedBy(IoError("x", ENOENT)).problem(), WriteProblem::Other);
    }

    // Full disk and exhausted quota share one problem, as do missing rights and a read-only file
    // system. Any other number, including 0 for an unknown cause, has to end up as Other.
    void writeProblemsByErrorNumber_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("problem");
        QTest::newRow("no space") << ENOSPC << int(WriteProblem::DiskFull);
        QTest::newRow("quota") << EDQUOT << int(WriteProblem::DiskFull);
        QTest::newRow("no access") << EACCES << int(WriteProblem::NoAccess);
        QTest::newRow("read-only") << EROFS << int(WriteProblem::NoAccess);
        QTest::newRow("a folder in the way") << EISDIR << int(WriteProblem::Other);
        QTest::newRow("unknown") << 0 << int(WriteProblem::Other);
    }
    void writeProblemsByErrorNumber()
    {
        QFETCH(int, code);
        QFETCH(int, problem);
        QCOMPARE(int(StoreWrite::failedBy(IoError("x", code)).problem()), problem);
    }

    // --- replacement and rights --------------------------------------------

    void mainFileIsNeverAbsentWhileReplaced()
    {
        // A watcher looks for the file all the time while it is replaced
        // again and again; a delete-then-rename would show a gap.
        test::TempAppFolder app;
        const QString p = app.file("s.json");
        // The file must exist before the watcher starts; otherwise the time before the first write
        // would be counted as a gap.
        safefile::writeSafeBlocking(p, "{}");
        std::atomic<bool> stop{false};
        std::atomic<int> gaps{0};
        // The thread only counts, since a QVERIFY inside it would merely leave the lambda. Both
        // shared variables are atomic, and the count is read after join(), when no further stat
        // can be running.
        std::thread watcher([&] {
            const QByteArray name = QFile::encodeName(p);
            struct stat st {};
            while (!stop)
                if (::stat(name.constData(), &st) != 0)
                    ++gaps;
        });
        for (int i = 0; i < 100; ++i)
            safefile::writeSafeBlocking(p, "{\"v\":" + QByteArray::number(i) + "}");
        stop = true;
        watcher.join();
        QCOMPARE(gaps.load(), 0);
        QCOMPARE(app.read("s.json"), QByteArray("{\"v\":99}"));
    }

    void replacesFilesInsteadOfWritingIntoThem()
    {
        // A second name for the old file and for its backup: a write into
        // the file would change what they show, a replacement does not.
        test::TempAppFolder app;
        const QString p = app.file("s.json");
        test::await(writeSafe(p, QStringLiteral("{\"v\":1}")));
        // A hard link keeps pointing to the same inode. If the new version arrives by rename,
        // ".old" still shows version 1; if the file were truncated and rewritten, both names would
        // show version 2.
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".old").constData()) == 0);
        QVERIFY(::link(QFile::encodeName(p + ".bak").constData(), QFile::encodeName(p + ".bak.old").constData()) == 0);
        test::await(writeSafe(p, QStringLiteral("{\"v\":2}")));
        QCOMPARE(app.read("s.json"), QByteArray("{\"v\":2}"));
        QCOMPARE(app.read("s.json.bak"), QByteArray("{\"v\":2}"));
        QCOMPARE(app.read("s.json.old"), QByteArray("{\"v\":1}"));
        QCOMPARE(app.read("s.json.bak.old"), QByteArray("{\"v\":1}"));
        QVERIFY(!QFile::exists(p + ".tmp"));
        QVERIFY(!QFile::exists(p + ".bak.tmp"));
    }

    // The mask 0277 is the hard case: a file created with 0600 under it ends up as 0400, so the
    // creation mode alone is not enough and the rights have to be set explicitly. With 022 a plain
    // 0666 file would become 0644.
    void writtenFilesAreOwnerOnlyWhateverTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 277 (owner may not write)") << 0277;
    }
    void writtenFilesAreOwnerOnlyWhateverTheUmask()
    {
        QFETCH(int, mask);
        test::TempAppFolder app;
        const QString p = app.file("s.json");
        const QString list = app.file("profiles.json");
        // A temporary file left with wide rights by an earlier run.
        app.put("s.json.tmp", "stale");
        QVERIFY(::chmod(QFile::encodeName(p + ".tmp").constData(), 0666) == 0);
        const mode_t old = ::umask(mode_t(mask));
        test::await(writeSafe(p, QStringLiteral("{}")));
        // The second write replaces files that now exist, so the rights are checked for a
        // replacement as well as for a first creation.
        test::await(writeSafe(p, QStringLiteral("{\"a\":1}")));
        safefile::writeAtomicBlocking(list, "{}");
        ::umask(old);
        for (const QString &f : {p, p + ".bak", list})
            QCOMPARE(modeOf(f), 0600);
    }

    // The pattern "profiles*.json" covers profiles.json and profiles.bak.json, and
    // "profile_*.json" covers profile_a.json. The file other.json matches neither and must keep
    // 0644, so the call may not narrow the whole folder.
    void restrictToOwnerNarrowsMatchingFilesOnly()
    {
        test::TempAppFolder app;
        for (const char *n : {"profiles.json", "profiles.bak.json", "profile_a.json", "other.json"}) {
            app.put(QString::fromLatin1(n), "{}");
            QVERIFY(::chmod(QFile::encodeName(app.file(QString::fromLatin1(n))).constData(), 0644) == 0);
        }
        safefile::restrictToOwner(app.support(), {"profiles*.json", "profile_*.json"});
        QCOMPARE(modeOf(app.file("profiles.json")), 0600);
        QCOMPARE(modeOf(app.file("profiles.bak.json")), 0600);
        QCOMPARE(modeOf(app.file("profile_a.json")), 0600);
        QCOMPARE(modeOf(app.file("other.json")), 0644);
        safefile::restrictToOwner(app.file("missing.json")); // nothing to do, no error
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safe_file.moc"
