#include "core/config/app_settings.h"
#include "core/library/cover_resolver.h"
#include "core/metadata/tmdb_client.h"
#include "support/await.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("x");
}

MediaEntry localEntry(const QString &path)
{
    MediaEntry e;
    e.name = QFileInfo(path).fileName();
    e.isImage = libfiles::isImage(e.name);
    e.file = path;
    return e;
}

MediaEntry networkEntry(const QString &name)
{
    MediaEntry e;
    e.name = name;
    e.isImage = libfiles::isImage(name);
    e.url = "http://127.0.0.1:9/" + name;
    return e;
}

} // namespace

class TestCoverResolver : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<test::FakeTmdb> m_tmdb;
    CoverResolver &covers = CoverResolver::instance();

    int searches(const char *kind) const { return m_tmdb->http().count(QString("/3/search/") + kind); }
    std::optional<QString> coverOf(const MediaEntry &e) { return test::await(covers.coverFor(e)); }
    std::optional<QString> coverOf(const MediaFolder &f) { return test::await(covers.coverForFolder(f)); }
    QJsonObject cacheFile() const
    {
        return QJsonDocument::fromJson(m_folder->read(CoverResolver::FileName)).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_tmdb = std::make_unique<test::FakeTmdb>();
        QVERIFY(m_tmdb->listen());
    }
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        m_clock = std::make_unique<test::ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(12, 0)).toMSecsSinceEpoch());
        Clock::setInstance(m_clock.get());
        AppSettings::resetForTest();
        AppSettings::instance().tmdbApiKey = "key";
        m_tmdb->install();
        m_tmdb->http().clearLog();
        covers.resetForTest();
    }
    void cleanup()
    {
        Clock::setInstance(nullptr);
        TmdbClient::setHosts(TmdbClient::defaultHosts());
    }
    void cleanupTestCase()
    {
        covers.resetForTest();
        m_folder.reset();
    }

    void cleanTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("release tags") << "Some.Movie.2010.1080p.BluRay.x264.mkv" << "Some Movie";
        QTest::newRow("episode") << "Show_S01E02_720p.mkv" << "Show";
        QTest::newRow("tag at the start stays") << "S01E01.mkv" << "S01E01";
        QTest::newRow("only a year") << "1999.mkv" << "1999.mkv";
        QTest::newRow("year in the title goes too") << "Blade Runner 2049.mkv" << "Blade Runner";
        QTest::newRow("brackets and dashes") << "Der Berg [Teil 1] (2019) - .mkv" << "Der Berg Teil 1";
        QTest::newRow("folder without extension") << "Die Küste" << "Die Küste";
        QTest::newRow("leading dot") << ".versteckt" << "versteckt";
        QTest::newRow("directors cut") << "Film.Directors.Cut.German.mkv" << "Film";
    }
    void cleanTitles()
    {
        QFETCH(QString, name);
        QTEST(CoverResolver::cleanTitle(name), "title");
    }

    void years_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("year"); // 0: none
        QTest::newRow("plain") << "Some.Movie.2010.1080p.mkv" << 2010;
        QTest::newRow("only the first number counts") << "Film.2099.Remaster.2010.mkv" << 0;
        QTest::newRow("2160p is no year") << "Film.2160p.2010.mkv" << 2010;
        QTest::newRow("next year but one") << "Zukunft 2028.mkv" << 2028;
        QTest::newRow("too far ahead") << "Zukunft 2029.mkv" << 0;
        QTest::newRow("none") << "Film.mkv" << 0;
    }
    void years()
    {
        QFETCH(QString, name);
        QFETCH(int, year);
        QCOMPARE(CoverResolver::yearOf(name), year ? std::optional<int>(year) : std::nullopt);
    }

    void pictureBesideTheFileComesFirst()
    {
        QTemporaryDir dir;
        touch(dir.filePath("Film.mkv"));
        touch(dir.filePath("cover.png"));
        QCOMPARE(coverOf(localEntry(dir.filePath("Film.mkv"))), std::optional<QString>(dir.filePath("cover.png")));
        touch(dir.filePath("Zwei.mkv"));
        touch(dir.filePath("Zwei.webp"));
        QCOMPARE(coverOf(localEntry(dir.filePath("Zwei.mkv"))), std::optional<QString>(dir.filePath("Zwei.webp")));
        QCOMPARE(searches("movie"), 0);
        QCOMPARE(cacheFile().value("zwei").toString(), dir.filePath("Zwei.webp"));
        QCOMPARE(cacheFile().value("film").toString(), dir.filePath("cover.png"));
    }

    void tmdbPostersAreLookedUpOnce()
    {
        const test::FakeTmdb::Title movie = m_tmdb->movies().at(0);
        const QString name = QString("%1.%2.1080p.WEB-DL.mkv").arg(movie.title).replace(' ', '.').arg(movie.year);
        const std::optional<QString> poster = coverOf(networkEntry(name));
        QVERIFY2(poster && CoverResolver::isNetworkCover(*poster), qPrintable(name));
        QVERIFY(poster->startsWith(m_tmdb->baseUrl()));
        QCOMPARE(searches("movie"), 1);
        QCOMPARE(coverOf(networkEntry(name)), poster);
        QCOMPARE(searches("movie"), 1);

        // An episode marker asks for a series; a title TMDB does not know is
        // remembered as having no cover.
        const test::FakeTmdb::Title show = m_tmdb->series().at(0);
        QVERIFY(coverOf(networkEntry(show.title + " S01E02.mkv")));
        QCOMPARE(searches("tv"), 1);
        QCOMPARE(coverOf(networkEntry("Gibt es nicht Xyzzy.mkv")), std::nullopt);
        QCOMPARE(coverOf(networkEntry("Gibt es nicht Xyzzy.mkv")), std::nullopt);
        QCOMPARE(searches("movie"), 2);
        QCOMPARE(cacheFile().value("gibt es nicht xyzzy").toString(), QString(""));

        // A restart reads the remembered results.
        covers.resetForTest();
        QCOMPARE(coverOf(networkEntry(name)), poster);
        QCOMPARE(searches("movie"), 2);
    }

    void withoutKeyOrForImagesNothingIsLookedUpOrRemembered()
    {
        AppSettings::instance().tmdbApiKey = AppSettings::TmdbPlaceholder;
        const test::FakeTmdb::Title movie = m_tmdb->movies().at(1);
        QCOMPARE(coverOf(networkEntry(movie.title + ".mkv")), std::nullopt);
        QCOMPARE(coverOf(networkEntry(movie.title + ".jpg")), std::nullopt);
        QCOMPARE(searches("movie"), 0);
        // A key added later finds the cover.
        AppSettings::instance().tmdbApiKey = "key";
        QVERIFY(coverOf(networkEntry(movie.title + ".mkv")));
        QCOMPARE(searches("movie"), 1);
    }

    void rememberedAbsenceHidesALaterCoverFile()
    {
        QTemporaryDir dir;
        touch(dir.filePath("Unbekannt Xyzzy.mkv"));
        QCOMPARE(coverOf(localEntry(dir.filePath("Unbekannt Xyzzy.mkv"))), std::nullopt);
        touch(dir.filePath("cover.jpg"));
        QCOMPARE(coverOf(localEntry(dir.filePath("Unbekannt Xyzzy.mkv"))), std::nullopt);
    }

    void folders()
    {
        QTemporaryDir dir;
        touch(dir.filePath("lose.mkv"));
        touch(dir.filePath("folder.jpg"));
        const MediaFolder loose{"Einzeldateien", {localEntry(dir.filePath("lose.mkv"))}};
        QCOMPARE(coverOf(loose), std::optional<QString>(dir.filePath("folder.jpg")));
        QCOMPARE(cacheFile().value("folder:einzeldateien").toString(), dir.filePath("folder.jpg"));

        // Without a picture: "Einzeldateien" is never looked up on TMDB; a
        // series folder asks for a series first, then a movie.
        covers.resetForTest();
        QFile::remove(m_folder->file(CoverResolver::FileName));
        QCOMPARE(coverOf(MediaFolder{"Einzeldateien", {networkEntry("a.mkv")}}), std::nullopt);
        QCOMPARE(searches("tv") + searches("movie"), 0);
        const test::FakeTmdb::Title show = m_tmdb->series().at(1);
        QVERIFY(coverOf(MediaFolder{show.title, {networkEntry("x S01E01.mkv")}}));
        QCOMPARE(searches("tv"), 1);
        QCOMPARE(searches("movie"), 0);
        const test::FakeTmdb::Title movie = m_tmdb->movies().at(2);
        QVERIFY(coverOf(MediaFolder{movie.title, {}}));
        QCOMPARE(searches("tv"), 2);
        QCOMPARE(searches("movie"), 1);
    }

    void callsDuringTheFirstLoadWaitForIt()
    {
        m_folder->put(CoverResolver::FileName, "{\"film\":\"/bilder/film.jpg\",\"x\":5}");
        MediaEntry e = networkEntry("Film.mkv");
        auto first = covers.coverFor(e);
        auto second = covers.coverFor(e);
        QCOMPARE(test::await(std::move(first)), std::optional<QString>("/bilder/film.jpg"));
        QCOMPARE(test::await(std::move(second)), std::optional<QString>("/bilder/film.jpg"));
        QCOMPARE(searches("movie"), 0);
    }
};

QTEST_GUILESS_MAIN(TestCoverResolver)
#include "tst_cover_resolver.moc"
