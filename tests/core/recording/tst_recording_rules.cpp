/*
 * Checks the pure rules behind recording and file playback: names, extensions, index keys, sizes,
 * time texts, playlist numbering and the memory of delivered segments. Qt Test calls the private
 * slots one by one, and a slot whose name ends in _data fills the table that the slot of the same
 * name then reads row by row. The slots share no members, so each builds its own input and none
 * needs another to run first. Neither disk nor network is touched: paths and addresses are plain
 * text here.
 */
#include "core/recording/file_player_rules.h"
#include "core/recording/live_media_recorder.h"
#include "core/recording/media_playlist.h"
#include "core/recording/recording_names.h"

#include <QDir>
#include <QTest>

using namespace vyl;

class TestRecordingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void safeName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // The colon and the slash each become one underscore, a run of blanks shrinks to one, and
        // the blank at the end goes.
        QTest::newRow("separators and blanks") << "Tatort: Mord/Tod   im  Park "
                                               << "Tatort_ Mord_Tod im Park";
        QTest::newRow("all nine") << "a<b>c:d\"e/f\\g|h?i*j"
                                  << "a_b_c_d_e_f_g_h_i_j";
        // Nothing is left once the dots are stripped, so the fallback name steps in; a file name
        // is never empty.
        QTest::newRow("dots only") << ".."
                                   << "Aufnahme";
        QTest::newRow("empty") << ""
                               << "Aufnahme";
        // The tab counts as a blank here. Treated as a control character it would leave "_"
        // instead of the fallback.
        QTest::newRow("blank") << "   \t "
                               << "Aufnahme";
        // The literal is split because a hex escape takes every hex digit that follows: "\x01b"
        // would be read as one character, not as \x01 and b.
        QTest::newRow("control characters") << QString::fromUtf8("a\x01"
                                                                 "b\x7f"
                                                                 "c")
                                            << "a_b_c";
        // Dots and blanks alternate at both ends, so stripping one kind and then the other once
        // would not be enough.
        QTest::newRow("leading and trailing dots") << " . .hidden name. . "
                                                   << "hidden name";
        // The leading dots go and each slash becomes an underscore. The inner ".." may stay, since
        // without a slash it is only part of one file name.
        QTest::newRow("climbing up") << "../../etc/passwd"
                                     << "_.._etc_passwd";
        QTest::newRow("unicode stays") << QString::fromUtf8("Ärger über 😀") << QString::fromUtf8("Ärger über 😀");
    }
    void safeName()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(recording::safeName(title), expected);
    }

    // Long titles are cut to 150 UTF-8 bytes without splitting a character.
    void safeNameIsCapped()
    {
        QCOMPARE(recording::safeName(QString(500, QLatin1Char('x'))).toUtf8().size(), 150);
        const QString emoji = QString::fromUtf8("😀").repeated(100); // 4 bytes each
        const QString cut = recording::safeName(emoji);
        // 37 emoji take 37 * 4 = 148 bytes; a 38th would need 152, so the cut falls short of 150
        // rather than inside a character.
        QCOMPARE(cut.toUtf8().size(), 148);
        QCOMPARE(cut, QString::fromUtf8("😀").repeated(37));
        // A cut that ends on a dot loses it.
        QCOMPARE(recording::safeName(QString(149, QLatin1Char('a')) + QStringLiteral(".bbb")),
                 QString(149, QLatin1Char('a')));
    }

    // The time is joined with a dash because safeName would replace a colon.
    void timestamp() { QCOMPARE(recording::timestamp(QDateTime(QDate(2024, 5, 1), QTime(20, 5))), "2024-05-01_20-05"); }

    void extensions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("movie");
        QTest::newRow("mkv") << "http://h/movie/u/p/12.mkv"
                             << "mkv";
        // The query must be cut off first: the last dot of the whole address lies in the token,
        // and "abcdefg" would lead to mp4.
        QTest::newRow("m3u8") << "http://h/movie/u/p/12.m3u8?token=1.abcdefg"
                              << "m3u8";
        QTest::newRow("no dot") << "http://h/movie/u/p/12"
                                << "mp4";
        QTest::newRow("five") << "http://h/movie/u/p/12.abcde"
                              << "mp4";
        QTest::newRow("empty after dot") << "http://h/movie/u/p/12."
                                         << "mp4";
        // Behind the last dot stands "b/c", which is short enough for an extension; only the slash
        // shows that the dot belongs to a folder.
        QTest::newRow("dot in folder") << "http://h/a.b/c"
                                       << "mp4";
        QTest::newRow("not plain") << "http://h/x.m-4"
                                   << "mp4";
    }
    void extensions()
    {
        QFETCH(QString, url);
        QFETCH(QString, movie);
        QCOMPARE(recording::movieExtension(url), movie);
    }

    // Takes the extension itself, not an address. "../x" has four characters like m3u8, so the
    // length alone would let it through and bring a slash into the file name.
    void episodeExtension()
    {
        QCOMPARE(recording::episodeExtension("mkv"), "mkv");
        QCOMPARE(recording::episodeExtension(""), "mp4");
        QCOMPARE(recording::episodeExtension("abcde"), "mp4");
        QCOMPARE(recording::episodeExtension("../x"), "mp4");
    }

    // The key is the last folder plus the file name, so it survives a move of the parent folder.
    // It also means that /x/Rec/F.ts and /y/Rec/F.ts share the key Rec/F.ts.
    void metaKey()
    {
        QCOMPARE(recording::metaKey("/home/a/Downloads/IPTV-Aufnahmen/Film.mp4"), "IPTV-Aufnahmen/Film.mp4");
        QCOMPARE(recording::metaKey("/r/Serie/Folge 1.mkv"), "Serie/Folge 1.mkv");
        QCOMPARE(recording::metaKey("Film.mp4"), "Film.mp4");
    }

    void liesInside()
    {
        QVERIFY(recording::liesInside("/r/rec", "/r/rec/a.ts"));
        QVERIFY(recording::liesInside("/r/rec/", "/r/rec/s/a.ts"));
        QVERIFY(!recording::liesInside("/r/rec", "/r/rec"));
        // The path is resolved before the comparison: this one is /r/a.ts, though its text begins
        // with the folder.
        QVERIFY(!recording::liesInside("/r/rec", "/r/rec/../a.ts"));
        // A bare prefix test would accept this neighbour, so the match has to end at a separator.
        QVERIFY(!recording::liesInside("/r/rec", "/r/recx/a.ts"));
    }

    // The caller passes the test for a taken name, so a set can replace the disk. Numbering starts
    // at 2: A and A (2) are taken, which leaves A (3).
    void firstFreeName()
    {
        QSet<QString> taken{"/f/A.ts", "/f/A (2).ts"};
        QCOMPARE(recording::firstFreeName("/f", "A", "ts", [&](const QString &p) { return taken.contains(p); }),
                 "/f/A (3).ts");
        QCOMPARE(recording::firstFreeName("/f", "B", "ts", [&](const QString &p) { return taken.contains(p); }),
                 "/f/B.ts");
    }

    void downloadSize_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("hasRange");
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<qint64>("expected"); // -1: none
        // The total behind the slash wins, since the length counts only the 100 bytes of this
        // part.
        QTest::newRow("range total") << QByteArray("bytes 0-99/5000") << true << QByteArray("100") << qint64(5000);
        // An unknown total stays unknown; falling back to the length would pass 100 bytes off as
        // the whole file.
        QTest::newRow("range star ignores length")
            << QByteArray("bytes 0-99/*") << true << QByteArray("100") << qint64(-1);
        QTest::newRow("length") << QByteArray() << false << QByteArray("1234") << qint64(1234);
        QTest::newRow("zero") << QByteArray() << false << QByteArray("0") << qint64(-1);
        QTest::newRow("missing") << QByteArray() << false << QByteArray() << qint64(-1);
    }
    void downloadSize()
    {
        QFETCH(QByteArray, range);
        QFETCH(bool, hasRange);
        QFETCH(QByteArray, length);
        QFETCH(qint64, expected);
        QCOMPARE(recording::downloadSize(range, length, hasRange).value_or(-1), expected);
    }

    // Case and parameters such as the charset do not matter. A missing type is not refused.
    void notVideo()
    {
        QVERIFY(recording::isNotVideo("text/html; charset=UTF-8"));
        QVERIFY(recording::isNotVideo("Application/JSON"));
        QVERIFY(!recording::isNotVideo("video/mp2t"));
        QVERIFY(!recording::isNotVideo(""));
    }

    // ---- file player -----------------------------------------------------

    void timeText()
    {
        QCOMPARE(fileplayer::timeText(65'000), "01:05");
        QCOMPARE(fileplayer::timeText(3'725'000), "1:02:05");
        QCOMPARE(fileplayer::timeText(0), "00:00");
        // Milliseconds are cut off, not rounded; rounding up would show 1:00:00.
        QCOMPARE(fileplayer::timeText(3'599'999), "59:59");
    }

    // An unknown length of 0 gives position 0 and no seek target instead of a division by zero,
    // and a position beyond the end stays at 1. Seeking drops the fraction: 0.3333 * 10001 =
    // 3333.3 becomes 3333.
    void slider()
    {
        QCOMPARE(fileplayer::sliderValue(5000, 0), 0.0);
        QCOMPARE(fileplayer::sliderValue(5000, 10000), 0.5);
        QCOMPARE(fileplayer::sliderValue(20000, 10000), 1.0);
        QVERIFY(!fileplayer::seekTarget(0.5, 0));
        QCOMPARE(*fileplayer::seekTarget(0.3333, 10001), qint64(3333));
    }

    void displayTitle_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title wins") << "/r/a.ts"
                                    << ""
                                    << "Mein Film"
                                    << "Mein Film";
        QTest::newRow("file name with extension") << "/r/IPTV-Aufnahmen/Krimi_2024-05-01_20-05.ts"
                                                  << ""
                                                  << ""
                                                  << "Krimi_2024-05-01_20-05.ts";
        // Escapes are decoded once: %25 gives the percent sign and %20 the blank.
        QTest::newRow("encoded percent") << ""
                                         << "http://nas/share/100%25%20echt.mkv"
                                         << ""
                                         << "100% echt.mkv";
        QTest::newRow("no path") << ""
                                 << "http://nas:8080"
                                 << ""
                                 << "http://nas:8080";
    }
    void displayTitle()
    {
        QFETCH(QString, file);
        QFETCH(QString, url);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // The table holds plain strings, so an empty cell stands for a value that was not given.
        auto opt = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(fileplayer::displayTitle(opt(file), opt(url), opt(title)), expected);
    }

    // A media playlist's segments are known by their number wherever their
    // addresses point: relative and absolute addresses, tokens, byte ranges
    // of one file, discontinuities; a master playlist names no segments.
    void mediaPlaylistNumbers()
    {
        // Numbers count up from 41, and the discontinuity tag raises the timeline from 3 to 4 for
        // what follows. The four segments are therefore {3,41}, {4,42}, {4,43} and {4,44}.
        const MediaPlaylist p = MediaPlaylist::parse("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:41\n"
                                                     "#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
                                                     "#EXT-X-MAP:URI=\"init.mp4\"\n"
                                                     "#EXTINF:2,\nseg_1.ts?token=a b\n"
                                                     "#EXT-X-DISCONTINUITY\n"
                                                     "#EXTINF:2,\nhttp://cdn.example/x/../seg_2.ts\n"
                                                     "#EXTINF:2,\n#EXT-X-BYTERANGE:100@500\nall.ts\n"
                                                     "#EXTINF:2,\n#EXT-X-BYTERANGE:100\nall.ts\n",
                                                     "http://h:8/live/a/index.m3u8?t=9");
        QVERIFY(!p.master);
        QCOMPARE(p.count, 4);
        QCOMPARE(p.newest, (SegmentNumber{4, 44}));
        // An offset of -1 means no byte range. An unknown address yields {-1,-1}, which no segment
        // here has, so a failed lookup cannot pass for a match.
        auto number = [&p](const QString &address, qint64 offset = -1) {
            return p.segments.value(MediaPlaylist::segmentAddress(address, offset), SegmentNumber{-1, -1});
        };
        QCOMPARE(number("http://h:8/live/a/seg_1.ts?token=a%20b"), (SegmentNumber{3, 41}));
        QCOMPARE(number("http://cdn.example/seg_2.ts"), (SegmentNumber{4, 42}));
        QCOMPARE(number("crypto+http://cdn.example/seg_2.ts"), (SegmentNumber{4, 42}));
        QCOMPARE(number("http://h:8/live/a/all.ts", 500), (SegmentNumber{4, 43}));
        // A range without an offset goes on where the previous one ended, 500 + 100 = 600. Both
        // segments share one address, so the offset has to be part of the key.
        QCOMPARE(number("http://h:8/live/a/all.ts", 600), (SegmentNumber{4, 44}));
        QVERIFY(p.initSections.contains(MediaPlaylist::segmentAddress("http://h:8/live/a/init.mp4")));
        QVERIFY(MediaPlaylist::parse("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "http://h/").master);
    }

    // What is new after a break: what comes after the last delivered
    // segment of its playlist, or lies on a later timeline; numbers that
    // went back further than the window started over.
    void deliveredSegments_data()
    {
        // Each row is compared with {2,10}, the last segment remembered. A higher timeline is new
        // whatever its sequence; otherwise the sequence alone decides, since the timeline can drop
        // when a tag leaves the window.
        QTest::addColumn<qint64>("discontinuity");
        QTest::addColumn<qint64>("sequence");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("the last one") << qint64(2) << qint64(10) << true;
        QTest::newRow("an earlier one") << qint64(2) << qint64(8) << true;
        QTest::newRow("an earlier one whose discontinuity left the window") << qint64(1) << qint64(9) << true;
        QTest::newRow("the next one") << qint64(2) << qint64(11) << false;
        QTest::newRow("the next one, discontinuity left the window") << qint64(1) << qint64(11) << false;
        QTest::newRow("a later timeline numbered anew") << qint64(3) << qint64(4) << false;
    }
    void deliveredSegments()
    {
        QFETCH(qint64, discontinuity);
        QFETCH(qint64, sequence);
        QFETCH(bool, delivered);
        MediaRecordMemory memory;
        memory.remember("0", {2, 9});
        memory.remember("0", {2, 10});
        QCOMPARE(memory.delivered("0", {discontinuity, sequence}), delivered);
        QVERIFY(!memory.delivered("1", {discontinuity, sequence})); // another playlist
        // The newest number is 1 behind in a window of 3, so nothing is forgotten.
        memory.listed("0", {2, 9}, 3); // an answer a little behind: still the same numbers
        // The zeros only mean that nothing was listed; taken as numbers they would look like a
        // restart.
        memory.listed("0", {0, 0}, 0); // an answer without segments
        QCOMPARE(memory.delivered("0", {discontinuity, sequence}), delivered);
        // From 10 back to 5 is further than the window of 3, so the memory is dropped. Otherwise
        // {2,3} would count as delivered and its media would be missed.
        memory.listed("0", {2, 5}, 3); // numbered anew from below the window
        QVERIFY(!memory.delivered("0", {2, 3}));
    }
};

// Runs without a display. The moc include below is needed because the Q_OBJECT class is declared
// in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRecordingRules)
#include "tst_recording_rules.moc"
