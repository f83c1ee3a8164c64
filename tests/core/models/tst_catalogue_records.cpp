/*
 * Checks the catalogue's records, which make() hands out behind pointer-like handles. Comparing
 * handles compares identity, so two records with the same data are not equal, and lists share the
 * records they hold. copyWith derives a new record and leaves the source as it was. Programme
 * times are tested against a ManualClock, since isNow() takes no time from its caller.
 */
#include "core/models/catalogue.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace vyl;

class TestCatalogueRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isNowIncludesStartExcludesStop()
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        auto e = EpgEntry::make({.title = "News", .start = start, .stop = start.addSecs(1800)});
        // The clock is set in milliseconds, so the checks can sit exactly at both edges: the range
        // runs from start up to, but not including, start + 1800 s.
        test::ManualClock clock(start.toMSecsSinceEpoch());
        QVERIFY(e->isNow());
        clock.setNow(start.addSecs(1800).toMSecsSinceEpoch() - 1);
        QVERIFY(e->isNow());
        clock.setNow(start.addSecs(1800).toMSecsSinceEpoch());
        QVERIFY(!e->isNow());
        clock.setNow(start.toMSecsSinceEpoch() - 1);
        QVERIFY(!e->isNow());
        QCOMPARE(EpgEntry{}.title, QStringLiteral("\u2014"));
    }

    void copyWithKeepsAndCompletes()
    {
        auto item = VodItem::make({.streamId = 7, .name = "Film", .url = "http://h/movie/u/p/7.mkv", .year = 2001,
                                   .icon = "i.png", .categoryId = "3", .rating = 7.5, .isAdult = true});
        auto same = item->copyWith();
        QVERIFY(same != item); // a distinct record
        QCOMPARE(same->streamId, 7);
        QCOMPARE(same->name, item->name);
        QCOMPARE(same->url, item->url);
        QCOMPARE(same->year, item->year);
        QCOMPARE(same->icon, item->icon);
        QCOMPARE(same->categoryId, item->categoryId);
        QCOMPARE(same->rating, item->rating);
        QCOMPARE(same->isAdult, true);
        QVERIFY(same->plot.isNull() && same->genre.isNull() && !same->durationSecs && !same->tmdbId);

        const QDateTime rel(QDate(2001, 5, 1), QTime(0, 0));
        // A field given as nullopt counts as not given, so passing it cannot clear the year; 2001
        // stays.
        auto done = item->copyWith({.durationSecs = 5400, .genre = "Drama", .plot = "p", .releaseDate = rel,
                                    .tmdbId = 99, .year = std::nullopt});
        QCOMPARE(done->durationSecs, 5400);
        QCOMPARE(done->genre, QStringLiteral("Drama"));
        QCOMPARE(done->plot, QStringLiteral("p"));
        QCOMPARE(done->releaseDate, rel);
        QCOMPARE(done->tmdbId, 99);
        QCOMPARE(done->year, 2001); // absent value keeps the field
        QVERIFY(item->genre.isNull()); // the original is untouched
    }

    void identityNotValue()
    {
        LiveChannel data{.id = 5, .name = "Eins", .url = "http://h/live/u/p/5.ts"};
        auto a = LiveChannel::make(data);
        auto b = LiveChannel::make(data);
        LiveChannelList list{a};
        // indexOf compares handles, so b is not found although its data equals that of a. Finding
        // a record by content needs a search by id, as below.
        QCOMPARE(list.indexOf(b), -1);
        QCOMPARE(list.indexOf(a), 0);
        auto byId = std::find_if(list.begin(), list.end(), [&](const auto &c) { return c->id == b->id; });
        QVERIFY(byId != list.end());
    }

    void listsShareRecords()
    {
        LiveChannelList list;
        for (int i = 0; i < 1000; ++i)
            list.append(LiveChannel::make({.id = i, .name = QString::number(i)}));
        // Copying a QList shares its storage until one side is changed. constData() and at() read
        // without detaching, so the equal addresses prove the sharing.
        LiveChannelList copy = list; // no record is copied
        QCOMPARE(copy.constData(), list.constData());
        QCOMPARE(copy.at(10).get(), list.at(10).get());
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRecords)
#include "tst_catalogue_records.moc"
