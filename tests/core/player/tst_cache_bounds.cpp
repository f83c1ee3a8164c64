/*
 * Checks how CacheBounds turns a buffer length in seconds and the live flag into byte limits for
 * data ahead of and behind the playing position, one table row per case.
 */
#include "core/player/cache_bounds.h"

#include <QTest>

using namespace vyl;

class TestCacheBounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundsFollowTheBufferSetting_data()
    {
        QTest::addColumn<int>("secs");
        QTest::addColumn<bool>("live");
        QTest::addColumn<qint64>("forwardMib");
        QTest::addColumn<double>("backMib");
        QTest::addColumn<bool>("lend");
        // A live stream keeps an eighth of its read-ahead as past and
        // borrows no forward room for it.
        QTest::newRow("live, default 30 s") << 30 << true << qint64(30) << 3.75 << false;
        // The floor applies to the forward part first and the past is derived from the result: 3 s
        // is lifted to 16 MiB, and an eighth of that is 2 MiB, not 3/8.
        QTest::newRow("live, lowest 3 s") << 3 << true << qint64(16) << 2.0 << false;
        QTest::newRow("live, tuner's top 60 s") << 60 << true << qint64(60) << 7.5 << false;
        QTest::newRow("live, setting's top 120 s") << 120 << true << qint64(120) << 15.0 << false;
        // The cap works in the same order: 500 s is cut to 192 MiB forward, which leaves 24 MiB of
        // past.
        QTest::newRow("live, beyond the byte cap") << 500 << true << qint64(192) << 24.0 << false;
        // A film seeks back within what it read: as much back as forward.
        QTest::newRow("film, default 30 s") << 30 << false << qint64(30) << 30.0 << true;
        QTest::newRow("film, lowest 3 s") << 3 << false << qint64(16) << 16.0 << true;
        QTest::newRow("film, beyond the byte cap") << 500 << false << qint64(192) << 192.0 << true;
    }
    void boundsFollowTheBufferSetting()
    {
        QFETCH(int, secs);
        QFETCH(bool, live);
        QFETCH(qint64, forwardMib);
        QFETCH(double, backMib);
        QFETCH(bool, lend);
        const CacheBounds b = CacheBounds::forBuffer(secs, live);
        QCOMPARE(b.forwardBytes, forwardMib * CacheBounds::MiB);
        // The past is given as a double because an eighth of 30 MiB is 3.75 MiB. Eighths are exact
        // in binary, so the cast back to whole bytes drops nothing.
        QCOMPARE(b.backBytes, qint64(backMib * double(CacheBounds::MiB)));
        QCOMPARE(b.lendForward, lend);
        QCOMPARE(b.totalBytes(), b.forwardBytes + b.backBytes);
    }
};

QTEST_GUILESS_MAIN(TestCacheBounds)
#include "tst_cache_bounds.moc"
