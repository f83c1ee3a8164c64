// What the profile and category pages decide without a screen: the card
// line, the delete and purge guards, the kids suggestion, the look
// subtitles and the category moves.
#include "core/config/app_accent.h"
#include "core/settings/category_order_rules.h"
#include "core/settings/category_tick_model.h"
#include "core/settings/profile_rules.h"
#include "l10n/app_localizations.h"

#include <QSignalSpy>
#include <QTest>

using namespace vyl;
namespace pr = vyl::profile_rules;
namespace cr = vyl::category_order_rules;
using Move = cr::Move;

// Lets Move be the type of a test data column. The macro has to stand outside any namespace, hence
// the full name.
Q_DECLARE_METATYPE(vyl::category_order_rules::Move)

namespace {

// The static pointer owns the texts for the whole run, so the returned reference stays valid and
// the lookup happens once.
const L &en()
{
    static const std::shared_ptr<const L> tx = lookupL(QStringLiteral("en"));
    return *tx;
}

// The name is the id in capitals, so "a" is called "A"; the name tests below depend on that.
Profile profile(const QString &id, bool kids = false, std::optional<QString> pin = std::nullopt)
{
    Profile p(id, id.toUpper());
    p.isKids = kids;
    p.pin = std::move(pin);
    return p;
}

VodCategoryPtr category(const QString &id, const QString &name, bool adult = false)
{
    // The fields are given by position: the third is the count, left unset here, and the fourth is
    // the adult flag.
    return VodCategory::make({id, name, std::nullopt, adult});
}

} // namespace

class TestProfileRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardSubtitle_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<QString>("line");
        QTest::newRow("all three in order") << true << true << true << "Active • Kids profile • PIN protected";
        // "Adult profile" stands in when there is nothing else to say. An active adult or an adult
        // with a PIN, as in the next two rows, does not show it.
        QTest::newRow("adult without PIN") << false << false << false << "Adult profile";
        QTest::newRow("active adult") << true << false << false << "Active";
        QTest::newRow("pin only") << false << false << true << "PIN protected";
    }
    void cardSubtitle()
    {
        QFETCH(bool, active);
        QFETCH(bool, kids);
        QFETCH(bool, pin);
        QFETCH(QString, line);
        // The profile holds the hash of a PIN, not the digits; the card line only tells whether
        // there is one.
        const Profile p = profile("a", kids, pin ? std::optional<QString>(Profile::hashPin("1234")) : std::nullopt);
        QCOMPARE(pr::cardSubtitle(p, active, en()), line);
    }

    void sameNameAsCreateSeesIt()
    {
        const QList<Profile> list{profile("a"), profile("b")}; // named "A" and "B"
        // The blanks around the name are removed and case is ignored, so " a " finds the profile
        // named "A".
        QCOMPARE(pr::sameName(list, " a ")->id, QStringLiteral("a"));
        QVERIFY(!pr::sameName(list, "C"));
        // A blank name becomes "Profil 3" here.
        QVERIFY(!pr::sameName(list, "  "));
        QList<Profile> withThird = list;
        // In lower case on purpose, so the generated "Profil 3" can only match it when case is
        // ignored.
        withThird << Profile("c", "profil 3");
        QVERIFY(!pr::sameName(withThird, "")); // there it would be "Profil 4"
        withThird.removeAt(0);
        // The number in the generated name is the list's length plus one. Two profiles are left,
        // so a blank name becomes "Profil 3" and meets the profile "c".
        QCOMPARE(pr::sameName(withThird, "")->id, QStringLiteral("c"));
    }

    void deleteAndPurgeGuards()
    {
        const QList<Profile> one{profile("a")};
        const QList<Profile> two{profile("a"), profile("b")};
        // The last profile has to stay.
        QVERIFY(!pr::canDelete(one));
        QVERIFY(pr::canDelete(two));
        // A delete that was refused leaves the profile alive: no purge.
        QVERIFY(!pr::mayPurge(one, "a"));
        // "b" is not in the list, so its data belongs to no living profile and may go. The empty
        // list in the next line is the same case.
        QVERIFY(pr::mayPurge(one, "b"));
        QVERIFY(pr::mayPurge({}, "a"));
    }

    void kidsSuggestion()
    {
        const VodCategoryList shown{category("1", "Kinderfilme"),     category("2", "FAMILY HD"),
                                    category("3", "Disney Junior"),   category("4", "Nickelodeon"),
                                    category("5", "Dokumentation"),   category("6", "Kids XXX"),
                                    category("7", "Cartoon Night", true), category("8", "Sport")};
        // "8" is ticked beforehand although "Sport" is no name for children, which shows that
        // existing ticks stay. "Kids XXX" fails by its name and "Cartoon Night" by its adult flag,
        // though both also sound like children's categories.
        const QStringList once = pr::suggestKids({"8"}, shown);
        // Only adds, keeps what was ticked, in the shown order; adult names
        // and flags never come in.
        QCOMPARE(once, QStringList({"8", "1", "2", "3", "4"}));
        // Suggesting a second time adds no duplicates and keeps the order.
        QCOMPARE(pr::suggestKids(once, shown), once);
        QCOMPARE(pr::toggled(once, "2", false), QStringList({"8", "1", "3", "4"}));
        // Ticking what is already ticked neither adds it twice nor moves it to the end.
        QCOMPARE(pr::toggled(once, "1", true), once);
    }

    void lookSubtitles()
    {
        // An empty setting means that the device decides; "an" is the stored value for glass
        // switched on.
        QCOMPARE(pr::designSubtitle(QString(), "an", en()), QStringLiteral("Colour like the device  ·  Glass on"));
        // An unknown accent shows the fallback accent's label.
        QCOMPARE(pr::designSubtitle("purple", QString(), en()),
                 AppAccent(AppAccent::aurum).label() + QStringLiteral("  ·  Glass like the device"));
        QCOMPARE(pr::languageSubtitle(QString(), en()), QStringLiteral("Like the device"));
        // A language is shown by its own name in its own script, even when the texts around it are
        // English.
        QCOMPARE(pr::languageSubtitle("ar", en()), QStringLiteral("العربية"));
        QVERIFY(!pr::startSwitchEnabled(true, false));
        QVERIFY(pr::startSwitchEnabled(true, true));
        QVERIFY(pr::startSwitchEnabled(false, false));
    }

    void moveTargets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("length");
        QTest::addColumn<Move>("move");
        QTest::addColumn<int>("target"); // -1: nothing happens
        QTest::newRow("top from middle") << 3 << 5 << Move::Top << 0;
        QTest::newRow("top at top") << 0 << 5 << Move::Top << -1;
        QTest::newRow("up at top") << 0 << 5 << Move::Up << -1;
        QTest::newRow("down") << 2 << 5 << Move::Down << 3;
        QTest::newRow("down at bottom") << 4 << 5 << Move::Down << -1;
        QTest::newRow("bottom") << 1 << 5 << Move::Bottom << 4;
        // The only row is both first and last, so even a move to the bottom has nothing to do.
        QTest::newRow("single row") << 0 << 1 << Move::Bottom << -1;
    }
    void moveTargets()
    {
        QFETCH(int, index);
        QFETCH(int, length);
        QFETCH(Move, move);
        QFETCH(int, target);
        // No target is turned into -1, which can never be a row index, so the table can hold both
        // cases in one integer column.
        QCOMPARE(cr::target(index, length, move).value_or(-1), target);
    }

    // Row 3 spans 192 to 256. With a neighbour on each side that is 128 to 320, which just fits
    // the view at offset 0, so nothing scrolls.
    void scrollKeepsContext_data()
    {
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("wanted"); // -1: no scroll
        // Rows of 64, a view of 320 (five rows), at most 1000 offset.
        QTest::newRow("visible with neighbours") << 3 << 0 << -1;
        // Row 2 starts at 128; one row less gives 64.
        QTest::newRow("above: one row shows above") << 2 << 300 << 64;
        // Row 9 ends at 640. One more row makes 704, and taking off the view's 320 gives 384.
        QTest::newRow("below: one row shows below") << 9 << 0 << 384;
        QTest::newRow("to the top clamps at 0") << 0 << 200 << 0;
        // Row 20 ends at 1344, so the same sum gives 1088, which is cut to the maximum of 1000.
        QTest::newRow("to the end clamps at the maximum") << 20 << 0 << 1000;
    }
    void scrollKeepsContext()
    {
        QFETCH(int, t);
        QFETCH(int, offset);
        QFETCH(int, wanted);
        QCOMPARE(cr::scrollFor(t, 64, offset, 320, 1000).value_or(-1), wanted);
    }

    void modelMovesAndReportsTicks()
    {
        CategoryTickModel model;
        model.setCategories({category("a", "A"), category("b", "B"), category("c", "C")});
        model.setTicked({"b"});
        // The second number is the index the row has after the move: "a" goes from 0 to 2 and the
        // other two move up.
        model.moveRow(0, 2);
        QCOMPARE(model.ids(), QStringList({"b", "c", "a"}));
        model.moveRow(2, 0);
        QCOMPARE(model.ids(), QStringList({"a", "b", "c"}));
        // The second argument is the gap between rows, counted before the dragged row is taken
        // out. Dragging down therefore loses one: gap 3 becomes row 2. Dragging up, as in the next
        // line, keeps the number.
        QCOMPARE(cr::dropIndex(0, 3, 3), 2); // dropped below the last row
        QCOMPARE(cr::dropIndex(2, 0, 3), 0);
        QCOMPARE(cr::dropIndex(1, 2, 3), 1); // its own place

        // A tick is reported, not applied: the page stores it first.
        QSignalSpy spy(&model, &CategoryTickModel::tickRequested);
        // Returns true although the model's own ticks stay as they were; true only means that the
        // request was passed on.
        QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
        // An invalid value counts as unchecked, so "b" is reported with false.
        QVERIFY(model.setData(model.index(1), QVariant(), Qt::CheckStateRole));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0], QVariantList({"a", true}));
        QCOMPARE(spy[1], QVariantList({"b", false}));
        // Still only "b", although the two requests asked for "a" on and "b" off.
        QCOMPARE(model.ticked(), QSet<QString>({"b"}));
    }
};

QTEST_GUILESS_MAIN(TestProfileRules)
#include "tst_profile_rules.moc"
