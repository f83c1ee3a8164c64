/*
 * Tests how an accent name becomes a set of colours and how a profile's look settings are weighed
 * against the device's. The look functions choose from the profile's and the device's values; for
 * the accent, the chosen text then goes through AppAccent::byName, which falls back to aurum. From
 * the accent come the mixed surface colours and, at the end, the AppTheme with its palette, focus
 * colour and style sheet. The tests work on plain values, so they need no settings and no set-up.
 */
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"

#include <QTest>

using namespace vyl;

class TestAppAccent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole name has to match exactly: another case, a leading blank, an empty text and an
    // unknown name all end at aurum.
    void byName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nova") << "nova" << "nova";
        QTest::newRow("ember") << "ember" << "ember";
        QTest::newRow("lagoon") << "lagoon" << "lagoon";
        QTest::newRow("case matters") << "Nova" << "aurum";
        QTest::newRow("empty") << "" << "aurum";
        QTest::newRow("unknown") << "purple" << "aurum";
        QTest::newRow("padded") << " amber" << "aurum";
    }
    void byName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AppAccent::byName(name).name(), expected);
    }

    void colourTable()
    {
        // The indexes below fix the order of values() as well as the colours. rgba() is read as
        // AARRGGBB, so the leading FF also demands full opacity.
        const auto all = AppAccent::values();
        QCOMPARE(all.size(), 5);
        QCOMPARE(all[0].label(), QStringLiteral("Nova"));
        QCOMPARE(all[2].primary().rgba(), 0xFFE8B54Bu);
        QCOMPARE(all[3].secondary().rgba(), 0xFF6FE3E6u);
        QCOMPARE(all[4].background().rgba(), 0xFF140608u);
        QCOMPARE(AppAccent().name(), QStringLiteral("aurum"));
    }

    void surfacesMoveTowardsWhite()
    {
        // nova background 0A0A16: 10 -> 10 + 245 * 0.06 = 24.7; 22 -> 22 + 233 * 0.06 = 35.98
        const AppAccent nova(AppAccent::nova);
        // The mixed channel is rounded, not cut off: 24.7 has to give 25, where truncation would
        // give 24.
        QCOMPARE(nova.surface().red(), 25);
        QCOMPARE(nova.surface().blue(), 36);
        // 11 %: 10 + 245 * 0.11 = 36.95; 22 + 233 * 0.11 = 47.63
        QCOMPARE(nova.surfaceHigh().green(), 37);
        QCOMPARE(nova.surfaceHigh().blue(), 48);
        QCOMPARE(nova.surface().alpha(), 255);
    }

    // A profile value that is not empty wins before its name is checked. So xx hides the device's
    // lagoon, and byName then turns it into aurum.
    void effectiveAccent_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("shown");
        QTest::newRow("profile empty follows device") << "" << "lagoon" << "lagoon";
        QTest::newRow("profile wins") << "nova" << "lagoon" << "nova";
        QTest::newRow("both empty is aurum") << "" << "" << "aurum";
        QTest::newRow("unknown profile value is aurum") << "xx" << "lagoon" << "aurum";
    }
    void effectiveAccent()
    {
        QFETCH(QString, profile);
        QFETCH(QString, device);
        QFETCH(QString, shown);
        QCOMPARE(AppAccent::byName(look::effectiveAccent(profile, device)).name(), shown);
    }

    // Kacheln with a capital K is not empty, so it counts as the profile's own value and gives
    // klassisch, although the device says kacheln.
    void effectiveOptik_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("optik");
        QTest::newRow("profile klassisch beats device kacheln") << "klassisch" << "kacheln" << int(Optik::klassisch);
        QTest::newRow("empty profile follows device") << "" << "kacheln" << int(Optik::kacheln);
        QTest::newRow("other text is klassisch") << "Kacheln" << "kacheln" << int(Optik::klassisch);
        QTest::newRow("both empty") << "" << "" << int(Optik::klassisch);
    }
    void effectiveOptik()
    {
        QFETCH(QString, profile);
        QFETCH(QString, device);
        QFETCH(int, optik);
        QCOMPARE(int(look::effectiveOptik(profile, device)), optik);
    }

    // Unlike with the accent, an unknown profile text such as ja follows the device. The level
    // comes on top: at level 1 even an gives no glass.
    void effectiveGlass_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("glass");
        QTest::newRow("an at level 1 is off") << "an" << true << 1 << false;
        QTest::newRow("an at level 0") << "an" << false << 0 << true;
        QTest::newRow("aus") << "aus" << true << 0 << false;
        QTest::newRow("empty follows device on") << "" << true << 0 << true;
        QTest::newRow("empty follows device off") << "" << false << 0 << false;
        QTest::newRow("other follows device") << "ja" << true << 0 << true;
        QTest::newRow("level 2") << "" << true << 2 << false;
    }
    void effectiveGlass()
    {
        QFETCH(QString, profile);
        QFETCH(bool, device);
        QFETCH(int, level);
        QFETCH(bool, glass);
        QCOMPARE(look::effectiveGlass(profile, device, level), glass);
    }

    void languageFallsBackToDevice()
    {
        QCOMPARE(look::effectiveLanguage("", ""), QString());
        QCOMPARE(look::effectiveLanguage("", "fr"), QStringLiteral("fr"));
        QCOMPARE(look::effectiveLanguage("it", "fr"), QStringLiteral("it"));
    }

    void themeCarriesAccentColours()
    {
        const AppTheme t = AppAccent(AppAccent::ember).theme();
        QCOMPARE(t.palette.color(QPalette::Window).rgba(), 0xFF140608u);
        QCOMPARE(t.palette.color(QPalette::Highlight).rgba(), 0xFFE23E57u);
        QCOMPARE(t.palette.color(QPalette::Base), AppAccent(AppAccent::ember).surface());
        // 255 * 0.34 = 86.7, rounded to 87. The same alpha ends the rgba text below, where 226,
        // 62, 87 is the highlight colour E23E57 in decimal.
        QCOMPARE(t.focus.alpha(), 87); // 34 %
        // The style sheet carries the focus overlay (p at 34 %) and the
        // card border, built from the accent's primary.
        QVERIFY(t.styleSheet.contains(QStringLiteral("QPushButton:focus")));
        QVERIFY(t.styleSheet.contains(QStringLiteral("rgba(226, 62, 87, 87)")));
        QVERIFY(t.styleSheet.contains(QStringLiteral("border-radius: 14px")));
        // Another accent gives another sheet.
        QVERIFY(AppAccent(AppAccent::nova).theme().styleSheet != t.styleSheet);
    }
};

QTEST_GUILESS_MAIN(TestAppAccent)
#include "tst_app_accent.moc"
