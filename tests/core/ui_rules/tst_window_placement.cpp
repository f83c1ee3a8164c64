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

    // A stored frame comes back where it was when it still fits with the
    // window manager's title bar and borders around it; otherwise on the
    // screen it overlaps most, shrunk and moved inside it, title bar and all.
    void placeOn_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("fits") << QRect(100, 80, 1400, 800) << QRect(100, 80, 1400, 800);
        QTest::newRow("hangs off the right") << QRect(1000, 80, 1400, 800) << QRect(512, 80, 1400, 800);
        QTest::newRow("larger than the screen") << QRect(0, 0, 2500, 1600) << QRect(8, 40, 1904, 1002);
        QTest::newRow("as large as the free area, no room for the title bar")
            << QRect(0, 0, 1920, 1050) << QRect(8, 40, 1904, 1002);
        QTest::newRow("title bar above the screen") << QRect(300, 10, 1000, 700) << QRect(300, 40, 1000, 700);
        QTest::newRow("below the minimum") << QRect(10, 50, 300, 200) << QRect(10, 50, 960, 540);
        QTest::newRow("mostly on the second screen") << QRect(1800, 100, 1000, 700) << QRect(1928, 100, 1000, 700);
        QTest::newRow("on a screen that is gone") << QRect(5000, 100, 1000, 700) << QRect(912, 100, 1000, 700);
    }
    void placeOn()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        const QList<QRect> screens{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(window_placement::placeOn(stored, screens, QSize(960, 540)), std::optional<QRect>(placed));
        QCOMPARE(window_placement::placeOn(stored, {}, QSize(960, 540)), std::nullopt);
    }

    // A first start: the usual size where it fits with the frame, else
    // maximised, so that the frame never pushes the window's bottom edge off
    // the screen; restoring gives a size that fits.
    void firstOpening_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QSize(1280, 720) << false;
        QTest::newRow("1440x900 with a panel") << QRect(0, 30, 1440, 870) << QSize(1280, 720) << false;
        QTest::newRow("1280x720, as large as the window") << QRect(0, 0, 1280, 720) << QSize(1264, 672) << true;
        QTest::newRow("1366x768 with a panel") << QRect(0, 0, 1366, 736) << QSize(1280, 688) << true;
        QTest::newRow("1280x800, as wide as the window") << QRect(0, 0, 1280, 800) << QSize(1264, 720) << true;
        QTest::newRow("a TV's scaled screen") << QRect(0, 0, 853, 480) << QSize(837, 432) << true;
    }
    void firstOpening()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        QFETCH(bool, maximised);
        QCOMPARE(window_placement::firstOpening(QSize(1280, 720), screen), (window_placement::FirstOpening{size, maximised}));
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
