// Kills a process that saves in a loop at random moments and checks the
// files after each kill the way the next start reads them: the settings, the
// profile list and the viewing data; the crash log while it is trimmed; the
// key file while it is made; the sealed values of the settings, the private
// library and the planned recordings; an update package while it is kept. Each loop kills up to its number of times, but
// stops after its time budget once it killed a minimum number of times (a
// busy machine starts the helper slowly); VYL_CRASH_TRIALS sets the number
// of kills of each loop, all of which then run (for long runs by hand).
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/private_library.h"
#include "core/profiles/profile_manager.h"
#include "core/online/sync_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/update/update_service.h"
#include "core/utils/app_paths.h"
#include "support/await.h"
#include "support/temp_app_folder.h"
#include "support/tools/crash_saver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTest>
#include <memory>
#include <vector>

using namespace vyl;
namespace cs = vyl::test::crash_saver;

namespace {

// How many kills a loop makes: `normal` ones, fewer when its time budget
// runs out first, never fewer than MinTrials; VYL_CRASH_TRIALS kills exactly.
class Trials {
public:
    static constexpr int MinTrials = 8;
    static constexpr qint64 BudgetMs = 40000;

    explicit Trials(int normal)
    {
        const int wanted = qEnvironmentVariableIntValue("VYL_CRASH_TRIALS");
        m_fixed = wanted > 0;
        m_wanted = m_fixed ? wanted : normal;
        m_clock.start();
    }
    // Whether trial number `next` (from 1) runs.
    bool runs(int next)
    {
        const bool more =
            next <= m_wanted && (m_fixed || next <= MinTrials || m_clock.elapsed() < BudgetMs);
        if (!more && !m_told) {
            m_told = true;
            qInfo("%d of %d kills in %lld s", next - 1, m_wanted, m_clock.elapsed() / 1000);
        }
        return more;
    }

private:
    QElapsedTimer m_clock;
    int m_wanted = 0;
    bool m_fixed = false;
    bool m_told = false;
};

// What one channel ("S", "P" or "D") of the helper acknowledged.
struct Channel {
    qint64 stored = 0;  // the value the files held before this run
    qint64 acked = -1;  // newest acknowledged value of this run, -1: none
    qint64 first = 0;   // the run's first value minus one
    // The files must hold the newest acknowledged value, or the one that
    // was being written when the kill came (its acknowledgement was lost).
    bool accepts(qint64 loaded) const
    {
        const qint64 newest = acked >= 0 ? acked : stored;
        const qint64 inFlight = acked >= 0 ? acked + 1 : first + 1;
        return loaded == newest || loaded == inFlight;
    }
};

bool holdsObject(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return true;
    return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).isObject();
}

bool holdsArray(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return true;
    return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).isArray();
}

