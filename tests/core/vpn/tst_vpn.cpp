// The VPN store (vpn.json, sealed passwords, candidate order) and the VPN
// service (latency probe, attempts in order over a fake engine).
#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/redact.h"
#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_rules.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/vpn_store.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <qcoro/qcorotimer.h>
#include <QTest>

using namespace vyl;

namespace {

// In a raw string \n stays two characters, which the JSON parser later turns into a line break.
// Both arguments are filled in by one call, so a placeholder inside the id is not replaced again.
// There is no password, so loading such a profile gives the store nothing to seal.
QByteArray profileJson(const QString &id, const QString &host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral(R"({"id":"%1","name":"%1","ovpn":"client\nremote %2 1194 udp\n","username":"u"})")
        .arg(id, host)
        .toUtf8();
}

// Reads the file itself and not the store, so a test sees what was really written. Text that does
// not parse gives an empty object.
QJsonObject readObject(const test::TempAppFolder &app, const QString &name = QStringLiteral("vpn.json"))
{
    return QJsonDocument::fromJson(app.read(name)).object();
}

// The name equals the id because the engine is handed the name: the fake's attempts and failing
// names can then be compared with profile ids.
VpnProfile profile(const QString &id, const QString &ovpn = QStringLiteral("remote 127.0.0.1 1\n"))
{
    VpnProfile p;
    p.id = id;
    p.name = id;
    p.ovpn = ovpn;
    return p;
}

QStringList ids(const QList<VpnProfile> &profiles)
{
    QStringList out;
    for (const VpnProfile &p : profiles)
        out << p.id;
    return out;
}

// An engine that fails for the profile names it is told and records every
// attempt. A pending attempt waits until release() is called.
class FakeEngine : public VpnEngine {
public:
    // Kept apart from the engine because the service owns its engine; the test holds this part
    // through a shared pointer and can steer and read it from outside.
    struct Shared {
        QStringList attempts;
        QSet<QString> failing;
        int disconnects = 0;
        // Applies to the next attempt only; the attempt that sees it clears it, so later ones run
        // straight through.
        bool holdNext = false;
        // Set by the test to let the held attempt go on. It is polled every 10 ms, so the attempt
        // resumes shortly afterwards and not at once.
        bool released = false;
    };
    explicit FakeEngine(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}

    // Succeeds at once, so a service with this engine reports ready as soon as its init() is done.
    QCoro::Task<bool> prepare() override { co_return true; }
    // The arguments are taken by value because a coroutine keeps only its own copies while it is
    // suspended; references could be gone by the time it resumes.
    QCoro::Task<void> connect(QString, QString name, std::optional<QString>, std::optional<QString>) override
    {
        // A local copy of the pointer keeps the shared state alive in the coroutine even if the
        // engine is destroyed while the attempt waits.
        auto s = m_s;
        s->attempts << name;
        if (s->holdNext) {
            s->holdNext = false;
            // An upper limit of 30 seconds, so a test that never releases the attempt ends instead
            // of hanging.
            QDeadlineTimer deadline(30000);
            while (!s->released && !deadline.hasExpired())
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        // Checked after the wait, so a held attempt can still fail once it is released. The text
        // of the error later shows up in the service's status.
        if (s->failing.contains(name))
            throw VpnEngineError("refused " + name.toStdString());
        co_return;
    }
    // Only counts the call. It does not end a held attempt, so a test decides by itself when that
    // attempt returns.
    void disconnect() override { ++m_s->disconnects; }

private:
    std::shared_ptr<Shared> m_s;
};

} // namespace

// Store, service and settings are single instances for the whole process, so every test has to
// start from a reset. Their files go to a temporary folder that lives as long as one test.
class TestVpn : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::TempAppFolder> m_app;

