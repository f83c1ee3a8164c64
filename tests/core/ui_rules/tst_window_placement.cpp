#include "core/ui_rules/window_placement.h"

#include <QTest>

using namespace vyl;

class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedFormRoundTrips()
    {
        const WindowPlacement p{QRect(40, 30, 1500, 900), true};
        QCOMPARE(window_placement::decode(window_placement::encode(p)), p);
        QCOMPARE(window_placement::decode("{\"x\":1,\"y\":2,\"width\":0,\"height\":5}"), std::nullopt);
        QCOMPARE(window_placement::decode("{\"x\":1,\"y\":2,\"width\":\"800\",\"height\":600}"), std::nullopt);
        QCOMPARE(window_placement::decode("not json"), std::nullopt);
    }

    // A stored frame comes back where it was when it still fits; otherwise on
    // the screen it overlaps most, shrunk and moved inside it.
    void placeOn_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("fits") << QRect(100, 80, 1400, 800) << QRect(100, 80, 1400, 800);
        QTest::newRow("hangs off the right") << QRect(1000, 80, 1400, 800) << QRect(520, 80, 1400, 800);
        QTest::newRow("larger than the screen") << QRect(0, 0, 2500, 1600) << QRect(0, 0, 1920, 1050);
        QTest::newRow("below the minimum") << QRect(10, 10, 300, 200) << QRect(10, 10, 960, 540);
        QTest::newRow("mostly on the second screen") << QRect(1800, 100, 1000, 700) << QRect(1920, 100, 1000, 700);
        QTest::newRow("on a screen that is gone") << QRect(5000, 100, 1000, 700) << QRect(920, 100, 1000, 700);
    }
    void placeOn()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        const QList<QRect> screens{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(window_placement::placeOn(stored, screens, QSize(960, 540)), std::optional<QRect>(placed));
        QCOMPARE(window_placement::placeOn(stored, {}, QSize(960, 540)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
