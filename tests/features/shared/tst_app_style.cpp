#include "features/shared/app_style.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace vyl;

namespace {

// The columns of the pixels near a colour in the button's picture.
std::pair<int, int> columnsOf(const QImage &img, const QColor &want)
{
    int from = img.width(), to = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < 60) {
                from = std::min(from, x);
                to = std::max(to, x);
            }
        }
    return {from, to};
}

} // namespace

class TestAppStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setStyle(new AppStyle); }

    // A button's text stands beside its icon in both directions: right to
    // left the icon leads at the right and the text follows to its left.
    void textBesideTheIcon_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("styleSheet");
        QTest::newRow("left to right") << false << false;
        QTest::newRow("right to left") << true << false;
        QTest::newRow("left to right, style sheet") << false << true;
        QTest::newRow("right to left, style sheet") << true << true;
    }
    void textBesideTheIcon()
    {
        QFETCH(bool, rtl);
        QFETCH(bool, styleSheet);
        QPixmap icon(20, 20);
        icon.fill(Qt::blue);
        // The whole application turns, as it does in Arabic.
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        const auto back = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        QPushButton button(QIcon(icon), QStringLiteral("Abspielen"));
        // Pages that give their buttons a style sheet are drawn by the
        // style-sheet style, which hands the label to the widget style.
        if (styleSheet)
            button.setStyleSheet(QStringLiteral(
                "QPushButton { background: white; border: 1px solid gray; border-radius: 8px; padding: 4px 8px; }"));
        QPalette pal = button.palette();
        pal.setColor(QPalette::ButtonText, Qt::red);
        button.setPalette(pal);
        button.resize(300, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QImage img = button.grab().toImage();
        const auto [iconFrom, iconTo] = columnsOf(img, Qt::blue);
        const auto [textFrom, textTo] = columnsOf(img, Qt::red);
        QVERIFY(iconTo >= 0 && textTo >= 0);
        const QString where = QStringLiteral("icon %1..%2 text %3..%4").arg(iconFrom).arg(iconTo).arg(textFrom).arg(textTo);
        if (rtl)
            QVERIFY2(textTo < iconFrom && iconFrom - textTo < 16, qPrintable(where));
        else
            QVERIFY2(textFrom > iconTo && textFrom - iconTo < 16, qPrintable(where));
        // Together they stand in the middle.
        const int middle = (std::min(iconFrom, textFrom) + std::max(iconTo, textTo)) / 2;
        QVERIFY2(qAbs(middle - 150) < 20, qPrintable(where));
    }

    // A label's text stands at the side its alignment names in the layout
    // direction, also when the text's own direction is the other one (a
    // channel or provider name in Latin letters on a right-to-left page).
    void labelTextFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("atRight");
        const int start = Qt::AlignLeft | Qt::AlignVCenter;
        const QString latin = QStringLiteral("Das Erste HD");
        const QString arabic = QStringLiteral("\u0627\u0644\u0623\u0641\u0644\u0627\u0645");
        QTest::newRow("latin, left to right") << latin << false << false << start << false;
        QTest::newRow("latin, right to left") << latin << true << false << start << true;
        QTest::newRow("latin wrapped, right to left") << latin << true << true << start << true;
        QTest::newRow("latin at the end, right to left")
            << latin << true << false << int(Qt::AlignRight | Qt::AlignVCenter) << false;
        QTest::newRow("latin at the absolute left, right to left")
            << latin << true << false << int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter) << false;
        QTest::newRow("arabic, right to left") << arabic << true << false << start << true;
        QTest::newRow("arabic, left to right") << arabic << false << false << start << false;
    }
    void labelTextFollowsTheLayout()
    {
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        QFETCH(bool, wrap);
        QFETCH(int, alignment);
        QFETCH(bool, atRight);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto *label = new QLabel(&window);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setWordWrap(wrap);
        label->setAlignment(Qt::Alignment(alignment));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(pal);
        label->setGeometry(0, 0, 400, 40);
        window.resize(400, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto [from, to] = columnsOf(label->grab().toImage(), Qt::red);
        QVERIFY2(to >= 0, "the label drew no text");
        const QString where = QStringLiteral("text at %1..%2 of 400").arg(from).arg(to);
        if (atRight)
            QVERIFY2(from > 200 && to > 380, qPrintable(where));
        else
            QVERIFY2(to < 200 && from < 20, qPrintable(where));
    }
};

QTEST_MAIN(TestAppStyle)
#include "tst_app_style.moc"
