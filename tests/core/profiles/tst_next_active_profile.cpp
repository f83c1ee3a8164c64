#include "core/profiles/next_active_profile.h"

#include <QTest>

using namespace vyl;

namespace {

// "id:Name" for a grown-up profile, "id:Name:kids" for a kids profile.
Profile profile(const QString &spec)
{
    const QStringList parts = spec.split(':');
    Profile p(parts.value(0), parts.value(1));
    p.isKids = parts.value(2) == QLatin1String("kids");
    return p;
}

QList<Profile> profiles(const QStringList &specs)
{
    QList<Profile> out;
    for (const QString &s : specs)
        out << profile(s);
    return out;
}

} // namespace

class TstNextActiveProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("activeId");
        QTest::addColumn<QString>("gone"); // empty: not known
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ask");

        const QStringList family{"k:Kinder:kids", "a:Standard", "m:Mia"};
        QTest::newRow("still live") << "m"
                                    << "" << family << "m" << false;
        QTest::newRow("same name survives") << "b"
                                            << "b:Standard" << family << "a" << false;
        QTest::newRow("name trimmed, case ignored") << "b"
                                                    << "b: STANDARD " << family << "a" << false;
        QTest::newRow("no survivor: first grown-up holds the place") << "t"
                                                                     << "t:Tom" << family << "a" << true;
        QTest::newRow("unknown profile") << "x"
                                         << "" << family << "a" << true;
        QTest::newRow("nameless tombstone") << "b"
                                            << "b:" << QStringList{"k:Kinder:kids", "e::"} << "e" << true;
        QTest::newRow("same-name kids profile is not chosen for a grown-up") << "b"
                                                                             << "b:Kinder" << family << "a" << true;
        QTest::newRow("same-name kids profile for a kids profile") << "j"
                                                                   << "j:kinder:kids" << family << "k" << false;
        QTest::newRow("a kids device keeps a kids holder") << "j"
                                                           << "j:Jonas:kids" << family << "k" << true;
        QTest::newRow("only kids profiles left")
            << "b"
            << "b:Standard" << QStringList{"k:Kinder:kids", "l:Lea:kids"} << "k" << true;
        QTest::newRow("nothing live") << "b"
                                      << "b:Standard" << QStringList{} << "" << true;
    }
    void choice()
    {
        QFETCH(QString, activeId);
        QFETCH(QString, gone);
        QFETCH(QStringList, live);
        QFETCH(QString, id);
        QFETCH(bool, ask);
        const std::optional<Profile> goneProfile = gone.isEmpty() ? std::nullopt : std::optional(profile(gone));
        const NextActive next = nextActiveProfile(activeId, goneProfile, profiles(live));
        QCOMPARE(next.id, id);
        QCOMPARE(next.askWhoIsWatching, ask);
    }
};

QTEST_GUILESS_MAIN(TstNextActiveProfile)
#include "tst_next_active_profile.moc"
