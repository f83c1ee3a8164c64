/*
 * Checks that QStrings cut from one shared StringBlock allocation act like separately owned
 * strings. Each test appends text, marks where it begins and ends with cursor(), and hands that
 * range to take(), which yields a string held by the block's storage. The tests then let the block
 * go, change or drop the strings, and watch contents and reference count. The cursor has to be
 * read before each append, since it moves on with the text.
 */
#include "core/text/string_block.h"

#include <QTest>

using namespace vyl;

class TestStringBlock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void partsBehaveAsOwnStrings()
    {
        QString a, b, c;
        {
            StringBlock block(64, 3);
            char16_t *s = block.cursor();
            block.appendUtf8("  Grüße  ");
            // The cursor now stands behind the two trailing spaces. trim() narrows from and to in
            // place, so take() gets the five letters, while the next string still starts at the
            // untrimmed cursor.
            char16_t *from = s, *to = block.cursor();
            StringBlock::trim(from, to);
            a = block.take(from, to);
            s = block.cursor();
            block.appendLatin1("http://h/1.ts");
            b = block.take(s, block.cursor());
            s = block.cursor();
            block.append(u"x");
            c = block.take(s, block.cursor());
        } // the block itself is gone; its strings keep the storage
        QCOMPARE(a, QStringLiteral("Grüße"));
        QCOMPARE(a.size(), 5);
        // Given no length, fromUtf16 reads up to the first zero unit. Without a terminator right
        // after the trimmed range it would run on into the text behind it.
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(a.utf16())), a); // zero-terminated
        QCOMPARE(b, QStringLiteral("http://h/1.ts"));
        a += QStringLiteral(" und mehr"); // detaches, the neighbours stay
        QCOMPARE(a, QStringLiteral("Grüße und mehr"));
        QCOMPARE(b, QStringLiteral("http://h/1.ts"));
        QCOMPARE(c, QStringLiteral("x"));
        b = QString();
        c = QString();
        c.append(a); // the last holder frees the block
        QCOMPARE(c, a);
    }

    void invalidUtf8AndLongText()
    {
        StringBlock block(200, 1);
        char16_t *s = block.cursor();
        // The 63 bytes become 62 units: 40 letters, one U+FFFD for the byte 0xFF, 20 letters, and
        // one unit for the two-byte character at the end.
        const QByteArray text = QByteArray(40, 'a') + "\xff" + QByteArray(20, 'b') + "\xc3\xa4";
        block.appendUtf8(std::string_view(text.constData(), size_t(text.size())));
        const QString got = block.take(s, block.cursor());
        QCOMPARE(got, QString(40, u'a') + QChar(0xFFFD) + QString(20, u'b') + QStringLiteral("ä"));
    }

    void referencesCountedUpFront_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("taken");
        QTest::newRow("as many as announced") << 3 << 3;
        QTest::newRow("fewer") << 4 << 1;
        QTest::newRow("more") << 1 << 3;
        QTest::newRow("none announced") << 0 << 2;
        QTest::newRow("none taken") << 2 << 0;
    }

    // Whatever was announced, the storage is held by exactly the strings
    // that were taken once the block is gone (a wrong count would leak it
    // or free it under a living string).
    void referencesCountedUpFront()
    {
        QFETCH(int, parts);
        QFETCH(int, taken);
        QList<QString> strings;
        // Reads the count in the header Qt keeps in front of shared string data. This works only
        // for strings that have such a header; one made from a literal has a null pointer there.
        auto holders = [](QString &s) { return s.data_ptr().d_ptr()->ref_.loadRelaxed(); };
        {
            StringBlock block(32, parts);
            for (int i = 0; i < taken; ++i) {
                char16_t *s = block.cursor();
                block.appendLatin1(std::string_view("ab", 2));
                strings.append(block.take(s, block.cursor()));
            }
            // Taking more than announced stops the count at zero: 4 announced and 1 taken leaves
            // 3, while 1 announced and 3 taken leaves 0.
            QCOMPARE(block.partsLeft(), std::max(parts - taken, 0));
        }
        for (QString &s : strings) {
            QCOMPARE(s, QStringLiteral("ab"));
            QCOMPARE(holders(s), int(strings.size()));
        }
        // Each removed string must give back exactly one reference, so three strings count down 3,
        // 2, 1.
        while (!strings.isEmpty()) {
            strings.removeLast();
            if (!strings.isEmpty())
                QCOMPARE(holders(strings.first()), int(strings.size()));
        }
    }

    // The ASCII fast path hands over to the decoder at any position.
    void asciiThenOther()
    {
        for (int length = 0; length <= 40; ++length) {
            // At -1 the text stays pure ASCII, which is also the one case run for length 0.
            // Otherwise a two-byte character replaces the letter at that position.
            for (int at = -1; at < length; ++at) {
                QByteArray text(length, 'k');
                if (at >= 0)
                    text.replace(at, 1, "\xc3\xa9");
                // The byte count is enough room, because UTF-8 never decodes to more UTF-16 units
                // than it has bytes.
                StringBlock block(text.size(), 1);
                char16_t *s = block.cursor();
                block.appendUtf8(std::string_view(text.constData(), size_t(text.size())));
                QCOMPARE(block.take(s, block.cursor()), QString::fromUtf8(text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStringBlock)
#include "tst_string_block.moc"
