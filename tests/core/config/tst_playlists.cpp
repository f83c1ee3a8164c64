#include "settings_fixture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;
using test::SettingsFixture;

namespace {

// Keys of the n-th playlist object of the file, in file order.
QStringList playlistKeys(const QByteArray &raw, int n)
{
    const int start = raw.indexOf("\"playlists\":[");
    QStringList keys;
    int depth = 0;
    int index = -1;
    bool inString = false;
    QByteArray current;
    bool keyExpected = false;
    for (int i = start + 13; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (inString) {
            if (c == '\\') {
                current += raw.at(++i);
            } else if (c == '"') {
                inString = false;
                if (depth == 1 && index == n && keyExpected && raw.at(i + 1) == ':')
                    keys << QString::fromUtf8(current);
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{') {
            if (++depth == 1)
                ++index;
            keyExpected = true;
        } else if (c == '}') {
            --depth;
        } else if (c == ',') {
            keyExpected = true;
        } else if (c == ':') {
            keyExpected = false;
        } else if (c == ']' && depth == 0) {
            break;
        }
    }
    return keys;
}

struct HookCounter {
    int calls = 0;
    int id = 0;
    HookCounter()
    {
        id = AppSettings::registerForgetHook([this] { ++calls; });
    }
    ~HookCounter() { AppSettings::unregisterForgetHook(id); }
};

} // namespace

class TestPlaylists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isConfigured_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("configured");
        QTest::newRow("xtream complete") << "xtream" << "h" << "u" << "p" << "" << true;
        QTest::newRow("xtream blank password") << "xtream" << "h" << "u" << "  " << "" << false;
        QTest::newRow("xtream no user") << "xtream" << "h" << "" << "p" << "" << false;
        QTest::newRow("ard with nothing") << "ard" << "" << "" << "" << "" << true;
        QTest::newRow("m3u with url") << "m3u" << "" << "" << "" << "http://l" << true;
        QTest::newRow("m3u blank url") << "m3u" << "h" << "u" << "p" << " " << false;
        QTest::newRow("stalker complete") << "stalker" << "h" << "00:1A" << "" << "" << true;
        QTest::newRow("stalker no mac") << "stalker" << "h" << " " << "" << "" << false;
    }

