/*
 * Drives the Stalker portal source against a fake portal on a local HTTP server and checks both
 * what callers get back and which requests the portal saw. The derivation tests need no server:
 * they compare addresses, identity strings, logos and pseudo-addresses as plain text. The other
 * tests put a FakeStalker over a listening FakeProvider, ask through StalkerSource, XtreamClient
 * or PseudoAddresses, then count requests by their action name. Tokens and lists outlive the
 * StalkerSource object that fetched them, so the order of calls inside a test matters and a later
 * count builds on the earlier ones.
 */
#include "core/config/settings_fixture.h"
#include "core/playback/pseudo_address.h"
#include "core/shell/load_failure.h"
#include "core/source/stable_id.h"
#include "core/source/stalker_answers.h"
#include "core/source/stalker_source.h"
#include "core/net/http_client.h"
#include "core/utils/redact.h"
#include "core/xtream/xtream_client.h"
#include "l10n/app_localizations.h"
#include "support/fake_provider.h"
#include "support/fake_stalker.h"

#include <QImage>
#include <QTest>

using namespace vyl;
using test::FakeProvider;
using test::FakeStalker;

namespace {

// The sizes carry the expected numbers below: 30 movies make three pages at 14 or at 10 a page,
// and the channel and series counts come back as list lengths.
test::CatalogueSizes small()
{
    test::CatalogueSizes s;
    s.channels = 5;
    s.movies = 30;
    s.series = 3;
    return s;
}

// The value a request carried for a query item.
QString item(const test::FakeHttpServer::Request &r, const char *key)
{
    // queryItemValue gives an empty string for an absent item as well as for an empty one, so a
    // test that cares about presence has to ask hasQueryItem.
    return r.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

class TestStalkerSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and each data row. Without it a token or list
    // kept from one row would save requests in the next and upset the counts.
    void cleanup() { StalkerSource::forget(); }

    // The rows spell one portal and one box in different ways, which is why there is no column for
    // the expected result: each row must end in the same four strings.
    void derivedValues_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mac");
        QTest::newRow("client page with slash") << "http://portal.example:8080/stalker/c/"
                                                << "00:1a:79:ab:cd:ef";
        // Blanks before the address and after the MAC must go, as they easily come along when text
        // is pasted.
        QTest::newRow("client page") << " http://portal.example:8080/stalker/c"
                                     << "00:1A:79:AB:CD:EF ";
        QTest::newRow("root with slashes") << "http://portal.example:8080/stalker//"
                                           << " 00:1a:79:AB:cd:ef";
        // Typed with hyphens (the form check takes them): the portal knows
        // the box only by the colon form.
        QTest::newRow("hyphens") << "http://portal.example:8080/stalker/" << "00-1a-79-ab-cd-ef";
    }
    void derivedValues()
    {
        QFETCH(QString, host);
        QFETCH(QString, mac);
        // The MAC travels in the username field of the config, the same field that
        // catalogueThroughTheClient overwrites.
        const StalkerSource s(XtreamConfig{host, mac, {}, SourceKind::stalker, {}});
        QCOMPARE(s.base(), QStringLiteral("http://portal.example:8080/stalker"));
        QCOMPARE(s.mac(), QStringLiteral("00:1A:79:AB:CD:EF"));
        // The key joins the normalised base and MAC, so two spellings of the same box cannot end
        // up under two keys.
        QCOMPARE(s.key(), QStringLiteral("http://portal.example:8080/stalker|00:1A:79:AB:CD:EF"));
        QCOMPARE(s.cookie(), QStringLiteral("mac=00:1A:79:AB:CD:EF; stb_lang=de; timezone=Europe/Berlin"));
    }

