/*
 * Drives nextActiveProfile through one table: each row of choice_data gives the active id, what
 * was last known of that profile, the profiles still live and the replaced flag, then the expected
 * id and askWhoIsWatching. choice() turns the short text specs into Profile values with profile()
 * and profiles(), makes a single call and compares both result fields. The first rows start from a
 * grown-up profile, the later ones from a kids profile, where the choice also depends on grown-up
 * PINs. No state is shared between rows, so they can be added or reordered freely.
 */
#include "core/profiles/next_active_profile.h"

#include <QTest>

using namespace vyl;

namespace {

// "id:Name" for a grown-up profile, followed by ":kids" for a kids profile
// and ":pin" for one with a PIN.
Profile profile(const QString &spec)
{
    // The colon is the only separator, so a name in a spec can't contain one.
    const QStringList parts = spec.split(':');
    // value() gives an empty string for a missing part, so "b:" becomes id "b" with an empty name.
    Profile p(parts.value(0), parts.value(1));
    // Flags are looked up from the third part on, in any order: "l:Lea:kids:pin" sets both, and a
    // profile merely named "kids" would set none.
    p.isKids = parts.mid(2).contains(QLatin1String("kids"));
    if (parts.mid(2).contains(QLatin1String("pin")))
        p.pin = QStringLiteral("2222");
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
        QTest::addColumn<QString>("before"); // empty: not known
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ask");

        // The kids profile comes first on purpose: rows expecting "a" show that the first grown-up
        // is taken, not the first entry.
        const QStringList family{"k:Kinder:kids", "a:Standard", "m:Mia"};
        QTest::newRow("still live") << "m"
                                    << "" << family << false << "m" << false;
        QTest::newRow("same name survives") << "b"
                                            << "b:Standard" << family << false << "a" << false;
        QTest::newRow("name trimmed, case ignored") << "b"
                                                    << "b: STANDARD " << family << false << "a" << false;
        QTest::newRow("no survivor: first grown-up holds the place")
            << "t"
            << "t:Tom" << family << false << "a" << true;
        QTest::newRow("unknown profile") << "x"
                                         << "" << family << false << "a" << true;
        // Both "b" and "e" have an empty name, yet that is no name match: "e" is taken as the
        // first grown-up, so the question is still asked.
        QTest::newRow("nameless tombstone") << "b"
                                            << "b:" << QStringList{"k:Kinder:kids", "e::"} << false << "e" << true;
        QTest::newRow("same-name kids profile is not chosen for a grown-up")
            << "b"
            << "b:Kinder" << family << false << "a" << true;
        QTest::newRow("only kids profiles left")
            << "b"
            << "b:Standard" << QStringList{"k:Kinder:kids", "l:Lea:kids"} << false << "k" << true;
        QTest::newRow("nothing live") << "b"
                                      << "b:Standard" << QStringList{} << false << "" << true;
        // The id is still live and the change goes from grown-up to kids, so the device stays
        // without asking, even though Papa has a PIN.
        QTest::newRow("a grown-up whose profile became a kids profile stays")
            << "a"
            << "a:Standard" << QStringList{"a:Standard:kids", "p:Papa:pin"} << false << "a" << false;

        // A device in kids mode.
        QTest::newRow("same-name kids profile for a kids profile")
            << "j"
            << "j:kinder:kids" << family << false << "k" << false;
        QTest::newRow("a kids device keeps a kids holder")
            << "j"
            << "j:Jonas:kids" << family << false << "k" << true;
        // The known profile has id "b" while the active id is already "a"; this difference is how
        // a row expresses a merge.
        QTest::newRow("merged into a kids namesake") << "a"
                                                     << "b:Standard:kids" << QStringList{"a:Standard:kids", "p:Papa:pin"}
                                                     << false << "a" << false;
        // "a" is live but no longer a kids profile and Papa has a PIN, so the device moves on to
        // "l" instead of staying on a grown-up profile.
        QTest::newRow("merged into a grown-up namesake: a kids profile holds")
            << "a"
            << "b:Standard:kids" << QStringList{"p:Papa:pin", "a:Standard", "l:Lea:kids"} << false << "l" << true;
        QTest::newRow("merged into a grown-up namesake, no kids profile left")
            << "a"
            << "b:Standard:kids" << QStringList{"p:Papa:pin", "a:Standard"} << false << "a" << true;
        QTest::newRow("merged into a grown-up namesake, no PIN anywhere")
            << "a"
            << "b:Standard:kids" << QStringList{"a:Standard"} << false << "a" << true;
        // The one row with replaced set. Without it this would be the case of the next row, same
        // id and no grown-up PIN, which follows without asking.
        QTest::newRow("kept by the merge with a grown-up namesake's values")
            << "b"
            << "b:Standard:kids" << QStringList{"p:Papa", "b:Standard"} << true << "b" << true;
        // Lea's PIN doesn't count because she is a kids profile; if it did, the result would be
        // "l" with the question, as in the next row.
        QTest::newRow("kids mode off elsewhere, no grown-up PIN: follows")
            << "s"
            << "s:Standard:kids" << QStringList{"p:Papa", "s:Standard", "l:Lea:kids:pin"} << false << "s" << false;
        QTest::newRow("kids mode off elsewhere, grown-up PIN: a kids profile holds")
            << "s"
            << "s:Standard:kids" << QStringList{"p:Papa:pin", "s:Standard", "l:Lea:kids"} << false << "l" << true;
        QTest::newRow("kids mode off elsewhere, grown-up PIN, no kids profile left")
            << "s"
            << "s:Standard:kids" << QStringList{"p:Papa:pin", "s:Standard"} << false << "s" << true;
    }
    void choice()
    {
        QFETCH(QString, activeId);
        QFETCH(QString, before);
        QFETCH(QStringList, live);
        QFETCH(bool, replaced);
        QFETCH(QString, id);
        QFETCH(bool, ask);
        // An empty spec has to become nullopt; passing it through profile() would yield a known
        // profile with an empty id and name.
        const std::optional<Profile> known = before.isEmpty() ? std::nullopt : std::optional(profile(before));
        const NextActive next = nextActiveProfile(activeId, known, profiles(live), replaced);
        QCOMPARE(next.id, id);
        QCOMPARE(next.askWhoIsWatching, ask);
    }
};

QTEST_GUILESS_MAIN(TstNextActiveProfile)
#include "tst_next_active_profile.moc"
