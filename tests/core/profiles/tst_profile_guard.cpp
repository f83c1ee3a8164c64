// Which PIN stands between a profile and what it may open or change: the
// adult guard, the pages a kids profile opens only behind it, the PINs a
// change on the profile pages asks and when guarded pages close.
#include "core/profiles/profile_guard.h"

#include <QTest>

using namespace vyl;
namespace pg = vyl::profile_guard;

namespace {

// The PIN is stored exactly as passed, so callers hand in a hash; the name is just the id in
// capitals, "mum" becoming "MUM".
Profile profile(const QString &id, bool kids = false, std::optional<QString> pin = std::nullopt)
{
    Profile p(id, id.toUpper());
    p.isKids = kids;
    p.pin = std::move(pin);
    return p;
}

} // namespace

// Every slot builds a small household and asks profile_guard about it. The order of the list
// matters, because the first adult with a usable PIN is the guard, and results are compared by
// profile id, with an empty text for no PIN asked.
class TestProfileGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void adultGuardIsFirstAdultWithPin()
    {
        // One hash can serve several profiles because only the presence of a PIN counts here;
        // nothing is matched against it.
        const QString hashed = Profile::hashPin("1234");
        // A kids profile's PIN and an adult's blank PIN guard nothing.
        QList<Profile> list{profile("kid", true, hashed), profile("blank", false, QString()), profile("mum", false, hashed),
                            profile("dad", false, hashed)};
        // "kid" comes first with a PIN but is no adult, and the PIN of "blank" is set yet empty.
        // "mum" wins over "dad" by position alone.
        QCOMPARE(pg::adultGuard(list)->id, QStringLiteral("mum"));
        // Removing index 2 twice takes out "mum" and then "dad", who has moved up, leaving no one
        // who can guard.
        list.removeAt(2);
        list.removeAt(2);
        QVERIFY(!pg::adultGuard(list));
    }

    void pinBeforeOpening_data()
    {
        QTest::addColumn<int>("holds");
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("adultPin");
        QTest::addColumn<bool>("behindPin");
        QTest::addColumn<QString>("asked");
        const int access = int(pg::PageHolds::AccessData);
        QTest::newRow("kids: access data") << access << "kid" << true << false << "mum";
        QTest::newRow("kids: profiles") << int(pg::PageHolds::Profiles) << "kid" << true << false << "mum";
        QTest::newRow("kids: vpn") << int(pg::PageHolds::Vpn) << "kid" << true << false << "mum";
        QTest::newRow("kids: backend") << int(pg::PageHolds::Backend) << "kid" << true << false << "mum";
        QTest::newRow("kids: categories") << int(pg::PageHolds::Categories) << "kid" << true << false << "mum";
        // The page decides as well as the profile: one that holds nothing guarded opens without a
        // PIN even in kids mode.
        QTest::newRow("kids: a page holding nothing") << int(pg::PageHolds::Nothing) << "kid" << true << false << "";
        // A page reached from one the PIN has already opened doesn't ask a second time.
        QTest::newRow("kids: opened from a page the PIN opened") << access << "kid" << true << true << "";
        // With no guard there is nobody to ask, so the page opens; the kids profile's own PIN is
        // no substitute.
        QTest::newRow("kids without any adult PIN") << access << "kid" << false << false << "";
        QTest::newRow("adult active") << access << "mum" << true << false << "";
    }
    void pinBeforeOpening()
    {
        QFETCH(int, holds);
        QFETCH(QString, active);
        QFETCH(bool, adultPin);
        QFETCH(bool, behindPin);
        QFETCH(QString, asked);
        const std::optional<QString> pin = adultPin ? std::optional(Profile::hashPin("4711")) : std::nullopt;
        // The kids profile's own PIN never guards its way out.
        const QList<Profile> list{profile("kid", true, Profile::hashPin("1234")), profile("mum", false, pin)};
        // A reference into the list, which is const and outlives the call; any name other than
        // "kid" selects "mum".
        const Profile &current = active == "kid" ? list[0] : list[1];
        const std::optional<Profile> guard = pg::pinBeforeOpening(pg::PageHolds(holds), current, list, behindPin);
        // No guard is mapped to an empty string, which is how the rows write "nothing asked".
        QCOMPARE(guard ? guard->id : QString(), asked);
    }

    // Which profiles' PINs a change on the profile pages asks, in order.
    // Households: kid (a kids profile with a PIN of its own), mum and dad
    // (adults with PINs, mum first, so mum guards the kids profiles) and tom
    // (an adult without PIN); without adult PINs mum and dad have none.
    void pinsForChange_data()
    {
        using C = pg::ProfileChange;
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("adultPins");
        QTest::addColumn<QString>("asked");
        // An adult may rename another adult without a PIN, even when the target has one.
        QTest::newRow("adult: rename") << int(C::Rename) << "dad" << "tom" << true << "";
        QTest::newRow("adult: new profile") << int(C::Create) << "" << "tom" << true << "";
        QTest::newRow("adult: kids on for tom") << int(C::KidsOn) << "tom" << "tom" << true << "";
        QTest::newRow("adult: kids on for dad") << int(C::KidsOn) << "dad" << "tom" << true << "";
        // As a kids profile mum could no longer be the guard, so her PIN is asked, whereas the
        // same change to dad in the row above asks nothing.
        QTest::newRow("adult: kids on for the guard") << int(C::KidsOn) << "mum" << "mum" << true << "mum";
        // Loosening a kids profile's limits takes the guard's PIN even from an adult; this row and
        // the next two share that rule.
        QTest::newRow("adult: kids off") << int(C::KidsOff) << "kid" << "tom" << true << "mum";
        QTest::newRow("adult: age limit") << int(C::AgeLimit) << "kid" << "tom" << true << "mum";
        QTest::newRow("adult: allowed categories") << int(C::AllowedCategories) << "kid" << "tom" << true << "mum";
        // Replacing a PIN asks for the target's existing one, not the guard's; tom has none, so
        // his first PIN is free in the next row.
        QTest::newRow("adult: change dad's PIN") << int(C::SetPin) << "dad" << "tom" << true << "dad";
        QTest::newRow("adult: a first PIN for tom") << int(C::SetPin) << "tom" << "tom" << true << "";
        QTest::newRow("adult: delete dad") << int(C::Delete) << "dad" << "tom" << true << "dad";
        // While a kids profile is active, every change in this group asks the guard first, even
        // harmless ones such as its own avatar.
        QTest::newRow("kids: new profile") << int(C::Create) << "" << "kid" << true << "mum";
        QTest::newRow("kids: import") << int(C::Import) << "" << "kid" << true << "mum";
        QTest::newRow("kids: rename tom") << int(C::Rename) << "tom" << "kid" << true << "mum";
        QTest::newRow("kids: own avatar") << int(C::Avatar) << "kid" << "kid" << true << "mum";
        QTest::newRow("kids: look") << int(C::Look) << "kid" << "kid" << true << "mum";
        QTest::newRow("kids: kids on for tom") << int(C::KidsOn) << "tom" << "kid" << true << "mum";
        QTest::newRow("kids: kids on for the guard") << int(C::KidsOn) << "mum" << "kid" << true << "mum";
        QTest::newRow("kids: a first PIN for tom") << int(C::SetPin) << "tom" << "kid" << true << "mum";
        // Two PINs are due, in this order: the guard's because a kids profile is active, then
        // dad's own because his PIN is being removed.
        QTest::newRow("kids: remove dad's PIN") << int(C::RemovePin) << "dad" << "kid" << true << "mum,dad";
        // Here the guard is also the target, so her PIN is asked once and not twice.
        QTest::newRow("kids: remove the guard's PIN") << int(C::RemovePin) << "mum" << "kid" << true << "mum";
        QTest::newRow("kids: delete dad") << int(C::Delete) << "dad" << "kid" << true << "mum,dad";
        QTest::newRow("no adult PIN, kids: rename") << int(C::Rename) << "tom" << "kid" << false << "";
        QTest::newRow("no adult PIN, kids: kids on") << int(C::KidsOn) << "mum" << "kid" << false << "";
        QTest::newRow("no adult PIN: kids off") << int(C::KidsOff) << "kid" << "tom" << false << "";
        // A profile's own PIN still protects it from deletion when no guard exists, whereas
        // turning kids mode off in the row above asks for nothing.
        QTest::newRow("no adult PIN: delete the kid") << int(C::Delete) << "kid" << "tom" << false << "kid";
    }
    void pinsForChange()
    {
        QFETCH(int, change);
        QFETCH(QString, target);
        QFETCH(QString, active);
        QFETCH(bool, adultPins);
        QFETCH(QString, asked);
        const std::optional<QString> adultPin = adultPins ? std::optional(Profile::hashPin("4711")) : std::nullopt;
        const QList<Profile> list{profile("kid", true, Profile::hashPin("1234")), profile("tom"),
                                  profile("mum", false, adultPin), profile("dad", false, adultPin)};
        // An unknown or empty id gives nullopt, which is how Create and Import pass "no target".
        const auto byId = [&list](const QString &id) -> std::optional<Profile> {
            for (const Profile &p : list)
                if (p.id == id)
                    return p;
            return std::nullopt;
        };
        QStringList ids;
        // The active id is dereferenced unchecked, so each row has to name a profile that is in
        // the list.
        for (const Profile &p : pg::pinsForChange(pg::ProfileChange(change), byId(target), *byId(active), list))
            ids << p.id;
        // Joining keeps the order under test: "dad,mum" would fail where "mum,dad" is expected.
        QCOMPARE(ids.join(','), asked);
    }

    void closesGuardedPages_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("adultPin");
        QTest::addColumn<bool>("closes");
        // "tom>kids": tom stays active and becomes a kids profile.
        QTest::newRow("adult switches to a kids profile") << "mum" << "kid" << true << true;
        QTest::newRow("the active adult becomes a kids profile") << "tom" << "tom>kids" << true << true;
        // Both are kids profiles, so it is the change of profile that closes the pages; the next
        // row keeps the same one and they stay open.
        QTest::newRow("another kids profile becomes active") << "kid" << "ben" << true << true;
        QTest::newRow("the same kids profile stays active") << "kid" << "kid" << true << false;
        QTest::newRow("a kids profile switches to an adult") << "kid" << "mum" << true << false;
        QTest::newRow("adult to adult") << "mum" << "tom" << true << false;
        // Without an adult PIN there is no guard, so the switch to a kids profile has nothing to
        // close.
        QTest::newRow("no adult PIN") << "mum" << "kid" << false << false;
    }
    void closesGuardedPages()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, adultPin);
        QFETCH(bool, closes);
        const std::optional<QString> pin = adultPin ? std::optional(Profile::hashPin("4711")) : std::nullopt;
        QList<Profile> list{profile("kid", true), profile("ben", true), profile("mum", false, pin), profile("tom")};
        // Returns a copy and cuts the id at ">", so "tom>kids" and "tom" find the same entry.
        const auto find = [&list](const QString &id) {
            for (const Profile &p : list)
                if (p.id == id.section('>', 0, 0))
                    return p;
            return Profile(id, id);
        };
        // Has to be taken before the list is changed below: the copy keeps tom as an adult, while
        // find(after) later reads him as a kids profile.
        const Profile was = find(before);
        // Index 3 is tom, so this depends on the order of the list above.
        if (after.endsWith(">kids"))
            list[3].isKids = true;
        QCOMPARE(pg::closesGuardedPages(was, find(after), list), closes);
    }
};

QTEST_GUILESS_MAIN(TestProfileGuard)
#include "tst_profile_guard.moc"
