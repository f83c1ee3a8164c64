/*
 * Pins down how names are turned into a quality level, a label, a grouping key and a cleaned
 * display name, and how channels are bundled from those results. namesTable() runs single names
 * through the name functions; later tests feed whole channel lists to bundle(), which groups by
 * key and sorts by level. A height stored with measure() outweighs the name, so init() empties the
 * measurement cache before each test and the channel ids matter.
 */
#include "core/metadata/metadata_caches.h"
#include "core/search/quality_variants.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {

LiveChannelPtr channel(int id, const QString &name)
{
    return LiveChannel::make({.id = id, .name = name});
}

QStringList namesOf(const LiveChannelList &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c->name;
    return out;
}

// Stores a measured 16:9 stream for the id: height 1080 gives width 1080 * 16 / 9 = 1920. Waiting
// for record() lets the assertions that follow read the value.
void measure(int streamId, int height)
{
    StreamQuality q;
    q.height = height;
    q.width = height * 16 / 9;
    test::await(StreamQualityCache::instance().record(streamId, q));
}

} // namespace

class TestQualityVariants : public QObject {
    Q_OBJECT

    test::TempAppFolder *m_app = nullptr;

private Q_SLOTS:
    void init()
    {
        m_app = new test::TempAppFolder;
        StreamQualityCache::instance().resetForTest();
        test::await(StreamQualityCache::instance().init());
    }
    void cleanup()
    {
        StreamQualityCache::instance().resetForTest();
        delete m_app;
    }

    void namesTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rank");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("autoRank");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("clean");

