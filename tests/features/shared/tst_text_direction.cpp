/*
 * Checks that text is laid out by the direction of its own content rather than by that of the page
 * around it, while a free-text line edit keeps to its page's side. The drawing test paints the
 * same text into equally sized images, through the code under test and through a plain drawText
 * with the expected direction and flags, and compares the pixels. The line edit tests either
 * measure where the ink of a shown field lies or read its alignment flags. Each table-driven slot
 * gets its rows from the slot of the same name ending in _data, which Qt Test runs first.
 */
#include "features/shared/app_style.h"
#include "features/shared/text_direction.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <functional>

using namespace vyl;

namespace {

const QRect Box(0, 0, 300, 30);

QImage painted(Qt::LayoutDirection direction, const std::function<void(QPainter &)> &draw)
{
    QImage image(Box.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so without the fill two pictures of the same text
    // could differ in pixels that were never drawn.
    image.fill(Qt::white);
    QPainter p(&image);
    // Both the mirroring of AlignLeft and AlignRight and the base direction of the text come from
    // the painter, so this has to be set before draw runs.
    p.setLayoutDirection(direction);
    p.setPen(Qt::black);
    draw(p);
    return image;
}

// A title in Latin letters, cut short to fit a guide block.
QString cutTitle()
{
    return QFontMetrics(QFont()).elidedText(QStringLiteral("Sendung 1002 \u2013 Teil 3 mit Gast"), Qt::ElideRight, 120);
}

// The brackets and the digit have no strong direction, so a wrong base direction moves them to the
// other end of the text and changes the picture.
const QString Arabic = QStringLiteral("\u0627\u0644\u0623\u0641\u0644\u0627\u0645 (2)");

// The columns where a line edit's picture carries dark ink, inside its frame.
std::pair<int, int> inkColumns(QLineEdit &edit)
{
    const QImage img = edit.grab().toImage();
    // These start values make a picture without ink return {width, -1}, which the caller's check
    // for to > from turns into a failure.
    int from = img.width(), to = -1;
    for (int y = 4; y < img.height() - 4; ++y)
        for (int x = 4; x < img.width() - 4; ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                from = std::min(from, x);
                to = std::max(to, x);
            }
    return {from, to};
}

} // namespace

class TestTextDirection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pageRtl");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("latin on a right-to-left page") << QStringLiteral("Das Erste") << true << false;
        QTest::newRow("arabic on a left-to-right page") << Arabic << false << true;
        // Digits, the bullet and the comma carry no strong direction, so the result has to be the
        // one passed in for the page.
        QTest::newRow("digits follow the page") << QStringLiteral("1997 \u2022 7,5") << true << true;
        QTest::newRow("digits follow the page, left to right") << QStringLiteral("12:00") << false << false;
        // U+2066 and U+2069 enclose the Latin name as an isolate. It comes first in the text, yet
        // the Arabic after it decides, so the result is right to left.
        QTest::newRow("an isolated name does not count")
            << (QStringLiteral("\u2066Anna\u2069 ") + Arabic) << false << true;
    }
    void ownDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, pageRtl);
        QFETCH(bool, rtl);
        QCOMPARE(vyl::ownDirection(text, pageRtl ? Qt::RightToLeft : Qt::LeftToRight),
                 rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // The text stands where a plain drawText on that page puts it, and reads
    // as it would on a page of its own direction: a cut Latin title on a
    // right-to-left page ends in its "…" at the right.
    void drawnInItsOwnDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pageRtl");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("expectedRtl");
        QTest::addColumn<int>("expectedFlags");
        const int vcenter = Qt::AlignVCenter | Qt::TextSingleLine;
        // Without AlignAbsolute, Qt mirrors AlignRight to the left edge on a right-to-left page.
        const int right = Qt::AlignRight | Qt::AlignAbsolute | vcenter;
        const int left = Qt::AlignLeft | Qt::AlignAbsolute | vcenter;
        QTest::newRow("cut latin title, absolute right") << cutTitle() << true << right << false << right;
        // AlignLeft without AlignAbsolute means the leading edge, which is the right one on this
        // page. The expected picture is drawn left to right, where nothing is mirrored, so it has
        // to name the right edge outright.
        QTest::newRow("cut latin title, leading edge")
            << cutTitle() << true << int(Qt::AlignLeft | vcenter) << false << right;
        QTest::newRow("cut latin title, left to right") << cutTitle() << false << left << false << left;
        QTest::newRow("arabic on a left-to-right page") << Arabic << false << left << true << left;
        // No strong letter here, so the page's direction stays and "(1997)" stands to the right of
        // "7,5".
        QTest::newRow("digits on a right-to-left page")
            << QStringLiteral("(1997) 7,5") << true << right << true << right;
    }
    void drawnInItsOwnDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, pageRtl);
        QFETCH(int, flags);
        QFETCH(bool, expectedRtl);
        QFETCH(int, expectedFlags);
        const QImage got = painted(pageRtl ? Qt::RightToLeft : Qt::LeftToRight,
                                   [&](QPainter &p) { drawOwnDirectionText(p, Box, flags, text); });
        const QImage want = painted(expectedRtl ? Qt::RightToLeft : Qt::LeftToRight,
                                    [&](QPainter &p) { p.drawText(Box, expectedFlags, text); });
        // The same through the widget style, which labels and buttons use.
        const AppStyle style;
        const QImage styled = painted(pageRtl ? Qt::RightToLeft : Qt::LeftToRight, [&](QPainter &p) {
            style.drawItemText(&p, Box, flags, QPalette(), true, text, QPalette::NoRole);
        });
        QVERIFY2(got == want, qPrintable(QStringLiteral("drawn: ") + text));
        QVERIFY2(styled == want, qPrintable(QStringLiteral("drawn by the style: ") + text));
    }

    // A free-text field stands where its page's direction puts it, whatever
    // is typed; an address field keeps the line edit's rule (by its content).
    void freeTextFieldsFollowThePage_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("freeText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atRight");
        QTest::newRow("latin search on an arabic page") << true << true << QStringLiteral("Krimi am Sonntag") << true;
        QTest::newRow("digits on an arabic page") << true << true << QStringLiteral("2024") << true;
        QTest::newRow("latin search, left to right") << false << true << QStringLiteral("Krimi am Sonntag") << false;
        QTest::newRow("address on an arabic page stays left to right")
            << true << false << QStringLiteral("http://example.org:8080") << false;
    }
    void freeTextFieldsFollowThePage()
    {
        QFETCH(bool, rtl);
        QFETCH(bool, freeText);
        QFETCH(QString, text);
        QFETCH(bool, atRight);
        QLineEdit edit;
        // inkColumns counts dark pixels, so the colours are fixed to black on white; a dark
        // theme's background would otherwise pass for ink.
        QPalette pal = edit.palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        edit.setPalette(pal);
        edit.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        if (freeText)
            followPageDirection(&edit);
        edit.setText(text);
        edit.resize(300, 36);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const auto [from, to] = inkColumns(edit);
        QVERIFY2(to > from, "the field drew no text");
        const QString where = QStringLiteral("text at %1..%2 of 300").arg(from).arg(to);
        // The field is 300 wide: the text must lie wholly in one half and also come within 30 of
        // that half's outer edge, so centred text fails both branches.
        if (atRight)
            QVERIFY2(from > 150 && to > 270, qPrintable(where));
        else
            QVERIFY2(to < 150 && from < 30, qPrintable(where));
    }

    // The field follows its page when the page turns.
    void aFreeTextFieldFollowsATurn()
    {
        QLineEdit edit;
        followPageDirection(&edit);
        followPageDirection(&edit); // once is enough
        // The direction change reaches the widget as an event sent at once, so the alignment can
        // be read straight away and without showing the field.
        edit.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
        edit.setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
        // Setting a new horizontal alignment replaces the whole flag set, so the vertical part has
        // to be carried over.
        QCOMPARE(edit.alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
    }
};

QTEST_MAIN(TestTextDirection)
#include "tst_text_direction.moc"
