/*
 * Tests the rules that turn stored settings, account data and learned keys into the lines and
 * choices of the settings pages. The functions take plain values, many of them together with a
 * text table, and return strings, optionals or small records, so the tests compare exact results
 * without opening a page. Rules that depend on the time are given "now" as an argument and do not
 * rest on the day of the run. Key learning takes a map and returns a changed one, so a test has to
 * carry the result from call to call.
 */
#include "core/config/key_bindings.h"
#include "core/settings/key_learning.h"
#include "core/settings/settings_rules.h"
#include "l10n/app_localizations.h"

#include <QTest>

using namespace vyl;
namespace sr = vyl::settings_rules;

namespace {
const L &en()
{
    static const std::shared_ptr<const L> tx = lookupL(QStringLiteral("en"));
    return *tx;
}

// The host and the address are separate fields: in the lists below only the m3u record "b" fills
// the address, while servers and portals use the host.
PlaylistRecord record(const QString &id, const QString &name, const QString &kind, const QString &host,
                      const QString &url = {})
{
    PlaylistRecord p;
    p.id = id;
    p.name = name;
    p.kind = kind;
    p.host = host;
    p.url = url;
    return p;
}

// The result always holds an account, even when every field is blank. The case of no answer at all
// is an empty optional, which the table builds itself. A default QDateTime stands for an account
// without an expiry date.
std::optional<XtreamAccount> account(QDateTime expiry, QString status, bool trial, std::optional<int> active,
                                     std::optional<int> max)
{
    XtreamAccount a;
    a.expiry = expiry;
    a.status = status;
    a.trial = trial;
    a.activeConnections = active;
    a.maxConnections = max;
    return a;
}
} // namespace

// Makes the optional usable as the type of a test data column.
Q_DECLARE_METATYPE(std::optional<XtreamAccount>)

class TestSettingsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accountCard_data()
    {
        QTest::addColumn<std::optional<XtreamAccount>>("account");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QStringList>("lines"); // expiry, status, connections
        // "now" is 05.03.2026 12:00 local time.
        const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
        // 30 hours are one full day and a quarter, which counts as 1 day. The expiry falls on
        // 06.03. at 18:00.
        QTest::newRow("30 hours left: 1 day")
            << account(now.addSecs(30 * 3600), "Active", false, 1, 2) << true << false
            << QStringList{"Runs until 06.03.2026  (1 days left)", "Status: Active", "Connections: 1 / 2"};
        // The expiry at 08:00 is on the next calendar day, yet 0 days are left: full spans of 24
        // hours count, not dates. An empty status leaves its line empty.
        QTest::newRow("20 hours left: 0 days") << account(now.addSecs(20 * 3600), QString(), false, {}, {}) << true
                                               << false << QStringList{"Runs until 06.03.2026  (0 days left)", "", ""};
        // The number of active connections is unknown here and shown as 0, because the maximum is
        // known.
        QTest::newRow("expired yesterday")
            << account(now.addDays(-1), "Expired", false, {}, 1) << true << true
            << QStringList{"Expired on 04.03.2026", "Status: Expired", "Connections: 0 / 1"};
        // The other way round: the active number is known but the maximum is not, so there is no
        // connections line. A trial is added to the status in brackets.
        QTest::newRow("trial, no expiry") << account(QDateTime(), "Active", true, 0, {}) << true << false
                                          << QStringList{"", "Status: Active (Trial)", ""};
        // An account without any content hides the card just as a missing answer does in the next
        // row.
        QTest::newRow("empty account (other sources)")
            << account(QDateTime(), QString(), false, {}, {}) << false << false << QStringList{"", "", ""};
        QTest::newRow("no answer") << std::optional<XtreamAccount>() << false << false << QStringList{"", "", ""};
    }
    void accountCard()
    {
        QFETCH(std::optional<XtreamAccount>, account);
        QFETCH(bool, shown);
        QFETCH(bool, expired);
        QFETCH(QStringList, lines);
        // Has to be the same moment as in accountCard_data(), since the expiry dates there were
        // counted from it.
        const QDateTime now(QDate(2026, 3, 5), QTime(12, 0));
        const sr::AccountCard card = sr::accountCardFor(account, now, en());
        QCOMPARE(card.shown, shown);
        QCOMPARE(card.expired, expired);
        QCOMPARE(card.expiryLine, lines[0]);
        QCOMPARE(card.statusLine, lines[1]);
        QCOMPARE(card.connectionsLine, lines[2]);
    }

    void daysLeftCutsTowardZero()
    {
        const QDateTime now(QDate(2026, 1, 1), QTime(0, 0));
        QCOMPARE(sr::daysLeft(now.addSecs(47 * 3600), now), 1);
        // A result of 0 covers almost a day on either side of now, so it does not tell whether the
        // account has run out; the card has its own expired flag for that.
        QCOMPARE(sr::daysLeft(now.addSecs(-20 * 3600), now), 0);
        // 30 hours ago is minus one and a quarter days, which gives -1; rounding down would give
        // -2.
        QCOMPARE(sr::daysLeft(now.addSecs(-30 * 3600), now), -1);
        // Day and month are filled up to two digits, but the year is not filled up to four.
        QCOMPARE(sr::formatDate(QDate(987, 1, 2)), QStringLiteral("02.01.987"));
    }

    void playlistRowsByKind()
    {
        // One record for each kind plus one without a kind. The address of "b" carries a user name
        // and password twice, before the host and in the query, so both places are covered.
        const QList<PlaylistRecord> lists = {
            record("a", "Main", "xtream", "http://tv.example:80"),
            record("b", "", "m3u", "", "http://u:p@lists.example/get.php?username=u&password=geheim&type=m3u"),
            record("c", "Box", "stalker", "http://portal.example/c/"),
            record("d", "ARD Mediathek", "ard", ""),
            record("e", "Old", "", "http://old.example"), // no kind: Xtream
        };
        const auto rows = sr::playlistRows(lists, "c", en());
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].subtitle, QStringLiteral("http://tv.example:80"));
        // Record "b" has no name, so a general title takes its place.
        QCOMPARE(rows[1].title, QStringLiteral("List"));
        // The address never shows its user-info, user name or password.
        QCOMPARE(rows[1].subtitle,
                 QStringLiteral("M3U · http://lists.example/get.php?username=***&password=***&type=m3u"));
        QCOMPARE(rows[2].subtitle, QStringLiteral("Portal · http://portal.example/c/"));
        QCOMPARE(rows[3].subtitle, QStringLiteral("ARD Mediathek"));
        QCOMPARE(rows[4].subtitle, QStringLiteral("http://old.example"));
        for (const auto &r : rows) {
            QCOMPARE(r.active, r.id == "c");
            // Holds for the active list as well: with five lists stored, each of them may be
            // deleted.
            QVERIFY(r.deletable);
        }
        // One stored list cannot be deleted.
        QVERIFY(!sr::playlistRows({lists[0]}, "a", en()).first().deletable);
    }

    void accessGroupMarksOnlyTheActiveList()
    {
        const QList<PlaylistRecord> lists = {record("1", "One", "xtream", "http://one.example"),
                                             record("2", "", "xtream", "http://two.example"),
                                             record("3", "Three", "m3u", "")};
        const auto entries = sr::accessGroupEntries(lists, "2", en());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].subtitle, QStringLiteral("http://one.example"));
        // Exactly the list with the id "2" is marked.
        QVERIFY(!entries[0].active && entries[1].active && !entries[2].active);
        QCOMPARE(entries[1].title, QStringLiteral("http://two.example")); // no name: the host
        // The active entry carries its mark in the text too, in front of the host.
        QCOMPARE(entries[1].subtitle, QStringLiteral("Active · http://two.example"));
        // An m3u record without a host gives an empty subtitle; its name still serves as the
        // support label in the next line.
        QCOMPARE(entries[2].subtitle, QString());
        QCOMPARE(entries[2].supportLabel, QStringLiteral("Three"));
    }

    // The dialog that adds a playlist: a portal reuses the server and user
    // fields for its address and MAC; only Xtream asks for a password.
    void addPlaylistFields()
    {
        // Puts the six flags into a list in a fixed order: note, address, host, user, password,
        // portal. The expected lists below are read in that order, so a change here has to be made
        // in all four.
        const auto fields = [](SetupKind k) {
            const sr::AddPlaylistFields f = sr::addPlaylistFieldsFor(k);
            return QList<bool>{f.ardNote, f.url, f.host, f.user, f.pass, f.portal};
        };
        QCOMPARE(fields(SetupKind::xtream), (QList<bool>{false, false, true, true, true, false}));
        QCOMPARE(fields(SetupKind::m3u), (QList<bool>{false, true, false, false, false, false}));
        QCOMPARE(fields(SetupKind::stalker), (QList<bool>{false, false, true, true, false, true}));
        QCOMPARE(fields(SetupKind::ard), (QList<bool>{true, false, false, false, false, false}));
    }

    void firstRefusedFieldInFormOrder()
    {
        SetupErrors e;
        // Without any error there is no message, rather than an empty one.
        QCOMPARE(sr::firstSetupMessage(e), std::nullopt);
        // The errors are set from the last field of the form to the first, so each new one has to
        // take over from those before it: password, user name, server, m3u address.
        e.pass = SetupMessage::PasswordMissing;
        e.user = SetupMessage::UsernameMissing;
        QCOMPARE(sr::firstSetupMessage(e), std::optional(SetupMessage::UsernameMissing));
        e.server = SetupMessage::UrlScheme;
        QCOMPARE(sr::firstSetupMessage(e), std::optional(SetupMessage::UrlScheme));
        e.m3u = SetupMessage::M3uUrlMissing;
        QCOMPARE(sr::firstSetupMessage(e), std::optional(SetupMessage::M3uUrlMissing));
        // What the dialog checks for a portal without a MAC address.
        SetupInput in;
        in.kind = SetupKind::stalker;
        in.server = QStringLiteral("http://portal.example");
        // Only two of the six groups of a MAC address. The server address is valid, so the first
        // message is the one about the MAC.
        in.mac = QStringLiteral("00:1A");
        QCOMPARE(sr::firstSetupMessage(validateSetup(in, SetupLock{})), std::optional(SetupMessage::MacFormat));
    }

    void summaries()
    {
        QCOMPARE(sr::extraContentSummary(true), QStringLiteral("Radio"));
        QCOMPARE(sr::extraContentSummary(false), QStringLiteral("alles aus"));
        QCOMPARE(sr::recordingsSummary(std::nullopt, en()), QStringLiteral("Default (Downloads/IPTV-Aufnahmen)"));
        QCOMPARE(sr::recordingsSummary(QStringLiteral("/media/rec"), en()), QStringLiteral("/media/rec"));
        // The two ends have words of their own: 0.0 is the automatic size and 1.0 the full one.
        // Values between them are shown in percent.
        QCOMPARE(sr::videoScaleLabel(0.0, en()), en().setVideoScaleAuto());
        QCOMPARE(sr::videoScaleLabel(1.0, en()), en().setVideoScaleFull());
        QCOMPARE(sr::videoScaleLabel(0.75, en()), QStringLiteral("75 %"));
        QCOMPARE(sr::videoScaleLabel(0.6, en()), QStringLiteral("50 %")); // matches no option
        QCOMPARE(sr::startSummary(false, true, en()), en().setStartsByItself());
        QCOMPARE(sr::startSummary(false, false, en()), en().setStartsOnDemand());
        // With false the buffer is a fixed one and the given seconds are shown as they are.
        QCOMPARE(sr::bufferSummary(false, 12, en()), QStringLiteral("12 seconds fixed"));
        // The version and build number are written out here, so this line has to change whenever
        // they do.
        QCOMPARE(sr::installedVersionLine(), QStringLiteral("Installiert: 1.19.213 (285)"));
    }

    void bufferHintBoundaries_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("hint");
        // The rows stand on both sides of each limit: tight up to 6 seconds, balanced from 7 to
        // 15, calm from 16 to 35, large from 36.
        QTest::newRow("6") << 6 << en().setBufferHintTight();
        QTest::newRow("7") << 7 << en().setBufferHintBalanced();
        QTest::newRow("15") << 15 << en().setBufferHintBalanced();
        QTest::newRow("16") << 16 << en().setBufferHintCalm();
        QTest::newRow("35") << 35 << en().setBufferHintCalm();
        QTest::newRow("36") << 36 << en().setBufferHintLarge();
        // A stored value far above the last limit still gets the last hint.
        QTest::newRow("90 stored") << 90 << en().setBufferHintLarge();
    }

    void bufferHintBoundaries()
    {
        QFETCH(int, seconds);
        QFETCH(QString, hint);
        QCOMPARE(sr::bufferHint(seconds, en()), hint);
    }

    void bufferLearnedValue()
    {
        QCOMPARE(sr::bufferLearnedValue(12, 12, en()), QStringLiteral("12 s"));
        // A first value of 0 means that nothing was learned yet, so the second value is shown and
        // marked as the starting value.
        QCOMPARE(sr::bufferLearnedValue(0, 30, en()), QStringLiteral("30 s (starting value)"));
    }

    void videoScaleRateLines_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("copy");
        QTest::addColumn<double>("direct");
        QTest::addColumn<QStringList>("lines");
        const QString hint = en().setVideoScaleRateHint();
        // The rate is shown in millions, so 62,208,000 becomes 62. The hint follows as the last
        // line whenever there is a rate to show.
        QTest::newRow("copy 62,208,000: 62 / 30")
            << 0.0 << 62'208'000.0 << 0.0 << QStringList{en().setVideoScaleSafePathRate(62, 30), hint};
        // 248.8 million becomes 249, so the value is rounded and not cut. The line for the copy
        // path comes first.
        QTest::newRow("both") << 0.0 << 62'208'000.0 << 248'800'000.0
                              << QStringList{en().setVideoScaleSafePathRate(62, 30),
                                             en().setVideoScaleFastPathRate(249), hint};
        QTest::newRow("only direct") << 0.0 << 0.0 << 99'600'000.0
                                     << QStringList{en().setVideoScaleFastPathRate(100), hint};
        // A rate of 0 counts as not learned and gets no line. With both missing the hint goes too,
        // so the list is empty.
        QTest::newRow("nothing learned") << 0.0 << 0.0 << 0.0 << QStringList{};
        // Both rates are known, but the lines belong to the automatic size, scale 0.0, and a fixed
        // scale shows none.
        QTest::newRow("fixed size") << 0.75 << 62'208'000.0 << 99'600'000.0 << QStringList{};
    }

    void videoScaleRateLines()
    {
        QFETCH(double, scale);
        QFETCH(double, copy);
        QFETCH(double, direct);
        QFETCH(QStringList, lines);
        QCOMPARE(sr::videoScaleRateLines(scale, copy, direct, en()), lines);
    }

    void tmdbKeyToApply_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored"); // null: refused
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("blanks") << "  \t " << QString();
        QTest::newRow("placeholder") << "HIER_TMDB_KEY_EINTRAGEN" << QString();
        // Blanks and line breaks are removed before the comparison, so a pasted placeholder is
        // refused as well.
        QTest::newRow("placeholder pasted") << " HIER_TMDB_KEY_EINTRAGEN\n" << QString();
        // An accepted key is stored without the blanks around it.
        QTest::newRow("surrounding blanks") << "  abc123 \n"
                                            << "abc123";
    }

    void tmdbKeyToApply()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        const std::optional<QString> key = sr::tmdbKeyToApply(field);
        // A null string in the table stands for a refused key. isNull() is used because an empty
        // string that is not null would count as an expected key.
        QCOMPARE(key.has_value(), !stored.isNull());
        if (key)
            QCOMPARE(*key, stored);
    }

    void tmdbAddressesWithoutScheme()
    {
        QCOMPARE(sr::withoutScheme(QString::fromLatin1(sr::DefaultTmdbApiSettingsUrl)),
                 QStringLiteral("www.themoviedb.org/settings/api"));
        // An address without a scheme comes back unchanged.
        QCOMPARE(sr::withoutScheme(QStringLiteral("example.org/x")), QStringLiteral("example.org/x"));
    }

    void learningMovesAKeyBetweenActions()
    {
        using namespace key_learning;
        // learn() returns the new map, so each result is assigned and handed to the next call.
        LearnedMap map = learn({}, PlayerAction::seekBack, Qt::Key_F5);
        map = learn(map, PlayerAction::playPause, Qt::Key_F5);
        QCOMPARE(map, (LearnedMap{{"playPause", Qt::Key_F5}})); // a key serves one action
        // A key that is another action's default: the learned entry wins.
        map = learn(map, PlayerAction::playPause, Qt::Key_Left);
        QCOMPARE(KeyBindings::actionFor(Qt::Key_Left, map), PlayerAction::playPause);
        QCOMPARE(KeyBindings::actionFor(Qt::Key_F5, map), std::nullopt);
        // Learning adds to the defaults: Return still works for play/pause beside the learned
        // Left.
        QCOMPARE(KeyBindings::actionFor(Qt::Key_Return, map), PlayerAction::playPause); // defaults stay
        const auto rows = keyRows(map, en());
        QCOMPARE(rows[0].subtitle, QStringLiteral("Learned: Left"));
        // The other action goes on listing Left as its default, although pressing it now leads to
        // play/pause.
        QVERIFY(rows[1].subtitle.startsWith(QStringLiteral("Default: Left"))); // still listed there
        // The map held only this one entry, so it is empty after the reset.
        QCOMPARE(reset(map, PlayerAction::playPause), LearnedMap());
    }

    void keyWithoutLabel()
    {
        // The map is keyed by the action's name as text. No label is known for this key code, so
        // the row shows the code itself in hexadecimal.
        const auto rows = key_learning::keyRows({{"exitFullscreen", 0x1234567}}, en());
        QCOMPARE(rows[4].subtitle, QStringLiteral("Learned: Taste 0x1234567"));
        QVERIFY(rows[0].subtitle.startsWith(QStringLiteral("Default: ")));
        // The rows have a fixed order with exitFullscreen at index 4, whatever was learned. A new
        // action placed before it would shift the indexes used here.
        QVERIFY(!rows[0].learned && rows[4].learned);
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
