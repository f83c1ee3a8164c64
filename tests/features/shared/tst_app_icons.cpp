/*
 * Checks that symbols asked for by name come out as the right pixels, by drawing them into
 * pixmaps, icons and painters and counting the solid pixels of the result. The pixel helpers at
 * the top turn a picture into a count or a box, and the slots compare these with limits or with a
 * second picture. Layout direction and the icon font file are state of the whole process, so the
 * slots that change them set them back for those that follow. The checks cover repeated requests,
 * right-to-left mirroring, unknown names and a font that cannot be loaded.
 */
#include "core/diagnostics/crash_log.h"
#include "features/shared/app_icons.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace vyl;

namespace {

// Pixels of the pixmap that carry the colour (mostly opaque).
int inkOf(const QPixmap &pm, QColor color)
{
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Soft edge pixels of a glyph have a lower alpha and are left out, so the count covers
            // only the solid core in exactly this colour.
            if (c.alpha() > 200 && c.red() == color.red() && c.green() == color.green() && c.blue() == color.blue())
                ++n;
        }
    return n;
}

// The box around the coloured pixels.
QRect inkBox(const QPixmap &pm, QColor color)
{
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    // Uniting a null rectangle with a pixel gives that pixel, so the box grows from the first
    // match and stays null without one. rgb() reports full alpha on both sides, so a pixel with
    // alpha 230 can still match.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() > 200 && img.pixelColor(x, y).rgb() == color.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

using test::crashLogText;

// Pixels that differ clearly between two pictures of one size.
int differing(const QImage &a, const QImage &b)
{
    // Only alpha is compared, so two pictures in different colours but of one shape count as
    // equal. The loops run over the first picture's size, so the second must not be smaller.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            if (qAbs(qAlpha(x.pixel(c, r)) - qAlpha(y.pixel(c, r))) > 96)
                ++n;
    return n;
}

// Restores left to right in the destructor, which also runs when a failing QVERIFY returns early
// from the test.
struct RightToLeftApp {
    RightToLeftApp() { QGuiApplication::setLayoutDirection(Qt::RightToLeft); }
    ~RightToLeftApp() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
};

} // namespace

class TestAppIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesDrawTheirSymbol_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : {"live_tv", "movie", "search", "settings", "home", "radio"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }

    void namesDrawTheirSymbol()
    {
        QFETCH(QString, name);
        const QColor red(255, 0, 0);
        const QPixmap pm = appPixmap(name, red, 24);
        QCOMPARE(pm.size(), QSize(24, 24));
        // 24 * 24 * 3 / 4 is 432, so 16 to 431 solid pixels pass.
        const int ink = inkOf(pm, red);
        // A symbol, not a filled square nor a speck.
        QVERIFY2(ink > 15 && ink < 24 * 24 * 3 / 4, qPrintable(QString::number(ink)));
        // Centred in its square and filling most of it.
        const QRect box = inkBox(pm, red);
        // Pixels 0 to 23 have their middle at 11.5. QRect::center() gives whole numbers, so
        // centres from 10 to 13 pass.
        QVERIFY2(qAbs(box.center().x() - 11.5) <= 2 && qAbs(box.center().y() - 11.5) <= 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        // One side is enough, since a symbol may be wide and flat or tall and narrow.
        QVERIFY(box.width() >= 14 || box.height() >= 14);
        const QPixmap sharp = appPixmap(name, red, 24, 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        // Twice the pixel ratio gives four times the area; asking for more than three times leaves
        // room for the edges, while a symbol left at its old size in the larger pixmap fails.
        QVERIFY(inkOf(sharp, red) > ink * 3);
        QVERIFY(!appIcon(name, red).isNull());
    }

    void differentNamesDrawDifferently()
    {
        const QImage a = appPixmap(u"live_tv", Qt::white, 32).toImage();
        const QImage b = appPixmap(u"movie", Qt::white, 32).toImage();
        QVERIFY(a != b);
    }

    void everySymbolOfTheShellHasAGlyph()
    {
        // Walks the enum by number from Home to Football; a value added after Football is not
        // checked until this bound moves.
        for (int i = int(AppIcon::Home); i <= int(AppIcon::Football); ++i) {
            const auto icon = AppIcon(i);
            const QString name = appIconName(icon).toString();
            QVERIFY2(!name.isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(inkOf(appPixmap(icon, Qt::white, 24), Qt::white) > 10, qPrintable(name));
        }
    }

    void unknownNameGivesNothing()
    {
        // An unknown name gives a null result, unlike a font that fails to load, which gives an
        // empty pixmap of the size asked for.
        QVERIFY(appIcon(u"no_such_symbol", Qt::white).isNull());
        QVERIFY(appPixmap(u"no_such_symbol", Qt::white, 24).isNull());
        QVERIFY(appPixmap(u"", Qt::white, 24).isNull());
        QVERIFY(appPixmap(u"Live_TV", Qt::white, 24).isNull()); // names are exact
        QPixmap pm(24, 24);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QVERIFY(!paintAppIcon(&p, u"no_such_symbol", QRectF(0, 0, 24, 24), Qt::white));
    }

    // Symbols are drawn once per name, size, colour and pixel ratio; asking
    // again with any of them changed draws what was asked for.
    void askingAgainGivesTheSymbolAsAsked()
    {
        const QColor red(255, 0, 0), blue(0, 0, 255);
        const QPixmap first = appPixmap(u"movie", red, 24);
        // Copies of one pixmap share a cache key and separately drawn ones do not, so equal keys
        // show that the symbol was not drawn again.
        QCOMPARE(appPixmap(u"movie", red, 24).cacheKey(), first.cacheKey());
        QVERIFY(inkOf(appPixmap(u"movie", blue, 24), blue) > 15);
        QCOMPARE(appPixmap(u"movie", red, 32).size(), QSize(32, 32));
        QCOMPARE(appPixmap(u"movie", red, 24, 2.0).size(), QSize(48, 48));
        QVERIFY(appPixmap(u"live_tv", red, 24).toImage() != first.toImage());
        const QIcon icon = appIcon(u"movie", blue, 24);
        QVERIFY(inkOf(icon.pixmap(QSize(24, 24)), blue) > 15);
        // Same name and size as the blue icon just drawn, so only the colour can keep the two
        // apart.
        QVERIFY(inkOf(appIcon(u"movie", red, 24).pixmap(QSize(24, 24)), red) > 15);
    }

    // Forward and back point the other way on a right-to-left page: the
    // setup's "Next" arrow points left in Arabic. Media symbols keep their
    // form.
    void arrowsPointTheOtherWayRightToLeft_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mirrors");
        QTest::newRow("forward") << QStringLiteral("arrow_forward") << true;
        QTest::newRow("back") << QStringLiteral("arrow_back") << true;
        QTest::newRow("chevron") << QStringLiteral("chevron_right") << true;
        QTest::newRow("fast forward stays") << QStringLiteral("fast_forward") << false;
        QTest::newRow("play stays") << QStringLiteral("play_arrow") << false;
    }
    void arrowsPointTheOtherWayRightToLeft()
    {
        QFETCH(QString, name);
        QFETCH(bool, mirrors);
        const QColor ink(255, 255, 255);
        const QImage ltr = appPixmap(name, ink, 32).toImage();
        const QImage ltrIcon = appIcon(name, ink, 32).pixmap(QSize(32, 32)).toImage();
        const QImage want = mirrors ? ltr.mirrored(true, false) : ltr;
        // A symmetric symbol would pass the checks below whether it was mirrored or not.
        QVERIFY2(differing(ltr, ltr.mirrored(true, false)) > 20, "the symbol is not symmetric");
        QImage painted(32, 32, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter p(&painted);
            // Only the painter is turned here while the application stays left to right, so the
            // painter's own direction has to decide.
            p.setLayoutDirection(Qt::RightToLeft);
            paintAppIcon(&p, name, QRectF(0, 0, 32, 32), ink);
        }
        // A few pixels may differ, because a glyph's soft edges need not fall the same way once
        // mirrored.
        QVERIFY2(differing(painted, want) <= 8, "painted on a right-to-left painter");
        {
            RightToLeftApp rtl;
            QVERIFY2(differing(appPixmap(name, ink, 32).toImage(), want) <= 8, "pixmap in a right-to-left application");
            QVERIFY2(differing(appIcon(name, ink, 32).pixmap(QSize(32, 32)).toImage(),
                               mirrors ? ltrIcon.mirrored(true, false) : ltrIcon) <= 8,
                     "icon in a right-to-left application");
        }
        // Back left to right, the drawn symbols are as before.
        QCOMPARE(appPixmap(name, ink, 32).toImage(), ltr);
    }

    // An arrow made while the application runs right to left points the
    // other way once a language change turns it (the button keeps its icon).
    void anArrowIconFollowsALaterTurn()
    {
        const QColor ink(255, 255, 255);
        const QImage ltr = appIcon(u"arrow_back", ink, 32).pixmap(QSize(32, 32)).toImage();
        // Declared outside the block so that the icon outlives the right-to-left phase.
        QIcon made;
        {
            RightToLeftApp rtl;
            made = appIcon(u"arrow_back", ink, 32);
            QVERIFY(differing(made.pixmap(QSize(32, 32)).toImage(), ltr.mirrored(true, false)) <= 8);
        }
        // The same icon was already drawn right to left above, so the direction must be read at
        // each request and that earlier picture must not be returned.
        QVERIFY2(differing(made.pixmap(QSize(32, 32)).toImage(), ltr) <= 8, "the icon kept pointing right to left");
        // Asked for 64, an icon made for 32 answers 32.
        QCOMPARE(made.actualSize(QSize(64, 64)), QSize(32, 32));
        QVERIFY(!made.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
    }

    void missingFontDrawsNothingAndSaysSoOnce()
    {
        test::TempAppFolder folder;
        // The log must be running before the font is switched, or the message checked below could
        // not be found in it.
        test::await(CrashLog::init());
        setAppIconFontFile(QStringLiteral("/nonexistent/icons.ttf"));
        const QPixmap pm = appPixmap(u"home", Qt::white, 24);
        QCOMPARE(pm.size(), QSize(24, 24));
        // Pixmaps drawn with the working font must not be reused after the switch, or ink would
        // show up here.
        QCOMPARE(inkOf(pm, Qt::white), 0);
        QVERIFY(!appIcon(u"search", Qt::white).isNull()); // an icon that draws nothing
        const QString log = crashLogText();
        // Two symbols were requested by now, yet the message must appear exactly once.
        QCOMPARE(log.count("Symbolschrift nicht geladen (/nonexistent/icons.ttf)"), 1);

        // Sets the font back for the whole process; the empty "home" pixmap from above must not be
        // returned again.
        setAppIconFontFile(QString());
        QVERIFY(inkOf(appPixmap(u"home", Qt::white, 24), Qt::white) > 15);
    }
};

QTEST_MAIN(TestAppIcons)
#include "tst_app_icons.moc"
