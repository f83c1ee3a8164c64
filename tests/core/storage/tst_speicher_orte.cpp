/*
 * Checks the list of storage places: the home folder first, then the drives in the order their
 * source names them. The tests steer SpeicherOrte::alle() from outside, through HOME and
 * USERPROFILE and through a replaceable drive source. Both are shared by the whole process, so
 * init() saves the variables and cleanup() restores them and removes the source.
 */
#include "core/storage/speicher_orte.h"
#include "support/await.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

class TestSpeicherOrte : public QObject {
    Q_OBJECT

private:
    QByteArray m_home, m_profile;

private Q_SLOTS:
    void init()
    {
        m_home = qgetenv("HOME");
        m_profile = qgetenv("USERPROFILE");
    }
    void cleanup()
    {
        qputenv("HOME", m_home);
        // A null value means the variable was not set at all. Setting it to an empty string
        // instead would leave the process with a variable it did not have before.
        if (m_profile.isNull())
            qunsetenv("USERPROFILE");
        else
            qputenv("USERPROFILE", m_profile);
        SpeicherOrte::setDriveSourceForTest(nullptr);
    }

    void homeThenDrivesInOrder()
    {
        QTemporaryDir root;
        QDir dir(root.path());
        // The folder d2 exists but is not named by the drive source, and E is named but does not
        // exist. Neither may appear, which leaves home, D and F.
        for (const char *name : {"home", "D", "F", "d2"})
            QVERIFY(dir.mkpath(QString::fromLatin1(name)));
        qunsetenv("USERPROFILE");
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        SpeicherOrte::setDriveSourceForTest([&] {
            return QStringList{dir.filePath(QStringLiteral("D")), dir.filePath(QStringLiteral("E")), // E is gone
                               dir.filePath(QStringLiteral("F"))};
        });
        const auto places = test::await(SpeicherOrte::alle());
        QCOMPARE(places.size(), 3);
        QCOMPARE(places.at(0), (SpeicherOrt{dir.filePath(QStringLiteral("home")), SpeicherArt::rechner,
                                            QStringLiteral("home")}));
        QCOMPARE(places.at(1).label, QStringLiteral("D"));
        QCOMPARE(places.at(1).art, SpeicherArt::wechsel);
        QCOMPARE(places.at(2).label, QStringLiteral("F"));
        QCOMPARE(places.at(2).ordner().absolutePath(), dir.filePath(QStringLiteral("F")));
    }

    // The two drives lie in different folders and their names differ only in case, so the second
    // counts as a duplicate of the first. HOME is ignored while USERPROFILE is set, which leaves
    // two places.
    void userProfileWinsAndDuplicatesKeepTheFirst()
    {
        QTemporaryDir a, b;
        QDir(a.path()).mkpath(QStringLiteral("USB"));
        QDir(b.path()).mkpath(QStringLiteral("usb"));
        qputenv("USERPROFILE", a.path().toUtf8());
        qputenv("HOME", b.path().toUtf8());
        SpeicherOrte::setDriveSourceForTest([&] {
            return QStringList{a.path() + QStringLiteral("/USB"), b.path() + QStringLiteral("/usb")};
        });
        const auto places = test::await(SpeicherOrte::alle());
        QCOMPARE(places.size(), 2);
        QCOMPARE(places.at(0).path, a.path());
        QCOMPARE(places.at(1).path, a.path() + QStringLiteral("/USB"));
    }

    void thisMachine()
    {
        // The real mount points: nothing to assert about them beyond the
        // home folder coming first and every place existing.
        QTemporaryDir home;
        qunsetenv("USERPROFILE");
        qputenv("HOME", home.path().toUtf8());
        const auto places = test::await(SpeicherOrte::alle());
        QVERIFY(!places.isEmpty());
        QCOMPARE(places.first().label, QStringLiteral("home"));
        for (const auto &place : places)
            QVERIFY2(place.ordner().exists(), qPrintable(place.path));
    }

    // With no existing home and no drives the result is an empty list, not an error or a place
    // that cannot be opened.
    void missingHomeIsLeftOut()
    {
        qunsetenv("USERPROFILE");
        qputenv("HOME", "/nonexistent/home/of/nobody");
        SpeicherOrte::setDriveSourceForTest([] { return QStringList{}; });
        QVERIFY(test::await(SpeicherOrte::alle()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSpeicherOrte)
#include "tst_speicher_orte.moc"
