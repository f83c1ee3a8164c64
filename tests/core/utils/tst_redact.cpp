#include "core/utils/redact.h"

#include <QTest>

using namespace vyl;

class TestRedact : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Redact::clearSecrets(); }

    void patterns_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("user info") << "GET http://anna:geheim@host:8080/x failed"
                                   << "GET http://***@host:8080/x failed";
        QTest::newRow("live path") << "http://h/live/anna/geheim/123.ts" << "http://h/live/***/***/123.ts";
        QTest::newRow("movie path") << "http://h/movie/anna/geheim/9.mkv" << "http://h/movie/***/***/9.mkv";
        QTest::newRow("series path") << "http://h/series/a/b/1.mp4" << "http://h/series/***/***/1.mp4";
        QTest::newRow("timeshift path") << "http://h/timeshift/a/b/60/2024-01-01:10-00/5.ts"
                                        << "http://h/timeshift/***/***/60/2024-01-01:10-00/5.ts";
        QTest::newRow("query values") << "http://h/player_api.php?username=anna&password=geheim&action=x&api_key=k1&token=t9"
                                      << "http://h/player_api.php?username=***&password=***&action=x&api_key=***&token=***";
        QTest::newRow("account key") << "HTTP 500: https://b/chat.php?key=5f3a9c&since=4"
                                     << "HTTP 500: https://b/chat.php?key=***&since=4";
        QTest::newRow("other names ending in key") << "monkey=3" << "monkey=3";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def" << "Authorization: Bearer ***";
        QTest::newRow("harmless") << "Sender 5 geladen (live)" << "Sender 5 geladen (live)";
        QTest::newRow("category path kept") << "/live/categories" << "/live/categories";
    }
    void patterns()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Redact::text(in), out);
    }

    void registeredSecrets()
    {
        Redact::setSecret("xtream", "s3cr/t?#");
        QCOMPARE(Redact::text("pw s3cr/t?# in text"), QStringLiteral("pw *** in text"));
        // Percent-encoded form as it appears inside addresses.
        QCOMPARE(Redact::text("x=s3cr%2Ft%3F%23"), QStringLiteral("x=***"));
        Redact::setSecret("xtream", "");
        QCOMPARE(Redact::text("s3cr/t?#"), QStringLiteral("s3cr/t?#"));
        // Too short to register.
        Redact::setSecret("pin", "ab");
        QCOMPARE(Redact::text("abc"), QStringLiteral("abc"));
    }

    // Playlists that carry the login as plain path segments: the segments
    // equal to a registered account's user name or password go, in every
    // text; reports also lose the user name as a word and the server.
    void accountLogins_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        QTest::newRow("path segments") << "Oeffnen fehlgeschlagen: http://tv.example:8080/anna/pw/101.ts"
                                       << "Oeffnen fehlgeschlagen: http://tv.example:8080/***/***/101.ts"
                                       << "Oeffnen fehlgeschlagen: http://***:8080/***/***/101.ts";
        QTest::newRow("percent-encoded") << "GET http://tv.example/anna/p%C3%BC/1.ts"
                                         << "GET http://tv.example/***/***/1.ts" << "GET http://***/***/***/1.ts";
        QTest::newRow("user name in a line") << "Anmeldung als anna mit *** fehlgeschlagen"
                                             << "Anmeldung als anna mit *** fehlgeschlagen"
                                             << "Anmeldung als *** mit *** fehlgeschlagen";
        QTest::newRow("only whole words") << "Johanna annahm ANNA" << "Johanna annahm ANNA" << "Johanna annahm ***";
        QTest::newRow("other addresses") << "http://cdn.example/live.m3u8" << "http://cdn.example/live.m3u8"
                                         << "http://cdn.example/live.m3u8";
        QTest::newRow("password in the query and fragment") << "http://cdn.example/1.ts?s=pw&t=p%C3%BC#pw"
                                                            << "http://cdn.example/1.ts?s=***&t=***#***"
                                                            << "http://cdn.example/1.ts?s=***&t=***#***";
        QTest::newRow("password after a comma") << "http://cdn.example/1.ts?x=anna,p%C3%BC&y=a,b"
                                                << "http://cdn.example/1.ts?x=anna,***&y=a,b"
                                                << "http://cdn.example/1.ts?x=***,***&y=a,b";
        QTest::newRow("password as a segment's parameter") << "http://cdn.example/hls;s=pw/1.ts;p=p%C3%BC;q=1"
                                                           << "http://cdn.example/hls;s=***/1.ts;p=***;q=1"
                                                           << "http://cdn.example/hls;s=***/1.ts;p=***;q=1";
        // Two letters inside longer text are no login: every file name has some.
        QTest::newRow("short password inside a segment") << "http://cdn.example/hls/x_pw.ts;hd_pw=x-pw"
                                                         << "http://cdn.example/hls/x_pw.ts;hd_pw=x-pw"
                                                         << "http://cdn.example/hls/x_pw.ts;hd_pw=x-pw";
        QTest::newRow("user and password in base64") << "http://cdn.example/1.ts?auth=YW5uYTpww7w%3D&b=YW5uYTpww7wx"
                                                     << "http://cdn.example/1.ts?auth=***%3D&b=YW5uYTpww7wx"
                                                     << "http://cdn.example/1.ts?auth=***%3D&b=YW5uYTpww7wx";
        QTest::newRow("base64 login of a header") << "Authorization: Basic YW5uYTpww7w="
                                                  << "Authorization: Basic ***=" << "Authorization: Basic ***=";
    }
    void accountLogins()
    {
        QFETCH(QString, in);
        QFETCH(QString, text);
        QFETCH(QString, report);
        Redact::setAccount("m3u", "http://tv.example:8080", "anna", QStringLiteral("p\u00FC"));
        Redact::setAccount("m3u-pw", {}, {}, "pw");
        QCOMPARE(Redact::text(in), text);
        QCOMPARE(Redact::report(in), report);
        Redact::setAccount("m3u", {}, {}, {});
        Redact::setAccount("m3u-pw", {}, {}, {});
        QCOMPARE(Redact::report(in), in);
    }

    // Playlists whose own address carries the login as its leading path
    // segments ("<server>/anna/ge%2Fheim/playlist.m3u"): of every address,
    // the segments equal to the login's at the same positions go, whatever
    // the server; the same words elsewhere stay.
    void pathLogins_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        QTest::newRow("stream of the playlist") << "Oeffnen fehlgeschlagen: http://tv.example:8080/anna/ge%2Fheim/101.ts"
                                                << "Oeffnen fehlgeschlagen: http://tv.example:8080/***/***/101.ts"
                                                << "Oeffnen fehlgeschlagen: http://***:8080/***/***/101.ts";
        QTest::newRow("another server") << "GET http://cdn.example/anna/ge%2Fheim/7.m3u8?t=1"
                                        << "GET http://cdn.example/***/***/7.m3u8?t=1"
                                        << "GET http://cdn.example/***/***/7.m3u8?t=1";
        QTest::newRow("encoded otherwise") << "http://cdn.example/%61nna/ge%2fheim/7.ts"
                                           << "http://cdn.example/***/***/7.ts" << "http://cdn.example/***/***/7.ts";
        QTest::newRow("shorter address") << "http://tv.example:8080/anna/epg.xml" << "http://tv.example:8080/***/epg.xml"
                                         << "http://***:8080/***/epg.xml";
        QTest::newRow("one of two shared") << "http://cdn.example/bob/ge%2Fheim/7.ts"
                                           << "http://cdn.example/bob/***/7.ts" << "http://cdn.example/bob/***/7.ts";
        QTest::newRow("other positions") << "http://img.example/logos/anna/ge%2Fheimat.png"
                                         << "http://img.example/logos/anna/ge%2Fheimat.png"
                                         << "http://img.example/logos/***/ge%2Fheimat.png";
        QTest::newRow("words in a line") << "Anmeldung als anna fehlgeschlagen" << "Anmeldung als anna fehlgeschlagen"
                                         << "Anmeldung als *** fehlgeschlagen";
        // On the playlist's own server the login counts wherever it stands
        // as a run of user name and password.
        QTest::newRow("run deeper on the same server") << "Fehler http://tv.example:8080/hls/anna/ge%2Fheim/101.ts"
                                                       << "Fehler http://tv.example:8080/hls/***/***/101.ts"
                                                       << "Fehler http://***:8080/hls/***/***/101.ts";
        QTest::newRow("run at the end, server in capitals") << "HTTP://TV.example:8080/a/b/anna/ge%2fheim"
                                                            << "HTTP://TV.example:8080/a/b/***/***"
                                                            << "HTTP://***:8080/a/b/***/***";
        QTest::newRow("run on another port") << "http://tv.example:9090/hls/anna/ge%2Fheim/1.ts"
                                             << "http://tv.example:9090/hls/***/***/1.ts"
                                             << "http://***:9090/hls/***/***/1.ts";
        QTest::newRow("run on another scheme") << "https://tv.example/hls/anna/ge%2Fheim/1.ts"
                                               << "https://tv.example/hls/***/***/1.ts"
                                               << "https://***/hls/***/***/1.ts";
        QTest::newRow("second copy after the login") << "http://tv.example:8080/anna/ge%2Fheim/anna/ge%2Fheim/1.ts"
                                                     << "http://tv.example:8080/***/***/***/***/1.ts"
                                                     << "http://***:8080/***/***/***/***/1.ts";
        // The password counts wherever it stands whole, on every server.
        QTest::newRow("not a run") << "http://tv.example:8080/hls/anna/x/ge%2Fheim/1.ts"
                                   << "http://tv.example:8080/hls/anna/x/***/1.ts"
                                   << "http://***:8080/hls/***/x/***/1.ts";
        QTest::newRow("password deeper elsewhere") << "http://cdn.example/x/ge%2Fheim/7.ts"
                                                   << "http://cdn.example/x/***/7.ts" << "http://cdn.example/x/***/7.ts";
        QTest::newRow("login in a query value") << "http://tv.example:8080/anna/ge%2Fheim/1.ts?u=anna/ge%2Fheim"
                                                << "http://tv.example:8080/***/***/1.ts?u=anna/***"
                                                << "http://***:8080/***/***/1.ts?u=***/***";
        QTest::newRow("password as a query value") << "http://cdn.example/1.ts?a=1&auth=ge%2Fheim&b=2"
                                                   << "http://cdn.example/1.ts?a=1&auth=***&b=2"
                                                   << "http://cdn.example/1.ts?a=1&auth=***&b=2";
        QTest::newRow("user and password in one value") << "http://cdn.example/1.ts?login=anna:ge%2Fheim"
                                                        << "http://cdn.example/1.ts?login=anna:***"
                                                        << "http://cdn.example/1.ts?login=***:***";
        QTest::newRow("password as the fragment") << "http://tv.example:8080/hls/1.ts#ge%2Fheim"
                                                  << "http://tv.example:8080/hls/1.ts#***"
                                                  << "http://***:8080/hls/1.ts#***";
        QTest::newRow("query without a path") << "http://cdn.example?x=ge%2Fheim#y"
                                              << "http://cdn.example?x=***#y" << "http://cdn.example?x=***#y";
        QTest::newRow("user and password after a comma") << "http://cdn.example/1.ts?x=anna,ge%2Fheim"
                                                         << "http://cdn.example/1.ts?x=anna,***"
                                                         << "http://cdn.example/1.ts?x=***,***";
        QTest::newRow("password as a segment's parameter") << "http://cdn.example/hls/1.ts;p=ge%2Fheim?t=1"
                                                           << "http://cdn.example/hls/1.ts;p=***?t=1"
                                                           << "http://cdn.example/hls/1.ts;p=***?t=1";
        QTest::newRow("password inside a longer segment") << "http://cdn.example/hls/x_ge%2fheim.ts"
                                                          << "http://cdn.example/hls/x_***.ts"
                                                          << "http://cdn.example/hls/x_***.ts";
        QTest::newRow("password inside a value") << "http://cdn.example/1.ts?t=1-ge%2Fheim#s:ge%2Fheim_2"
                                                 << "http://cdn.example/1.ts?t=1-***#s:***_2"
                                                 << "http://cdn.example/1.ts?t=1-***#s:***_2";
        QTest::newRow("user and password in base64") << "http://cdn.example/1.ts?auth=YW5uYTpnZS9oZWlt"
                                                     << "http://cdn.example/1.ts?auth=***"
                                                     << "http://cdn.example/1.ts?auth=***";
        QTest::newRow("base64 of another user") << "http://cdn.example/1.ts?auth=Ym9iOmdlL2hlaW0%3D"
                                                << "http://cdn.example/1.ts?auth=Ym9iOmdlL2hlaW0%3D"
                                                << "http://cdn.example/1.ts?auth=Ym9iOmdlL2hlaW0%3D";
        QTest::newRow("inside a longer word") << "http://cdn.example/ge%2Fheimat/1.ts?x=ge%2Fheim2#ge%2Fheim3"
                                              << "http://cdn.example/ge%2Fheimat/1.ts?x=ge%2Fheim2#ge%2Fheim3"
                                              << "http://cdn.example/ge%2Fheimat/1.ts?x=ge%2Fheim2#ge%2Fheim3";
    }
    void pathLogins()
    {
        QFETCH(QString, in);
        QFETCH(QString, text);
        QFETCH(QString, report);
        Redact::setAccount("m3u", "http://tv.example:8080", {}, {}, {"anna", "ge/heim"});
        QCOMPARE(Redact::text(in), text);
        QCOMPARE(Redact::report(in), report);
        Redact::setAccount("m3u", {}, {}, {}, {});
        QCOMPARE(Redact::report(in), in);
    }
};

QTEST_GUILESS_MAIN(TestRedact)
#include "tst_redact.moc"