    void isConfigured()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, url);
        QFETCH(bool, configured);
        SettingsFixture f;
        f.s.sourceKind = sourceKindFromWord(kind);
        f.s.xtreamHost = host;
        f.s.xtreamUsername = user;
        f.s.xtreamPassword = pass;
        f.s.m3uUrl = url;
        QCOMPARE(f.s.isConfigured(), configured);
        const XtreamConfig c = f.s.xtreamConfig();
        QCOMPARE(c, (XtreamConfig{host, user, pass, sourceKindFromWord(kind), url}));
    }

    void hostLabel_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("http with port") << "http://tv.example.org:8080/x" << 3 << "tv.example.org";
        QTest::newRow("https path") << "https://list.example/get.m3u" << 0 << "list.example";
        QTest::newRow("no scheme, first") << "tv.example.org" << 0 << "Meine Liste";
        QTest::newRow("no scheme, third") << "tv.example.org" << 2 << "Liste 3";
        QTest::newRow("other scheme") << "rtmp://x" << 1 << "Liste 2";
        QTest::newRow("empty host") << "http://" << 0 << "Meine Liste";
    }

    void hostLabel()
    {
        QFETCH(QString, address);
        QFETCH(int, count);
        QFETCH(QString, label);
        QCOMPARE(AppSettings::_hostLabel(address, count), label);
    }

    // The login an M3U address carries. Without user info, parameters or
    // the "/playlist/" form, an address with two or more segments before
    // its file carries the login as those segments; a single one is a
    // folder.
    void loginOfAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("pathLogin");
        QTest::newRow("user info") << "http://anna:geheim@tv.example/x/y/list.m3u" << "anna" << "geheim" << QStringList();
        QTest::newRow("parameters") << "http://tv.example/get.php?username=anna&password=geheim&type=m3u" << "anna"
                                    << "geheim" << QStringList();
        QTest::newRow("playlist path") << "http://tv.example/playlist/anna/ge%2Fheim/m3u_plus" << "anna" << "ge/heim"
                                       << QStringList();
        QTest::newRow("login segments") << "http://tv.example:8080/anna/ge%2Fheim/playlist.m3u" << "" << ""
                                        << QStringList{"anna", "ge/heim"};
        QTest::newRow("three segments") << "http://tv.example/hls/anna/geheim/list.m3u8" << "" << ""
                                        << QStringList{"hls", "anna", "geheim"};
        QTest::newRow("one folder") << "http://tv.example/live/playlist.m3u" << "" << "" << QStringList();
        QTest::newRow("file only") << "http://tv.example/playlist.m3u" << "" << "" << QStringList();
        QTest::newRow("no host") << "anna/geheim/playlist.m3u" << "" << "" << QStringList();
    }
    void loginOfAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, pathLogin);
        const AppSettings::AddressLogin login = AppSettings::loginOfAddress(address);
        QCOMPARE(login.user, user);
        QCOMPARE(login.password, password);
        QCOMPARE(login.pathLogin, pathLogin);
    }

    void idsAreBase36Microseconds()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
        const QString a = AppSettings::newPlaylistId();
        const QString b = AppSettings::newPlaylistId();
        const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
        QVERIFY(a != b);
        QVERIFY(QRegularExpression("^[0-9a-z]+$").match(a).hasMatch());
        bool ok = false;
        const qint64 micros = a.toLongLong(&ok, 36);
        QVERIFY(ok);
        QVERIFY(micros >= before && micros <= after);
    }

    void unnamedPlaylistsWithoutScheme()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("tv.example", SourceKind::xtream, "  ", "p", {}, "u"));
        test::await(f.s.addSourcePlaylist("tv2.example/", SourceKind::xtream, {}, "p", {}, "u"));
        QCOMPARE(f.s.playlists.size(), 2);
        QCOMPARE(f.s.playlists.at(0).name, QStringLiteral("Meine Liste"));
        QCOMPARE(f.s.playlists.at(1).name, QStringLiteral("Liste 2"));
        QCOMPARE(f.s.playlists.at(1).host, QStringLiteral("tv2.example"));
        QCOMPARE(f.s.activePlaylistId, f.s.playlists.at(1).id);
        QCOMPARE(f.s.revision(), 2);
    }

    void addSourcePlaylistOfEachKind()
    {
        SettingsFixture f;
        f.load();
        HookCounter hooks;
        test::await(f.s.addSourcePlaylist(" http://p.example/c/ ", SourceKind::stalker, {}, {}, {}, " 00:1a:79:aa:bb:cc "));
        QCOMPARE(f.s.sourceKind, SourceKind::stalker);
        QCOMPARE(f.s.xtreamUsername, QStringLiteral("00:1A:79:AA:BB:CC"));
        QCOMPARE(f.s.xtreamHost, QStringLiteral("http://p.example/c"));
        QCOMPARE(f.s.playlists.last().name, QStringLiteral("p.example"));
        test::await(f.s.addSourcePlaylist({}, SourceKind::m3u, {}, {}, " https://m.example/l.m3u ", {}));
        QCOMPARE(f.s.sourceKind, SourceKind::m3u);
        QCOMPARE(f.s.m3uUrl, QStringLiteral("https://m.example/l.m3u"));
        QCOMPARE(f.s.playlists.last().name, QStringLiteral("m.example"));
        test::await(f.s.addSourcePlaylist({}, SourceKind::ard, {}, {}, {}, {}));
        QCOMPARE(f.s.playlists.last().name, QStringLiteral("ARD Mediathek"));
        QCOMPARE(f.s.sourceKind, SourceKind::ard);
        QVERIFY(f.s.isConfigured());
        QCOMPARE(hooks.calls, 3);
        QCOMPARE(f.s.revision(), 3);
        f.restart();
        QCOMPARE(f.s.playlists.size(), 3);
        QCOMPARE(f.s.sourceKind, SourceKind::ard);
    }

    void saveAccessNormalisesAndNamesNewPlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveAccess("  http://srv.example:8080///  ", " secret ", " user "));
        QCOMPARE(f.s.xtreamHost, QStringLiteral("http://srv.example:8080"));
        QCOMPARE(f.s.xtreamUsername, QStringLiteral("user"));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("secret"));
        QCOMPARE(f.s.playlists.size(), 1);
        const PlaylistRecord &p = f.s.playlists.first();
        QCOMPARE(p.name, QStringLiteral("srv.example"));
        QCOMPARE(p.host, QStringLiteral("http://srv.example:8080"));
        QCOMPARE(f.s.activePlaylistId, p.id);
        // A record made here carries five keys; a change adds kind and url at the end.
        QCOMPARE(playlistKeys(f.raw(), 0), (QStringList{"id", "name", "host", "user", "pass"}));
        test::await(f.s.saveAccess("http://other.example", "secret", "user"));
        QCOMPARE(playlistKeys(f.raw(), 0), (QStringList{"id", "name", "host", "user", "pass", "kind", "url"}));
        QCOMPARE(f.s.playlists.first().name, QStringLiteral("srv.example")); // name stays
    }

    void saveAccessWithEmptyHostAndNoPlaylistAppendsNothing()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveAccess("  ", "p", "u"));
        QVERIFY(f.s.playlists.isEmpty());
        QCOMPARE(f.s.revision(), 1);
        QVERIFY(f.fileExists());
    }

    void saveStalkerStoresMacInUpperCase()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveStalker(" 00:1a:79:0b:cd:ef ", "http://portal.example/c/"));
        QCOMPARE(f.s.xtreamUsername, QStringLiteral("00:1A:79:0B:CD:EF"));
        QCOMPARE(f.s.xtreamHost, QStringLiteral("http://portal.example/c"));
        QCOMPARE(f.s.xtreamPassword, QString());
        QCOMPARE(f.s.sourceKind, SourceKind::stalker);
        QCOMPARE(f.s.playlists.size(), 1);
        QCOMPARE(f.s.playlists.first().user, QStringLiteral("00:1A:79:0B:CD:EF"));
        QCOMPARE(f.s.playlists.first().kind, QStringLiteral("stalker"));
        QCOMPARE(f.s.playlists.first().name, QStringLiteral("portal.example"));
        QVERIFY(f.s.isConfigured());
    }

    void saveM3uWithEmptyAddressAndNoPlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveM3u("   "));
        QVERIFY(f.s.playlists.isEmpty());
        QCOMPARE(f.s.sourceKind, SourceKind::m3u);
        QVERIFY(!f.s.isConfigured());
    }

    // A save never changes a playlist's kind: access data of another kind
    // become a new active playlist, and the one that was active keeps its own.
    void aSaveOfAnotherKindKeepsTheActivePlaylist_data()
    {
        QTest::addColumn<int>("was");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QString>("name");
        const int xtream = int(SourceKind::xtream), stalker = int(SourceKind::stalker);
        QTest::newRow("m3u over xtream") << xtream << int(SourceKind::m3u) << "h";
        QTest::newRow("ard over xtream") << xtream << int(SourceKind::ard) << "ARD Mediathek";
        QTest::newRow("portal over xtream") << xtream << stalker << "portal.example";
        QTest::newRow("xtream over portal") << stalker << xtream << "srv.example";
    }
    void aSaveOfAnotherKindKeepsTheActivePlaylist()
    {
        QFETCH(int, was);
        QFETCH(int, saved);
        QFETCH(QString, name);
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("http://first.example", SourceKind(was), "First", "p", {}, "00:1A:79:00:00:01"));
        const PlaylistRecord first = f.s.playlists.first();
        switch (SourceKind(saved)) {
        case SourceKind::m3u: test::await(f.s.saveM3u(" http://h/list.m3u ")); break;
        case SourceKind::ard: test::await(f.s.saveArd()); break;
        case SourceKind::stalker: test::await(f.s.saveStalker("00:1a:79:00:00:02", "http://portal.example")); break;
        case SourceKind::xtream: test::await(f.s.saveAccess("http://srv.example", "p2", "u2")); break;
        }
        QCOMPARE(f.s.playlists.size(), 2);
        QCOMPARE(f.s.playlists.first(), first);
        const PlaylistRecord &added = f.s.playlists.last();
        QCOMPARE(added.sourceKind(), SourceKind(saved));
        QCOMPARE(added.name, name);
        QCOMPARE(f.s.activePlaylistId, added.id);
        QCOMPARE(f.s.sourceKind, SourceKind(saved));
        // Read back, the first playlist is still of its kind.
        f.restart();
        QCOMPARE(f.s.playlists.first().sourceKind(), SourceKind(was));
        QCOMPARE(f.s.playlists.last().sourceKind(), SourceKind(saved));
    }

    void saveArdIntoTheActiveArdPlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist({}, SourceKind::ard, "Sender", {}, {}, {}));
        test::await(f.s.saveArd());
        QCOMPARE(f.s.playlists.size(), 1);
        const PlaylistRecord &p = f.s.playlists.first();
        QCOMPARE(p.name, QStringLiteral("ARD Mediathek"));
        QCOMPARE(p.kind, QStringLiteral("ard"));
        QCOMPARE(f.s.sourceKind, SourceKind::ard);
        QVERIFY(f.s.isConfigured());
        // Without an active playlist one is always appended.
        f.s.activePlaylistId = "none";
        test::await(f.s.saveArd());
        QCOMPARE(f.s.playlists.size(), 2);
    }

    void switchPlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("http://a", SourceKind::xtream, "A", "pa", {}, "ua"));
        test::await(f.s.addSourcePlaylist({}, SourceKind::m3u, "B", {}, "http://b/l.m3u", {}));
        const QString a = f.s.playlists.at(0).id;
        HookCounter hooks;
        const int rev = f.s.revision();

        QFile::remove(f.app.file("settings.json"));
        test::await(f.s.switchPlaylist("unknown"));
        QCOMPARE(f.s.revision(), rev);
        QCOMPARE(hooks.calls, 0);
        QVERIFY(!f.fileExists());
        QCOMPARE(f.s.sourceKind, SourceKind::m3u);

        test::await(f.s.switchPlaylist(a));
        QCOMPARE(f.s.revision(), rev + 1);
        QCOMPARE(hooks.calls, 1);
        QCOMPARE(f.s.xtreamConfig(), (XtreamConfig{"http://a", "ua", "pa", SourceKind::xtream, {}}));
        QVERIFY(f.fileExists());

        // The active id again still drops the caches, writes and bumps.
        QFile::remove(f.app.file("settings.json"));
        test::await(f.s.switchPlaylist(a));
        QCOMPARE(f.s.revision(), rev + 2);
        QCOMPARE(hooks.calls, 2);
        QVERIFY(f.fileExists());
    }

    void aFailingCacheHookDoesNotStopTheSwitch()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("http://a", SourceKind::xtream, "A", "pa", {}, "ua"));
        test::await(f.s.addSourcePlaylist("http://b", SourceKind::xtream, "B", "pb", {}, "ub"));
        const int bad = AppSettings::registerForgetHook([] { throw std::runtime_error("cache"); });
        HookCounter hooks;
        test::await(f.s.switchPlaylist(f.s.playlists.first().id));
        AppSettings::unregisterForgetHook(bad);
        QCOMPARE(hooks.calls, 1);
        QCOMPARE(f.s.xtreamHost, QStringLiteral("http://a"));
        QCOMPARE(f.json().value("xtreamHost").toString(), QStringLiteral("http://a"));
    }

    void deletePlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("http://a", SourceKind::xtream, "A", "pa", {}, "ua"));
        test::await(f.s.addSourcePlaylist("http://b", SourceKind::xtream, "B", "pb", {}, "ub"));
        const QString a = f.s.playlists.at(0).id;
        const QString b = f.s.playlists.at(1).id;
        HookCounter hooks;
        const int rev = f.s.revision();

        // Not the active one: removed, nothing else changes.
        test::await(f.s.deletePlaylist(a));
        QCOMPARE(f.s.playlists.size(), 1);
        QCOMPARE(f.s.activePlaylistId, b);
        QCOMPARE(f.s.revision(), rev + 1);
        QCOMPARE(hooks.calls, 0);

        // The active one with another remaining: switches to the first.
        test::await(f.s.addSourcePlaylist("http://c", SourceKind::xtream, "C", "pc", {}, "uc"));
        const int rev2 = f.s.revision();
        const int calls = hooks.calls;
        test::await(f.s.deletePlaylist(f.s.activePlaylistId));
        QCOMPARE(f.s.activePlaylistId, b);
        QCOMPARE(f.s.xtreamHost, QStringLiteral("http://b"));
        QCOMPARE(f.s.xtreamPassword, QStringLiteral("pb"));
        QCOMPARE(f.s.revision(), rev2 + 1);
        QCOMPARE(hooks.calls, calls + 1);

        // The last one: the active fields are emptied.
        test::await(f.s.deletePlaylist(b));
        QVERIFY(f.s.playlists.isEmpty());
        QVERIFY(f.s.activePlaylistId.isEmpty());
        QVERIFY(f.s.xtreamHost.isEmpty() && f.s.xtreamUsername.isEmpty() && f.s.xtreamPassword.isEmpty());
        QVERIFY(!f.s.isConfigured());
        QCOMPARE(hooks.calls, calls + 2);
    }

    void deletingTheLastM3uPlaylistLeavesNoActiveAddress()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveM3u("http://h/list.m3u"));
        QVERIFY(f.s.isConfigured());
        test::await(f.s.deletePlaylist(f.s.activePlaylistId));
        QVERIFY(f.s.playlists.isEmpty());
        QCOMPARE(f.s.sourceKind, SourceKind::m3u);
        QVERIFY(f.s.m3uUrl.isEmpty());
        QVERIFY(!f.s.isConfigured());
        f.restart();
        QVERIFY(!f.s.isConfigured());
    }

    void renamePlaylist()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.addSourcePlaylist("http://a", SourceKind::xtream, "A", "pa", {}, "ua"));
        const QString id = f.s.playlists.first().id;
        const int rev = f.s.revision();
        QVERIFY(!test::await(f.s.renamePlaylist(id, "   ")));
        QVERIFY(!test::await(f.s.renamePlaylist("other", "X")));
        QCOMPARE(f.s.revision(), rev);
        QVERIFY(test::await(f.s.renamePlaylist(id, "  Zuhause ")));
        QCOMPARE(f.s.playlists.first().name, QStringLiteral("Zuhause"));
        QCOMPARE(f.s.revision(), rev + 1);
        QCOMPARE(f.json().value("playlists").toArray().first().toObject().value("name").toString(),
                 QStringLiteral("Zuhause"));
    }

    void olderFileWithoutPlaylistsGetsOne_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("with scheme") << "http://old.example:25461" << "old.example";
        QTest::newRow("without scheme") << "old.example" << "Meine Liste";
    }

    void olderFileWithoutPlaylistsGetsOne()
    {
        QFETCH(QString, host);
        QFETCH(QString, name);
        SettingsFixture f;
        f.put(QJsonDocument(QJsonObject{{"xtreamHost", host}, {"xtreamUsername", "u"}}).toJson());
        f.load();
        QCOMPARE(f.s.playlists.size(), 1);
        const PlaylistRecord &p = f.s.playlists.first();
        QCOMPARE(p.name, name);
        QCOMPARE(p.host, host);
        QCOMPARE(p.user, QStringLiteral("u"));
        QCOMPARE(f.s.activePlaylistId, p.id);
        QVERIFY(!p.id.isEmpty());
        // Written with the next save, with the five keys of such a record.
        test::await(f.s.saveRadio(false));
        QCOMPARE(playlistKeys(f.raw(), 0), (QStringList{"id", "name", "host", "user", "pass"}));
        f.restart();
        QCOMPARE(f.s.playlists.size(), 1);
        QCOMPARE(f.s.playlists.first().kind, QStringLiteral("xtream"));
    }

    void missingActiveIdSelectsFirstRecord()
    {
        SettingsFixture f;
        f.put(R"({"playlists":[{"name":"A"},{"id":"b","name":"B"}],"activePlaylistId":"zzz"})");
        f.load();
        QCOMPARE(f.s.activePlaylistId, QString()); // the first record has no id
        QCOMPARE(f.s.playlists.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPlaylists)
#include "tst_playlists.moc"