    // Puts the text in place as vpn.json and loads it. The backup is left alone and the store is
    // not reset, so a test that needs either does it itself.
    void loadFile(const QByteArray &json)
    {
        m_app->put(QStringLiteral("vpn.json"), json);
        test::await(VpnStore::instance().load());
    }

private Q_SLOTS:
    // Runs before every test and every data row. The folder comes first because the stores work in
    // it; the key for passwords is a random one held in memory.
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        AppSettings::resetForTest(SecretBox::randomInMemory());
        VpnStore::resetForTest();
        VpnService::resetForTest();
    }
    // The folder goes last, so the service and the store are reset while it still exists.
    void cleanup()
    {
        VpnService::resetForTest();
        VpnStore::resetForTest();
        m_app.reset();
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("ovpn");
        // An empty host stands for a text without any endpoint; the port of such a row is not
        // looked at.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("port and protocol") << "client\nremote 192.0.2.10 443 tcp\n" << "192.0.2.10" << 443;
        QTest::newRow("no port") << "remote 192.0.2.10\n" << "192.0.2.10" << 1194;
        // A port that is no number does not spoil the line: the host is kept and the port becomes
        // 1194, as if none were given.
        QTest::newRow("word for port") << "remote 192.0.2.10 abc\n" << "192.0.2.10" << 1194;
        QTest::newRow("leading blanks, CRLF") << "dev tun\r\n   remote  vpn.example  1195\r\n" << "vpn.example" << 1195;
        QTest::newRow("first line counts") << "remote a.example 1\nremote b.example 2\n" << "a.example" << 1;
        QTest::newRow("remote-random is no remote") << "remote-random\nproto udp\n" << "" << 0;
    }
    void endpoint()
    {
        QFETCH(QString, ovpn);
        QFETCH(QString, host);
        QFETCH(int, port);
        const std::optional<VpnEndpoint> e = VpnProfile::endpointOf(ovpn);
        if (host.isEmpty()) {
            QVERIFY(!e);
            // Ends the row here, since an empty optional must not be read below.
            return;
        }
        QVERIFY(e);
        QCOMPARE(e->host, host);
        QCOMPARE(e->port, port);
    }

    // Bad entries are skipped one by one; the other values still load.
    void loadSkipsBadEntriesOnly()
    {
        // Three entries are bad: one has a number as id, one has no configuration and one has a
        // number as name. The blank name of "b" is no error. The mode is unknown and the order
        // contains a number, to show that neither stops the load.
        loadFile("{\"profiles\":[" + profileJson("a") + ",{\"id\":7,\"ovpn\":\"x\"},{\"id\":\"n\"},"
                 "{\"id\":\"w\",\"ovpn\":\"x\",\"name\":3},"
                 "{\"id\":\"b\",\"ovpn\":\"remote h\",\"name\":\"  \"}],"
                 "\"enabled\":true,\"mode\":\"random\",\"fixedId\":\"b\",\"priorityOrder\":[\"b\",4]}");
        const VpnStore &s = VpnStore::instance();
        QCOMPARE(ids(s.profiles()), (QStringList{"a", "b"}));
        // A blank name is replaced by a default, so the entry stays usable and has something to
        // show.
        QCOMPARE(s.profiles().at(1).name, QStringLiteral("VPN"));
        QCOMPARE(s.profiles().at(1).username, QString());
        QVERIFY(s.enabled());
        QVERIFY(!s.autoConnect());
        // An unknown mode falls back to the default, while the valid fixedId next to it is kept.
        QCOMPARE(s.mode(), VpnMode::fastest);
        QCOMPARE(s.fixedId(), std::optional<QString>(QStringLiteral("b")));
        // The number 4 is dropped from the order and the valid id stays.
        QCOMPARE(s.priorityOrder(), QStringList{"b"});
        QVERIFY(test::crashLogText().contains(QStringLiteral("3 fehlerhafte Profile")));
    }

    void loadEmptyObjectAndMissingFile()
    {
        loadFile("{}");
        QVERIFY(VpnStore::instance().profiles().isEmpty());
        QCOMPARE(VpnStore::instance().mode(), VpnMode::fastest);
        QVERIFY(!VpnStore::instance().fixedId());
        // A store without a file writes one on the first change.
        QFile::remove(m_app->file(QStringLiteral("vpn.json")));
        // Loaded values live on in the instance, so the store is reset before it loads again
        // without a file.
        VpnStore::resetForTest();
        test::await(VpnStore::instance().load());
        test::await(VpnStore::instance().saveSettings(true));
        QCOMPARE(readObject(*m_app).value(QStringLiteral("enabled")).toBool(), true);
    }

    void unparsableFileFallsBackToBackup()
    {
        // The backup must be there before the load, because the main file written next breaks off
        // in the middle of the list.
        m_app->put(QStringLiteral("vpn.json.bak"), "{\"profiles\":[" + profileJson("a") + "],\"enabled\":true}");
        loadFile("{\"profiles\":[");
        QCOMPARE(ids(VpnStore::instance().profiles()), QStringList{"a"});
        QVERIFY(VpnStore::instance().enabled());
        QVERIFY(test::crashLogText().contains(QStringLiteral("vpn.json nicht lesbar")));
    }

    // A password an older version kept in the clear is sealed at once, in
    // the file and its backup, and opens again on the next load.
    void legacyPasswordIsSealedAtLoad()
    {
        loadFile(R"({"profiles":[{"id":"a","ovpn":"remote h","password":" secret"}],"mode":"priority"})");
        // The leading blank belongs to the password and must survive both the load and the
        // sealing.
        QCOMPARE(VpnStore::instance().profiles().at(0).password, QStringLiteral(" secret"));
        // The sealing at load is itself one write and counts as a change.
        QCOMPARE(VpnStore::instance().changes(), 1);
        for (const QString &name : {QStringLiteral("vpn.json"), QStringLiteral("vpn.json.bak")}) {
            const QByteArray text = m_app->read(name);
            QVERIFY2(!text.contains("secret"), qPrintable(name));
            const QJsonObject p = readObject(*m_app, name).value(QStringLiteral("profiles")).toArray().at(0).toObject();
            QVERIFY(SecretBox::isSealed(p.value(QStringLiteral("password")).toString()));
            // Sealing rewrites the whole file, so the other settings must come through unchanged
            // in both copies.
            QCOMPARE(readObject(*m_app, name).value(QStringLiteral("mode")).toString(), QStringLiteral("priority"));
        }
        VpnStore::resetForTest();
        test::await(VpnStore::instance().load());
        QCOMPARE(VpnStore::instance().profiles().at(0).password, QStringLiteral(" secret"));
        // The password is already sealed now, so a second load finds nothing to do. Without this,
        // every start would write the file again.
        QCOMPARE(VpnStore::instance().changes(), 0);
    }

    // A start whose key store fails works with a key of that run alone:
    // nothing is sealed with it, the stored passwords survive the run and
    // open again at the next start with the lasting key.
    void passwordsSurviveAStartWithoutKeyStore()
    {
        // A fixed key, held in one box that is used again at the end of the test, plays the key
        // that lasts from one start to the next.
        const auto lasting = SecretBox::inMemory(QByteArray(32, 'v'));
        AppSettings::resetForTest(lasting);
        // The key has to be in place before seal() below can use it.
        test::await(lasting->ensureKey());
        const QString sealed = lasting->seal(QStringLiteral("versiegelt-pw"));
        // One sealed and one clear password: the first cannot be opened with another key, the
        // second would tempt the load to seal it with the key of this run.
        const QByteArray file = QStringLiteral(R"({"profiles":[{"id":"a","ovpn":"remote h","password":"%1"},)"
                                               R"({"id":"b","ovpn":"remote i","password":"klartext-pw"}]})")
                                    .arg(sealed)
                                    .toUtf8();
        // The backup holds the same text, so the test can also tell whether a refused write
        // touched it.
        m_app->put(QStringLiteral("vpn.json.bak"), file);

        AppSettings::resetForTest(SecretBox::inMemory({})); // the key store does not answer
        VpnStore::resetForTest();
        loadFile(file);
        // Sealing at load would have counted as a change, as it does with a lasting key. Here the
        // clear password is left as it is.
        QCOMPARE(VpnStore::instance().changes(), 0);
        QCOMPARE(m_app->read(QStringLiteral("vpn.json")), file);
        // A change that would seal a password with the key of this run is
        // refused; one whose passwords are all stored sealed is written.
        QCOMPARE(test::await(VpnStore::instance().saveSettings(true)).problem(), WriteProblem::SessionKey);
        QVERIFY(!VpnStore::instance().enabled()); // taken back: the store holds what the file holds
        QCOMPARE(m_app->read(QStringLiteral("vpn.json")), file);
        QCOMPARE(m_app->read(QStringLiteral("vpn.json.bak")), file);
        // Profile b held the only clear password. Once it is gone, what remains is already sealed,
        // so this write needs no new sealing and is let through.
        QVERIFY(test::await(VpnStore::instance().remove(QStringLiteral("b"))).wasWritten());
        QVERIFY(!m_app->read(QStringLiteral("vpn.json")).contains("klartext-pw"));

        // The next start, with the lasting key back. The password of a opens only if the write in
        // between kept its sealed text as it was.
        AppSettings::resetForTest(lasting);
        VpnStore::resetForTest();
        test::await(VpnStore::instance().load());
        QCOMPARE(VpnStore::instance().profiles().size(), 1);
        QCOMPARE(VpnStore::instance().profiles().at(0).password, QStringLiteral("versiegelt-pw"));
        // The refused change was taken back, so the later write did not carry it.
        QVERIFY(!VpnStore::instance().enabled());
    }

    // The configurations may hold private keys: an older file readable by
    // others is narrowed at load, and the passwords never reach a log.
    void fileIsPrivateAndPasswordsRedacted()
    {
        // There is no password in it, so the load has nothing to seal and any change of
        // permissions comes from the narrowing alone.
        const QByteArray file = R"({"profiles":[{"id":"a","ovpn":"remote h\n<key>\nPRIVAT\n</key>"}]})";
        m_app->put(QStringLiteral("vpn.json"), file);
        m_app->put(QStringLiteral("vpn.json.bak"), file);
        for (const QString &name : {QStringLiteral("vpn.json"), QStringLiteral("vpn.json.bak")})
            QFile::setPermissions(m_app->file(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Loads directly, because loadFile() would write vpn.json anew and could replace the
        // permissions set above.
        test::await(VpnStore::instance().load());
        // Narrowing the permissions is not a change of contents and is not counted.
        QCOMPARE(VpnStore::instance().changes(), 0);
        for (const QString &name : {QStringLiteral("vpn.json"), QStringLiteral("vpn.json.bak")})
            QCOMPARE(QFileInfo(m_app->file(name)).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());

        VpnProfile p = VpnStore::instance().profiles().at(0);
        p.password = QStringLiteral("Tunnel-Geheimnis");
        test::await(VpnStore::instance().upsert(p));
        // Storing the profile makes its password known to the redaction, so it is removed from any
        // text from then on.
        QVERIFY(!Redact::text(QStringLiteral("auth failed: Tunnel-Geheimnis")).contains(QLatin1String("Tunnel")));
        test::await(VpnStore::instance().remove(QStringLiteral("a")));
        // Removing the profile takes its password off again, and the same word passes unchanged.
        QVERIFY(Redact::text(QStringLiteral("Tunnel-Geheimnis")).contains(QLatin1String("Tunnel")));
    }

    void configFileIsCapped()
    {
        const QString small = m_app->file(QStringLiteral("a.ovpn"));
        const QString big = m_app->file(QStringLiteral("b.ovpn"));
        m_app->put(QStringLiteral("a.ovpn"), "remote h 443\n");
        // One byte over the limit, the smallest size that must be refused. A file that does not
        // exist gives the same empty result.
        m_app->put(QStringLiteral("b.ovpn"), QByteArray(vpn_rules::MaxConfigFileBytes + 1, 'a'));
        QCOMPARE(vpn_rules::readConfigFile(small), QStringLiteral("remote h 443\n"));
        QVERIFY(!vpn_rules::readConfigFile(big));
        QVERIFY(!vpn_rules::readConfigFile(m_app->file(QStringLiteral("fehlt.ovpn"))));
    }

    void fileLayoutAndLimit()
    {
        // Four profiles are the most the store holds, so the next one has no room.
        loadFile("{\"profiles\":[" + profileJson("a") + "," + profileJson("b") + "," + profileJson("c") + ","
                 + profileJson("d") + "]}");
        VpnStore &s = VpnStore::instance();
        QCOMPARE(s.profiles().size(), 4);
        VpnProfile e = profile(QStringLiteral("e"));
        e.password = QStringLiteral("pw");
        test::await(s.upsert(e));
        QCOMPARE(ids(s.profiles()), (QStringList{"a", "b", "c", "d"}));
        // The fifth profile is not taken in, yet the call still writes the file once. The text
        // checked below shows it: the settings in it were not in the file that was loaded.
        QCOMPARE(s.changes(), 1);
        // Compared as text, because a parsed QJsonObject sorts its keys and the written order
        // would be lost.
        const QString text = QString::fromUtf8(m_app->read(QStringLiteral("vpn.json")));
        QVERIFY(text.startsWith(QStringLiteral("{\"profiles\":[{\"id\":\"a\",\"name\":\"a\",\"ovpn\":")));
        QVERIFY(text.contains(QStringLiteral("],\"enabled\":false,\"autoConnect\":false,\"mode\":\"fastest\","
                                             "\"fixedId\":null,\"priorityOrder\":[]}")));
        // Replacing keeps the place; a removed one leaves room again.
        VpnProfile b = profile(QStringLiteral("b"));
        b.name = QStringLiteral("B2");
        test::await(s.upsert(b));
        QCOMPARE(s.profiles().at(1).name, QStringLiteral("B2"));
        test::await(s.remove(QStringLiteral("a")));
        test::await(s.remove(QStringLiteral("d")));
        // With a and d gone two profiles are left, so the same profile that found no room before
        // is now added at the end.
        test::await(s.upsert(e));
        QCOMPARE(ids(s.profiles()), (QStringList{"b", "c", "e"}));
        // The quotes matter: they look for the password as a whole value, so the letters pw inside
        // a sealed text do not count.
        QVERIFY(!m_app->read(QStringLiteral("vpn.json")).contains("\"pw\""));
        VpnStore::resetForTest();
        test::await(VpnStore::instance().load());
        QCOMPARE(VpnStore::instance().profiles().at(2).password, QStringLiteral("pw"));
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("mode");
        // An empty fixedId is left out of the file altogether.
        QTest::addColumn<QString>("fixedId");
        QTest::addColumn<QStringList>("priority");
        QTest::addColumn<QStringList>("expected");
        // The fixed id and the order are ignored in this mode. The store keeps the list order;
        // sorting by measured time is left to the service.
        QTest::newRow("fastest") << "fastest" << "c" << QStringList{"c"} << QStringList{"a", "b", "c"};
        QTest::newRow("fixed") << "fixed" << "b" << QStringList{} << QStringList{"b"};
        // A fixed id that matches no profile falls back to all profiles, so there is still
        // something to try.
        QTest::newRow("fixed, unknown id") << "fixed" << "zz" << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("priority") << "priority" << "" << QStringList{"b"} << QStringList{"b", "a", "c"};
        // The unknown x is skipped, c and a keep their given order, and b, which is not named,
        // follows at the end.
        QTest::newRow("priority, unknown first") << "priority" << "" << QStringList{"x", "c", "a"}
                                                 << QStringList{"c", "a", "b"};
        QTest::newRow("priority, empty") << "priority" << "" << QStringList{} << QStringList{"a", "b", "c"};
    }
    void candidates()
    {
        QFETCH(QString, mode);
        QFETCH(QString, fixedId);
        QFETCH(QStringList, priority);
        QFETCH(QStringList, expected);
        QJsonObject o{{"mode", mode}, {"priorityOrder", QJsonArray::fromStringList(priority)}};
        if (!fixedId.isEmpty())
            o.insert(QStringLiteral("fixedId"), fixedId);
        QJsonArray profiles;
        for (const char *id : {"a", "b", "c"})
            profiles.append(QJsonDocument::fromJson(profileJson(QString::fromLatin1(id))).object());
        o.insert(QStringLiteral("profiles"), profiles);
        // The settings go through the file and the loader, so the row also covers how they are
        // read.
        loadFile(QJsonDocument(o).toJson());
        QCOMPARE(ids(VpnStore::instance().orderedCandidates()), expected);
    }

    void removeClearsFixedAndPriority()
    {
        loadFile("{\"profiles\":[" + profileJson("a") + "," + profileJson("b") + "],\"mode\":\"fixed\","
                 "\"fixedId\":\"b\",\"autoConnect\":true,\"priorityOrder\":[\"b\",\"a\"]}");
        VpnStore &s = VpnStore::instance();
        // b is the fixed profile and also first in the order. An id left in either place would
        // point to a profile that is gone.
        test::await(s.remove(QStringLiteral("b")));
        QVERIFY(!s.fixedId());
        QCOMPARE(s.priorityOrder(), QStringList{"a"});
        // The mode is still fixed but has no id any more, so the remaining profile is offered.
        QCOMPARE(ids(s.orderedCandidates()), QStringList{"a"});
        // A value not given leaves the setting as it is: automatic connection stays on and only
        // the mode changes.
        test::await(s.saveSettings(std::nullopt, std::nullopt, VpnMode::priority));
        QVERIFY(s.autoConnect());
        QVERIFY(!s.enabled());
        QCOMPARE(readObject(*m_app).value(QStringLiteral("mode")).toString(), QStringLiteral("priority"));
        // One for the removal and one for the settings; the load added none.
        QCOMPARE(s.changes(), 2);
    }

    // A write that fails is said to the caller and taken back: the store
    // holds what the file holds, so no page shows a change a restart loses.
    void writeFailureIsSaidAndTakenBack()
    {
        loadFile("{}");
        // The file has to go first, because a directory of the same name cannot be made while it
        // exists.
        QVERIFY(QFile::remove(m_app->file(QStringLiteral("vpn.json"))));
        QVERIFY(QDir().mkpath(m_app->file(QStringLiteral("vpn.json"))));
        QVERIFY(QDir().mkpath(m_app->file(QStringLiteral("vpn.json.tmp"))));
        // Both the file and its temporary name are now directories, so neither can be opened for
        // writing.
        const StoreWrite settings = test::await(VpnStore::instance().saveSettings(true));
        QVERIFY(!settings.ok());
        QVERIFY(!VpnStore::instance().enabled());
        const StoreWrite added = test::await(VpnStore::instance().upsert(profile("a", QStringLiteral("client"))));
        QVERIFY(!added.ok());
        QVERIFY(VpnStore::instance().profiles().isEmpty());
        // Only writes that succeed are counted, so both failed ones leave the counter at 0.
        QCOMPARE(VpnStore::instance().changes(), 0);
    }

    // --- page rules ---------------------------------------------------------

    void pageRules()
    {
        VpnProfile p = profile(QStringLiteral("a"), QStringLiteral("remote 192.0.2.10 443 tcp"));
        const QString na = QStringLiteral("n/a"), active = QStringLiteral("active");
        QCOMPARE(vpn_rules::cardSubtitle(p, {}, false, na, active), QStringLiteral("192.0.2.10:443"));
        QCOMPARE(vpn_rules::cardSubtitle(p, {{"a", 42}}, true, na, active),
                 QStringLiteral("192.0.2.10:443 · 42 ms · active"));
        // Without a server line the placeholder stands in for the address, and a time of -1, a
        // failed probe, is not shown as a number.
        QCOMPARE(vpn_rules::cardSubtitle(profile("b", "client"), {{"b", -1}}, false, na, active), na);

        // Nothing to connect to is not stored: a blank text, or one without
        // a server (a text file that is no VPN configuration).
        using Problem = vpn_rules::ConfigProblem;
        QCOMPARE(vpn_rules::configProblem("  \n "), std::optional(Problem::Missing));
        QCOMPARE(vpn_rules::configProblem("client\ndev tun\n"), std::optional(Problem::NoServer));
        // The word remote counts only at the start of a line, after blanks at most; here it stands
        // in the middle of a sentence.
        QCOMPARE(vpn_rules::configProblem("Einkaufsliste: remote control"), std::optional(Problem::NoServer));
        QCOMPARE(vpn_rules::configProblem("client\n  remote vpn.example 1194\n"), std::nullopt);
        QVERIFY(!vpn_rules::profileFromDialog(std::nullopt, "x", "  \n ", "u", "p"));
        QVERIFY(!vpn_rules::profileFromDialog(std::nullopt, "x", "client\ndev tun", "u", "p"));
        // Name, configuration and user lose the blanks around them, and the blank name becomes
        // "VPN". The password keeps its blanks, since they can be part of it.
        const std::optional<VpnProfile> made =
            vpn_rules::profileFromDialog(QStringLiteral("id1"), "   ", "\nremote h\n", " user ", " pw ");
        QVERIFY(made);
        QCOMPARE(made->id, QStringLiteral("id1"));
        QCOMPARE(made->name, QStringLiteral("VPN"));
        QCOMPARE(made->ovpn, QStringLiteral("remote h"));
        QCOMPARE(made->username, QStringLiteral("user"));
        QCOMPARE(made->password, QStringLiteral(" pw "));
        // With no id given, as for a new profile, one is made up. Store and settings refer to
        // profiles by id, so it must not be empty.
        QVERIFY(!vpn_rules::profileFromDialog(std::nullopt, "", "remote h", "", "")->id.isEmpty());

        // The ending is cut whatever its case, but only .ovpn; server.conf keeps its own. A name
        // already typed in wins over the file name.
        QCOMPARE(vpn_rules::nameAfterLoading("", "/tmp/x/Berlin-01.OVPN"), QStringLiteral("Berlin-01"));
        QCOMPARE(vpn_rules::nameAfterLoading(" ", "/tmp/x/server.conf"), QStringLiteral("server.conf"));
        QCOMPARE(vpn_rules::nameAfterLoading("Mine", "/tmp/x/a.ovpn"), QStringLiteral("Mine"));
    }

    // --- service ------------------------------------------------------------

    void latency()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const int open = test::await(
            VpnService::measure(profile("a", QStringLiteral("remote 127.0.0.1 %1 tcp").arg(server.serverPort()))));
        QVERIFY2(open >= 0 && open < VpnService::ProbeTimeoutMs, qPrintable(QString::number(open)));

        // Listening and closing again yields a port that was free a moment ago, so the probe below
        // should be refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        QCOMPARE(test::await(VpnService::measure(profile("b", QStringLiteral("remote 127.0.0.1 %1").arg(port)))), -1);
        // A name that cannot be resolved (a label longer than 63 characters
        // is rejected before any lookup).
        const QString bad = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");
        QCOMPARE(test::await(VpnService::measure(profile("c", QStringLiteral("remote ") + bad))), -1);
        // Without a server line there is nothing to probe, which gives the same -1 as a failed
        // probe.
        QCOMPARE(test::await(VpnService::measure(profile("d", QStringLiteral("client")))), -1);
    }

    void withoutEngineOnlyReports()
    {
        loadFile("{\"profiles\":[" + profileJson("a") + "],\"enabled\":true,\"autoConnect\":true}");
        VpnService &s = VpnService::instance();
        test::await(s.init());
        // The reset in init() passes no engine factory, so the service stays without an engine
        // even after its own init().
        QVERIFY(!s.ready());
        test::await(s.connectAuto());
        QCOMPARE(s.status(), QStringLiteral("VPN-Engine nicht bereit (nur auf Android/TV verfügbar)."));
        // The service gives up before the probe: the profile is enabled and has a server, yet no
        // time was measured.
        QVERIFY(s.latencies().isEmpty());
        QVERIFY(!s.current());
        QCOMPARE(s.stage(), QStringLiteral("disconnected"));
    }

    void attemptsInOrder_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QString>("status");
        // The status names the host only for c, the one profile with a server line; a has none and
        // is shown without brackets.
        QTest::newRow("first works") << QStringList{} << QStringList{"c"} << QStringLiteral("Verbinde mit c (127.0.0.1) …");
        // The first in order is the fastest one. After c fails, the rest follow in stored order,
        // since both probes failed.
        QTest::newRow("fails over") << QStringList{"c"} << QStringList{"c", "a"} << QStringLiteral("Verbinde mit a …");
        QTest::newRow("all fail") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"}
                                  << QStringLiteral("Fehler beim Verbinden: refused b");
    }
    // Fastest mode: only c's server answers; a and b have no endpoint.
    void attemptsInOrder()
    {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, attempts);
        QFETCH(QString, status);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Shared with the engine that the factory below makes, so the attempts can be read
        // although the service owns that engine.
        auto shared = std::make_shared<FakeEngine::Shared>();
        shared->failing = QSet<QString>(failing.begin(), failing.end());
        VpnService::resetForTest([shared] { return std::make_unique<FakeEngine>(shared); });
        VpnService &s = VpnService::instance();
        test::await(s.init());
        QVERIFY(s.ready());
        // The port is known only once the server listens, so the profile for c is built here and
        // not in the data rows.
        const QString remote = QStringLiteral("remote 127.0.0.1 %1").arg(server.serverPort());
        test::await(VpnStore::instance().load());
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            test::await(VpnStore::instance().upsert(profile(id, id == QLatin1String("c") ? remote : QStringLiteral("client"))));
        // The sort itself: stable, failed and missing times last.
        QCOMPARE(ids(VpnService::sortedByLatency(VpnStore::instance().profiles(), {{"a", 80}, {"b", -1}, {"c", 35}})),
                 (QStringList{"c", "a", "b"}));
        // The profile b has no time at all here. Missing and failed times rank the same, so
        // nothing moves.
        QCOMPARE(ids(VpnService::sortedByLatency(VpnStore::instance().profiles(), {{"a", -1}, {"c", -1}})),
                 (QStringList{"a", "b", "c"}));
        test::await(s.connectAuto());
        // The expected order is always c, a, b, cut to the number of attempts of the row. It is
        // polled because attempts may still be running when connectAuto() returns.
        QTRY_COMPARE_WITH_TIMEOUT(shared->attempts, (QStringList{"c", "a", "b"}.mid(0, attempts.size())), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), status, 30000);
        QCOMPARE(s.latencies().value("b"), -1);
        QVERIFY(s.latencies().value("c") >= 0);
        // Only when every profile has failed does the stage end as an error; a failure followed by
        // another attempt does not.
        if (failing.size() == 3)
            QCOMPARE(s.stage(), QStringLiteral("error"));
    }

    void disconnectStopsTheChain()
    {
        auto shared = std::make_shared<FakeEngine::Shared>();
        shared->failing = {QStringLiteral("a"), QStringLiteral("b")};
        // Holds the attempt on a, so there is a time window in which disconnect() can come between
        // two attempts.
        shared->holdNext = true;
        VpnService::resetForTest([shared] { return std::make_unique<FakeEngine>(shared); });
        VpnService &s = VpnService::instance();
        test::await(s.init());
        test::await(VpnStore::instance().load());
        test::await(VpnStore::instance().upsert(profile("a", QStringLiteral("client"))));
        test::await(VpnStore::instance().upsert(profile("b", QStringLiteral("client"))));
        // With no order stored, priority mode takes the profiles as they are: a, then b.
        test::await(VpnStore::instance().saveSettings(std::nullopt, std::nullopt, VpnMode::priority));
        // Started but not awaited, since it cannot finish while a is held. The task is kept and
        // awaited after the release.
        auto chain = s.connectAuto();
        QTRY_COMPARE_WITH_TIMEOUT(shared->attempts, QStringList{"a"}, 30000);
        QCOMPARE(s.status(), QStringLiteral("Verbinde mit a …"));
        s.disconnect();
        // The engine is told at once, while its connect() is still waiting.
        QCOMPARE(shared->disconnects, 1);
        QVERIFY(!s.current());
        // Now a returns and fails as it was told to. That would normally lead on to b.
        shared->released = true;
        test::await(std::move(chain));
        QTRY_COMPARE_WITH_TIMEOUT(s.stage(), QStringLiteral("error"), 30000);
        // b was never tried: the disconnect ended the chain, although the failure of a arrived
        // only afterwards.
        QCOMPARE(shared->attempts, QStringList{"a"});
    }

    // Switching the VPN on or off ends what runs now and starts nothing;
    // the other settings leave a connection alone.
    void switchingDisconnects_data()
    {
        // -1: not given
        QTest::addColumn<int>("enabledGiven");
        QTest::addColumn<int>("autoConnectGiven");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("switched on") << 1 << -1 << 1;
        QTest::newRow("switched off") << 0 << -1 << 1;
        // Two settings in one call still cause a single disconnect.
        QTest::newRow("on, with automatic connection") << 1 << 1 << 1;
        QTest::newRow("automatic connection only") << -1 << 1 << 0;
    }
    void switchingDisconnects()
    {
        QFETCH(int, enabledGiven);
        QFETCH(int, autoConnectGiven);
        QFETCH(int, disconnects);
        // Turns a column into an optional: negative is not given, 1 is true and 0 is false.
        const auto given = [](int v) { return v < 0 ? std::optional<bool>() : std::optional<bool>(v == 1); };
        const std::optional<bool> enabled = given(enabledGiven);
        const std::optional<bool> autoConnect = given(autoConnectGiven);
        auto shared = std::make_shared<FakeEngine::Shared>();
        VpnService::resetForTest([shared] { return std::make_unique<FakeEngine>(shared); });
        VpnService &s = VpnService::instance();
        test::await(s.init());
        test::await(VpnStore::instance().load());
        test::await(VpnStore::instance().upsert(profile("a", QStringLiteral("client"))));
        // Goes through the service and not the store: it is the service that holds the engine and
        // has to disconnect it.
        test::await(s.saveSettings(enabled, autoConnect));
        QCOMPARE(shared->disconnects, disconnects);
        // Switching on must not connect by itself, even when automatic connection is set in the
        // same call.
        QVERIFY(shared->attempts.isEmpty());
        // There was no file to load, so a setting that was not given still has its default, false.
        QCOMPARE(VpnStore::instance().enabled(), enabled.value_or(false));
        QCOMPARE(VpnStore::instance().autoConnect(), autoConnect.value_or(false));
        // Stored: a fresh load reads the same.
        VpnStore::resetForTest();
        test::await(VpnStore::instance().load());
        QCOMPARE(VpnStore::instance().enabled(), enabled.value_or(false));
    }

    void noCandidate()
    {
        auto shared = std::make_shared<FakeEngine::Shared>();
        VpnService::resetForTest([shared] { return std::make_unique<FakeEngine>(shared); });
        test::await(VpnService::instance().init());
        // The folder is empty, so the store has no profiles. The engine is ready, so the status
        // can only come from the missing profile.
        test::await(VpnStore::instance().load());
        test::await(VpnService::instance().connectAuto());
        QCOMPARE(VpnService::instance().status(), QStringLiteral("Kein VPN-Zugang hinterlegt."));
    }
};

QTEST_GUILESS_MAIN(TestVpn)
#include "tst_vpn.moc"
