/*
 * Tests how the settings are loaded from settings.json, changed in memory and written back. A test
 * builds a SettingsFixture, which resets the one AppSettings instance and gives it an empty
 * temporary folder, then mostly calls load() before it saves, because a save before the load does
 * not reach the disk. Saves are coroutines that change the fields, write the whole state and, for
 * some operations, raise the revision that listeners watch. A damaged file without a backup sets a
 * write guard, which holds back writes until a source is configured. Tests that look only at
 * computed values set the fields directly and skip the file.
 */
#include "settings_fixture.h"

#include "core/storage/safe_file.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace vyl;
using test::SettingsFixture;

namespace {

using Op = std::function<QCoro::Task<void>(AppSettings &)>;

// The operations by name, so that a data row can carry a plain text and the test looks up the
// call. The arguments are chosen to differ from the defaults where a write is expected because of
// a change, as in exoProbeDiffers against exoProbeSame. renameUnknown awaits inside its own
// coroutine, so that the entry fits Op whatever the rename itself yields.
QMap<QString, Op> operations()
{
    return {
        {"saveTmdbKey", [](AppSettings &s) { return s.saveTmdbKey(QStringLiteral(" key123 ")); }},
        {"saveRecordingsDir", [](AppSettings &s) { return s.saveRecordingsDir(QStringLiteral("/rec")); }},
        {"saveControls", [](AppSettings &s) { return s.saveControls(false, std::nullopt); }},
        {"saveTvErkannt", [](AppSettings &s) { return s.saveTvErkannt(); }},
        {"saveBuffer", [](AppSettings &s) { return s.saveBuffer(false, 45); }},
        {"saveLearnedBuffer", [](AppSettings &s) { return s.saveLearnedBuffer(true, 40); }},
        {"resetLearnedBuffer", [](AppSettings &s) { return s.resetLearnedBuffer(); }},
        {"saveKeymap", [](AppSettings &s) { return s.saveKeymap({{QStringLiteral("playPause"), 32}}); }},
        {"saveRadio", [](AppSettings &s) { return s.saveRadio(false); }},
        {"saveBetaUpdates", [](AppSettings &s) { return s.saveBetaUpdates(true); }},
        {"saveSafeLiveDecoder", [](AppSettings &s) { return s.saveSafeLiveDecoder(false); }},
        {"saveSafeFilmDecoder", [](AppSettings &s) { return s.saveSafeFilmDecoder(true); }},
        {"saveVideoScale", [](AppSettings &s) { return s.saveVideoScale(0.7); }},
        {"savePlayerVolume", [](AppSettings &s) { return s.savePlayerVolume(40); }},
        {"saveTmdbHintShown", [](AppSettings &s) { return s.saveTmdbHintShown(); }},
        {"saveAutoStart", [](AppSettings &s) { return s.saveAutoStart(); }},
        {"saveSupportName", [](AppSettings &s) { return s.saveSupportName(QStringLiteral(" Ann ")); }},
        {"saveLeistungsStufe", [](AppSettings &s) { return s.saveLeistungsStufe(2); }},
        {"saveBildwegTextur", [](AppSettings &s) { return s.saveBildwegTextur(); }},
        {"exoProbeDiffers", [](AppSettings &s) { return s.setzeExoPlayerFilmeAusErkennung(false); }},
        {"exoProbeSame", [](AppSettings &s) { return s.setzeExoPlayerFilmeAusErkennung(true); }},
        {"pixelRateZero", [](AppSettings &s) { return s.saveLearnedPixelRate(QStringLiteral("copy"), 0); }},
        {"pixelRateNegative", [](AppSettings &s) { return s.saveLearnedPixelRate(QStringLiteral("copy"), -5); }},
        {"pixelRate", [](AppSettings &s) { return s.saveLearnedPixelRate(QStringLiteral("direct"), 5e7); }},
        {"saveAccess", [](AppSettings &s) { return s.saveAccess("http://h", "p", "u"); }},
        {"saveM3u", [](AppSettings &s) { return s.saveM3u("http://h/list.m3u"); }},
        {"saveStalker", [](AppSettings &s) { return s.saveStalker("00:1a:79:00:00:01", "http://portal/c/"); }},
        {"saveArd", [](AppSettings &s) { return s.saveArd(); }},
        {"addSourcePlaylist",
         [](AppSettings &s) { return s.addSourcePlaylist("http://h", SourceKind::xtream, {}, "p", {}, "u"); }},
        {"switchUnknown", [](AppSettings &s) { return s.switchPlaylist(QStringLiteral("nope")); }},
        {"deleteUnknown", [](AppSettings &s) { return s.deletePlaylist(QStringLiteral("nope")); }},
        {"renameUnknown",
         [](AppSettings &s) -> QCoro::Task<void> { co_await s.renamePlaylist(QStringLiteral("nope"), "x"); }},
    };
}

// The exact bytes of a file with all defaults: compact, with the keys in this order and no line
// break at the end. A new field or another default has to be entered here at the same place as in
// the writer's output. There is no key for tvModeChosen; loading derives it from tvMode.
const char *DefaultFile =
    R"({"xtreamHost":"","xtreamUsername":"","xtreamPassword":"","tmdbApiKey":"","sourceKind":"xtream",)"
    R"("m3uUrl":"","recordingsPath":null,"tvMode":false,"bundleChannels":true,"playerVolume":100,)"
    R"("bufferSecs":30,"bufferAuto":true,"autoStartOnBoot":false,"autoStartOnWake":false,"betaUpdates":false,)"
    R"("tmdbHintShown":false,"bufferLearnedLive":0,"bufferLearnedVod":0,"vodSortIndex":0,"vodGridView":true,)"
    R"("seriesGridView":true,"keymap":{},"supportName":"","appLanguage":"","accent":"","glassDesign":true,)"
    R"("optik":"","mediathek":true,"radio":true,"safeLiveDecoder":true,"safeFilmDecoder":false,"videoScale":0,)"
    R"("learnedPixelRates":{},"exoPlayerLive":false,"exoPlayerFilme":true,"exoPlayerFilmeConfigured":false,)"
    R"("tunneling":false,"afr":false,"bildwegTextur":true,"leistungsStufe":0,"pufferAufFilmgroesse":false,)"
    R"("playlists":[],"activePlaylistId":""})";

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A missing file is a normal first start, not damage: there is no write guard, and loading
    // does not create the file.
    void missingFileGivesDefaultsAndFirstSaveWritesCompactFileInOrder()
    {
        SettingsFixture f;
        f.load();
        QVERIFY(!f.fileExists());
        QVERIFY(!f.s.writeGuard());
        // The cast limits the comparison to the stored values, leaving out what AppSettings holds
        // besides them, such as the revision.
        QCOMPARE(static_cast<const SettingsValues &>(f.s), SettingsValues{});
        // This save leaves the values at their defaults, so the file has to match DefaultFile byte
        // for byte.
        test::await(f.s.saveAutoStart());
        QCOMPARE(f.raw(), QByteArray(DefaultFile));
    }

