/*
 * Checks how the shared Branding instance takes its fields from branding.json: defaults, trimming,
 * wrong types and font keywords. All tests use that one instance and one temporary folder, so
 * init() clears both before every test and data row. Most tests write JSON, await load() and then
 * read the fields; the others call loadFromText() or set the font field directly.
 */
#include "core/config/branding.h"
#include "support/await.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

class TestBranding : public QObject {
    Q_OBJECT
    QTemporaryDir m_assets;

    void writeBranding(const QByteArray &json)
    {
        QFile f(m_assets.filePath("branding.json"));
        // A failing QVERIFY returns only from this helper; the calling test is marked as failed
        // but runs on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The write may still be buffered here. QFile closes and flushes when f goes out of scope,
        // so the caller can load the complete file as soon as this returns.
        f.write(json);
    }

private Q_SLOTS:
    void init()
    {
        Branding::resetForTest();
        Branding::setAssetsDirForTest(m_assets.path());
        // The folder outlives the single test, so a file left by one row would be read by the next
        // test that loads without writing. Removing a file that isn't there just returns false.
        QFile::remove(m_assets.filePath("branding.json"));
    }
    // m_assets deletes its folder along with the test object, so the override is cleared before
    // the path goes stale.
    void cleanupTestCase() { Branding::setAssetsDirForTest({}); }

    void noFileKeepsDefaults()
    {
        test::await(Branding::instance().load());
        const Branding &b = Branding::instance();
        QCOMPARE(b.appName, QStringLiteral("Vyl"));
        QCOMPARE(b.tagline, Branding::defaultTagline());
        QVERIFY(!b.hasLogo && !b.hasBackground && !b.lockDomain && !b.glass);
        QVERIFY(b.accent.isEmpty() && b.tmdb.isEmpty() && b.hiddenDomain.isEmpty());
        QCOMPARE(b.resellerId, 0);
        QVERIFY(!b.fontFamily());
        QCOMPARE(b.effectiveUpdateSection(), QStringLiteral("windows"));
    }

    void fullFileIsRead()
    {
        // The spaces around the values and the fraction in resellerId are deliberate input for the
        // trimming and number checks below.
        writeBranding("{\"appName\":\"  MaxTV \",\"tagline\":\"  Alles. \","
                      "\"hiddenDomain\":\" http://tv.example:8080 \",\"resellerId\":12.9,\"lockDomain\":true,"
                      "\"hasLogo\":true,\"hasBackground\":true,\"accent\":\" ember \",\"tmdb\":\" k123 \","
                      "\"glass\":true,\"font\":\"serif\",\"updateSection\":\" maxtv \"}");
        test::await(Branding::instance().load());
        const Branding &b = Branding::instance();
        QCOMPARE(b.appName, QStringLiteral("MaxTV"));
        // The tagline keeps its spaces, unlike the name, domain, accent, tmdb and update section.
        QCOMPARE(b.tagline, QStringLiteral("  Alles. "));
        QCOMPARE(b.hiddenDomain, QStringLiteral("http://tv.example:8080"));
        // The fraction is cut off, not rounded: 12.9 gives 12, where rounding would give 13.
        QCOMPARE(b.resellerId, 12);
        QVERIFY(b.lockDomain && b.hasLogo && b.hasBackground && b.glass);
        QCOMPARE(b.accent, QStringLiteral("ember"));
        QCOMPARE(b.tmdb, QStringLiteral("k123"));
        QCOMPARE(b.fontFamily(), std::optional<QString>(QStringLiteral("Georgia")));
        QCOMPARE(b.effectiveUpdateSection(), QStringLiteral("maxtv"));
        QVERIFY(b.logoPath().endsWith(QStringLiteral("brand/logo.png")));
    }

    void edgeCases_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("tagline");
        QTest::addColumn<bool>("lockDomain");
        QTest::addColumn<bool>("hasLogo");
        QTest::addColumn<QString>("accent");
        // A lock needs a domain. The two spaces trim to nothing, so lockDomain stays false
        // although the file sets it to true.
        QTest::newRow("lock without domain") << QByteArray(R"({"lockDomain":true,"hiddenDomain":"  "})") << "Vyl"
                                             << Branding::defaultTagline() << false << false << "";
        QTest::newRow("blank name") << QByteArray(R"({"appName":"   "})") << "Vyl" << Branding::defaultTagline()
                                    << false << false << "";
        // An empty string is a value and replaces the slogan, while null in the next row counts as
        // not set.
        QTest::newRow("empty tagline") << QByteArray(R"({"tagline":""})") << "Vyl" << "" << false << false << "";
        QTest::newRow("null tagline keeps slogan")
            << QByteArray(R"({"tagline":null})") << "Vyl" << Branding::defaultTagline() << false << false << "";
        // Text isn't converted to a boolean, so "true" in quotes leaves hasLogo at false.
        QTest::newRow("logo as text") << QByteArray(R"({"hasLogo":"true"})") << "Vyl" << Branding::defaultTagline()
                                      << false << false << "";
        // A wrong type stops the reading: earlier fields stay, later keep defaults.
        QTest::newRow("wrong type stops")
            << QByteArray(R"({"appName":"A","resellerId":"7","hasLogo":true,"accent":"nova"})") << "A"
            << Branding::defaultTagline() << false << false << "";
        // Text that doesn't parse, or a root that isn't an object, leaves the defaults in place
        // and load() still finishes.
        QTest::newRow("invalid json") << QByteArray("{appName:") << "Vyl" << Branding::defaultTagline() << false
                                      << false << "";
        QTest::newRow("not an object") << QByteArray("[1,2]") << "Vyl" << Branding::defaultTagline() << false << false
                                       << "";
    }
    void edgeCases()
    {
        QFETCH(QByteArray, json);
        writeBranding(json);
        test::await(Branding::instance().load());
        const Branding &b = Branding::instance();
        QTEST(b.appName, "appName");
        QTEST(b.tagline, "tagline");
        QTEST(b.lockDomain, "lockDomain");
        QTEST(b.hasLogo, "hasLogo");
        QTEST(b.accent, "accent");
    }

    // A reseller id alone leaves the updateSection field empty; nothing derived from the id is
    // stored there.
    void resellerUpdateSection()
    {
        Branding::instance().loadFromText(R"({"resellerId":12})");
        QCOMPARE(Branding::instance().resellerId, 12);
        QVERIFY(Branding::instance().updateSection.isEmpty());
    }

    void fontKeywords_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("family");
        QTest::newRow("serif") << "serif" << "Georgia";
        QTest::newRow("mono") << "mono" << "Consolas";
        QTest::newRow("schmal") << "schmal" << "Arial Narrow";
        QTest::newRow("hand") << "hand" << "Segoe Script";
        // An unknown keyword gives no family. The empty string stands for that, as the column
        // holds a plain QString.
        QTest::newRow("other") << "comic" << "";
    }
    void fontKeywords()
    {
        QFETCH(QString, font);
        QFETCH(QString, family);
        // Setting the field directly skips the parser, so the rows test only the step from keyword
        // to family.
        Branding::instance().font = font;
        QCOMPARE(Branding::instance().fontFamily().value_or(QString()), family);
        const auto f = Branding::instance().brandFont();
        // brandFont() must hold a font exactly when the keyword has a family, so an unknown
        // keyword can't yield a font.
        QCOMPARE(bool(f), !family.isEmpty());
        if (f)
            QCOMPARE(f->family(), family);
    }
};

QTEST_MAIN(TestBranding)
#include "tst_branding.moc"