        QTest::newRow("plain") << "Das Erste" << 0 << "Standard" << 0 << "das erste"
                               << "Das Erste";
        QTest::newRow("hd") << "Das Erste HD" << 720 << "HD" << 720 << "das erste"
                            << "Das Erste";
        QTest::newRow("fhd is not hd") << "Das Erste FHD" << 1080 << "FHD" << 1080 << "das erste"
                                       << "Das Erste";
        QTest::newRow("small capitals") << u"ARD \u029C\u1D05"_qs << 720 << "HD" << 720 << "ard"
                                        << "ARD";
        QTest::newRow("small capitals fhd") << u"ZDF \uA730\u029C\u1D05"_qs << 1080 << "FHD" << 1080 << "zdf"
                                            << "ZDF";
        // Raw streams get the automatic level -1, below the 0 of a name without any quality word,
        // even when the name also says HD as in the next row.
        QTest::newRow("raw") << "Sky RAW" << 0 << "RAW" << -1 << "sky"
                             << "Sky";
        QTest::newRow("hd raw") << "Sky HD RAW" << 720 << "HD RAW" << -1 << "sky"
                                << "Sky";
        QTest::newRow("raw inside a word") << "Rawson TV" << 0 << "Standard" << 0 << "rawson tv"
                                           << "Rawson TV";
        QTest::newRow("4k before fhd") << "Kino UHD 1080p" << 2160 << "4K" << 2160 << "kino"
                                       << "Kino";
        QTest::newRow("sd 480p") << "Info 480p" << 480 << "SD" << 480 << "info"
                                 << "Info";
        // The plus ends the word HD, so the word counts and is cut; the plus itself stays in the
        // clean name but not in the key.
        QTest::newRow("hd+ matches") << "Sat HD+" << 720 << "HD" << 720 << "sat"
                                     << "Sat +";
        // An underscore counts as part of a word, so HD is not recognised here. The key still
        // turns it into a space, but hd stays in it, so the quality words are not looked for again
        // afterwards.
        QTest::newRow("underscore joins") << "ZDF_HD" << 0 << "Standard" << 0 << "zdf hd"
                                          << "ZDF_HD";
        // Codec, bit depth and HDR words are cut but give no level; the 1080 comes from FHD alone.
        QTest::newRow("codecs stripped, level kept")
            << "Film HEVC H.265 h265 10bit HDR FHD" << 1080 << "FHD" << 1080 << "film"
            << "Film";
        QTest::newRow("h.265 not inside a word") << "xh.265" << 0 << "Standard" << 0 << "xh 265"
                                                 << "xh.265";
        QTest::newRow("quality words only") << "HD" << 720 << "HD" << 720 << ""
                                            << "";
        // The key spells the umlaut out as oe, the clean name keeps it.
        QTest::newRow("umlaut") << u"Sch\u00F6n HD"_qs << 720 << "HD" << 720 << "schoen" << u"Sch\u00F6n"_qs;
        QTest::newRow("surrogate pair kept")
            << u"\U0001F4FA TV HD"_qs << 720 << "HD" << 720 << "tv" << u"\U0001F4FA TV"_qs;
    }
    void namesTable()
    {
        QFETCH(QString, name);
        QFETCH(int, rank);
        QFETCH(QString, label);
        QFETCH(int, autoRank);
        QFETCH(QString, key);
        QFETCH(QString, clean);
        QCOMPARE(QualityVariants::rank(name), rank);
        QCOMPARE(QualityVariants::labelFor(name), label);
        // Nothing has been measured for id 1 in this test, so the level comes from the name.
        QCOMPARE(QualityVariants::autoRank(name, 1), autoRank);
        QCOMPARE(QualityVariants::isRaw(name), label.endsWith(u"RAW"));
        QCOMPARE(QualityVariants::baseKey(name), key);
        QCOMPARE(QualityVariants::cleanName(name), clean);
    }

    void categoryRanksMoviesButNotLabels()
    {
        // The category can raise the level: 4K in it gives 2160 even where the name says HD (720).
        // The label is read from the name only.
        QCOMPARE(QualityVariants::rank(u"Film"_qs, u"4K Kino"_qs), 2160);
        QCOMPARE(QualityVariants::rank(u"Film HD"_qs, u"4K Kino"_qs), 2160);
        QCOMPARE(QualityVariants::labelFor(u"Film"_qs), u"Standard"_qs);
    }

    void translitMapsTheTableOnly()
    {
        QCOMPARE(QualityVariants::translit(u"\u1D00\u0299\u1D04 x\u00E4"_qs), u"abc x\u00E4"_qs);
        // A lone surrogate is copied unchanged.
        const QString lone = QString(QChar(0xD800)) + u"\u1D05"_qs;
        QCOMPARE(QualityVariants::translit(lone), QString(QChar(0xD800)) + u"d"_qs);
    }

    void measuredHeightOutranksName()
    {
        // The measured 1080 replaces the 720 of the name and the -1 of a raw stream alike; the
        // label still follows the name.
        measure(7, 1080);
        QCOMPARE(QualityVariants::autoRank(u"ZDF HD"_qs, 7), 1080);
        QCOMPARE(QualityVariants::autoRank(u"Sky RAW"_qs, 7), 1080);
        QCOMPARE(QualityVariants::labelFor(u"ZDF HD"_qs), u"HD"_qs);
    }

    void bundlesByKeyBestFirst()
    {
        const LiveChannelList channels{channel(1, u"Das Erste"_qs), channel(2, u"ZDF HD"_qs),
                                       channel(3, u"Das Erste HD"_qs), channel(4, u"Das Erste FHD"_qs),
                                       channel(5, u"zdf"_qs)};
        // Bundles stand in the order in which their key first appears, here das erste before zdf;
        // inside a bundle the levels fall: 1080, 720, 0.
        const QList<ChannelBundle> bundles = QualityVariants::bundle(channels);
        QCOMPARE(bundles.size(), 2);
        QCOMPARE(namesOf(bundles[0].variants()),
                 (QStringList{u"Das Erste FHD"_qs, u"Das Erste HD"_qs, u"Das Erste"_qs}));
        QCOMPARE(bundles[0].displayName(), u"Das Erste"_qs);
        QCOMPARE(bundles[0].qualitySummary(), u"FHD \u00B7 HD \u00B7 Standard"_qs);
        QCOMPARE(bundles[0].lowest()->name, u"Das Erste"_qs);
        QCOMPARE(namesOf(bundles[1].variants()), (QStringList{u"ZDF HD"_qs, u"zdf"_qs}));
        QVERIFY(QualityVariants::bundle({}).isEmpty());
    }

    void rawSortsLastAndIsNeverLowest()
    {
        const auto bundles = QualityVariants::bundle(
            {channel(1, u"Sky RAW"_qs), channel(2, u"Sky HD"_qs), channel(3, u"Sky HD RAW"_qs)});
        QCOMPARE(bundles.size(), 1);
        // Both raw variants have level -1 and keep their input order, so Sky RAW stays ahead of
        // Sky HD RAW.
        QCOMPARE(namesOf(bundles[0].variants()), (QStringList{u"Sky HD"_qs, u"Sky RAW"_qs, u"Sky HD RAW"_qs}));
        // The last variant that is not raw; with raw ones only, the last of them, as below.
        QCOMPARE(bundles[0].lowest()->name, u"Sky HD"_qs);
        QCOMPARE(bundles[0].qualitySummary(), u"HD \u00B7 RAW \u00B7 HD RAW"_qs);

        const auto rawOnly = QualityVariants::bundle({channel(1, u"Sky RAW"_qs), channel(2, u"Sky HD RAW"_qs)});
        QCOMPARE(rawOnly[0].lowest()->name, u"Sky HD RAW"_qs);
    }

    void sameLabelAndLevelKeepsTheFirst()
    {
        // Both have the same label and level 720, so only the first, id 1, is kept. Once id 2 is
        // measured at 1080 the levels differ, both stay, and id 2 moves to the front.
        const LiveChannelList twins{channel(1, u"ZDF HD"_qs), channel(2, u"ZDF HD"_qs)};
        auto bundles = QualityVariants::bundle(twins);
        QCOMPARE(bundles[0].variants().size(), 1);
        QCOMPARE(bundles[0].variants()[0]->id, 1);

        measure(2, 1080);
        bundles = QualityVariants::bundle(twins);
        QCOMPARE(bundles[0].variants().size(), 2);
        QCOMPARE(bundles[0].variants()[0]->id, 2);
        QCOMPARE(QualityVariants::_uniqueByLevel(twins).size(), 2);
    }

    void qualityWordsOnlyShareTheEmptyKey()
    {
        const auto bundles =
            QualityVariants::bundle({channel(1, u"HD"_qs), channel(2, u"FHD"_qs), channel(3, u"Arte"_qs)});
        // HD and FHD have nothing left after cutting and land in one bundle with an empty name;
        // Arte gets its own.
        QCOMPARE(bundles.size(), 2);
        QCOMPARE(namesOf(bundles[0].variants()), (QStringList{u"FHD"_qs, u"HD"_qs}));
        QCOMPARE(bundles[0].displayName(), QString());
    }
};

QTEST_GUILESS_MAIN(TestQualityVariants)
#include "tst_quality_variants.moc"