    // Without a load the save still changes memory and raises the revision, but it writes nothing.
    // Otherwise the defaults would replace a file that had not been read yet.
    void noWriteBeforeLoad()
    {
        SettingsFixture f;
        test::await(f.s.saveRadio(false));
        QVERIFY(!f.fileExists());
        QCOMPARE(f.s.revision(), 1);
    }

    // The fields are set directly, each to something other than its default, so a field forgotten
    // by the writer or the reader comes back as the default and fails the comparison. A new field
    // belongs in this list.
    void everyFieldSurvivesARestart()
    {
        SettingsFixture f;
        f.load();
        auto &s = f.s;
        s.tmdbApiKey = "tmdb-key";
        s.recordingsPath = QStringLiteral("/media/rec");
        s.tvMode = true;
        s.tvModeChosen = true;
        s.bundleChannels = false;
        s.playerVolume = 42.5;
        s.bufferSecs = 77;
        s.bufferAuto = false;
        s.autoStartOnBoot = true;
        s.autoStartOnWake = true;
        s.betaUpdates = true;
        s.tmdbHintShown = true;
        s.bufferLearnedLive = 12;
        s.bufferLearnedVod = 50;
        s.vodSortIndex = 3;
        s.vodGridView = false;
        s.seriesGridView = false;
        s.keymap = {{"playPause", 16777220}, {"seekBack", 65}};
        // Quotes, a line break, a backslash and a letter outside ASCII check that the text is
        // escaped and encoded both ways.
        s.supportName = "Zoë \"Q\"\n\\";
        // Not one of the accent names: the text is kept as it is, and the fallback to a known
        // accent is left to the lookup.
        s.accent = "blau";
        s.glassDesign = false;
        s.optik = "kacheln";
        s.mediathek = false;
        s.radio = false;
        s.safeLiveDecoder = false;
        s.safeFilmDecoder = true;
        s.videoScale = 0.55;
        s.learnedPixelRates = {{"copy", 1.25e8}, {"direct", 3.5}};
        s.exoPlayerLive = true;
        s.exoPlayerFilme = false;
        s.exoPlayerFilmeConfigured = true;
        s.tunneling = true;
        s.afr = true;
        s.pufferAufFilmgroesse = true;
        s.bildwegTextur = false;
        s.leistungsStufe = 2;
        s.appLanguage = "de";
        // This save writes the whole state, so the fields set directly above reach the file with
        // it.
        test::await(s.addSourcePlaylist("http://a.example:80/", SourceKind::xtream, "A", "pa", {}, "ua"));
        test::await(s.addSourcePlaylist({}, SourceKind::m3u, {}, {}, "https://m.example/x.m3u", {}));
        // This has to be a copy, because s refers to the same instance that restart() resets.
        const SettingsValues before = s;
        // Without an argument restart() keeps the present key, which is needed to read protected
        // values back.
        f.restart();
        QCOMPARE(static_cast<const SettingsValues &>(f.s), before);
    }

