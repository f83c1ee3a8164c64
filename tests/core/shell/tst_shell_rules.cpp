/*
 * Checks the rules behind the shell's navigation, notices, PIN entry, splash animation and error
 * panel. Most are plain functions or small gates that get the time or state passed in, so the
 * tests feed literal values and compare results without building any page. AccountStatus is the
 * exception: it is a process-wide instance, tested against a manual clock and reset before and
 * after use. StartOffer and the gates carry state from call to call, which makes the order of the
 * calls part of what is tested.
 */
#include "core/shell/load_failure.h"
#include "core/shell/pin_rules.h"
#include "core/shell/rail_order.h"
#include "core/shell/shell_rules.h"
#include "core/shell/splash_curves.h"
#include "core/shell/start_offer.h"
#include "core/xtream/account_status.h"
#include "l10n/app_localizations.h"
#include "support/manual_clock.h"

#include <QTest>
#include <cmath>

using namespace vyl;

class TestShellRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void railOrder()
    {
        // The rail order by section number: start, search, live, movies,
        // series, more, settings.
        auto numbers = [](const QList<Section> &list) {
            QList<int> out;
            for (Section s : list)
                out.append(sectionIndex(s));
            return out;
        };
        QCOMPARE(numbers(shownSections(false)), (QList<int>{0, 8, 1, 2, 3, 9, 7}));
        // With true the start section, number 0, is left out and the order of the rest stays as it
        // was.
        QCOMPARE(numbers(shownSections(true)), (QList<int>{8, 1, 2, 3, 9, 7}));
        // These sections have no entry of their own on the rail, so the entry for them is Weitere;
        // the sections in the next loop are their own entry.
        for (int s : {4, 5, 6, 10})
            QCOMPARE(railEintragFuer(sectionAt(s)), Section::Weitere);
        for (int s : {0, 8, 1, 2, 3, 9, 7})
            QCOMPARE(railEintragFuer(sectionAt(s)), sectionAt(s));
        // The list without Start is used on purpose: it makes Search the top entry and lets Start
        // serve as a section that cannot be found.
        const auto list = shownSections(true);
        QCOMPARE(railStep(list, Section::Search, -1), std::nullopt);   // top: no wrap
        QCOMPARE(railStep(list, Section::Settings, +1), std::nullopt); // bottom: no wrap
        QCOMPARE(railStep(list, Section::Live, +1), std::optional<Section>(Section::Vod));
        QCOMPARE(railStep(list, Section::Start, +1), std::nullopt); // not on the list
        // Numbers outside the known range fall back to Settings at both ends, so a bad index still
        // gives a usable section.
        QCOMPARE(sectionAt(99), Section::Settings);
        QCOMPARE(sectionAt(-1), Section::Settings);
        QCOMPARE(sectionKey(sectionAt(99)), QStringLiteral("settings"));
        QCOMPARE(sectionKey(Section::Weitere), QStringLiteral("weitere"));
        QCOMPARE(sectionKey(Section::Mediathek), QStringLiteral("mediathek"));
    }

    void entryTargets()
    {
        using Z = QList<Ziel>;
        // With true as the first argument, live and radio offer the categories as their only
        // target, while weitere goes on to content and toolbar.
        QCOMPARE(zieleBeimBetreten(true, "live"), Z{Ziel::kategorien});
        QCOMPARE(zieleBeimBetreten(true, "radio"), Z{Ziel::kategorien});
        QCOMPARE(zieleBeimBetreten(true, "weitere"), (Z{Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste}));
        // With false even live gets the full chain, and the direction search is added as the last
        // resort. The order matters, as the lists are compared element by element.
        QCOMPARE(zieleBeimBetreten(false, "live"),
                 (Z{Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste, Ziel::richtungssuche}));
    }

    void backChain_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("tile");
        QTest::addColumn<bool>("startLeft");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("inRail");
        QTest::addColumn<int>("action");
        QTest::newRow("classic start") << 0 << false << false << true << false << int(BackAction::LeaveStart);
        // Tile mode is decided before the section: number 5 goes to the tile start here, but to
        // the More page in the row "library", where tile is false.
        QTest::newRow("tile other") << 5 << true << false << true << false << int(BackAction::ToTileStart);
        QTest::newRow("tile start") << 0 << true << false << true << false << int(BackAction::AskExit);
        // The focus is already in the rail, and still the way back leads to the More page first.
        // Only sections without such a parent ask about exiting from the rail.
        QTest::newRow("library") << 5 << false << true << true << true << int(BackAction::ToMorePage);
        QTest::newRow("radio touch") << 10 << false << true << false << false << int(BackAction::ToMorePage);
        // Differs from the next row in inRail alone: on a TV the first Back brings up the rail,
        // and the second one, from there, asks about exiting.
        QTest::newRow("tv content") << 1 << false << true << true << false << int(BackAction::ShowRail);
        QTest::newRow("tv rail") << 1 << false << true << true << true << int(BackAction::AskExit);
        QTest::newRow("touch") << 9 << false << true << false << false << int(BackAction::AskExit);
    }
    void backChain()
    {
        QFETCH(int, index);
        QFETCH(bool, tile);
        QFETCH(bool, startLeft);
        QFETCH(bool, tv);
        QFETCH(bool, inRail);
        QFETCH(int, action);
        QCOMPARE(int(backActionFor({sectionAt(index), tile, startLeft, tv, inRail})), action);
    }

    void exitGate()
    {
        ExitGate g;
        // Times are in milliseconds. The first request only arms the gate and returns false; 2999
        // comes 1999 ms later and ends the app, while 3000 in the second gate is exactly 2000 ms
        // later and too late.
        QVERIFY(!g.request(1000));
        QVERIFY(g.request(2999)); // within 2 s: end
        ExitGate h;
        QVERIFY(!h.request(1000));
        QVERIFY(!h.request(3000)); // 2 s or more: notice again
        // Without forget the next request would come 100 ms after the one at 3000 and be granted.
        // Forgetting makes it count as a first press.
        h.forget();
        QVERIFY(!h.request(3100));
    }

    void updatePromptGate()
    {
        UpdatePromptGate g;
        const qint64 t0 = 1'700'000'000'000;
        QVERIFY(g.shouldPrompt(5, t0));
        // The same version stays quiet after 10 hours and is offered again after 25, so a prompt
        // holds back its repetition for a time between those two.
        QVERIFY(!g.shouldPrompt(5, t0 + 10 * 3600 * 1000LL));
        QVERIFY(g.shouldPrompt(5, t0 + 25 * 3600 * 1000LL));
        QVERIFY(g.shouldPrompt(6, t0 + 25 * 3600 * 1000LL + 1)); // newer at once
        // The prompt for version 6 started a new wait of its own: this call comes just under an
        // hour after it, although 26 hours have passed since t0.
        QVERIFY(!g.shouldPrompt(6, t0 + 26 * 3600 * 1000LL));
        // Unlike the gate above this one takes no time: a number is announced once, and a
        // different one is announced again.
        PendingNoticeGate p;
        QVERIFY(p.firstTime(7));
        QVERIFY(!p.firstTime(7));
        QVERIFY(p.firstTime(8));
    }

    void expiryBanner()
    {
        // Seven days is the last value that shows the banner, and zero and negative values have
        // texts of their own. An unknown expiry shows nothing.
        QCOMPARE(expiryBannerFor(7, false), ExpiryBanner::InDays);
        QCOMPARE(expiryBannerFor(8, false), ExpiryBanner::None);
        QCOMPARE(expiryBannerFor(0, false), ExpiryBanner::Today);
        QCOMPARE(expiryBannerFor(-1, false), ExpiryBanner::Expired);
        QCOMPARE(expiryBannerFor(std::nullopt, false), ExpiryBanner::None);
        // One day left would normally show the banner, so it is the second argument that
        // suppresses it here.
        QCOMPARE(expiryBannerFor(1, true), ExpiryBanner::None);
    }

    void daysLeft()
    {
        test::ManualClock clock;
        auto &a = AccountStatus::instance();
        // The instance is shared by the whole process, so an account set elsewhere must not decide
        // the result. The reset at the end does the same for later tests.
        AccountStatus::resetForTest();
        QCOMPARE(a.daysLeft(), std::nullopt);
        QVERIFY(!a.isExpiringSoon());
        const qint64 h = 3600 * 1000LL;
        // Days are cut toward zero: 23 hours past is -23/24, which gives 0 and not -1. The account
        // turns negative only after a full day, as the 25 hours below show.
        a.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 23 * h));
        QCOMPARE(a.daysLeft(), std::optional<int>(0));
        QVERIFY(a.isExpiringSoon());
        a.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 25 * h));
        QCOMPARE(a.daysLeft(), std::optional<int>(-1));
        // 8 days and 1 hour are 193 hours, and 193/24 cuts to 8. The extra hour keeps the value
        // clear of the day boundary.
        a.setAccount(QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 8 * 24 * h + h));
        QCOMPARE(a.daysLeft(), std::optional<int>(8));
        QVERIFY(!a.isExpiringSoon());
        a.setAccount(std::nullopt);
        QCOMPARE(a.daysLeft(), std::nullopt);
        AccountStatus::resetForTest();
    }

    void pinEntry()
    {
        // The last argument says whether the repetition is compared. The length of the first entry
        // is checked regardless of it.
        QCOMPARE(checkPinEntry("123", "", false), std::optional<PinError>(PinError::FourDigits));
        QCOMPARE(checkPinEntry("1234", "", false), std::nullopt);
        QCOMPARE(checkPinEntry("1234", "1235", true), std::optional<PinError>(PinError::Mismatch));
        // A repetition that is too short is reported as a mismatch, not as a missing digit;
        // FourDigits concerns the first entry.
        QCOMPARE(checkPinEntry("1234", "12", true), std::optional<PinError>(PinError::Mismatch));
        QCOMPARE(checkPinEntry("1234", "1234", true), std::nullopt);
        // Slots wrap around at twelve: 25 becomes 1, and -1 becomes 11. The plain % of C++ would
        // leave -1 negative, which is no valid position in a list.
        QCOMPARE(avatarSlot(12), 0);
        QCOMPARE(avatarSlot(25), 1);
        QCOMPARE(avatarSlot(-1), 11);
        QCOMPARE(avatarColour(-1), 0xFF9CCC65u);
        QVERIFY(!pinRequired(std::nullopt));
        QVERIFY(!pinRequired(QString("")));
        // Only the presence of a stored value counts here; "x" could never pass as four digits and
        // still demands a PIN.
        QVERIFY(pinRequired(QString("x")));
    }

    void splashCurves()
    {
        // Interval edges.
        const SplashFrame zero = splashFrameAt(0.0);
        // QCOMPARE compares doubles relative to their size, so against 0.0 there is no tolerance
        // and the curves must start at exactly zero.
        QCOMPARE(zero.ringScale, 0.0);
        QCOMPARE(zero.playFade, 0.0);
        QCOMPARE(zero.shimmer, 0.0);
        const SplashFrame end = splashFrameAt(1.0);
        for (double v : {end.ringScale, end.ringRotation, end.playFade, end.titleSlide, end.subtitleSpacing, end.shimmer})
            QCOMPARE(v, 1.0);
        // The play symbol starts fading in at 0.3, the title at 0.45.
        QCOMPARE(splashFrameAt(0.3).playFade, 0.0);
        QVERIFY(splashFrameAt(0.4).playFade > 0.0);
        QCOMPARE(splashFrameAt(0.45).titleSlide, 0.0);
        // Elastic overshoot: above 1 somewhere inside its interval.
        double peak = 0;
        // Samples 0.01 to 0.44 in steps of a hundredth, because the test asks for an overshoot of
        // more than 5 percent but not for its exact place.
        for (int i = 1; i < 45; ++i)
            peak = std::max(peak, splashFrameAt(i / 100.0).ringScale);
        QVERIFY(peak > 1.05);
        // The expected value is the elastic formula with period 0.4 at t = 0.5: the sine runs over
        // 0.4 * 2π / 0.4, a full turn, and is 0 but for rounding, so the result is 1.
        QVERIFY(std::abs(curves::elasticOut(0.5) - (std::pow(2, -5) * std::sin(0.4 * 2 * M_PI / 0.4) + 1)) < 1e-12);
        // Cubic ease-out and ease-in-out reference points.
        QVERIFY(std::abs(curves::easeInOut(0.5) - 0.5) < 1e-6);
        // A cubic ease-out at the midpoint is 1 - 0.5³ = 0.875. The plain easeOut below is gentler
        // and stays under 0.75 there.
        QVERIFY(curves::easeOutCubic(0.5) > 0.8);
        QVERIFY(curves::easeOut(0.5) > 0.6 && curves::easeOut(0.5) < 0.75);
    }

    // What the load-error panel says: the title and body follow whether the
    // network path is missing; the server line names the stored server.
    void loadErrorTexts_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("noNetwork");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("server");
        // Holds only a fragment that the body must contain, whereas title and server are compared
        // in full.
        QTest::addColumn<QString>("body");
        QTest::newRow("no route") << "SocketException: Failed host lookup: 'tv.example'"
                                  << "http://tv.example:8080" << true << "No connection to the server"
                                  << "Server: http://tv.example:8080"
                                  << "DNS";
        QTest::newRow("other failure") << "HTTP 500"
                                       << "http://tv.example:8080" << false << "Error while loading"
                                       << "Server: http://tv.example:8080"
                                       << "HTTP 500";
        // Covers two cases at once: errno 71 must not be taken for errno 7, and a host of blanks
        // counts as not set.
        QTest::newRow("no server stored") << "OS Error: errno = 71"
                                          << "  " << false << "Error while loading"
                                          << "Server: (not set)"
                                          << "OS Error: errno = 71";
    }
    void loadErrorTexts()
    {
        QFETCH(QString, error);
        QFETCH(QString, host);
        QFETCH(bool, noNetwork);
        QFETCH(QString, title);
        QFETCH(QString, server);
        QFETCH(QString, body);
        // The language is fixed to English because the table holds the English texts; the system's
        // language must not matter.
        const auto en = lookupL(QStringLiteral("en"));
        // The vyl:: is needed: inside the class the test slot of the same name hides the free
        // function, and the call would not compile.
        const LoadErrorTexts t = vyl::loadErrorTexts(LoadFailure::fromText(error), host, *en);
        QCOMPARE(t.noNetwork, noNetwork);
        QCOMPARE(t.title, title);
        QCOMPARE(t.server, server);
        QVERIFY2(t.body.contains(body), qPrintable(t.body));
        if (noNetwork)
            QVERIFY(!t.body.contains(error)); // the hint, not the raw error
    }

    // Whether the start section is on the rail and the bar, step by step:
    // "left" (the viewer left the page), "boards", "nothing", "failed" (a
    // collection of the page ended so), "new" (a page built for other access
    // data). Each step is written as what it did: "-" went, "+" came back,
    // "=" changed nothing; and whether the section is offered afterwards.
    void startOffer_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Both result strings hold one character per step, so position n in each belongs to step
        // n.
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("offered");
        QTest::newRow("boards keep it") << QStringList{"boards"} << "=" << "y";
        // Leaving is final for these access data: boards that arrive afterwards change nothing.
        QTest::newRow("the viewer leaves for good") << QStringList{"boards", "left", "boards"} << "=-=" << "ynn";
        QTest::newRow("nothing new gives it up") << QStringList{"nothing"} << "-" << "n";
        // A failure only withholds the section. The second one finds it already gone and reports
        // no change, and the boards bring it back.
        QTest::newRow("a failed start comes back with the provider")
            << QStringList{"failed", "failed", "boards"} << "-=+" << "nny";
        // Finding nothing new turns the temporary withdrawal into a final one without a visible
        // change, which is why the boards in the third step no longer help.
        QTest::newRow("a failed start that then finds nothing new stays away")
            << QStringList{"failed", "nothing", "boards"} << "-==" << "nnn";
        QTest::newRow("the viewer leaves while it is withheld") << QStringList{"failed", "left", "boards"} << "-=="
                                                                 << "nnn";
        // The step "new" shows as "=" although the section returns, since the loop takes no change
        // from pageBuilt; only the second string, going from n to y, reveals it.
        QTest::newRow("other access data offer it again") << QStringList{"nothing", "new", "boards"} << "-==" << "nyy";
        QTest::newRow("a failure after showing boards") << QStringList{"boards", "failed", "boards"} << "=-+"
                                                         << "yny";
    }
    void startOffer()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, changes);
        QFETCH(QString, offered);
        StartOffer offer;
        QVERIFY(offer.offered());
        QString did, after;
        // All steps but "new" report under this one key. pageBuilt gets a different one, which is
        // what marks the access data as changed.
        const QByteArray key("one");
        for (const QString &step : steps) {
            // Starts afresh for each step, so a step that reports nothing is written as "=" and
            // does not inherit the change before it.
            StartOffer::Change change = StartOffer::Change::None;
            if (step == QLatin1String("left"))
                change = offer.left(key);
            else if (step == QLatin1String("boards"))
                change = offer.collected(StartOffer::Collection::Boards, key);
            else if (step == QLatin1String("nothing"))
                change = offer.collected(StartOffer::Collection::NothingNew, key);
            else if (step == QLatin1String("failed"))
                change = offer.collected(StartOffer::Collection::Failed, key);
            else
                offer.pageBuilt("other");
            did += change == StartOffer::Change::Gone ? u'-' : change == StartOffer::Change::Back ? u'+' : u'=';
            after += offer.offered() ? u'y' : u'n';
        }
        // Compared after the loop as whole strings, so a failure shows the complete course of the
        // steps and not just the first wrong one.
        QCOMPARE(did, changes);
        QCOMPARE(after, offered);
    }
};

QTEST_GUILESS_MAIN(TestShellRules)
#include "tst_shell_rules.moc"
