#include "settings_fixture.h"

#include "core/library/private_library.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/utils/clock.h"
#include "core/utils/redact.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QTest>

using namespace vyl;
using test::SettingsFixture;

namespace {

QByteArray keyOf(char c) { return QByteArray(SecretBox::KeyBytes, c); }

// Plain texts that must never reach the disk.
const QByteArray Secrets[] = {"xtr-pass-1", "tmdb-key-2", "list-pass-3"};

void verifyNoClearSecret(const SettingsFixture &f)
{
    for (const char *name : {"settings.json", "settings.json.bak"}) {
        const QByteArray raw = f.app.read(name);
        QVERIFY2(!raw.isEmpty(), name);
        for (const QByteArray &secret : Secrets)
            QVERIFY2(!raw.contains(secret), name);
        QVERIFY(raw.contains(SecretBox::Marker));
    }
}

const QByteArray LegacyFile =
    R"({"xtreamHost":"http://old","xtreamUsername":"u","xtreamPassword":"xtr-pass-1","tmdbApiKey":"tmdb-key-2",)"
    R"("playlists":[{"id":"a","name":"Old","host":"http://old","user":"u","pass":"xtr-pass-1"},)"
    R"({"id":"b","name":"Two","host":"http://two","user":"v","pass":"list-pass-3","kind":"xtream","url":""}],)"
    R"("activePlaylistId":"a"})";

// A session bus runs where its address names one: the tests' own address
// names a socket that does not exist, so the key file is used there.
bool sessionBusPresent()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return false;
    const QString unixPath = QStringLiteral("unix:path=");
    if (!address.startsWith(unixPath))
        return true;
    return QFileInfo::exists(address.mid(unixPath.size()).section(QLatin1Char(','), 0, 0));
}

// Completes on a later turn of the event loop, as an answer over the bus.
QCoro::Task<void> laterTurn()
{
    auto answer = std::make_shared<QPromise<void>>();
    answer->start();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [answer] { answer->finish(); }, Qt::QueuedConnection);
    co_await answer->future();
}

// A secret store in memory that answers on a later turn, as a real one
// does. Its answers wait until the test opens it, so that two starts both
// hear "no entry" before either stores a key.
class GatedKeyStore : public KeyStore {
public:
    GatedKeyStore() { m_gate.start(); }
    QCoro::Task<Read> read() override
    {
        ++reads;
        co_await m_gate.future();
        co_await laterTurn();
        if (key.isEmpty())
            co_return Read{Answer::NoEntry, {}};
        co_return Read{Answer::Key, key};
    }
    QCoro::Task<bool> write(QByteArray k) override
    {
        ++writes;
        co_await laterTurn();
        key = k;
        co_return true;
    }
    void open() { m_gate.finish(); }

    int reads = 0;
    int writes = 0;
    QByteArray key;

private:
    QPromise<void> m_gate;
};

} // namespace

class TestSecretBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sealAndOpen()
    {
        auto box = SecretBox::inMemory(keyOf('k'));
        test::await(box->ensureKey());
        QVERIFY(box->hasKey());
        QVERIFY(!box->keyIsTemporary());
        const QString plain = QStringLiteral("pässwort ✓ \"x\"");
        const QString a = box->seal(plain);
        const QString b = box->seal(plain);
        QVERIFY(SecretBox::isSealed(a));
        QVERIFY(a != b); // a fresh nonce every time
        QVERIFY(!a.contains(QStringLiteral("pässwort")));
        QCOMPARE(box->open(a).value, plain);
        QVERIFY(!box->open(a).failed && !box->open(a).wasPlain);
        QCOMPARE(box->seal({}), QString());

        const auto legacy = box->open(QStringLiteral("plain"));
        QVERIFY(legacy.wasPlain);
        QCOMPARE(legacy.value, QStringLiteral("plain"));

        auto other = SecretBox::inMemory(keyOf('o'));
        test::await(other->ensureKey());
        QVERIFY(other->open(a).failed);
        QCOMPARE(other->open(a).value, QString());

        // Altered or cut texts fail instead of yielding garbage.
        QString altered = a;
        altered[altered.size() - 3] = altered.at(altered.size() - 3) == QLatin1Char('A') ? 'B' : 'A';
        QVERIFY(box->open(altered).failed);
        QVERIFY(box->open(QString::fromLatin1(SecretBox::Marker) + "AAAA").failed);
        QVERIFY(box->open(QString::fromLatin1(SecretBox::Marker) + "%%%").failed);
    }

    void missingKeyGivesTemporaryKey()
    {
        test::TempAppFolder app;
        test::await(CrashLog::init());
        auto box = SecretBox::inMemory({});
        test::await(box->ensureKey());
        QVERIFY(box->hasKey());
        QVERIFY(box->keyIsTemporary());
        CrashLog::flush();
        QVERIFY(QString::fromUtf8(app.read("crash.log")).contains("kein Schluessel"));
    }

    void concurrentCallersShareOneFetch()
    {
        int fetches = 0;
        auto box = std::make_shared<SecretBox>([&fetches]() -> QCoro::Task<std::optional<QByteArray>> {
            return [](int *count) -> QCoro::Task<std::optional<QByteArray>> {
                ++*count;
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
                co_return QByteArray(SecretBox::KeyBytes, 'z');
            }(&fetches);
        });
        auto a = box->ensureKey();
        auto b = box->ensureKey();
        test::await(std::move(a));
        test::await(std::move(b));
        QCOMPARE(fetches, 1);
        QVERIFY(!box->keyIsTemporary());
    }

    void platformFallsBackToUserOnlyKeyFile()
    {
        // Only where no secret store runs, so a developer's keychain is
        // never touched.
        if (sessionBusPresent())
            QSKIP("a session bus is present");
        test::TempAppFolder app;
        test::await(CrashLog::init());
        auto box = SecretBox::platform();
        test::await(box->ensureKey());
        QVERIFY(box->hasKey());
        QVERIFY(!box->keyIsTemporary());
        const QFileInfo info(SecretBox::keyFilePath());
        QVERIFY(info.exists());
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                       | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);
        const QString sealed = box->seal(QStringLiteral("geheim"));

        // The next start reads the same key from the file.
        auto next = SecretBox::platform();
        test::await(next->ensureKey());
        QCOMPARE(next->open(sealed).value, QStringLiteral("geheim"));
        CrashLog::flush();
        QCOMPARE(QString::fromUtf8(app.read("crash.log")).count("kein Schluesselspeicher"), 1);
    }

    // Two starts at once, the secret store answering "no entry" to both: one
    // stores a key, the other takes that one, so what either seals opens
    // with the stored key at every later start.
    void startsMakingTheStoredKeyAtOnceAgree()
    {
        test::TempAppFolder app;
        auto store = std::make_shared<GatedKeyStore>();
        const auto first = SecretBox::platform(store);
        const auto second = SecretBox::platform(store);
        auto a = first->ensureKey();
        auto b = second->ensureKey();
        QCOMPARE(store->reads, 2);
        store->open();
        test::await(std::move(a));
        test::await(std::move(b));
        QCOMPARE(store->writes, 1);
        const auto later = SecretBox::inMemory(store->key);
        test::await(later->ensureKey());
        for (const auto &box : {first, second}) {
            QVERIFY(!box->keyIsTemporary());
            QCOMPARE(later->open(box->seal(QStringLiteral("geheim"))).value, QStringLiteral("geheim"));
        }
        QVERIFY(!QFile::exists(SecretBox::keyFilePath()));
    }

    // The key file is made once, whole, and never over a key: a file that
    // holds one is kept, one that cannot be read is left alone (no key
    // then), one without a key (an empty file of an earlier crash) is
    // replaced.
    void keyFileIsNeverReplacedByAnother_data()
    {
        QTest::addColumn<QString>("before"); // "none", "key", "empty", "unreadable"
        QTest::addColumn<QString>("result"); // "fresh", "old", "none"
        QTest::newRow("missing") << "none" << "fresh";
        QTest::newRow("a whole key") << "key" << "old";
        QTest::newRow("empty") << "empty" << "fresh";
        QTest::newRow("unreadable") << "unreadable" << "none";
    }
    void keyFileIsNeverReplacedByAnother()
    {
        QFETCH(QString, before);
        QFETCH(QString, result);
        test::TempAppFolder app;
        const QByteArray old(SecretBox::KeyBytes, 'o');
        const QByteArray fresh(SecretBox::KeyBytes, 'f');
        if (before == "key")
            app.put("secret.key", old.toBase64());
        else if (before == "empty")
            app.put("secret.key", {});
        else if (before == "unreadable")
            QVERIFY(QDir().mkpath(SecretBox::keyFilePath()));
        const std::optional<QByteArray> key = SecretBox::keyFromFile(fresh);
        if (result == "none") {
            QVERIFY(!key);
            QVERIFY(QFileInfo(SecretBox::keyFilePath()).isDir());
            return;
        }
        QCOMPARE(*key, result == "old" ? old : fresh);
        QCOMPARE(QByteArray::fromBase64(app.read("secret.key")), *key);
        QCOMPARE(QFileInfo(SecretBox::keyFilePath()).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                        | QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
        QVERIFY(!QFile::exists(SecretBox::keyFilePath() + ".tmp"));
    }

    // --- secrets in the settings file --------------------------------------

    void savedSecretsAreNeverInTheClear()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveAccess("http://h", "xtr-pass-1", "u"));
        test::await(f.s.saveTmdbKey("tmdb-key-2"));
        test::await(f.s.addSourcePlaylist("http://two", SourceKind::xtream, {}, "list-pass-3", {}, "v"));
        verifyNoClearSecret(f);
        f.restart();
        QCOMPARE(f.s.tmdbApiKey, QStringLiteral("tmdb-key-2"));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("list-pass-3"));
        QCOMPARE(f.s.playlists.at(0).pass, QStringLiteral("xtr-pass-1"));
    }

    void legacyPlainFileIsProtectedRightAfterLoad()
    {
        SettingsFixture f;
        f.put(LegacyFile);
        f.load();
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        QCOMPARE(f.s.tmdbApiKey, QStringLiteral("tmdb-key-2"));
        QCOMPARE(f.s.playlists.at(1).pass, QStringLiteral("list-pass-3"));
        QCOMPARE(f.s.revision(), 0);
        verifyNoClearSecret(f);
        // Everything else was carried over as it was.
        QCOMPARE(f.json().value("playlists").toArray().size(), 2);
        f.restart();
        QCOMPARE(f.s.playlists.at(1).pass, QStringLiteral("list-pass-3"));
        QCOMPARE(f.s.playlists.at(0).name, QStringLiteral("Old"));
    }

    void legacyPlainBackupIsProtectedAfterRepair()
    {
        SettingsFixture f;
        f.put("{broken");
        f.app.put("settings.json.bak", LegacyFile);
        f.load();
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        verifyNoClearSecret(f);
    }

    void wrongKeyGivesEmptySecretsAndKeepsThem()
    {
        SettingsFixture f(SecretBox::inMemory(keyOf('a')));
        test::await(CrashLog::init());
        f.load();
        test::await(f.s.saveAccess("http://h", "xtr-pass-1", "u"));
        test::await(f.s.saveTmdbKey("tmdb-key-2"));

        f.restart(SecretBox::inMemory(keyOf('b')));
        QCOMPARE(f.s.xtreamPassword, QString());
        QCOMPARE(f.s.tmdbApiKey, QString());
        QCOMPARE(f.s.playlists.first().pass, QString());
        QCOMPARE(f.s.xtreamUsername, QStringLiteral("u"));
        QVERIFY(!f.s.isConfigured());
        QVERIFY(f.crashLog().contains("nicht lesbar"));

        // An unrelated save keeps the protected values as they were, so the
        // right key later opens them again.
        test::await(f.s.saveRadio(false));
        f.restart(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        QCOMPARE(f.s.tmdbApiKey, QStringLiteral("tmdb-key-2"));
        QVERIFY(!f.s.radio);

        // Setting a value anew (or removing it) replaces the kept one.
        f.restart(SecretBox::inMemory(keyOf('b')));
        test::await(f.s.saveTmdbKey({}));
        test::await(f.s.saveAccess("http://h", "neu-pass", "u"));
        f.restart(SecretBox::inMemory(keyOf('b')));
        QCOMPARE(f.s.tmdbApiKey, QString());
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("neu-pass"));
    }

    // While the key lasts only for this run, a new password stays out of
    // the file (the next start could not open it): the settings tell the
    // page so, which then says so instead of a plain "saved".
    void aPasswordKeptForThisRunIsTold()
    {
        SettingsFixture f(SecretBox::inMemory({}));
        test::await(CrashLog::init());
        f.put("{\"xtreamHost\":\"http://h\",\"xtreamUsername\":\"u\",\"xtreamPassword\":\"old-pass\"}");
        f.load();
        QVERIFY(f.s.secretBox()->keyIsTemporary());
        test::await(f.s.saveAccess("http://h", "old-pass", "u"));
        QVERIFY(!f.s.sourceSecretKeptForThisRun());
        test::await(f.s.saveAccess("http://h", "new-pass", "u"));
        QVERIFY2(f.s.sourceSecretKeptForThisRun(), "a password kept for this run alone counts as stored");
        f.restart(SecretBox::inMemory({}));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("old-pass"));

        // With a lasting key the new password is sealed into the file.
        f.restart(SecretBox::inMemory(keyOf('a')));
        test::await(f.s.saveAccess("http://h", "new-pass", "u"));
        QVERIFY(!f.s.sourceSecretKeptForThisRun());
        f.restart(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("new-pass"));
    }

    void missingKeyGivesEmptySecrets()
    {
        SettingsFixture f;
        test::await(CrashLog::init());
        f.load();
        test::await(f.s.saveAccess("http://h", "xtr-pass-1", "u"));
        f.restart(SecretBox::inMemory({}));
        QCOMPARE(f.s.xtreamPassword, QString());
        const QString log = f.crashLog();
        QVERIFY(log.contains("kein Schluessel"));
        QVERIFY(log.contains("nicht lesbar"));
        QVERIFY(!log.contains("xtr-pass-1"));
    }

    void switchingToAPlaylistWhosePasswordCannotBeOpenedKeepsIt()
    {
        SettingsFixture f(SecretBox::inMemory(keyOf('a')));
        f.load();
        test::await(f.s.addSourcePlaylist("http://a", SourceKind::xtream, "A", "xtr-pass-1", {}, "ua"));
        test::await(f.s.addSourcePlaylist("http://b", SourceKind::m3u, "B", {}, "http://b/l.m3u", {}));
        const QString a = f.s.playlists.first().id;
        f.restart(SecretBox::inMemory(keyOf('b')));
        test::await(f.s.switchPlaylist(a));
        QCOMPARE(f.s.xtreamPassword, QString());
        f.restart(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(f.s.activePlaylistId, a);
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        QCOMPARE(f.s.playlists.first().pass, QStringLiteral("xtr-pass-1"));
    }

    void secretsAreRedacted()
    {
        SettingsFixture f;
        f.put(LegacyFile);
        f.load();
        const QString line = QStringLiteral("GET x?u=xtr-pass-1&k=tmdb-key-2&p=list-pass-3");
        const QString masked = Redact::text(line);
        for (const QByteArray &secret : Secrets)
            QVERIFY(!masked.contains(QString::fromLatin1(secret)));
        test::await(f.s.saveTmdbKey("other-key-9"));
        QVERIFY(!Redact::text("other-key-9").contains("other-key-9"));
        QVERIFY(Redact::text("tmdb-key-2").contains("tmdb-key-2")); // no longer a secret
    }

    void m3uAddressesAreSealedAtRest()
    {
        // An older file holds the addresses in the clear; they are sealed
        // right after loading and come back unchanged.
        const QString active = QStringLiteral("http://m3u.example/get.php?username=anna&password=m3u-pass-4&type=m3u");
        const QString other = QStringLiteral("http://anna:user-pass-5@zwei.example/list.m3u");
        SettingsFixture f(SecretBox::inMemory(keyOf('a')));
        f.put(QStringLiteral(R"({"sourceKind":"m3u","m3uUrl":"%1","playlists":[)"
                             R"({"id":"a","name":"A","host":"","user":"","pass":"","kind":"m3u","url":"%1"},)"
                             R"({"id":"b","name":"B","host":"","user":"","pass":"","kind":"m3u","url":"%2"}],)"
                             R"("activePlaylistId":"a"})")
                  .arg(active, other)
                  .toUtf8());
        f.load();
        QCOMPARE(f.s.m3uUrl, active);
        QCOMPARE(f.s.playlists.at(1).url, other);
        for (const char *name : {"settings.json", "settings.json.bak"}) {
            const QByteArray raw = f.app.read(name);
            QVERIFY2(raw.contains(SecretBox::Marker), name);
            for (const char *clear : {"m3u.example", "m3u-pass-4", "zwei.example", "user-pass-5"})
                QVERIFY2(!raw.contains(clear), name);
        }
        QCOMPARE(f.json().value("playlists").toArray().at(1).toObject().value("name").toString(), QStringLiteral("B"));

        // Logged texts lose the addresses and the passwords inside them,
        // also when only a piece of an address is quoted.
        for (const QString &line : {QStringLiteral("Lade ") + active, QStringLiteral("Lade ") + other,
                                    QStringLiteral("passwort m3u-pass-4, user-pass-5")}) {
            const QString masked = Redact::text(line);
            QVERIFY2(!masked.contains("m3u-pass-4") && !masked.contains("user-pass-5"), qPrintable(masked));
        }

        f.restart();
        QCOMPARE(f.s.m3uUrl, active);
        QCOMPARE(f.s.playlists.at(0).url, active);
        QCOMPARE(f.s.playlists.at(1).url, other);
        QVERIFY(f.s.isConfigured());

        // A key that cannot open them leaves them empty but kept, also
        // through switches, until the right key opens them again.
        f.restart(SecretBox::inMemory(keyOf('b')));
        QCOMPARE(f.s.m3uUrl, QString());
        test::await(f.s.switchPlaylist(QStringLiteral("b")));
        test::await(f.s.switchPlaylist(QStringLiteral("a")));
        f.restart(SecretBox::inMemory(keyOf('a')));
        QCOMPARE(f.s.m3uUrl, active);
        QCOMPARE(f.s.playlists.at(1).url, other);
    }

    // A start whose key store refuses works with a key of its own; nothing
    // it writes may be sealed with that key, or the next normal start finds
    // every value lost: the clear password of an older settings file, a
    // library login typed into an address and a planned recording sealed
    // with the lasting key all load again after it.
    void startWithoutLastingKeyLosesNothing()
    {
        const auto lasting = SecretBox::inMemory(keyOf('a'));
        test::await(lasting->ensureKey());
        SettingsFixture f(lasting);
        test::await(CrashLog::init());
        f.put(LegacyFile);
        f.app.put(PrivateLibrary::FileName,
                  QStringLiteral(R"({"categories":[{"id":"c","name":"Filme","kind":"video","adult":false,"sources":[)"
                                 R"({"id":"s1","type":"ftp","path":"%1","user":"","pass":""}]}]})")
                      .arg(QStringLiteral("ftp://lib:lib-pass-6@127.0.0.1/filme"))
                      .toUtf8());
        const QString recorded = QStringLiteral("http://127.0.0.1:1/live/bert/bert-pass-7/9.ts");
        const qint64 now = Clock::instance().nowMs();
        f.app.put(ScheduledRecordingService::FileName,
                  QStringLiteral(R"([{"id":"r1","channelName":"K","streamUrl":"%1","title":"T","start":%2,"end":%3}])")
                      .arg(lasting->seal(recorded))
                      .arg(now - 60000)
                      .arg(now + 3600000)
                      .toUtf8());
        PrivateLibrary &library = PrivateLibrary::instance();
        ScheduledRecordingService &plan = ScheduledRecordingService::instance();
        auto start = [&](std::shared_ptr<SecretBox> box) {
            f.restart(box);
            library.resetForTest();
            test::await(library.init());
            plan.resetForTest();
        };

        start(SecretBox::inMemory({})); // the key store refused
        test::await(plan.init());
        QVERIFY(f.s.secretBox()->keyIsTemporary());
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        QCOMPARE(library.categories().at(0).sources.at(0).pass, QStringLiteral("lib-pass-6"));
        // Saves of this session keep every stored value as it was.
        test::await(f.s.saveRadio(false));
        test::await(f.s.saveTmdbKey(QStringLiteral("tmdb-key-2")));
        test::await(library.addCategory(false, PrivateKind::Video, QStringLiteral("Serien")));
        // The due recording cannot be opened in this session: it stays
        // planned, in the file as it was.
        QCOMPARE(plan.planned().size(), 1);
        const QJsonArray planned = QJsonDocument::fromJson(f.app.read(ScheduledRecordingService::FileName)).array();
        QCOMPARE(planned.size(), 1);
        QCOMPARE(ScheduledRecording::playableAddress(planned.at(0).toObject().value("streamUrl").toString(),
                                                     lasting.get()),
                 std::optional<QString>(recorded));

        start(lasting);
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("xtr-pass-1"));
        QCOMPARE(f.s.tmdbApiKey, QStringLiteral("tmdb-key-2"));
        QCOMPARE(f.s.playlists.at(1).pass, QStringLiteral("list-pass-3"));
        QVERIFY(!f.s.radio);
        const LibrarySource source = library.categories().at(0).sources.at(0);
        QCOMPARE(source.user, QStringLiteral("lib"));
        QCOMPARE(source.pass, QStringLiteral("lib-pass-6"));
        QCOMPARE(library.categories().size(), 2);
        // This start has the lasting key: now everything is sealed.
        verifyNoClearSecret(f);
        QVERIFY(!f.app.read(PrivateLibrary::FileName).contains("lib-pass-6"));
        library.resetForTest();
    }

    void loadWithoutSecretsNeverAsksForTheKey()
    {
        int fetches = 0;
        auto box = std::make_shared<SecretBox>([&fetches]() -> QCoro::Task<std::optional<QByteArray>> {
            ++fetches;
            return [](QByteArray k) -> QCoro::Task<std::optional<QByteArray>> { co_return k; }(keyOf('x'));
        });
        SettingsFixture f(box);
        f.put(R"({"xtreamHost":"","radio":false})");
        f.load();
        test::await(f.s.saveRadio(true));
        QCOMPARE(fetches, 0);
        test::await(f.s.saveAccess("http://h", "p", "u"));
        QCOMPARE(fetches, 1);
    }
};

QTEST_GUILESS_MAIN(TestSecretBox)
#include "tst_secret_box.moc"