    // The check column names the branch in the test that holds the expectations. The common rule
    // is that a value of the wrong type leaves that one field at its default while the rest of the
    // file is still read.
    void typeRulesAtLoad_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("check");
        QTest::newRow("int as text keeps default, rest read")
            << QByteArray(R"({"bufferSecs":"45","bufferAuto":false,"playlists":[{"id":"a","name":"N","host":"h","user":"u","pass":"","kind":"stalker","url":""}],"activePlaylistId":"a"})")
            << "textInt";
        // A number counts as an int when it has no fraction: 45.5 leaves bufferSecs at 30, while
        // 45.0 in the next row is taken as 45.
        QTest::newRow("fraction for int") << QByteArray(R"({"bufferSecs":45.5,"leistungsStufe":1})") << "fraction";
        QTest::newRow("integral number for int") << QByteArray(R"({"bufferSecs":45.0})") << "integral";
        // The keymap is more lenient than the int fields: 13.7 is cut to 13. Entries that are text
        // or null are dropped, and the others stay.
        QTest::newRow("keymap fractions and texts")
            << QByteArray(R"({"keymap":{"playPause":13.7,"seekBack":"x","seekForward":16777236,"exitFullscreen":null}})")
            << "keymap";
        // A stored boolean means that the user has chosen, even if it is false. A missing key or
        // the text "true" leaves tvModeChosen unset.
        QTest::newRow("tvMode false is a choice") << QByteArray(R"({"tvMode":false})") << "tvChosen";
        QTest::newRow("tvMode missing") << QByteArray(R"({"radio":false})") << "tvNotChosen";
        QTest::newRow("tvMode as text") << QByteArray(R"({"tvMode":"true"})") << "tvNotChosen";
        // A file with exoPlayerFilme but without exoPlayerFilmeConfigured is taken as a decision
        // already made, so a later probe must not change it.
        QTest::newRow("older exo file counts as configured") << QByteArray(R"({"exoPlayerFilme":false})") << "exoLegacy";
        QTest::newRow("reals take integers, not texts")
            << QByteArray(R"({"playerVolume":55,"videoScale":"0.5"})") << "reals";
        QTest::newRow("bool as number and text as number")
            << QByteArray(R"({"radio":0,"supportName":12,"optik":"klassisch"})") << "wrongTypes";
        QTest::newRow("recordingsPath null and text")
            << QByteArray(R"({"recordingsPath":" /r "})") << "recPath";
        // The single old rate moves to the entry copy, but only if the map has none; the next row
        // keeps its 7 instead of 2.5e7.
        QTest::newRow("legacy pixel rate fills copy")
            << QByteArray(R"({"learnedPixelRate":2.5e7,"learnedPixelRates":{"direct":9,"bad":"x"}})") << "pixelLegacy";
        QTest::newRow("legacy pixel rate does not replace copy")
            << QByteArray(R"({"learnedPixelRate":2.5e7,"learnedPixelRates":{"copy":7}})") << "pixelKeep";
        QTest::newRow("unknown source kind") << QByteArray(R"({"sourceKind":"satellite"})") << "kindXtream";
        // Of the three entries only the object survives. Its number 12 becomes the text id "12",
        // the null name becomes empty and the missing kind becomes xtream. As no playlist has the
        // id missing, the active one becomes "12".
        QTest::newRow("playlist values converted")
            << QByteArray(R"({"playlists":[5,{"id":12,"name":null,"host":"h"},"x"],"activePlaylistId":"missing"})")
            << "playlistConvert";
    }

    void typeRulesAtLoad()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, check);
        SettingsFixture f;
        f.put(json);
        f.load();
        const auto &s = f.s;
        if (check == "textInt") {
            QCOMPARE(s.bufferSecs, 30);
            QCOMPARE(s.bufferAuto, false);
            QCOMPARE(s.playlists.size(), 1);
            QCOMPARE(s.playlists.first().kind, QStringLiteral("stalker"));
            QCOMPARE(s.activePlaylistId, QStringLiteral("a"));
        } else if (check == "fraction") {
            QCOMPARE(s.bufferSecs, 30);
            QCOMPARE(s.leistungsStufe, 1);
        } else if (check == "integral") {
            QCOMPARE(s.bufferSecs, 45);
        } else if (check == "keymap") {
            const QMap<QString, int> expected{{"playPause", 13}, {"seekForward", 16777236}};
            QCOMPARE(s.keymap, expected);
        } else if (check == "tvChosen") {
            QVERIFY(s.tvModeChosen);
            QVERIFY(!s.tvMode);
        } else if (check == "tvNotChosen") {
            QVERIFY(!s.tvModeChosen);
            QVERIFY(!s.tvMode);
        } else if (check == "exoLegacy") {
            QVERIFY(s.exoPlayerFilmeConfigured);
            QVERIFY(!s.exoPlayerFilme);
            // The probe reports true, but the value false from the file has to stay.
            test::await(f.s.setzeExoPlayerFilmeAusErkennung(true));
            QVERIFY(!f.s.exoPlayerFilme);
        } else if (check == "reals") {
            QCOMPARE(s.playerVolume, 55.0);
            QCOMPARE(s.videoScale, 0.0);
        } else if (check == "wrongTypes") {
            QVERIFY(s.radio);
            QCOMPARE(s.supportName, QString());
            QCOMPARE(s.optik, QStringLiteral("klassisch"));
        } else if (check == "recPath") {
            // Loading keeps the blanks; trimming is done by saveRecordingsDir, not by the reader.
            QCOMPARE(s.recordingsPath, std::optional<QString>(QStringLiteral(" /r ")));
        } else if (check == "pixelLegacy") {
            QCOMPARE(s.learnedPixelRateFor("copy"), 2.5e7);
            QCOMPARE(s.learnedPixelRateFor("direct"), 9.0);
            // The text entry was dropped, and a rate that is not known reads as 0.
            QCOMPARE(s.learnedPixelRateFor("bad"), 0.0);
        } else if (check == "pixelKeep") {
            QCOMPARE(s.learnedPixelRateFor("copy"), 7.0);
        } else if (check == "kindXtream") {
            QCOMPARE(s.sourceKind, SourceKind::xtream);
        } else if (check == "playlistConvert") {
            QCOMPARE(s.playlists.size(), 1);
            const PlaylistRecord &p = s.playlists.first();
            QCOMPARE(p.id, QStringLiteral("12"));
            QCOMPARE(p.name, QString());
            QCOMPARE(p.kind, QStringLiteral("xtream"));
            QCOMPARE(p.host, QStringLiteral("h"));
            QCOMPARE(s.activePlaylistId, QStringLiteral("12"));
        } else {
            // A mistyped check name fails here instead of passing without any comparison of
            // values.
            QFAIL("unknown check");
        }
        // Loading writes nothing (no protected value to rewrite here).
        QCOMPARE(f.raw(), json);
    }

    void damagedFileWithBackupUsesBackup()
    {
        SettingsFixture f;
        // Cut off in the middle of a value, as after an interrupted write.
        f.put("{\"radio\":fal");
        f.app.put("settings.json.bak", R"({"radio":false,"bufferSecs":60})");
        f.load();
        QVERIFY(!f.s.writeGuard());
        QVERIFY(!f.s.radio);
        QCOMPARE(f.s.bufferSecs, 60);
        // The main file holds the backup's content after the load, so the next start finds a
        // readable file.
        QCOMPARE(f.raw(), QByteArray(R"({"radio":false,"bufferSecs":60})"));
    }

    void damagedFileWithoutBackupIsNotOverwrittenUntilConfigured()
    {
        SettingsFixture f;
        // Has to run before the load, whose message is looked up in the log below.
        test::await(CrashLog::init());
        const QByteArray damaged = "{\"xtreamHost\":\"http://x\", broken";
        f.put(damaged);
        f.load();
        QVERIFY(f.s.writeGuard());
        QCOMPARE(static_cast<const SettingsValues &>(f.s), SettingsValues{});
        QVERIFY(f.crashLog().contains("settings.json unlesbar"));

        test::await(f.s.saveRadio(false));
        test::await(f.s.saveTmdbKey("abc"));
        // A blank address configures no source, so it does not lift the guard.
        test::await(f.s.saveM3u("   ")); // still not configured
        QCOMPARE(f.raw(), damaged);
        // The three saves above each raised the revision although nothing was written: under the
        // guard the changes still apply in memory.
        QCOMPARE(f.s.revision(), 3);
        QVERIFY(f.s.writeGuard());

        // A real host configures a source. That lifts the guard, and the damaged file is replaced
        // by the whole state, including what was changed meanwhile.
        test::await(f.s.saveAccess("http://new", "pw", "me"));
        QVERIFY(!f.s.writeGuard());
        const QJsonObject o = f.json();
        QCOMPARE(o.value("xtreamHost").toString(), QStringLiteral("http://new"));
        QCOMPARE(o.value("radio").toBool(), false); // earlier changes are written too
        // Later saves write normally even when the source is emptied again.
        test::await(f.s.saveM3u({}));
        QCOMPARE(f.json().value("sourceKind").toString(), QStringLiteral("m3u"));
    }

    // A file that exists but holds no JSON object counts as damaged, even if it is blank or valid
    // JSON of another kind. That sets it apart from a missing file, which may be written at once.
    void emptyOrNonObjectFileIsDamaged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("blank") << QByteArray("  \n");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("text") << QByteArray("\"x\"");
    }

    void emptyOrNonObjectFileIsDamaged()
    {
        QFETCH(QByteArray, content);
        SettingsFixture f;
        f.put(content);
        f.load();
        QVERIFY(f.s.writeGuard());
        test::await(f.s.saveBuffer(true, 10));
        QCOMPARE(f.raw(), content);
    }

    // The revision tells others to read again, so the table fixes which saves raise it. Saving the
    // volume, for instance, writes without a bump. The three operations on an unknown playlist
    // differ: switch and rename do nothing, while delete still bumps and writes.
    void revisionAndWritePerOperation_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("bumps");
        QTest::addColumn<bool>("writes");
        const QList<std::tuple<const char *, bool, bool>> rows{
            {"saveTmdbKey", true, true},        {"saveRecordingsDir", false, true},
            {"saveControls", true, true},       {"saveTvErkannt", false, true},
            {"saveBuffer", true, true},         {"saveLearnedBuffer", false, true},
            {"resetLearnedBuffer", true, true}, {"saveKeymap", false, true},
            {"saveRadio", true, true},          {"saveBetaUpdates", false, true},
            {"saveSafeLiveDecoder", false, true}, {"saveSafeFilmDecoder", false, true},
            {"saveVideoScale", false, true},    {"savePlayerVolume", false, true},
            {"saveTmdbHintShown", false, true}, {"saveAutoStart", false, true},
            {"saveSupportName", false, true},   {"saveLeistungsStufe", false, true},
            {"saveBildwegTextur", false, true}, {"exoProbeDiffers", false, true},
            {"exoProbeSame", false, false},     {"pixelRateZero", false, false},
            {"pixelRateNegative", false, false}, {"pixelRate", false, true},
            {"saveAccess", true, true},         {"saveM3u", true, true},
            {"saveStalker", true, true},        {"saveArd", true, true},
            {"addSourcePlaylist", true, true},  {"switchUnknown", false, false},
            {"deleteUnknown", true, true},      {"renameUnknown", false, false},
        };
        for (const auto &[op, bumps, writes] : rows)
            QTest::newRow(op) << QString::fromLatin1(op) << bumps << writes;
    }

    void revisionAndWritePerOperation()
    {
        QFETCH(QString, op);
        QFETCH(bool, bumps);
        QFETCH(bool, writes);
        SettingsFixture f;
        // Needed for the writes column, as saves before the load do not reach the disk. The folder
        // holds no file yet, so a file at the end proves a write.
        f.load();
        QSignalSpy spy(&f.s, &AppSettings::revisionChanged);
        const auto ops = operations();
        // value() on an unknown name would give an empty function, and calling that throws; a
        // missing entry should fail here with a clear message.
        QVERIFY(ops.contains(op));
        test::await(ops.value(op)(f.s));
        QCOMPARE(f.s.revision(), bumps ? 1 : 0);
        QCOMPARE(spy.count(), bumps ? 1 : 0);
        QCOMPARE(f.fileExists(), writes);
    }

    void saveEffects()
    {
        SettingsFixture f;
        f.load();
        auto &s = f.s;
        test::await(s.saveTmdbKey(" k "));
        QCOMPARE(s.tmdbApiKey, QStringLiteral("k"));
        // Blank text means no folder of one's own and is stored as no value, the same as an
        // explicit nullopt.
        test::await(s.saveRecordingsDir(QStringLiteral("  ")));
        QCOMPARE(s.recordingsPath, std::nullopt);
        test::await(s.saveRecordingsDir(QStringLiteral(" /r ")));
        QCOMPARE(s.recordingsPath, std::optional<QString>("/r"));
        test::await(s.saveRecordingsDir(std::nullopt));
        QCOMPARE(s.recordingsPath, std::nullopt);
        // An argument without a value leaves its field alone. Here tvMode is set and
        // bundleChannels stays true; the call with false below changes bundleChannels and leaves
        // tvMode.
        test::await(s.saveControls(std::nullopt, true));
        QVERIFY(s.tvMode && s.tvModeChosen && s.bundleChannels);
        test::await(s.saveControls(false));
        QVERIFY(s.tvMode && !s.bundleChannels);
        // The seconds are limited to 3 to 120: 500 becomes 120, and 1 below becomes 3.
        test::await(s.saveBuffer(false, 500));
        QCOMPARE(s.bufferSecs, 120);
        test::await(s.saveBuffer(true, 1));
        QCOMPARE(s.bufferSecs, 3);
        QVERIFY(s.bufferAuto);
        test::await(s.savePlayerVolume(140));
        QCOMPARE(s.playerVolume, 100.0);
        test::await(s.savePlayerVolume(-3));
        QCOMPARE(s.playerVolume, 0.0);
        // With false the value goes to the film buffer, not the live one, under the same upper
        // limit of 120.
        test::await(s.saveLearnedBuffer(false, 1000));
        QCOMPARE(s.bufferLearnedVod, 120);
        test::await(s.saveSupportName("  Kim "));
        QCOMPARE(s.supportName, QStringLiteral("Kim"));
        test::await(s.saveLearnedPixelRate("copy", 123.5));
        QCOMPARE(s.learnedPixelRateFor("copy"), 123.5);
        QCOMPARE(s.learnedPixelRateFor("direct"), 0.0);
    }

    // 0 means automatic and passes unchanged. Other values are limited to 0.4 to 1.0, so 0.2 is
    // raised to 0.4 and not taken for automatic.
    void videoScale_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("stored");
        QTest::newRow("below") << 0.2 << 0.4;
        QTest::newRow("automatic") << 0.0 << 0.0;
        QTest::newRow("above") << 1.5 << 1.0;
        QTest::newRow("inside") << 0.8 << 0.8;
    }

    void videoScale()
    {
        QFETCH(double, in);
        QFETCH(double, stored);
        SettingsFixture f;
        f.load();
        test::await(f.s.saveVideoScale(in));
        QCOMPARE(f.s.videoScale, stored);
        QCOMPARE(f.json().value("videoScale").toDouble(), stored);
    }

    // In automatic mode the learned value counts and the fixed 50 is ignored; with 0 learned the
    // result is 30. Both modes limit the result to 3 to 120, so a learned 2 gives 3.
    void effectiveBuffer_data()
    {
        QTest::addColumn<bool>("autoBuffer");
        QTest::addColumn<int>("learnedLive");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<int>("expected");
        QTest::newRow("auto, none learned") << true << 0 << 50 << 30;
        QTest::newRow("auto, 2") << true << 2 << 50 << 3;
        QTest::newRow("auto, 200") << true << 200 << 50 << 120;
        QTest::newRow("auto, 17") << true << 17 << 50 << 17;
        QTest::newRow("fixed 1") << false << 17 << 1 << 3;
        QTest::newRow("fixed 500") << false << 17 << 500 << 120;
        QTest::newRow("fixed 45") << false << 0 << 45 << 45;
    }

    void effectiveBuffer()
    {
        QFETCH(bool, autoBuffer);
        QFETCH(int, learnedLive);
        QFETCH(int, fixed);
        QFETCH(int, expected);
        SettingsFixture f;
        f.s.bufferAuto = autoBuffer;
        f.s.bufferLearnedLive = learnedLive;
        // Differs from every expected live value, so reading the wrong learned field would show.
        f.s.bufferLearnedVod = 99;
        f.s.bufferSecs = fixed;
        QCOMPARE(f.s.effectiveBufferSecs(true), expected);
        // The fixed value serves live and film alike; the learned ones are kept apart.
        QCOMPARE(f.s.effectiveBufferSecs(false), autoBuffer ? 99 : expected);
    }

    // The file is removed between saves, so that its return shows a write. The comparison uses the
    // limited value: 200 is stored as 120, and 150 then also becomes 120 and counts as unchanged.
    void sameLearnedBufferWritesNothing()
    {
        SettingsFixture f;
        f.load();
        test::await(f.s.saveLearnedBuffer(true, 40));
        QFile::remove(f.app.file("settings.json"));
        test::await(f.s.saveLearnedBuffer(true, 40));
        test::await(f.s.saveLearnedBuffer(true, 200));
        QVERIFY(f.fileExists());
        QFile::remove(f.app.file("settings.json"));
        test::await(f.s.saveLearnedBuffer(true, 150)); // clamps to the stored 120
        QVERIFY(!f.fileExists());
    }

    // Blanks around the key are ignored in the check itself, because the field can be set without
    // saveTmdbKey, which trims.
    void tmdbKeyConfigured_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("placeholder") << QStringLiteral("HIER_TMDB_KEY_EINTRAGEN") << false;
        QTest::newRow("key") << QStringLiteral("abc") << true;
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("placeholder with blanks") << QStringLiteral(" HIER_TMDB_KEY_EINTRAGEN\n") << false;
    }

    void tmdbKeyConfigured()
    {
        QFETCH(QString, key);
        QFETCH(bool, configured);
        SettingsFixture f;
        f.s.tmdbApiKey = key;
        QCOMPARE(f.s.tmdbKeyConfigured(), configured);
    }

    void failedWriteReachesCallerWithoutBump()
    {
        SettingsFixture f;
        f.load();
        // A folder with the name of the temporary file makes the write fail while the rest of the
        // data folder stays usable.
        QVERIFY(QDir().mkpath(f.app.file("settings.json.tmp"))); // the temporary file cannot be written
        bool threw = false;
        try {
            test::await(f.s.saveRadio(false));
        } catch (const IoError &) {
            threw = true;
        }
        QVERIFY(threw);
        // The bump comes after the write, so a failed write leaves the revision at 0.
        QCOMPARE(f.s.revision(), 0);
        QVERIFY(!f.s.radio); // memory keeps the change
    }

    // Four saves are started before the first is awaited, so they overlap. Whatever the order in
    // which they end, the file has to hold the last volume, 20 and not 10, together with the
    // changes of the other two saves.
    void closeSavesEndWithTheLatestState()
    {
        SettingsFixture f;
        f.load();
        auto a = f.s.savePlayerVolume(10);
        auto b = f.s.savePlayerVolume(20);
        auto c = f.s.saveRadio(false);
        auto d = f.s.saveLearnedBuffer(true, 33);
        test::await(std::move(a));
        test::await(std::move(b));
        test::await(std::move(c));
        test::await(std::move(d));
        const QJsonObject o = f.json();
        QCOMPARE(o.value("playerVolume").toDouble(), 20.0);
        QCOMPARE(o.value("radio").toBool(), false);
        QCOMPARE(o.value("bufferLearnedLive").toInt(), 33);
    }

    // No load is needed, since raising the revision does not touch the file.
    void revisionCanBeRaisedByOthers()
    {
        SettingsFixture f;
        QSignalSpy spy(&f.s, &AppSettings::revisionChanged);
        f.s.bumpRevision();
        f.s.bumpRevision();
        QCOMPARE(f.s.revision(), 2);
        QCOMPARE(spy.count(), 2);
        // The signal carries the new revision as its first argument.
        QCOMPARE(spy.last().first().toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
