#include "features/shared/fit_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QFontMetrics>
#include <QTest>

using namespace vyl;

namespace {

// The rail's label box: 90 px wide entries with 4 px on either side.
constexpr int RailWidth = 82;

QFont railFont()
{
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    return f;
}

// The letters of a text without spaces and the hyphens of cut words.
QString letters(QString text)
{
    return text.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
}

int widest(const FittedText &t)
{
    const QFontMetrics fm(t.font);
    int w = 0;
    for (const QString &l : t.lines)
        w = std::max(w, fm.horizontalAdvance(l));
    return w;
}

} // namespace

class TestFitText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitsTheBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole"); // every letter stays
        QTest::newRow("short") << QStringLiteral("Live TV") << true;
        QTest::newRow("one long word") << QStringLiteral("Enregistrements") << true;
        QTest::newRow("two lines") << QStringLiteral("Filme und Serien") << true;
        QTest::newRow("far too long") << QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitän") << false;
        QTest::newRow("too many words") << QStringLiteral("eins zwei drei vier fünf sechs sieben acht neun zehn")
                                        << false;
    }
    void fitsTheBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        const FittedText t = fitText(text, railFont(), RailWidth, 2, 9);
        QVERIFY(!t.lines.isEmpty() && t.lines.size() <= 2);
        QVERIFY2(widest(t) <= RailWidth, qPrintable(t.lines.join(" | ")));
        QVERIFY(t.font.pixelSize() >= 9 && t.font.pixelSize() <= 12);
        if (whole)
            QCOMPARE(letters(t.lines.join(QString())), letters(text));
        else
            QVERIFY(t.lines.last().endsWith(QChar(0x2026)));
    }

    // A short label keeps the rail's size; a long word shrinks or is cut
    // with a hyphen rather than losing its ends.
    void shrinksOnlyWhenNeeded()
    {
        QCOMPARE(fitText(QStringLiteral("Live TV"), railFont(), RailWidth, 2, 9).font.pixelSize(), 12);
        const FittedText t = fitText(QStringLiteral("Enregistrements"), railFont(), RailWidth, 2, 9);
        QVERIFY(!t.lines.join(QString()).contains(QChar(0x2026)));
        QCOMPARE(letters(t.lines.join(QString())), QStringLiteral("Enregistrements"));
    }

    // The section names of every language fit the rail.
    void everyLanguageFitsTheRail()
    {
        for (const LocaleController::Language &lang : LocaleController::languages()) {
            const auto t = lookupL(lang.code);
            QVERIFY(t);
            for (const QString &label : {t->navStart(), t->navLive(), t->navMovies(), t->navSeries(), t->navPrivate(),
                                         t->navRecordings()}) {
                const FittedText fitted = fitText(label, railFont(), RailWidth, 2, 9);
                QVERIFY2(widest(fitted) <= RailWidth && fitted.lines.size() <= 2,
                         qPrintable(lang.code + ": " + label));
            }
        }
    }
};

QTEST_MAIN(TestFitText)
#include "tst_fit_text.moc"
