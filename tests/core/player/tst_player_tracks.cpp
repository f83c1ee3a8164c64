/*
 * Checks the text that MediaTrackInfo::label() builds from a track's fields, and the step that
 * VideoLoadTuner::stufeFuer() picks from a load and a learned value. Each _data slot fills a
 * table, and Qt runs the slot of the same name once per row, so a new case is a new row.
 */
#include "core/player/player_tracks.h"
#include "core/player/video_load_tuner.h"

#include <QTest>

using namespace vyl;

namespace {

// Both an empty optional and a blank string can stand for a missing field; the rows pass either
// kind and expect label() to leave the field out.
MediaTrackInfo track(const QString &id, std::optional<QString> lang, std::optional<QString> codec,
                     std::optional<QString> layout, std::optional<int> count, std::optional<QString> title)
{
    MediaTrackInfo t;
    t.id = id;
    t.language = lang;
    t.codec = codec;
    t.channels = layout;
    t.channelsCount = count;
    t.title = title;
    return t;
}

} // namespace

class TestPlayerTracks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<MediaTrackInfo>("track");
        QTest::addColumn<QString>("label");
        // std::nullopt converts to the string and the int optionals alike, so one name fills each
        // gap. It hides the member none() inside this function.
        const auto none = std::nullopt;
        QTest::newRow("full") << track("1", "ger", "eac3", "5.1(side)", 6, none) << "Deutsch · Dolby Digital+ 5.1";
        QTest::newRow("title appended") << track("1", "ger", "eac3", "5.1(side)", 6, "Kommentar")
                                        << "Deutsch · Dolby Digital+ 5.1 · Kommentar";
        QTest::newRow("title already in text") << track("1", "ger", "eac3", "5.1(side)", 6, " Deutsch ")
                                               << "Deutsch · Dolby Digital+ 5.1";
        QTest::newRow("und") << track("2", " UND ", none, none, none, none) << "Original";
        QTest::newRow("unknown code") << track("2", "xyz", none, none, none, none) << "xyz";
        QTest::newRow("mp2 and count") << track("3", none, "mp2", none, 6, none) << "MP2 5.1";
        QTest::newRow("mpeg audio") << track("3", "eng", "mp3float", "stereo", 2, none) << "English · MP3 Stereo";
        QTest::newRow("truehd before dts") << track("3", "fr", "truehd", "7.1", 8, none) << "Français · Dolby TrueHD 7.1";
        QTest::newRow("ac3 mono") << track("3", "cze", "ac3", "mono", 1, none) << "Čeština · Dolby Digital Mono";
        // A layout that is not recognised falls back to the count: "quad" with 2 gives Stereo,
        // while the 3 in the next row has no name and adds nothing.
        QTest::newRow("layout without known part") << track("3", none, "opus", "quad", 2, none) << "Opus Stereo";
        QTest::newRow("odd count") << track("3", none, "flac", none, 3, none) << "FLAC";
        QTest::newRow("title only") << track("4", none, none, none, none, " Regie ") << "Regie";
        // Blank language and title count as missing; with nothing else to show, the id 5 makes
        // "Spur 5".
        QTest::newRow("nothing") << track("5", "  ", none, none, none, "") << "Spur 5";
    }
    void labels()
    {
        QFETCH(MediaTrackInfo, track);
        QFETCH(QString, label);
        QCOMPARE(track.label(), label);
    }

    void originalTextIsTheCallersWord()
    {
        QCOMPARE(track("1", "orig", "aac", none(), 2, std::nullopt).label(QStringLiteral("Originalton")),
                 QStringLiteral("Originalton · AAC Stereo"));
    }

    void scaleSteps_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("learned");
        QTest::addColumn<double>("step");
        const double L = 1920.0 * 1080 * 50;
        QTest::newRow("nothing learned") << L << 0.0 << 1.0;
        QTest::newRow("no load") << 0.0 << L << 1.0;
        QTest::newRow("within") << L << L << 1.0;
        // The step is not the plain ratio: 0.6 gives 0.75 and 1/4 gives 0.5, whose squares 0.5625
        // and 0.25 stay within the ratio. L/10 still expects 0.5, although its square is larger.
        QTest::newRow("0.6 L") << L << 0.6 * L << 0.75;
        QTest::newRow("L/4") << L << L / 4 << 0.5;
        QTest::newRow("L/10") << L << L / 10 << 0.5;
        QTest::newRow("0.9 L") << L << 0.9 * L << 0.75;
    }
    void scaleSteps()
    {
        QFETCH(double, load);
        QFETCH(double, learned);
        QFETCH(double, step);
        QCOMPARE(VideoLoadTuner::stufeFuer(load, learned), step);
    }

private:
    static std::optional<QString> none() { return std::nullopt; }
};

QTEST_GUILESS_MAIN(TestPlayerTracks)
#include "tst_player_tracks.moc"