    // An empty expected logo means the value is refused, so the caller gets no address at all
    // instead of a doubtful one.
    void logoRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("logo");
        const QString b = QStringLiteral("http://p/stalker/misc/logos/320/");
        QTest::newRow("file name") << " x.png " << b + "x.png";
        QTest::newRow("empty") << "  " << QString();
        QTest::newRow("address kept") << "https://cdn.example/l/1.png"
                                      << "https://cdn.example/l/1.png";
        // The slash stays a separator while the blank, "?" and "#" are escaped. Left as they are,
        // "?" would start a query and "#" a fragment, and the file name would be cut short.
        QTest::newRow("segments encoded") << "a b/c?d#e.png" << b + "a%20b/c%3Fd%23e.png";
        QTest::newRow("climbs out") << "../../etc/passwd" << QString();
        QTest::newRow("climbs out inside") << "logos/../../x.png" << QString();
        // A complete http address is kept only if its path does not climb; the check for ".." is
        // not limited to relative names.
        QTest::newRow("climbing address") << "http://cdn.example/a/../../x.png" << QString();
        QTest::newRow("local file") << "file:///etc/passwd" << QString();
        QTest::newRow("script") << "javascript:alert(1)" << QString();
        // Begins with "http" yet is another scheme, so a bare prefix test without the "://" would
        // let it through.
        QTest::newRow("lookalike scheme") << "httpx://cdn.example/x.png" << QString();
    }
    void logoRule()
    {
        QFETCH(QString, value);
        QFETCH(QString, logo);
        QCOMPARE(stalker::logo(QStringLiteral("http://p/stalker"), value), logo);
    }

    void pseudoAddresses()
    {
        // The literal pins the encoded form, then unwrap has to give the command and the episode
        // back as two separate values.
        const QString ep = StalkerSource::wrap(QStringLiteral("/media/series/5.mpg"), QStringLiteral("12"));
        QCOMPARE(ep, QStringLiteral("stalker://L21lZGlhL3Nlcmllcy81Lm1wZ3wxMg==")); // padded as the standard asks
        const auto c = stalker::unwrap(ep);
        QVERIFY(c);
        QCOMPARE(c->command, QStringLiteral("/media/series/5.mpg"));
        QCOMPARE(c->episode, QStringLiteral("12"));
        // Null, not merely empty: this is how a channel or movie is told from an episode, and
        // resolve() below shows that only an episode sends a "series" item.
        QVERIFY(stalker::unwrap(StalkerSource::wrap(QStringLiteral("ffmpeg http://x/ch/1_")))->episode.isNull());
        // All five characters belong to the Base64 alphabet; it is the length that cannot be
        // right, since a last group of one character holds only six bits.
        QVERIFY(!stalker::unwrap(QStringLiteral("stalker://ch/42"))); // not Base64
        // The payload is valid Base64, but the bytes FF and FE never occur in UTF-8, so the
        // refusal has to come from the second decoding step.
        QVERIFY(!stalker::unwrap(QStringLiteral("stalker://") +
                                 QString::fromLatin1(QByteArray("\xff\xfe").toBase64()))); // not UTF-8
    }

    // Everything the catalogue asks for, through the client, with the box's
    // identity on every request.
    void catalogueThroughTheClient()
    {
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        // The fake knows the box in upper case while the config below has it in lower case, so the
        // lists arrive only if the MAC is normalised before it is sent.
        FakeStalker portal(provider, QStringLiteral("00:1A:79:AB:CD:EF"));
        XtreamConfig config = portal.config();
        config.username = QStringLiteral("00:1a:79:ab:cd:ef"); // typed in lower case
        const XtreamClient client(config);

        const auto live = test::await(client.getLiveCategories());
        QCOMPARE(live.size(), 3); // "*" dropped
        QCOMPARE(live.first()->name, QStringLiteral("itv 1"));
        QCOMPARE(test::await(client.getVodCategories()).size(), 3);
        // Movie categories are asked with get_categories and a type, whereas the live ones use
        // get_genres, as tokenRenewal counts.
        QCOMPARE(portal.requests("get_categories").last().query.queryItemValue("type"), QStringLiteral("vod"));

        const auto channels = test::await(client.getLiveStreams());
        QCOMPARE(channels.size(), 5);
        // A channel without an id gets one hashed from its command, which stays the same from load
        // to load as long as the command does. The next channel keeps the number the portal gave
        // it.
        QCOMPARE(channels.first()->id, stableId(u"ffmpeg http://localhost/ch/1000_")); // no "id"
        QCOMPARE(channels.at(1)->id, 1001);
        // chopped(3) cuts the client page ending off the portal address, which leaves the root
        // that the logo rule builds on.
        QCOMPARE(channels.at(1)->logo, portal.portalUrl().chopped(3) + "/misc/logos/320/1001.png");
        // The fake serves the logos it names, so they can be seen by hand.
        QVERIFY(!QImage::fromData(test::await(HttpClient().get(channels.at(1)->logo)).body).isNull());
        QCOMPARE(channels.at(1)->categoryId, QStringLiteral("2"));
        QCOMPARE(stalker::unwrap(channels.at(1)->url)->command, QStringLiteral("ffmpeg http://localhost/ch/1001_"));

        const auto movies = test::await(client.getVodStreams());
        QCOMPARE(movies.size(), 30);
        // The pages hold 14, 14 and 2 movies; a fourth request would mean that the total was
        // ignored.
        QCOMPARE(portal.count("get_ordered_list"), 3); // 30 items, 14 a page
        QCOMPARE(movies.first()->plot, QStringLiteral("Inhalt 1"));
        QVERIFY(!QImage::fromData(test::await(HttpClient().get(movies.first()->icon)).body).isNull());
        QCOMPARE(movies.first()->year, 1990);
        QCOMPARE(test::await(client.getVodStreams(QStringLiteral("2"))).size(), 10);

        const auto series = test::await(client.getSeries());
        QCOMPARE(series.size(), 3);
        const auto details = test::await(client.getSeriesDetails(FakeStalker::seriesId(1)));
        QCOMPARE(details.episodes.size(), 1);
        const EpisodeList eps = details.season(1);
        QCOMPARE(eps.size(), 3);
        QCOMPARE(eps.at(1)->title, QStringLiteral("Folge 2"));
        QCOMPARE(eps.at(1)->episodeNum, 2);
        // The id is hashed from the series part 5001 and the episode number 2, so episode 2 of
        // another series hashes a different text.
        QCOMPARE(eps.at(1)->id, stableId(u"5001-2"));

        // Kept: asking again costs nothing, and one handshake served it all.
        const int before = provider.requests().size();
        test::await(client.getLiveStreams());
        test::await(client.getVodStreams());
        test::await(client.getLiveCategories());
        // Series 0 was not opened before. That it costs no request shows that the episodes come
        // out of what getSeries already loaded.
        test::await(client.getSeriesDetails(FakeStalker::seriesId(0)));
        QCOMPARE(provider.requests().size(), before);
        QCOMPARE(portal.count("handshake"), 1);
        QCOMPARE(portal.count("get_profile"), 1);

        // The handshake is what fetches the token, so it goes out with no Authorization header and
        // an empty token item.
        const auto hello = portal.requests("handshake").first();
        QCOMPARE(hello.header("Authorization"), QByteArray());
        QCOMPARE(item(hello, "token"), QStringLiteral(""));
        // Any later call would do here; this one shows the full identity a portal request carries
        // once the token is known: cookie, both agents, referer and bearer token.
        const auto any = portal.requests("get_all_channels").first();
        QCOMPARE(any.path, QStringLiteral("/stalker/portal.php"));
        QCOMPARE(any.header("Cookie"), QByteArray("mac=00:1A:79:AB:CD:EF; stb_lang=de; timezone=Europe/Berlin"));
        QCOMPARE(any.header("User-Agent"), QByteArray(StalkerSource::BoxAgent));
        QCOMPARE(any.header("X-User-Agent"), QByteArray("Model: MAG250; Link: WiFi"));
        QCOMPARE(any.header("Referer"), (portal.portalUrl()).toUtf8());
        QCOMPARE(any.header("Authorization"), "Bearer " + portal.token().toUtf8());
        QCOMPARE(item(any, "JsHttpRequest"), QStringLiteral("1-xml"));
    }

    void paging_data()
    {
        QTest::addColumn<bool>("sendTotal");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("items");
        QTest::newRow("30 items, 14 a page") << true << 14 << false << 3 << 30;
        // The total is a multiple of the page size, the case where an off-by-one in the page count
        // would ask for an empty fourth page.
        QTest::newRow("exact pages") << true << 10 << false << 3 << 30;
        // With no total there is no way to tell how many pages follow, so the 14 movies of page
        // one are the whole result.
        QTest::newRow("no total: first page only") << false << 14 << false << 1 << 14;
        // One movie a page and no end in sight: the limit stops after 400 requests, and the 400
        // movies read so far are still returned.
        QTest::newRow("endless portal: 400 pages at most") << true << 1 << true << 400 << 400;
    }
    void paging()
    {
        QFETCH(bool, sendTotal);
        QFETCH(int, perPage);
        QFETCH(bool, endless);
        QFETCH(int, pages);
        QFETCH(int, items);
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        portal.setSendTotal(sendTotal);
        portal.setPerPage(perPage);
        portal.setEndlessPages(endless);
        const auto movies = test::await(StalkerSource(portal.config()).getVodStreams());
        QCOMPARE(portal.count("get_ordered_list"), pages);
        QCOMPARE(movies.size(), items);
        const auto first = portal.requests("get_ordered_list").first();
        // The whole query is compared, including the order of its items. Pages count from 1, and
        // "*" stands for every category.
        QCOMPARE(first.query.toString(QUrl::FullyDecoded),
                 QStringLiteral("type=vod&action=get_ordered_list&category=*&sortby=added&p=1&JsHttpRequest=1-xml"));
    }

    // A 401 renews the token once; a second 401 gives nothing and no third
    // handshake. What failed is not kept.
    void tokenRenewal()
    {
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        // Each call in this test uses a new temporary StalkerSource, so a handshake count that
        // stays at 1 can only come from state shared between them.
        QCOMPARE(test::await(StalkerSource(portal.config()).getLiveStreams()).size(), 5);
        QCOMPARE(portal.count("handshake"), 1);

        portal.expireToken();
        QCOMPARE(test::await(StalkerSource(portal.config()).categoriesFor(QStringLiteral("live"))).size(), 3);
        QCOMPARE(portal.count("handshake"), 2);
        QCOMPARE(portal.count("get_genres"), 2); // the refused one and the repeat

        portal.clearCounts();
        // From here on every list call is refused: the first try, one handshake, the repeat, then
        // an empty list. That makes one handshake and two list requests.
        portal.failCalls(401);
        QVERIFY(test::await(StalkerSource(portal.config()).getVodStreams()).isEmpty());
        QCOMPARE(portal.count("handshake"), 1);
        QCOMPARE(portal.count("get_ordered_list"), 2);
        // A single 403 still ends with all 30 movies in one call, unlike the 500 below, where the
        // caller gets an empty list and has to ask again.
        portal.failCalls(403, 1);
        QVERIFY(test::await(StalkerSource(portal.config()).getVodStreams()).size() == 30); // not kept empty
        portal.failCalls(500, 1);
        QVERIFY(test::await(StalkerSource(portal.config()).categoriesFor(QStringLiteral("series"))).isEmpty());
        // The second ask reaches the portal because the empty answer to the 500 was not stored as
        // the list.
        QCOMPARE(test::await(StalkerSource(portal.config()).categoriesFor(QStringLiteral("series"))).size(), 3);
    }

    // A portal that refuses the box says so instead of answering empty
    // lists; the refusal names the portal, never the MAC, and is not kept.
    void refusedBoxIsReported()
    {
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        XtreamConfig stranger = portal.config();
        stranger.username = QStringLiteral("00:1A:79:00:00:01");
        // Generic because the tasks return different list types. It gives back the caught error
        // for inspection, or nothing if the task ended normally; another exception type passes
        // through and fails the test.
        auto refusal = [](auto task) -> std::optional<PeerLoadError> {
            try {
                test::await(std::move(task));
            } catch (const PeerLoadError &e) {
                return e;
            }
            return std::nullopt;
        };
        const auto live = refusal(StalkerSource(stranger).getLiveStreams());
        QVERIFY2(live, "the channel list of a refused box ended without an error");
        QCOMPARE(live->title, L::of()->portalRefusedTitle());
        // Splitting at "/" makes fields 0 to 2 the scheme, an empty part and the host with its
        // port, so the message must name the server but need not show the path.
        QVERIFY2(live->peer.contains(portal.portalUrl().section('/', 0, 2)), qPrintable(live->peer));
        // what() is checked with the visible texts, since a log line may use it. The comparison
        // ignores case because a MAC can be written either way.
        for (const QString &text : {live->title, live->peer, live->body, QString::fromUtf8(live->what())})
            QVERIFY2(!text.contains(QStringLiteral("00:1A:79:00:00:01"), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(refusal(StalkerSource(stranger).categoriesFor(QStringLiteral("vod"))));
        QVERIFY(refusal(StalkerSource(stranger).getSeries()));
        // A stream of the refused box stays its pseudo-address.
        const QString address = StalkerSource::wrap(QStringLiteral("ffmpeg http://x/ch/1"));
        QCOMPARE(test::await(StalkerSource(stranger).resolve(address)), address);
        // The box once known gets its lists.
        QCOMPARE(test::await(StalkerSource(portal.config()).getLiveStreams()).size(), 5);
    }

    void resolve_data()
    {
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QString>("kind");
        QTest::newRow("channel, ffmpeg prefix") << true << "live";
        QTest::newRow("channel, bare address") << false << "live";
        QTest::newRow("movie") << true << "movie";
        QTest::newRow("episode") << true << "series";
    }
    // Takes an address from a list as the app would, resolves it, and checks both the final stream
    // address and the create_link request behind it.
    void resolve()
    {
        QFETCH(bool, prefix);
        QFETCH(QString, kind);
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        // Decides whether the portal puts "ffmpeg " before the link it answers. The expected
        // address is the same either way, so the prefix has to be stripped.
        portal.setLinkPrefix(prefix);
        StalkerSource source(portal.config());
        QString address;
        QString expected = provider.baseUrl() + "/" + kind + "/anna/geheim/";
        if (kind == QLatin1String("live")) {
            // Channels count from 1000, so index 2 is 1002; in the same way movie index 3 is
            // 100003.
            address = test::await(source.getLiveStreams()).at(2)->url;
            expected += "1002.ts";
        } else if (kind == QLatin1String("movie")) {
            address = test::await(source.getVodStreams()).at(3)->url;
            expected += "100003.ts";
        } else {
            address = test::await(source.episodesOf(FakeStalker::seriesId(2))).at(1)->url;
            // Made of 5002 for series 2 and a final 2 for its second episode, index 1.
            expected += "50022.ts";
        }
        QCOMPARE(test::await(source.resolve(address)), expected);
        const auto r = portal.requests("create_link").last();
        // Episodes are asked for as "vod" too; the "series" item with the episode number is the
        // only thing that sets them apart from a movie.
        QCOMPARE(item(r, "type"), kind == QLatin1String("live") ? QStringLiteral("itv") : QStringLiteral("vod"));
        QCOMPARE(r.query.hasQueryItem("series"), kind == QLatin1String("series"));
        if (kind == QLatin1String("series")) {
            QCOMPARE(item(r, "cmd"), QStringLiteral("/media/series/5002.mpg"));
            QCOMPARE(item(r, "series"), QStringLiteral("2"));
        }
        QCOMPARE(item(r, "forced_storage"), QStringLiteral("undefined"));
        QCOMPARE(item(r, "disable_ad"), QStringLiteral("0"));
    }

    // What the portal names is played only when it is a network stream; a
    // portal that names nothing gives a clear error, not a failed open.
    void playerRefusesWhatIsNoStream()
    {
        test::SettingsFixture settings;
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        // PseudoAddresses::resolve takes nothing but the address, so the portal and MAC have to be
        // in the settings before the first call.
        test::await(settings.s.saveStalker(portal.mac(), portal.portalUrl()));
        const QString channel = test::await(StalkerSource(portal.config()).getLiveStreams()).first()->url;
        // A good link first: it proves that the setup works, so the refusals below are due to the
        // changed answers.
        QVERIFY(test::await(PseudoAddresses::resolve(channel)).startsWith(provider.baseUrl() + "/live/"));

        // Returns "no error" when nothing was thrown, so a missing refusal fails the text check
        // with a readable message.
        auto refusal = [&]() -> QString {
            try {
                test::await(PseudoAddresses::resolve(channel));
            } catch (const PseudoAddressError &e) {
                return e.message();
            }
            return QStringLiteral("no error");
        };
        portal.setLinkAnswer(QStringLiteral("ffmpeg file:///etc/passwd"));
        QVERIFY2(refusal().contains(QStringLiteral("nicht abgespielt")), qPrintable(refusal()));
        portal.setLinkAnswer(QStringLiteral("ffmpeg  /dev/video0"));
        QVERIFY2(refusal().contains(QStringLiteral("nicht abgespielt")), qPrintable(refusal()));
        // An empty answer has its own message, apart from the one for an address that may not be
        // played.
        portal.setLinkAnswer(QStringLiteral(""));
        QVERIFY2(refusal().contains(QStringLiteral("keine Adresse")), qPrintable(refusal()));
        portal.setLinkAnswer(QStringLiteral("ffmpeg rtsp://cam.example/live"));
        // rtsp counts as a network stream as well as http. The same channel address gives a new
        // result after each changed answer, so resolved links are not kept.
        QCOMPARE(test::await(PseudoAddresses::resolve(channel)), QStringLiteral("rtsp://cam.example/live"));
    }

    // A playlist switch drops tokens and lists; the MAC and the token never
    // reach a logged or shown text.
    void forgetAndSecrets()
    {
        test::SettingsFixture settings;
        FakeProvider provider(small());
        QVERIFY(provider.listen());
        FakeStalker portal(provider);
        test::await(settings.s.saveStalker(portal.mac(), portal.portalUrl()));
        const XtreamClient client(settings.s.xtreamConfig());
        // Has to come before the redaction check, because the token exists only after a handshake.
        test::await(client.getLiveStreams());
        QCOMPARE(portal.count("handshake"), 1);
        // The token stands in running text without the header form, so a rule that looks only for
        // "Authorization: Bearer" would miss it.
        const QString text = QStringLiteral("GET %1portal.php failed for %2 with Bearer-less %3")
                                 .arg(portal.portalUrl(), portal.mac(), portal.token());
        const QString redacted = Redact::text(text);
        QVERIFY2(!redacted.contains(portal.mac()) && !redacted.contains(portal.token()), qPrintable(redacted));

        // Switches to the playlist that is already active; even that must drop the shared state,
        // hence a second handshake and a second channel request.
        test::await(settings.s.switchPlaylist(settings.s.activePlaylistId));
        test::await(XtreamClient(settings.s.xtreamConfig()).getLiveStreams());
        QCOMPARE(portal.count("handshake"), 2);
        QCOMPARE(portal.count("get_all_channels"), 2);
    }
};

// Creates the application object that the network calls and their event loop need. The moc include
// has to follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStalkerSource)
#include "tst_stalker_source.moc"
