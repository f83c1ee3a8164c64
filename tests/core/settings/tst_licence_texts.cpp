/*
 * Tests which package folder supplies a component's licence text and how a text that is too long
 * is shortened. Each test builds its own documentation tree in a temporary folder and passes it as
 * the root, so the packages installed on the machine play no part. The order of patterns in
 * simdjson() is the order of preference.
 */
#include "core/settings/licence_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {

void put(const QTemporaryDir &root, const QString &package, const QByteArray &text)
{
    QVERIFY(QDir(root.path()).mkpath(package));
    QFile f(QDir(root.path()).filePath(package + QStringLiteral("/copyright")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The first pattern wants a digit right after the name, so it matches "libsimdjson14" but not
// "libsimdjson-dev", which needs its own entry.
licences::Component simdjson()
{
    return {QStringLiteral("simdjson"), QStringLiteral("Apache-2.0"),
            {QStringLiteral("libsimdjson[0-9]*"), QStringLiteral("libsimdjson-dev")}};
}

} // namespace

class TestLicenceTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The runtime package's text is taken before the others of the list,
    // whatever its version; a folder without a text does not count.
    void theFirstInstalledPackageOfTheListGivesTheText_data()
    {
        QTest::addColumn<QStringList>("packages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("runtime of any version") << QStringList{"libsimdjson14", "libsimdjson-dev"} << "runtime";
        QTest::newRow("only the development package") << QStringList{"libsimdjson-dev"} << "dev";
        QTest::newRow("runtime folder without a text") << QStringList{"libsimdjson15:empty", "libsimdjson-dev"} << "dev";
    }
    void theFirstInstalledPackageOfTheListGivesTheText()
    {
        QFETCH(QStringList, packages);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString &p : packages) {
            if (p.endsWith(QLatin1String(":empty")))
                QVERIFY(QDir(root.path()).mkpath(p.section(':', 0, 0)));
            else
                put(root, p, p == QLatin1String("libsimdjson-dev") ? "dev" : "runtime");
        }
        QCOMPARE(licences::readText(simdjson(), root.path()), expected);
    }

    void missingTextFailsNamingTheComponent()
    {
        QTemporaryDir root;
        try {
            licences::readText(simdjson(), root.path());
            QFAIL("no error without a text");
        } catch (const std::runtime_error &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("simdjson")));
        }
        // A pattern never leaves the documentation folder.
        put(root, QStringLiteral("x"), "outside");
        QVERIFY(!licences::copyrightFile(root.path() + QStringLiteral("/libsimdjson-dev"), {QStringLiteral("../x")}));
    }

    void longTextIsCutAtALineEnd()
    {
        QTemporaryDir root;
        // With its line break each line has 100 bytes, 99 of them the letter a, which the last
        // check relies on.
        const QByteArray line(99, 'a');
        QByteArray text;
        while (text.size() <= licences::MaxTextBytes)
            text += line + '\n';
        put(root, QStringLiteral("libsimdjson14"), text);
        const QString shown = licences::readText(simdjson(), root.path());
        // The 3 leaves room for the line break, the ellipsis and the final line break, each one
        // character in a QString.
        QVERIFY(shown.size() <= licences::MaxTextBytes + 3);
        QVERIFY(shown.endsWith(QStringLiteral("a\n…\n")));
        // A cut inside a line would leave a count that is not a multiple of 99.
        QCOMPARE(shown.count(QLatin1Char('a')) % 99, 0);
    }
};

QTEST_MAIN(TestLicenceTexts)
#include "tst_licence_texts.moc"
