/*
 * Checks what the recordings page is built from: scanning the folder, turning files into rows, the
 * texts and names on them, what a kids profile gets to see, and deleting a series. The listing
 * tests pass scanRecordingsFolder() through savedEntries() with an index lookup and a KidsFilter,
 * and one goes on through withoutRunningFiles(). They share one temporary folder and index, filled
 * once in initTestCase() and only read afterwards, so their expectations depend on each other's
 * files. Tests that delete work in folders of their own. Texts are compared in German.
 */
#include "core/recording/recording_listing.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

// Lets these types be used as columns of test data and be fetched from them; it has to stand
// outside any namespace.
Q_DECLARE_METATYPE(vyl::RecMeta)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Creates missing parent folders too. A QVERIFY that fails in here records the failure but returns
// from this helper only, so the calling test runs on.
void touch(const QString &path, qint64 bytes = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(bytes), 'x'));
}

// Paths relative to the root keep the expectations free of the temporary folder's name. The order
// is kept, so comparing the result also checks the sorting.
QStringList pathsOf(const QList<SavedEntry> &entries, const QString &root)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(QDir(root).relativeFilePath(e.path));
    return out;
}

} // namespace

class TestRecordingListing : public QObject {
    Q_OBJECT

    // A recordings folder: loose recordings (one of them with a sidecar),
    // two series folders, an empty folder and an index with owners.
    QTemporaryDir m_dir;
    // Keyed by the full path exactly as p() builds it, so a lookup finds an entry only when the
    // scan spells the path the same way.
    QHash<QString, QJsonObject> m_index;

    QString p(const QString &rel) const { return QDir(m_dir.path()).filePath(rel); }
    MetaLookup lookup() const
    {
        return [this](const QString &path) -> std::optional<QJsonObject> {
            // value() would return an empty object for an unknown path. The test for the key keeps
            // "no entry" apart from "an entry without values".
            if (!m_index.contains(path))
                return std::nullopt;
            return m_index.value(path);
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        touch(p("Arte_2026-01-05_20-15.ts"));
        touch(p("Arte_2026-01-06_20-15.ts"));
        touch(p("Der Film.mkv"));
        // Sidecars occur in two spellings: the whole file name plus ".meta.json", as here, and the
        // name without its extension, as for S01E01 below.
        touch(p("Der Film.mkv.meta.json"));
        touch(p("Neu.mp4.part"));
        touch(p("Serie A/S01E01.mp4"));
        touch(p("Serie A/S01E02.mp4"));
        touch(p("Serie A/S01E01.meta.json"));
        touch(p("Serie B/E1.mkv"));
        QDir().mkpath(p("Leer"));
        // A link to a recording inside the same folder; listing it would show the film twice.
        QFile::link(p("Der Film.mkv"), p("link.mkv"));
        // The fraction is there on purpose: adultListing() expects 3725 whole seconds.
        m_index.insert(p("Arte_2026-01-06_20-15.ts"), QJsonObject{{"owner", "kid"}, {"dur", 3725.9}});
        m_index.insert(p("Arte_2026-01-05_20-15.ts"), QJsonObject{{"owner", "mum"}});
        // A wrong-typed cover hides the cover only.
        m_index.insert(p("Der Film.mkv"), QJsonObject{{"owner", "mum"}, {"cover", 5}, {"dur", 5400}, {"fsk", 12.0}});
        m_index.insert(p("Serie A/S01E01.mp4"), QJsonObject{{"owner", "mum"}, {"cover", "http://c/a.jpg"}});
        // The one episode of Serie A that belongs to "kid". It is what makes the folder appear in
        // the kids listing, although the other episode is mum's.
        m_index.insert(p("Serie A/S01E02.mp4"), QJsonObject{{"owner", "kid"}});
        // An owner that is a number counts as no owner, so Serie B shows for adults and stays
        // hidden from "kid".
        m_index.insert(p("Serie B/E1.mkv"), QJsonObject{{"owner", 7}});
    }

    // The unit is chosen from the exact size before rounding: 1073741823 bytes lie one byte below
    // 1 GiB, stay in MB and round to "1024 MB". A size above zero shows as at least 1 KB, though
    // 100 bytes would round to 0, while zero itself reads "0 MB".
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 MB";
        QTest::newRow("a few bytes") << qint64(100) << "1 KB";
        QTest::newRow("230 KB") << qint64(235520) << "230 KB";
        // 1048000 / 1024 is 1023.4, shown as 1023 KB.
        QTest::newRow("just below 1 MB") << qint64(1048000) << "1023 KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1 MB";
        QTest::newRow("1.5 MB rounds up") << qint64(1572864) << "2 MB";
        QTest::newRow("just below 1 GiB") << qint64(1073741823) << "1024 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.50 GB";
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(vyl::formatBytes(bytes), text);
    }

