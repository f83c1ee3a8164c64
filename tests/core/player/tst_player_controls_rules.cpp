/*
 * Checks the rules behind the player controls as plain functions, with no player or window
 * involved. Track lists become menu entries, a volume and its remembered value become the next
 * mute state, and changes of the playing state become steps of a keep-awake counter. The trailer
 * part turns a video id into a watch or embed address and gives an empty one when the id breaks
 * the rules.
 */
#include "core/player/player_controls_rules.h"

#include <QUrlQuery>
#include <QTest>

using namespace vyl;
namespace Rules = PlayerControlsRules;

namespace {

// Sets just the id and the language, so the labels expected in the menus must come from the
// language code.
MediaTrackInfo track(const QString &id, const QString &lang)
{
    MediaTrackInfo t;
    t.id = id;
    t.language = lang;
    return t;
}

// Flattens each entry to one string, with " [x]" for checked and " (off)" for disabled, so that a
// single comparison covers text, order and both flags.
QStringList texts(const QList<TrackMenuEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.text + (e.checked ? QStringLiteral(" [x]") : QString()) +
                   (e.enabled ? QString() : QStringLiteral(" (off)"));
    return out;
}

} // namespace

class TestPlayerControlsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void audioMenu()
    {
        PlayerTracks one;
        one.audio = {track("1", "ger")};
        one.currentAudio = "1";
        // With a single track there is nothing to choose, so the menu holds one disabled line
        // instead of that track. An empty track list also gives one entry, never an empty menu.
        QCOMPARE(texts(Rules::audioEntries(one, "Original")), QStringList{"Keine weiteren Tonspuren vorhanden. (off)"});
        QCOMPARE(Rules::audioEntries(PlayerTracks{}, "Original").size(), 1);

        PlayerTracks two = one;
        // "und" is the ISO 639 code for an undetermined language; such a track takes the label
        // passed in by the caller.
        two.audio << track("2", "und");
        two.currentAudio = "2";
        const auto entries = Rules::audioEntries(two, "Originalton");
        QCOMPARE(texts(entries), (QStringList{"Deutsch", "Originalton [x]"}));
        QCOMPARE(entries[0].value, std::optional<QString>("1"));
    }

    void subtitleMenu()
    {
        QCOMPARE(texts(Rules::subtitleEntries(PlayerTracks{}, "Off", "Original")),
                 QStringList{"Keine Untertitel vorhanden. (off)"});
        PlayerTracks t;
        t.subtitles = {track("3", "eng"), track("4", "fre")};
        // With no current subtitle the "Off" entry is the checked one. Choosing a track moves the
        // mark there, so one entry is checked in either case.
        QCOMPARE(texts(Rules::subtitleEntries(t, "Off", "Original")), (QStringList{"Off [x]", "English", "Français"}));
        t.currentSubtitle = "4";
        const auto entries = Rules::subtitleEntries(t, "Off", "Original");
        QCOMPARE(texts(entries), (QStringList{"Off", "English", "Français [x]"}));
        // The "Off" entry's value never reaches the player as a track id.
        QCOMPARE(Rules::subtitleChoice(*entries[0].value), std::nullopt);
        QCOMPARE(Rules::subtitleChoice(*entries[2].value), std::optional<QString>("4"));
    }

    void volume_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("remembered");
        QTest::addColumn<int>("symbolAfter");
        // Muting stores the present volume as the memory: 40 becomes 0 and 40 is remembered,
        // replacing the earlier 100.
        QTest::newRow("mute at 40") << 40.0 << 100.0 << 0.0 << 40.0 << int(Rules::VolumeSymbol::Off);
        QTest::newRow("unmute to 40") << 0.0 << 40.0 << 40.0 << 40.0 << int(Rules::VolumeSymbol::Down);
        // Without a usable memory unmuting goes to full volume, since restoring 0 would leave the
        // player silent. The memory itself stays 0.
        QTest::newRow("unmute without memory") << 0.0 << 0.0 << 100.0 << 0.0 << int(Rules::VolumeSymbol::Up);
        QTest::newRow("negative is muted") << -5.0 << 70.0 << 70.0 << 70.0 << int(Rules::VolumeSymbol::Up);
    }
    void volume()
    {
        QFETCH(double, volume);
        QFETCH(double, before);
        const auto step = Rules::toggleMute(volume, before);
        QTEST(step.volume, "after");
        QTEST(step.beforeMute, "remembered");
        QTEST(int(Rules::volumeSymbol(step.volume)), "symbolAfter");
        // The symbol changes at exactly 50: 49.9 still shows Down, 50 shows Up.
        QCOMPARE(Rules::volumeSymbol(49.9), Rules::VolumeSymbol::Down);
        QCOMPARE(Rules::volumeSymbol(50), Rules::VolumeSymbol::Up);
    }

    void keepAwakeCountsEachChangeOnce()
    {
        // The deltas are meant to be added to a counter. An unknown earlier state counts as not
        // awake, so a first false gives 0 and never releases a request that wasn't made; repeating
        // a state adds nothing.
        QCOMPARE(Rules::keepAwakeDelta(std::nullopt, true), 1);
        QCOMPARE(Rules::keepAwakeDelta(std::nullopt, false), 0);
        QCOMPARE(Rules::keepAwakeDelta(true, true), 0);
        QCOMPARE(Rules::keepAwakeDelta(true, false), -1);
        QCOMPARE(Rules::keepAwakeDelta(false, true), 1);
    }

    void videoIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("typical") << "dQw4w9WgXcQ" << true;
        QTest::newRow("dash and underscore") << "a-b_C9" << true;
        // The accepted length ends at 64 characters, and these two rows pin both sides of that
        // limit.
        QTest::newRow("64 chars") << QString(64, 'x') << true;
        QTest::newRow("65 chars") << QString(65, 'x') << false;
        QTest::newRow("empty") << "" << false;
        // Ids go into a path or a query, so a character with a meaning there, such as "&" or "/",
        // makes the whole id invalid; it is not escaped.
        QTest::newRow("query injection") << "abc&autoplay=0" << false;
        QTest::newRow("path") << "../x" << false;
        QTest::newRow("script") << "\"><script>" << false;
        QTest::newRow("non-ascii letter") << QString::fromUtf8("äbc") << false;
        QTest::newRow("space") << "ab c" << false;
    }
    void videoIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(TrailerAddress::isValidVideoId(id), valid);
        // Both builders apply the id check themselves and answer a bad id with an empty URL, which
        // callers can test for.
        QCOMPARE(TrailerAddress::watchUrl("https://video.example", id).isEmpty(), !valid);
        QCOMPARE(TrailerAddress::embedUrl("https://video.example", id, {}).isEmpty(), !valid);
    }

    void watchAddress()
    {
        // The base address ends in a slash here, yet the result has a single one before "watch",
        // and the port is kept.
        const QUrl url = TrailerAddress::watchUrl("http://127.0.0.1:8080/", "a-b_C9");
        QCOMPARE(url.toString(), QStringLiteral("http://127.0.0.1:8080/watch?v=a-b_C9"));
    }

    void embedAddressCarriesThePlayerSettings()
    {
        const QUrl url = TrailerAddress::embedUrl("https://video.example", "abc", "https://backend.example/embed/");
        QCOMPARE(url.path(), QStringLiteral("/embed/abc"));
        const QUrlQuery q(url);
        const QList<QPair<QString, QString>> expected = {{"autoplay", "1"},
                                                         {"mute", "0"},
                                                         {"cc_lang_pref", "en"},
                                                         {"cc_load_policy", "1"},
                                                         {"color", "white"},
                                                         {"controls", "1"},
                                                         {"disablekb", "1"},
                                                         {"enablejsapi", "1"},
                                                         {"fs", "0"},
                                                         {"hl", "en"},
                                                         {"iv_load_policy", "1"},
                                                         {"loop", "0"},
                                                         {"modestbranding", "1"},
                                                         {"origin", "https://backend.example/embed/"},
                                                         {"widget_referrer", "https://backend.example/embed/"},
                                                         {"playsinline", "1"},
                                                         {"rel", "0"}};
        // Comparing lists checks the order of the parameters as well as their values. Full
        // decoding is needed because the origin contains ":" and "/", which may be percent-encoded
        // in the URL.
        QCOMPARE(q.queryItems(QUrl::FullyDecoded), expected);
        // An empty origin leaves the parameter out instead of sending it without a value.
        QVERIFY(!QUrlQuery(TrailerAddress::embedUrl("https://video.example", "abc", {})).hasQueryItem("origin"));
    }
};

QTEST_GUILESS_MAIN(TestPlayerControlsRules)
#include "tst_player_controls_rules.moc"
