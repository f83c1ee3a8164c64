/*
 * Checks the white-space lookups and the UTF-8 repair against simple references. The lookups are
 * compared with the WhiteSpace table for every UTF-16 unit, both as a unit and in encoded form.
 * The repair is compared with expected texts, and its result has to agree with isValidUtf8.
 */
#include "core/text/utf8.h"
#include "core/text/white_space.h"

#include <QTest>

using namespace vyl;

class TestTextHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whiteSpaceLookupsFollowTheTable()
    {
        // Every UTF-16 unit: the fast lookups answer what the table says,
        // and the UTF-8 forms are found from both ends.
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const char16_t u = char16_t(c);
            bool listed = false;
            for (char16_t w : text::WhiteSpace)
                listed = listed || w == u;
            QCOMPARE(text::isTrimSpace(u), listed);
            // U+0085 is the one unit on which the two lookups may differ: pattern space leaves it
            // out even if the table lists it.
            QCOMPARE(text::isPatternSpace(u), listed && u != 0x85);
            // A lone surrogate has no UTF-8 form, so only the unit lookups apply to it.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QByteArray utf8 = QString(QChar(u)).toUtf8();
            const char *b = utf8.constData();
            const char *e = b + utf8.size();
            // Both functions answer with the length of the form in bytes, and 0 means no white
            // space there.
            QCOMPARE(text::utf8SpaceAt(b, e), listed ? size_t(utf8.size()) : size_t(0));
            QCOMPARE(text::utf8SpaceBefore(b, e), listed ? size_t(utf8.size()) : size_t(0));
        }
        // A cut-off form is no white space.
        const char cut[] = "\xE2\x80";
        // The end pointer leaves out the literal's closing zero, so the lookup sees two bytes of a
        // three-byte form and must not read past them.
        QCOMPARE(text::utf8SpaceAt(cut, cut + 2), size_t(0));
    }

    void replaceInvalidUtf8_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("valid stays") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
                                     << QStringLiteral("a\u00E9\u20AC\U0001F600");
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // escape.
        QTest::newRow("stray continuation") << QByteArray("a\x80" "b") << QStringLiteral("a\uFFFDb");
        // A sequence that starts correctly but breaks off gives one U+FFFD for all its bytes.
        QTest::newRow("lead at the end") << QByteArray("ab\xE2\x82") << QStringLiteral("ab\uFFFD");
        QTest::newRow("lead before ASCII") << QByteArray("\xF0\x9F" "x") << QStringLiteral("\uFFFDx");
        // 0x80 may not follow 0xE0, so no sequence begins here and each byte is replaced by
        // itself.
        QTest::newRow("overlong") << QByteArray("\xE0\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("never a lead") << QByteArray("\xC1\xF5\xFF") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        // The explicit length is needed, since the constructor would otherwise stop at the zero
        // byte.
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3)
                                  << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b");
    }
    void replaceInvalidUtf8()
    {
        QFETCH(QByteArray, in);
        QFETCH(QString, out);
        const QByteArray repaired = text::replaceInvalidUtf8(in);
        QVERIFY(text::isValidUtf8(repaired));
        QCOMPARE(QString::fromUtf8(repaired), out);
        // Valid input must come back byte for byte, and invalid input must change.
        QCOMPARE(text::isValidUtf8(in), repaired == in);
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