    // Whole minutes, with the rest dropped and not rounded: 3725 s are 1 hour, 2 minutes and 5
    // seconds, and 59 s give 0 minutes.
    void formatDuration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("de");
        QTest::newRow("59 s") << 59 << "0 Min";
        QTest::newRow("just below an hour") << 3599 << "59 Min";
        QTest::newRow("an hour") << 3600 << "1 Std 0 Min";
        QTest::newRow("3725 s") << 3725 << "1 Std 2 Min";
    }
    void formatDuration()
    {
        QFETCH(int, seconds);
        QFETCH(QString, de);
        QCOMPARE(vyl::formatDuration(*lookupL(QStringLiteral("de")), seconds), de);
    }

    // A running task's progress line: with a known total the share is
    // kept within 0..1000, also when more arrived than announced.
    void progressLines_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("total"); // 0: unknown
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("permille"); // -1: no bar
        const auto tx = lookupL(QStringLiteral("de"));
        const L &de = *tx;
        QTest::newRow("unknown total") << qint64(3145728) << qint64(0) << "3 MB" << -1;
        // 5242880 of 10485760 bytes is half, so 500 of 1000. In the next row twice the announced
        // size arrived, which would be 2000 and is held at 1000, while the text still names the
        // real 20 MB.
        QTest::newRow("half") << qint64(5242880) << qint64(10485760) << de.libbytesOfTotal("5 MB", "10 MB") << 500;
        QTest::newRow("more than announced")
            << qint64(20971520) << qint64(10485760) << de.libbytesOfTotal("20 MB", "10 MB") << 1000;
    }
    void progressLines()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(int, permille);
        RecordingProgress p;
        p.bytes = bytes;
        // An unknown total is left unset instead of being stored as 0, and progressLine() then
        // gives no share at all.
        if (total > 0)
            p.total = total;
        const ProgressLine line = progressLine(p, *lookupL(QStringLiteral("de")));
        QCOMPARE(line.text, text);
        // -1 lies outside 0..1000, so it can stand for "no bar" without being mistaken for a real
        // share.
        QCOMPARE(line.permille.value_or(-1), permille);
    }

    // The leading arguments are whether the row is a folder, its number of episodes, the running
    // time in seconds and the size in bytes. A folder row uses the count alone: the 3600 and 999
    // in the first call leave no trace in its text.
    void savedRowTexts()
    {
        const auto tx = lookupL(QStringLiteral("de"));
        const L &de = *tx;
        QCOMPARE(savedRowSubtitle(true, 3, 3600, 999, de), de.libseriesEpisodeCount(3));
        QCOMPARE(savedRowSubtitle(false, 0, 3725, 1073741824, de), QStringLiteral("1 Std 2 Min  •  1.00 GB"));
        // A running time of 0 is treated like a missing one; otherwise the row would claim "0
        // Min".
        QCOMPARE(savedRowSubtitle(false, 0, 0, 1048576, de), QStringLiteral("1 MB")); // no running time known
        QCOMPARE(savedRowSubtitle(false, 0, std::nullopt, 1048576, de), QStringLiteral("1 MB"));
        // A small recording that did not get all it was asked for: its size
        // and how much it holds.
        QCOMPARE(savedRowSubtitle(false, 0, std::nullopt, 235520, de, true, 26, 3600),
                 QStringLiteral("230 KB  •  Unvollständig: 26 Sek von 1 Std 0 Min"));
        // Marked as incomplete, but without figures for what it holds and was asked for, so the
        // word stands alone.
        QCOMPARE(savedRowSubtitle(false, 0, std::nullopt, 235520, de, true),
                 QStringLiteral("230 KB  •  Unvollständig"));
        QCOMPARE(savedRowIcon(true, QStringLiteral("/r/Serie")), QStringLiteral("video_library"));
        // The start time at the end of the file name is what tells a live recording from a film
        // here; neither the index nor a type is passed in.
        QCOMPARE(savedRowIcon(false, QStringLiteral("/r/Arte_2026-01-05_20-15.ts")), QStringLiteral("tv"));
        QCOMPARE(savedRowIcon(false, QStringLiteral("/r/Der Film.mkv")), QStringLiteral("movie"));
        ScheduledRecording planned;
        // Built in local time and stored as UTC. The expected text is local again, so the
        // comparison holds in whatever time zone the test runs.
        planned.start = QDateTime(QDate(2026, 1, 5), QTime(20, 15)).toUTC();
        planned.end = QDateTime(QDate(2026, 1, 5), QTime(21, 45)).toUTC();
        QCOMPARE(plannedTimeRange(planned, de), de.libtimeRange("05.01. 20:15", "21:45"));
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The name is cut at its last dot, and only if something stands before that dot: "Teil
        // 1.2.ts" keeps its first dot, and ".ts" stays whole.
        QTest::newRow("extension") << "/r/Der Film.mkv"
                                   << "Der Film";
        QTest::newRow("only a leading dot") << "/r/.ts"
                                            << ".ts";
        QTest::newRow("two dots") << "/r/Teil 1.2.ts"
                                  << "Teil 1.2";
        QTest::newRow("no dot") << "/r/Aufnahme"
                                << "Aufnahme";
    }
    void displayNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(recordingDisplayName(path), name);
        // A trailing slash does not lead to an empty name.
        QCOMPARE(folderDisplayName("/r/Serie A/"), QStringLiteral("Serie A"));
    }

    // The stored title names a saved recording; a live recording keeps its
    // start time beside it, so two of one channel stay apart.
    void savedNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("name");
        using T = std::optional<QString>;
        QTest::newRow("no title") << "/r/Der Film.mkv" << T() << "Der Film";
        // The title brings back characters the file name had to give up, here the colon and the
        // apostrophe.
        QTest::newRow("movie") << "/r/Heat_ Directors Cut.mp4" << T("Heat: Director's Cut") << "Heat: Director's Cut";
        QTest::newRow("live") << "/r/Das Erste - Tatort_2026-01-05_20-15.ts" << T("Das Erste - Tatort")
                              << "Das Erste - Tatort · 05.01.2026 20:15";
        // The "(2)" that keeps two files of the same minute apart follows the time in the name;
        // the time is still recognised and the number is not shown.
        QTest::newRow("live, same minute") << "/r/Arte_2026-01-05_20-15 (2).ts" << T("Arte")
                                           << "Arte · 05.01.2026 20:15";
        QTest::newRow("sanitised title") << "/r/a_b_2026-12-31_23-59.ts" << T("a/b") << "a/b · 31.12.2026 23:59";
        // It has the shape of a time, but month 13 and day 45 do not exist, so the title stands
        // without one.
        QTest::newRow("not a time") << "/r/Arte_2026-13-45_99-99.ts" << T("Arte") << "Arte";
    }
    void savedNames()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, name);
        QCOMPARE(savedDisplayName(path, title), name);
    }

    // Each value is judged by itself, so one of the wrong type is dropped and the others stay.
    // Numbers lose their fraction (61.7 becomes 61), and neither the text "60" nor `true` counts
    // as a number.
    void metaValues_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<RecMeta>("meta");
        QTest::newRow("all") << QJsonObject{{"cover", "c"}, {"dur", 61.7}, {"fsk", 16}} << RecMeta{"c", 61, 16};
        QTest::newRow("wrong cover type")
            << QJsonObject{{"cover", 1}, {"dur", 60}, {"fsk", 6}} << RecMeta{std::nullopt, 60, 6};
        QTest::newRow("wrong number types")
            << QJsonObject{{"cover", "c"}, {"dur", "60"}, {"fsk", true}} << RecMeta{"c", std::nullopt, std::nullopt};
        // 1e300 does not fit an int; it is treated as missing instead of being converted to some
        // arbitrary value.
        QTest::newRow("out of range") << QJsonObject{{"dur", 1e300}} << RecMeta{};
        // Blanks around a title are removed. If nothing is left, as in the next row, there is no
        // title.
        QTest::newRow("title") << QJsonObject{{"title", " Tatort "}} << RecMeta{{}, {}, {}, QString("Tatort")};
        QTest::newRow("blank or wrong title") << QJsonObject{{"title", " "}, {"dur", 5}} << RecMeta{{}, 5, {}};
    }
    void metaValues()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(RecMeta, meta);
        QCOMPARE(recMetaFrom(entry), meta);
        // A file without an index entry yields the same empty values as an entry without usable
        // ones.
        QCOMPARE(recMetaFrom(std::nullopt), RecMeta{});
    }

    // Z to A by full path; sidecars, empty folders and links are left out;
    // a folder counts its files without sidecars.
    void adultListing()
    {
        // A KidsFilter without arguments stands for an adult profile, which sees everything, also
        // files whose owner is missing or of the wrong type. The indices below follow from the
        // order checked next: 1 is Serie A, 3 is Der Film and 4 is the later Arte recording.
        const auto entries = savedEntries(scanRecordingsFolder(m_dir.path()), lookup(), KidsFilter());
        QCOMPARE(pathsOf(entries, m_dir.path()), (QStringList{"Serie B", "Serie A", "Neu.mp4.part", "Der Film.mkv",
                                                              "Arte_2026-01-06_20-15.ts", "Arte_2026-01-05_20-15.ts"}));
        QCOMPARE(entries[1].count, 2);
        // The folder has no index entry of its own; its cover comes from its episode S01E01.
        QCOMPARE(entries[1].meta.cover, QStringLiteral("http://c/a.jpg"));
        QCOMPARE(entries[3].meta, (RecMeta{std::nullopt, 5400, 12}));
        QCOMPARE(entries[4].meta.dur, 3725);
    }

    // A kids profile sees its own files and each folder holding one of them;
    // a wrong-typed owner counts as no owner.
    void kidsListing()
    {
        // The last argument is the profile id that owners are compared with. Of the loose files
        // only the later Arte recording carries it.
        const auto entries = savedEntries(scanRecordingsFolder(m_dir.path()), lookup(), KidsFilter({}, 12, "kid"));
        QCOMPARE(pathsOf(entries, m_dir.path()), (QStringList{"Serie A", "Arte_2026-01-06_20-15.ts"}));
        // The folder's row is not cut down to the kid's own files: mum's episode counts as well.
        // seriesEpisodes() takes no filter either and lists from first to last, the opposite of
        // the rows.
        QCOMPARE(entries[0].count, 2);
        QCOMPARE(seriesEpisodes(p("Serie A")), (QStringList{p("Serie A/S01E01.mp4"), p("Serie A/S01E02.mp4")}));
    }

    void missingFolderListsNothing()
    {
        // A folder that does not exist gives an empty list and no error, as before anything was
        // ever recorded.
        QVERIFY(scanRecordingsFolder(p("gibt es nicht")).isEmpty());
        QVERIFY(seriesEpisodes(p("gibt es nicht")).isEmpty());
    }

    // A running download's file is hidden until its task ends; kids see
    // their own tasks only.
    void runningTasks()
    {
        // The task names the final file "Neu.mp4" while the folder holds "Neu.mp4.part", so hiding
        // the row depends on matching the name with the suffix added. The live task below writes
        // under its final name.
        auto mine = std::make_shared<RecordingTask>("Neu", RecordingType::vod, p("Neu.mp4"),
                                                    QDateTime::currentDateTime(), "kid");
        auto other = std::make_shared<RecordingTask>("Arte", RecordingType::live, p("Arte_2026-01-05_20-15.ts"),
                                                     QDateTime::currentDateTime(), "mum");
        const QList<RecordingTaskPtr> tasks{mine, other};
        QCOMPARE(runningTasksFor(tasks, KidsFilter()), tasks);
        // The lists compare shared pointers, so this asks for the very same task objects and not
        // for equal copies.
        QCOMPARE(runningTasksFor(tasks, KidsFilter({}, 12, "kid")), QList<RecordingTaskPtr>{mine});

        const auto entries = savedEntries(scanRecordingsFolder(m_dir.path()), lookup(), KidsFilter());
        // The download's ".part" and the file the live recording writes go.
        const auto shown = withoutRunningFiles(entries, tasks);
        QCOMPARE(pathsOf(shown, m_dir.path()),
                 (QStringList{"Serie B", "Serie A", "Der Film.mkv", "Arte_2026-01-06_20-15.ts"}));
    }

    // `kids` is empty for an adult, who may cancel anything. A kids profile needs an owner equal
    // to its own id; a missing owner does not count as a match.
    void cancelPlanned_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<std::optional<QString>>("kids");
        QTest::addColumn<bool>("may");
        QTest::newRow("adult, any entry") << "kid" << std::optional<QString>() << true;
        QTest::newRow("adult, older entry") << "" << std::optional<QString>() << true;
        QTest::newRow("kids, own entry") << "kid" << std::optional<QString>("kid") << true;
        QTest::newRow("kids, other's entry") << "mum" << std::optional<QString>("kid") << false;
        QTest::newRow("kids, entry without owner") << "" << std::optional<QString>("kid") << false;
    }
    void cancelPlanned()
    {
        QFETCH(QString, owner);
        QFETCH(std::optional<QString>, kids);
        QFETCH(bool, may);
        ScheduledRecording e;
        e.owner = owner;
        QCOMPARE(mayCancelPlanned(e, kids), may);
    }

    // Planned entries show to every profile alike; a kids profile sees those
    // of the channels it may see, whoever planned them: not those of a
    // category it may not open, of a channel named as adult, or of an
    // address that cannot be built.
    void plannedForKids()
    {
        // The address is derived from the id, so each channel has its own and can be recognised by
        // it.
        auto channel = [](int id, const char *name, const char *category) {
            return LiveChannel::make(LiveChannel{id, name, QStringLiteral("http://p/live/u/pw/%1.ts").arg(id), {},
                                                 category, false});
        };
        // Channel 3 sits in category 1, which the kid may open, so only its name can rule it out.
        // Channel 2 has a harmless name and falls out by its category.
        const LiveChannelList channels{channel(1, "KiKA", "1"), channel(2, "Nacht 73 HD", "2"),
                                       channel(3, "Erotik Kanal", "1")};
        const KidsFilter kid({{kids_section::live, {"1"}}}, 12, "kid");
        // What a kids profile may see is passed on as a set of addresses, because the entries made
        // by entry() below know their channel by nothing else.
        const QSet<QString> allowed = allowedChannelAddresses(channels, kid);
        QCOMPARE(allowed, QSet<QString>{channels[0]->url});
        QCOMPARE(allowedChannelAddresses(channels, KidsFilter()).size(), 3);

        auto entry = [](const char *title, const QString &address, const char *owner) {
            ScheduledRecording e;
            e.title = title;
            e.streamUrl = address;
            e.owner = owner;
            return e;
        };
        // For the kid, "Eigene, jetzt gesperrt" is the telling entry: it was planned by the kid,
        // yet its channel is not allowed, and ownership does not bring it back. "Maus" shows
        // although mum planned it.
        const QList<ScheduledRecording> planned{
            entry("Sendung", channels[1]->url, "mum"), entry("Maus", channels[0]->url, "mum"),
            entry("Eigene", channels[0]->url, "kid"), entry("Eigene, jetzt gesperrt", channels[1]->url, "kid"),
            entry("Adult", channels[2]->url, "mum"), entry("Ohne Konto", "konto:weg/1.ts", "mum")};
        // As the entry records: a stored reference whose account is gone has none.
        const PlannedAddress addressOf = [](const ScheduledRecording &e) -> std::optional<QString> {
            if (e.streamUrl.startsWith("konto:"))
                return std::nullopt;
            return e.streamUrl;
        };
        auto titles = [](const QList<ScheduledRecording> &list) {
            QStringList out;
            for (const auto &e : list)
                out << e.title;
            return out;
        };
        // An adult gets the whole plan with an empty set of addresses, also the entry whose
        // address cannot be built.
        QCOMPARE(plannedEntriesFor(planned, KidsFilter(), {}, addressOf), planned);
        QCOMPARE(titles(plannedEntriesFor(planned, kid, allowed, addressOf)), (QStringList{"Maus", "Eigene"}));
        // For a kids profile an empty set means that nothing is allowed, so until the channels are
        // known such entries stay hidden.
        QVERIFY(plannedEntriesFor(planned, kid, {}, addressOf).isEmpty());
        // These entries keep no category, so the kid's view needs the channel list to judge them;
        // the adult's view needs no judging.
        QVERIFY(plannedNeedsChannelList(planned, kid));
        QVERIFY(!plannedNeedsChannelList(planned, KidsFilter()));

        // An entry that keeps its channel's category is judged by the plan
        // alone, without the channel list: by its category and its
        // channel's name.
        auto kept = [&](const char *title, const LiveChannelPtr &c, const QString &category) {
            ScheduledRecording e = entry(title, c->url, "mum");
            e.channelName = c->name;
            e.categoryId = category;
            return e;
        };
        // Only the first passes: the second has a closed category, the third an adult name, and
        // the fourth an empty category. That last one counts as kept, so it neither asks for the
        // channel list nor falls back on it.
        const QList<ScheduledRecording> withCategories{
            kept("Maus", channels[0], "1"), kept("Sendung", channels[1], "2"), kept("Adult", channels[2], "1"),
            kept("Ohne Kategorie", channels[0], "")};
        QVERIFY(!plannedNeedsChannelList(withCategories, kid));
        QCOMPARE(titles(plannedEntriesFor(withCategories, kid, {}, addressOf)), QStringList{"Maus"});
        // Mixed entries are judged one by one. Without addresses only the entry with a usable
        // category remains; with them, the two from the plain plan join it. "Ohne Kategorie" stays
        // out even then, although its channel's address is allowed.
        QCOMPARE(titles(plannedEntriesFor(withCategories + planned, kid, {}, addressOf)), QStringList{"Maus"});
        QCOMPARE(titles(plannedEntriesFor(withCategories + planned, kid, allowed, addressOf)),
                 (QStringList{"Maus", "Maus", "Eigene"}));
    }

    // Only counted files and their sidecars go; an unrelated sub-folder,
    // a stray file and a link's target stay, and so does the folder.
    void deleteSeriesKeepsTheRest()
    {
        QTemporaryDir dir;
        const QString s = QDir(dir.path()).filePath("Serie");
        touch(s + "/E1.mp4");
        touch(s + "/E1.mp4.meta.json");
        touch(s + "/E2.ts");
        touch(s + "/E2.meta.json");
        touch(s + "/Extras/bonus.mp4");
        touch(dir.path() + "/outside.mp4");
        QVERIFY(QFile::link(dir.path() + "/outside.mp4", s + "/link.mp4"));
        touch(s + "/later.mp4"); // appeared after the row was counted

        // The list holds two special cases: a link, which is removed as a link, and a path outside
        // the folder, which is refused although it is listed.
        const QStringList counted{s + "/E1.mp4", s + "/E2.ts", s + "/link.mp4", dir.path() + "/outside.mp4"};
        // Five removals: E1.mp4 and E2.ts, a sidecar for each in either spelling, and the link.
        QCOMPARE(deleteSeries(s, counted), 5);
        QVERIFY(!QFileInfo::exists(s + "/E1.mp4"));
        QVERIFY(!QFileInfo::exists(s + "/E1.mp4.meta.json"));
        QVERIFY(!QFileInfo::exists(s + "/E2.meta.json"));
        // isSymLink() looks at the link itself, while exists() would follow it to its target.
        QVERIFY(!QFileInfo(s + "/link.mp4").isSymLink());
        QVERIFY(QFileInfo::exists(dir.path() + "/outside.mp4")); // not inside the folder
        QVERIFY(QFileInfo::exists(s + "/Extras/bonus.mp4"));
        QVERIFY(QFileInfo::exists(s + "/later.mp4"));
        QVERIFY(QFileInfo(s).isDir());
    }

    void deleteSeriesRemovesTheEmptiedFolder()
    {
        QTemporaryDir dir;
        const QString s = QDir(dir.path()).filePath("Serie");
        touch(s + "/E1.mp4");
        touch(s + "/E1.meta.json");
        // The episode and its sidecar make 2. Nothing else is left, so the folder goes as well,
        // unlike in the test above.
        QCOMPARE(deleteSeries(s, seriesEpisodes(s)), 2);
        QVERIFY(!QFileInfo::exists(s));
    }

    // A folder that is a link is never entered.
    void deleteSeriesIgnoresALinkedFolder()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/real/E1.mp4");
        QVERIFY(QFile::link(dir.path() + "/real", dir.path() + "/Serie"));
        // The path leads through the link to a real file. The count of 0 shows that the link was
        // noticed before anything behind it was touched.
        QCOMPARE(deleteSeries(dir.path() + "/Serie", {dir.path() + "/Serie/E1.mp4"}), 0);
        QVERIFY(QFileInfo::exists(dir.path() + "/real/E1.mp4"));
    }
};

QTEST_GUILESS_MAIN(TestRecordingListing)
#include "tst_recording_listing.moc"