// The round a text of the form "<prefix><round>" is of, -1 for another text.
qint64 roundOf(const QString &text, const QString &prefix)
{
    bool ok = false;
    const qint64 round = text.startsWith(prefix) ? text.mid(prefix.size()).toLongLong(&ok) : -1;
    return ok ? round : -1;
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT
private:
    test::TempAppFolder *m_app = nullptr;
    QMap<QString, Channel> m_channels;

    // Starts the helper, waits for its "READY" (and, when given, for a
    // first acknowledgement of untilAck), kills it after delayMs and returns
    // what it printed.
    QByteArray runAndKill(qint64 first, int delayMs, const QByteArray &untilAck = {}, const QString &mode = {})
    {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{m_app->root(), QString::number(first)};
        if (!mode.isEmpty())
            args << mode;
        helper.start(QStringLiteral(VYL_CRASH_SAVER), args);
        if (!helper.waitForStarted(20000))
            qFatal("helper did not start");
        QByteArray out;
        const QByteArray wanted = untilAck.isEmpty() ? QByteArray("READY\n") : untilAck;
        QElapsedTimer t;
        t.start();
        while (!out.contains(wanted) && t.elapsed() < 60000) {
            if (helper.state() != QProcess::Running)
                qFatal("helper ended early: %s", helper.readAllStandardError().constData());
            helper.waitForReadyRead(100);
            out += helper.readAllStandardOutput();
        }
        if (!out.contains(wanted))
            qFatal("helper never printed %s", wanted.constData());
        QThread::msleep(delayMs);
        helper.kill(); // SIGKILL
        helper.waitForFinished(20000);
        return out + helper.readAllStandardOutput();
    }

    void account(const QByteArray &output, qint64 first)
    {
        for (Channel &c : m_channels) {
            c.acked = -1;
            c.first = first;
        }
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && m_channels.contains(QString::fromLatin1(parts[0])))
                m_channels[QString::fromLatin1(parts[0])].acked = parts[1].toLongLong();
        }
    }

    // Loads everything through the real code, as the next start would.
    void loadAndCheck(const QString &trial)
    {
        for (const char *name : {"settings.json.bak", "profiles.bak.json", "profiles.json"})
            QVERIFY2(holdsObject(m_app->file(QString::fromLatin1(name))), qPrintable(trial + ": torn " + name));

        AppSettings::resetForTest(SecretBox::inMemory(cs::key()));
        AppSettings &s = AppSettings::instance();
        test::await(s.load());
        QVERIFY2(!s.writeGuard(), qPrintable(trial));
        QVERIFY2(s.supportName.startsWith(QLatin1Char('n')), qPrintable(trial + ": settings lost"));
        const qint64 settingsValue = s.supportName.mid(1).toLongLong();
        QVERIFY2(m_channels["S"].accepts(settingsValue), qPrintable(trial + ": settings hold " + s.supportName));
        QCOMPARE(s.m3uUrl, cs::M3uUrl);
        QCOMPARE(s.playlists.size(), 2);
        QCOMPARE(s.playlists.first().pass, cs::Password);

        ProfileManager &pm = ProfileManager::instance();
        pm.resetForTest();
        CategoryOrderStore::instance().resetForTest();
        test::await(pm.init());
        QStringList names;
        for (const Profile &p : pm.profiles)
            names << p.name;
        QVERIFY2(names.contains(QStringLiteral("Standard")) && names.contains(cs::SecondProfile),
                 qPrintable(trial + ": profiles " + names.join(QLatin1Char(','))));
        qint64 listValue = 0;
        for (const Profile &p : pm.profiles)
            if (p.name == cs::SecondProfile)
                listValue = p.startStunden;
        QVERIFY2(m_channels["P"].accepts(listValue), qPrintable(trial + ": list holds " + QString::number(listValue)));
        QCOMPARE(pm.active().name, QStringLiteral("Standard"));
        const auto progress = pm.movieProgressFor(cs::FilmId, cs::FilmTitle, cs::FilmYear);
        QVERIFY2(progress, qPrintable(trial + ": viewing data lost"));
        QVERIFY2(m_channels["D"].accepts(progress->pos),
                 qPrintable(trial + ": viewing data hold " + QString::number(progress->pos)));

        m_channels["S"].stored = settingsValue;
        m_channels["P"].stored = listValue;
        m_channels["D"].stored = progress->pos;
        pm.resetForTest();
    }

    // The crash log after a kill: never shorter than what a trim keeps, every
    // whole line after the first (which a trim may cut at its front) well
    // formed, and the newest acknowledged round is there (or a newer one).
    void checkLog(const QString &trial)
    {
        const QByteArray log = m_app->read(QStringLiteral("crash.log"));
        QVERIFY2(log.size() >= CrashLog::TrimKeepChars,
                 qPrintable(trial + ": crash.log holds only " + QString::number(log.size()) + " bytes"));
        static const QRegularExpression wellFormed(QStringLiteral(
            "^\\[[-0-9T:.]+\\] MARKE (\\d+MB|\\?) · runde (\\d+) zeile (\\d+) x{%1}$").arg(cs::LogPadding));
        QList<QByteArray> lines = log.split('\n');
        lines.removeLast(); // after the last line feed: empty, or a line the kill cut off while it was appended
        qint64 newest = -1;
        for (int i = 1; i < lines.size(); ++i) {
            // An append cut off by an earlier kill leaves a line without its
            // end, which the next run's first line then follows on the same
            // line: that line is judged from where the new one begins.
            QString line = QString::fromUtf8(lines.at(i));
            auto m = wellFormed.match(line);
            if (!m.hasMatch() && line.lastIndexOf(QLatin1Char('[')) > 0)
                m = wellFormed.match(line.mid(line.lastIndexOf(QLatin1Char('['))));
            QVERIFY2(m.hasMatch(), qPrintable(trial + ": torn line " + QString::number(i)));
            newest = std::max(newest, m.captured(2).toLongLong());
        }
        const Channel &c = m_channels["L"];
        const qint64 acked = c.acked >= 0 ? c.acked : c.stored;
        QVERIFY2(newest >= acked,
                 qPrintable(trial + ": newest round " + QString::number(newest) + ", acknowledged " + QString::number(acked)));
        m_channels["L"].stored = newest;
    }

    // The key file after a kill: absent or a whole key, and a sealed value
    // on the disk always opens with the key on the disk.
    void checkKey(const QString &trial)
    {
        const QString keyFile = m_app->file(QStringLiteral("secret.key"));
        std::optional<QByteArray> key;
        if (QFile::exists(keyFile)) {
            key = QByteArray::fromBase64(m_app->read(QStringLiteral("secret.key")).trimmed());
            QVERIFY2(key->size() == SecretBox::KeyBytes,
                     qPrintable(trial + ": secret.key holds " + QString::number(key->size()) + " key bytes"));
        }
        if (!QFile::exists(m_app->file(cs::SealedFile)))
            return;
        QVERIFY2(key, qPrintable(trial + ": a sealed value without its key"));
        const auto box = SecretBox::inMemory(*key);
        test::await(box->ensureKey());
        const SecretBox::Opened opened = box->open(QString::fromUtf8(m_app->read(cs::SealedFile)));
        QVERIFY2(!opened.failed && opened.value.startsWith(QLatin1String("wert ")),
                 qPrintable(trial + ": the key on the disk does not open the sealed value"));
        const qint64 value = opened.value.mid(5).toLongLong();
        QVERIFY2(m_channels["K"].accepts(value), qPrintable(trial + ": sealed value " + opened.value));
        m_channels["K"].stored = value;
    }

    // The sealed values after a kill, loaded as the next start loads them:
    // each opens with the key and is of the newest acknowledged round or of
    // the one in flight; no file holds one of them in the clear.
    void checkSecrets(const QString &trial)
    {
        for (const char *name : {"settings.json", "settings.json.bak", "private_library.json", "private_library.json.bak"})
            QVERIFY2(holdsObject(m_app->file(QString::fromLatin1(name))), qPrintable(trial + ": torn " + name));
        for (const char *name : {"scheduled_recordings.json", "scheduled_recordings.json.bak"})
            QVERIFY2(holdsArray(m_app->file(QString::fromLatin1(name))), qPrintable(trial + ": torn " + name));
        const QDir support(m_app->support());
        for (const QString &name : support.entryList(QDir::Files | QDir::Hidden))
            for (const QString &mark : cs::ClearMarks)
                QVERIFY2(!m_app->read(name).contains(mark.toUtf8()), qPrintable(trial + ": " + name + " holds " + mark));

        AppSettings::resetForTest(SecretBox::inMemory(cs::key()));
        AppSettings &s = AppSettings::instance();
        test::await(s.load());
        const qint64 access = roundOf(s.xtreamPassword, cs::accessPassword(0).chopped(1));
        QVERIFY2(m_channels["A"].accepts(access), qPrintable(trial + ": access password of round " + QString::number(access)));

        PrivateLibrary &lib = PrivateLibrary::instance();
        lib.resetForTest();
        test::await(lib.init());
        QList<LibrarySource> sources;
        for (const PrivateCategory &c : lib.categories())
            if (c.name == cs::LibraryCategory)
                sources = c.sources;
        // Older sources stay when a kill came before they were removed.
        QVERIFY2(!sources.isEmpty(), qPrintable(trial + ": no library source"));
        qint64 library = -1;
        for (const LibrarySource &source : sources) {
            const qint64 round = roundOf(source.pass, cs::libraryPassword(0).chopped(1));
            QVERIFY2(round >= 0 && source.user == cs::LibraryUser, qPrintable(trial + ": a library login was lost"));
            library = std::max(library, round);
        }
        QVERIFY2(m_channels["B"].accepts(library), qPrintable(trial + ": library source of round " + QString::number(library)));

        ScheduledRecordingService &plan = ScheduledRecordingService::instance();
        plan.resetForTest();
        test::await(plan.init());
        const QList<ScheduledRecording> planned = plan.planned();
        QVERIFY2(!planned.isEmpty(), qPrintable(trial + ": no plan"));
        qint64 recording = -1;
        for (const ScheduledRecording &e : planned) {
            const qint64 round = roundOf(e.title, cs::recordingTitle(0).chopped(1));
            QVERIFY2(round >= 0 && ScheduledRecording::playableAddress(e.streamUrl, s.secretBox().get())
                                       == cs::recordingAddress(round),
                     qPrintable(trial + ": the address of " + e.title + " was lost"));
            recording = std::max(recording, round);
        }
        QVERIFY2(m_channels["R"].accepts(recording), qPrintable(trial + ": plan of round " + QString::number(recording)));
        plan.resetForTest();
        lib.resetForTest();
        m_channels["A"].stored = access;
        m_channels["B"].stored = library;
        m_channels["R"].stored = recording;
    }

    // The update marker after a kill names a whole package of the newest
    // acknowledged round or of the one in flight, which the next start takes
    // as kept; that start leaves no cut-off download behind.
    void checkUpdate(const QString &trial)
    {
        const QString marker = m_app->file(QString::fromLatin1(UpdateService::KeptFile));
        QVERIFY2(holdsObject(marker) && holdsObject(marker + ".bak"), qPrintable(trial + ": torn update marker"));
        Channel &c = m_channels["U"];
        QVERIFY2(QFile::exists(marker) || (c.acked < 0 && c.stored == 0), qPrintable(trial + ": the update marker is gone"));
        if (QFile::exists(marker)) {
            const QJsonObject kept = QJsonDocument::fromJson(m_app->read(QString::fromLatin1(UpdateService::KeptFile))).object();
            const qint64 round = kept.value("versionCode").toInteger();
            QVERIFY2(c.accepts(round), qPrintable(trial + ": the marker names round " + QString::number(round)));
            QFile package(kept.value("file").toString());
            QVERIFY2(package.open(QIODevice::ReadOnly), qPrintable(trial + ": the kept package is gone"));
            const QString sha = QString::fromLatin1(QCryptographicHash::hash(package.readAll(), QCryptographicHash::Sha256).toHex());
            QVERIFY2(sha == kept.value("sha256").toString(), qPrintable(trial + ": the kept package is torn"));
            UpdateService::instance().resetForTest();
            QVERIFY2(test::await(UpdateService::instance().alreadyKept(UpdateInfo{{}, int(round), {}, {}, false, sha})),
                     qPrintable(trial + ": the next start does not know the kept package"));
            c.stored = round;
        }
        test::await(UpdateService::removeLeftDownloads());
        const QStringList left = QDir(AppPaths::downloadsDir())
                                     .entryList({QLatin1String(UpdateService::PrivateFolderPrefix) + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(trial + ": left behind " + left.join(QLatin1Char(' '))));
    }

    // Kills the helper of mode at random moments (up to maxDelayMs after it
    // is ready) and runs check after each kill. With progress, every second
    // kill comes a few milliseconds after the helper printed it instead (a
    // short step that random moments would seldom meet).
    void killLoop(const QString &mode, const QByteArray &setupAck, Trials trials, int maxDelayMs,
                  void (TestCrashSafety::*check)(const QString &), const QByteArray &progress = {})
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        qInfo("seed %u", seed);
        qint64 first = 0;
        account(runAndKill(first, 0, setupAck, mode), first);
        (this->*check)(QStringLiteral("set-up"));
        if (QTest::currentTestFailed())
            return;
        for (int trial = 1; trials.runs(trial); ++trial) {
            first = qint64(trial) * 1'000'000;
            const bool afterProgress = !progress.isEmpty() && trial % 2 == 0;
            const int delay = int(rng.bounded(afterProgress ? 6 : maxDelayMs));
            account(runAndKill(first, delay, afterProgress ? progress : QByteArray(), mode), first);
            (this->*check)(QStringLiteral("trial %1 (seed %2, %3 ms after %4)")
                               .arg(trial)
                               .arg(seed)
                               .arg(delay)
                               .arg(afterProgress ? QString::fromLatin1(progress.trimmed()) : QStringLiteral("READY")));
            if (QTest::currentTestFailed())
                return;
        }
    }

