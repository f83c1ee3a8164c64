/*
 * Checks that labels stay readable on each accent's primary colour, how much extra scaling a TV
 * screen gets, and how the TV flag is read from raw settings bytes. The last two run from tables:
 * a _data function fills the rows, and the function of the same name fetches them by column name.
 */
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"

#include <QTest>

using namespace vyl;

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Labels on filled controls read well in every accent, the mid-toned
    // ones (nova, ember) included.
    void textOnPrimaryReads()
    {
        for (const AppAccent &a : AppAccent::values()) {
            const AppTheme t = a.theme();
            // 4.5 is the WCAG AA minimum contrast for normal text. A failure ends the loop and
            // prints the accent's name.
            QVERIFY2(AppTheme::contrast(t.onPrimary, t.primary) >= 4.5, qPrintable(a.name()));
        }
    }

    void tvScale_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("systemRatio");
        QTest::addColumn<double>("extra"); // 0: none
        // The TV rows with a screen fit height / systemRatio / 540: 1080 gives 2, 720 gives 4/3,
        // and 1080 at ratio 2 gives 1, which counts as no extra factor.
        QTest::newRow("1080p TV") << true << 1080 << 1.0 << 2.0;
        QTest::newRow("720p TV") << true << 720 << 1.0 << 4.0 / 3.0;
        QTest::newRow("2160p TV, system at 2") << true << 2160 << 2.0 << 2.0;
        QTest::newRow("1080p TV, system already at 2") << true << 1080 << 2.0 << 0.0;
        QTest::newRow("540p TV") << true << 540 << 1.0 << 0.0;
        QTest::newRow("desktop keeps the system's scale") << false << 1080 << 1.0 << 0.0;
        QTest::newRow("no screen") << true << 0 << 1.0 << 0.0;
    }
    void tvScale()
    {
        QFETCH(bool, tv);
        QFETCH(int, height);
        QFETCH(double, systemRatio);
        QFETCH(double, extra);
        const std::optional<double> got = UiScale::extraFactor(tv, height, systemRatio);
        if (extra == 0) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            // 4/3 has no exact binary form, so the factor is compared with a tolerance.
            QVERIFY(qAbs(*got - extra) < 1e-9);
        }
    }

    void storedTvMode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("tv");
        QTest::newRow("on") << QByteArray(R"({"xtreamHost":"h","tvMode":true})") << true;
        QTest::newRow("off") << QByteArray(R"({"tvMode":false})") << false;
        QTest::newRow("missing") << QByteArray(R"({"accent":"nova"})") << false;
        // Only a JSON boolean counts; the text "true" reads as off.
        QTest::newRow("not a boolean") << QByteArray(R"({"tvMode":"true"})") << false;
        QTest::newRow("damaged file") << QByteArray(R"({"tvMode":tr)") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void storedTvMode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, tv);
        QCOMPARE(UiScale::storedTvMode(json), tv);
    }
};

QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
