/*
 * Checks a buffer that collects several texts in one allocation and hands each out as a QString.
 * The sequence is to remember cursor(), append, then take() the range between the two positions;
 * the strings must outlive the block and stay independent of each other.
 */
#include "core/xtream/string_block.h"

#include <QtTest>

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
            char16_t *from = s, *to = block.cursor();
            // Narrows the range by moving both pointers: nine units with blanks become five, and
            // take() sees just those.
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
        QCOMPARE(QString::fromUtf16(a.utf16()), a); // zero-terminated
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
        // The byte 0xFF cannot occur in UTF-8 and costs one replacement character; decoding goes
        // on behind it. The 63 bytes become 62 units, as the final two-byte letter shrinks to one.
        const QByteArray text = QByteArray(40, 'a') + "\xff" + QByteArray(20, 'b') + "\xc3\xa4";
        block.appendUtf8(std::string_view(text.constData(), size_t(text.size())));
        const QString got = block.take(s, block.cursor());
        QCOMPARE(got, QString(40, u'a') + QChar(0xFFFD) + QString(20, u'b') + QStringLiteral("ä"));
    }
};

QTEST_GUILESS_MAIN(TestStringBlock)
#include "tst_string_block.moc"