private Q_SLOTS:
    void init()
    {
        m_app = new test::TempAppFolder;
        SyncService::instance().resetForTest();
        m_channels = {{"S", {}}, {"P", {}}, {"D", {}}, {"L", {}}, {"K", {}},
                      {"A", {}}, {"B", {}}, {"R", {}}, {"U", {}}};
    }
    void cleanup()
    {
        ProfileManager::instance().resetForTest();
        PrivateLibrary::instance().resetForTest();
        ScheduledRecordingService::instance().resetForTest();
        UpdateService::instance().resetForTest();
        AppSettings::resetForTest();
        delete m_app;
        m_app = nullptr;
    }

    void everyFileSurvivesKillsDuringSaves()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        qInfo("seed %u", seed);

        // Set-up: one full round, so every file exists.
        qint64 first = 0;
        account(runAndKill(first, 0, "D 1\n"), first);
        loadAndCheck(QStringLiteral("set-up"));
        if (QTest::currentTestFailed())
            return;

        Trials trials(40);
        for (int trial = 1; trials.runs(trial); ++trial) {
            first = qint64(trial) * 1'000'000;
            const int delay = int(rng.bounded(60));
            account(runAndKill(first, delay), first);
            loadAndCheck(QStringLiteral("trial %1 (seed %2, %3 ms)").arg(trial).arg(seed).arg(delay));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A process that dies of a fatal signal leaves its block in the log,
    // written by the crash handler alone.
    void fatalSignalLeavesItsBlock()
    {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
        QSKIP("the sanitizers handle fatal signals themselves");
#endif
#endif
        QProcess helper;
        helper.start(QStringLiteral(VYL_CRASH_SAVER), {m_app->root(), QStringLiteral("0"), QStringLiteral("segv")});
        QVERIFY2(helper.waitForFinished(60000), "the helper did not end");
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        const QString log = QString::fromUtf8(m_app->read(QStringLiteral("crash.log")));
        static const QRegularExpression block(QStringLiteral("\\[(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] "
                                                             "Plattform: Signal 11\n(.+\n)+---\n$"));
        const auto m = block.match(log);
        QVERIFY2(m.hasMatch(), qPrintable(log.right(2000)));
        // Local time, as every other line of the log.
        const QDateTime when = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 120);
    }

    // Every flush of the helper makes the log long enough to be trimmed.
    void crashLogSurvivesKillsDuringTrims() { killLoop(QStringLiteral("log"), "L 3\n", Trials(30), 400, &TestCrashSafety::checkLog); }

    void sealedValuesSurviveKillsDuringSaves()
    {
        killLoop(QStringLiteral("secrets"), "R 1\n", Trials(10), 80, &TestCrashSafety::checkSecrets);
    }

    void updatePackageSurvivesKillsWhileItIsKept()
    {
        killLoop(QStringLiteral("update"), "U 1\n", Trials(10), 100, &TestCrashSafety::checkUpdate, "NAMING\n");
    }

    void keyFileSurvivesKillsWhileItIsMade() { killLoop(QStringLiteral("key"), "K 1\n", Trials(30), 60, &TestCrashSafety::checkKey); }

    // Starts opened at once (a double click, autostart and a click) make the
    // key file together: each must go on with the key the file holds, or
    // what it seals cannot be opened by the next start.
    void startsMakingTheKeyAtOnceAgreeWithTheFile()
    {
        constexpr int Starts = 4;
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < Starts; ++i) {
            auto &p = starts.emplace_back(std::make_unique<QProcess>());
            p->start(QStringLiteral(VYL_CRASH_SAVER), {m_app->root(), QStringLiteral("0"), QStringLiteral("makekey")});
            QVERIFY2(p->waitForStarted(20000), "a helper did not start");
        }
        auto lineOf = [](QProcess &p) {
            QElapsedTimer t;
            t.start();
            while (!p.canReadLine() && p.state() == QProcess::Running && t.elapsed() < 30000)
                p.waitForReadyRead(100);
            return p.readLine().trimmed();
        };
        for (auto &p : starts)
            QCOMPARE(lineOf(*p), QByteArray("READY"));
        const QString keyFile = m_app->file(QStringLiteral("secret.key"));
        Trials trials(200);
        for (int round = 1; trials.runs(round); ++round) {
            QFile::remove(keyFile);
            // All at once: each start gets its line before any answers.
            for (auto &p : starts)
                p->write("go\n");
            for (auto &p : starts)
                p->waitForBytesWritten(20000);
            QList<QByteArray> keys;
            for (auto &p : starts)
                keys.append(lineOf(*p));
            const QByteArray onDisk = "KEY " + m_app->read(QStringLiteral("secret.key")).trimmed();
            for (int i = 0; i < Starts; ++i)
                QVERIFY2(keys.at(i) == onDisk, qPrintable(QStringLiteral("round %1, start %2 kept %3, the file holds %4")
                                                              .arg(round)
                                                              .arg(i)
                                                              .arg(QString::fromLatin1(keys.at(i)),
                                                                   QString::fromLatin1(onDisk))));
        }
        for (auto &p : starts) {
            p->closeWriteChannel();
            p->waitForFinished(20000);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crash_safety.moc"
