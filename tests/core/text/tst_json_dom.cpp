#include "core/text/json_dom.h"

#include <QTest>

using namespace vyl::jsondom;

// The provider answers read through the small-answer tree give the same
// texts as the list parsers: strings unchanged, numbers as written.
class TestJsonDom : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textFormKeepsWhatIsWritten_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("want");
        QTest::newRow("fraction with trailing zero") << QByteArray("{\"v\":1.50}") << QStringLiteral("1.50");
        QTest::newRow("whole as real") << QByteArray("{\"v\":7.0}") << QStringLiteral("7.0");
        QTest::newRow("exponent") << QByteArray("{\"v\":1E3}") << QStringLiteral("1E3");
        QTest::newRow("negative zero") << QByteArray("{\"v\":-0}") << QStringLiteral("-0");
        QTest::newRow("unsigned 64 bits") << QByteArray("{\"v\":18446744073709551615}")
                                          << QStringLiteral("18446744073709551615");
        QTest::newRow("integer") << QByteArray("{\"v\":42}") << QStringLiteral("42");
        // Numbers before it, inside strings and keys, and nested, do not shift it.
        QTest::newRow("after others")
            << QByteArray("{\"a\":[1,2.50,{\"b\":-3e-2}],\"k 1.0\":\"x\\\"9\",\"v\":0.10}") << QStringLiteral("0.10");
        QTest::newRow("byte-order mark at the start of a text")
            << QByteArray("{\"v\":\"\xEF\xBB\xBFName\"}") << QStringLiteral("\uFEFFName");
        QTest::newRow("true") << QByteArray("{\"v\":true}") << QStringLiteral("true");
    }
    void textFormKeepsWhatIsWritten()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, want);
        const Document doc(json);
        QCOMPARE(textForm(member(doc.root(), "v")), want);
    }

    // The same in arrays and in two documents alive at once, and after a
    // document was moved.
    void numbersOfSeveralDocuments()
    {
        std::optional<Document> first;
        first.emplace(QByteArray("[0.50, 2.00]"));
        const Document second(QByteArray("[3.10, 0.50]"));
        std::optional<Document> moved(std::move(*first));
        first.reset();
        QStringList a, b;
        for (Element e : simdjson::dom::array(moved->root()))
            a.append(textForm(e));
        for (Element e : simdjson::dom::array(second.root()))
            b.append(textForm(e));
        QCOMPARE(a, (QStringList{"0.50", "2.00"}));
        QCOMPARE(b, (QStringList{"3.10", "0.50"}));
    }

    void textKeepsAByteOrderMark()
    {
        const Document doc(QByteArray("{\"t\":\"\xEF\xBB\xBFx\"}"));
        QCOMPARE(text(member(doc.root(), "t"), "t"), QStringLiteral("\uFEFFx"));
    }
};

QTEST_GUILESS_MAIN(TestJsonDom)
#include "tst_json_dom.moc"
