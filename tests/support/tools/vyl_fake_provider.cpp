// A fake IPTV provider for trying the app by hand:
//   vyl-fake-provider --port 8080 --channels 200 --movies 1000 --series 50 [--tmdb 8081] [--stalker] [--ard]
//   HLS live channels (first in the first category): [--hls 4]
//   misbehaving live streams: [--dead 3,4] [--stall 5:8000] [--end 6:10000] [--interlaced 7] [--coloured]
//   misbehaving HLS channels: [--stall 101:20000] (playlist stops moving on) [--no-segments 102]
//     [--outage 101:30000] (404 for 10 s, then back)
//   a slow provider: [--trickle get_vod_info,get_live_streams:5000]
//   a private-library share: [--library 8090] [--library-login anna:geheim] [--library-no-ranges]
//     a slow FTP share and stuck FTP servers beside it: [--library-ftp-rate 100000] [--library-stuck 8]
//   service backend: [--backend 8091] [--backend-dir DIR] [--backend-refuse-uploads 500]
//   internet radio (directory on three mirrors, ICY streams): [--radio] [--radio-first 500|empty|garbage|trickle|ok]
#include "support/fake_ard.h"
#include "support/fake_backend.h"
#include "support/fake_radio.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/fake_provider.h"
#include "support/fake_stalker.h"
#include "support/fake_tmdb.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

// Reads the options, starts the provider, then the optional servers in turn, printing the address
// of each, and enters the event loop. The servers are locals of main, so they live until exec()
// returns. When the provider, TMDB, the library share, the backend or the radio directory cannot
// listen, the program ends with 1; missing media or a failed library FTP server only gives a
// message on stderr and the rest still runs.
int main(int argc, char **argv)
{
    // A GUI application (offscreen unless told otherwise) so the generated
    // posters carry their titles.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Fake IPTV provider on 127.0.0.1 (Xtream API, M3U, streams)"));
    cli.addHelpOption();
    // The option objects stay in locals because value() and isSet() take them further down, so
    // each name is spelled once. An option with a default text yields that text when not given;
    // one without yields an empty string or is tested with isSet().
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)"), QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Live channels"), QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption movies(QStringLiteral("movies"), QStringLiteral("Movies"), QStringLiteral("N"), QStringLiteral("120"));
    const QCommandLineOption series(QStringLiteral("series"), QStringLiteral("Series"), QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption hls(QStringLiteral("hls"),
                                 QStringLiteral("Live channels broadcast as HLS (listed first): one station in FHD, HD "
                                                "and SD, one with variant streams, then plain ones"),
                                 QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name"), QStringLiteral("NAME"), QStringLiteral("anna"));
    const QCommandLineOption pass(QStringLiteral("password"), QStringLiteral("Password"), QStringLiteral("PASS"), QStringLiteral("geheim"));
    const QCommandLineOption tmdb(QStringLiteral("tmdb"), QStringLiteral("Also a fake TMDB on this port (0: any free one)"),
                                  QStringLiteral("N"));
    const QCommandLineOption stalker(QStringLiteral("stalker"),
                                     QStringLiteral("Also a Stalker portal (MAC address: --mac)"));
    // Read only together with --stalker.
    const QCommandLineOption mac(QStringLiteral("mac"), QStringLiteral("MAC address of the portal's box"),
                                 QStringLiteral("MAC"), QStringLiteral("00:1A:79:AB:CD:EF"));
    const QCommandLineOption ard(QStringLiteral("ard"), QStringLiteral("Also a broadcaster page gateway"));
    const QCommandLineOption dead(QStringLiteral("dead"), QStringLiteral("Live streams that answer 404"),
                                  QStringLiteral("ID,..."));
    // The delay is part of the value's text and is split off by the troubles lambda below. The
    // default named in this help text is repeated in the call there, so both have to change
    // together.
    const QCommandLineOption stall(QStringLiteral("stall"),
                                   QStringLiteral("Live streams that stall after MS milliseconds (default 8000)"),
                                   QStringLiteral("ID[:MS],..."));
    const QCommandLineOption outage(QStringLiteral("outage"),
                                    QStringLiteral("HLS channels that answer 404 for 10 s from MS milliseconds after "
                                                   "their first request (default 30000), then send again"),
                                    QStringLiteral("ID[:MS],..."));
    const QCommandLineOption noSegments(QStringLiteral("no-segments"),
                                        QStringLiteral("HLS channels whose playlists answer and whose segments answer 404"),
                                        QStringLiteral("ID,..."));
    const QCommandLineOption end(QStringLiteral("end"),
                                 QStringLiteral("Live streams that end after MS milliseconds (default 10000)"),
                                 QStringLiteral("ID[:MS],..."));
    const QCommandLineOption interlaced(QStringLiteral("interlaced"), QStringLiteral("Live streams with an interlaced picture"),
                                        QStringLiteral("ID,..."));
    const QCommandLineOption coloured(QStringLiteral("coloured"),
                                      QStringLiteral("Every live channel shows a picture of its own colour"));
    // One interval after the colon holds for the whole list of actions, unlike --stall, where each
    // id can carry its own.
    const QCommandLineOption trickle(
        QStringLiteral("trickle"),
        QStringLiteral("API actions (\"account\" for the account request, \"m3u\" for the playlist) answered with "
                       "one byte every MS milliseconds (default 5000), without end"),
        QStringLiteral("ACTION,...[:MS]"));
    const QCommandLineOption library(
        QStringLiteral("library"),
        QStringLiteral("Also a private-library share (WebDAV and directory index) on this port (0: any free one), "
                       "the same files by FTP and in a local folder"),
        QStringLiteral("N"));
    // Used by the HTTP share and the FTP server alike, and read only together with --library.
    const QCommandLineOption libraryLogin(QStringLiteral("library-login"),
                                          QStringLiteral("The share asks for this login (HTTP Basic and FTP)"),
                                          QStringLiteral("USER:PASS"));
    const QCommandLineOption libraryNoRanges(QStringLiteral("library-no-ranges"),
                                             QStringLiteral("The share ignores Range and always sends the whole file"));
    const QCommandLineOption libraryFtpRate(QStringLiteral("library-ftp-rate"),
                                            QStringLiteral("The library's FTP server sends at most N bytes a second"),
                                            QStringLiteral("N"));
    const QCommandLineOption libraryStuck(
        QStringLiteral("library-stuck"),
        QStringLiteral("Also N FTP addresses whose servers accept connections and never answer, as stuck shares do"),
        QStringLiteral("N"));
    const QCommandLineOption backend(QStringLiteral("backend"),
                                     QStringLiteral("Also the service backend on this port (0: any free one)"),
                                     QStringLiteral("N"));
    // The default lies in the home folder so that state outlasts a run, whereas the library's copy
    // sits in a temporary folder that goes when main returns.
    const QCommandLineOption backendDir(QStringLiteral("backend-dir"),
                                        QStringLiteral("Folder of the backend's state (kept across restarts)"),
                                        QStringLiteral("DIR"), QDir::home().filePath(QStringLiteral(".vyl-fake-backend")));
    const QCommandLineOption radio(QStringLiteral("radio"),
                                   QStringLiteral("Also the radio directory (three mirrors) and ICY radio streams"));
    // Read only together with --radio.
    const QCommandLineOption radioFirst(QStringLiteral("radio-first"),
                                        QStringLiteral("How the first directory mirror answers: 500, empty, garbage, trickle or ok"),
                                        QStringLiteral("MODE"), QStringLiteral("500"));
    // An option has to be registered before process() runs, otherwise the parser treats it on the
    // command line as unknown and ends the program.
    cli.addOptions({port, channels, hls, movies, series, user, pass, tmdb, stalker, mac, ard, dead, stall, end, interlaced, noSegments, outage,
                    coloured, trickle, library, libraryLogin, libraryNoRanges, libraryFtpRate, libraryStuck, backend, backendDir, radio,
                    radioFirst});
    // Updates: the backend offers a newer version of this section.
    const QCommandLineOption offerUpdate(QStringLiteral("offer-update"),
                                         QStringLiteral("The backend offers version 1.19.214 (286) in this section"),
                                         QStringLiteral("SECTION"));
    // Has an effect only with --backend, since it is read inside that branch; the same goes for
    // --backend-refuse-uploads.
    cli.addOption(offerUpdate);
    // Synchronisation: uploads are answered with this status, reads as usual.
    const QCommandLineOption refuseUploads(QStringLiteral("backend-refuse-uploads"),
                                           QStringLiteral("The backend answers every sync upload with this status"),
                                           QStringLiteral("STATUS"));
    cli.addOption(refuseUploads);
    // Handles --help and unknown options by printing a text and leaving the program, so the code
    // below sees only known names. The values are still plain text: toInt() turns "--movies abc"
    // into 0.
    cli.process(app);

    // Filled completely before use, because the provider and later the fake TMDB are both
    // constructed from it and should agree on the size of the catalogue.
    vyl::test::CatalogueSizes sizes;
    sizes.channels = cli.value(channels).toInt();
    sizes.hlsChannels = cli.value(hls).toInt();
    sizes.movies = cli.value(movies).toInt();
    sizes.series = cli.value(series).toInt();
    // Tried by hand on the real clock: the newest movies count as new today.
    sizes.newestAddedSecs = QDateTime::currentSecsSinceEpoch();
    vyl::test::FakeProvider provider(sizes);
    provider.setCredentials(cli.value(user), cli.value(pass));
    // Port 0 lets the system pick a free port, so the addresses printed later come from baseUrl()
    // and not from this option.
    if (!provider.listen(quint16(cli.value(port).toUInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(cli.value(port)));
        return 1;
    }
    using Trouble = vyl::test::FakeProvider::StreamTrouble;
    // Turns one option into calls on the provider. For --stall "5:8000,101" it sets id 5 with 8000
    // ms and id 101 with defaultMs. An option that was not given has an empty value, which splits
    // into no items, so the calls below need no isSet() check.
    auto troubles = [&](const QCommandLineOption &option, Trouble kind, int defaultMs) {
        for (const QString &item : cli.value(option).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char(':'));
            // The default applies only without a colon; "5:" has two parts, the second empty, and
            // gives 0 ms.
            const int ms = parts.size() > 1 ? parts.at(1).toInt() : defaultMs;
            provider.setStreamTrouble(parts.at(0).toInt(), kind, ms);
        }
    };
    // The kinds called with 0 are documented as taking ids only, so there is no delay to fall back
    // to.
    troubles(dead, Trouble::Dead, 0);
    troubles(stall, Trouble::StallAfter, 8000);
    troubles(end, Trouble::EndAfter, 10000);
    troubles(interlaced, Trouble::Interlaced, 0);
    troubles(noSegments, Trouble::NoSegments, 0);
    troubles(outage, Trouble::OutageAfter, 30000);
    if (cli.isSet(trickle)) {
        // For "get_vod_info,get_live_streams:5000" the first part holds both action names and the
        // second the interval.
        const QStringList parts = cli.value(trickle).split(QLatin1Char(':'));
        // Without a colon the provider keeps the interval it already has.
        if (parts.size() > 1)
            provider.setTrickleInterval(parts.at(1).toInt());
        // The word "account" belongs to the command line only and is translated for the provider;
        // other names pass unchanged, and empty ones, as from a trailing comma, are dropped.
        for (const QString &action : parts.at(0).split(QLatin1Char(','), Qt::SkipEmptyParts))
            provider.setFault(action == QLatin1String("account") ? QString() : action,
                              vyl::test::FakeProvider::Fault::Trickle);
    }
    QString error;
    // Failing here is not fatal: the server already listens, and what does not depend on the clips
    // can still be tried.
    if (!vyl::test::FakeProvider::prepareMedia(&error))
        std::fprintf(stderr, "streams unavailable: %s\n", qPrintable(error));
    provider.setColouredChannels(cli.isSet(coloured)); // after the media: it makes the colour clips
    // With --hls 0 the HLS clips are not needed and their preparation is skipped.
    if (sizes.hlsChannels > 0 && !vyl::test::FakeProvider::prepareHlsMedia(&error))
        std::fprintf(stderr, "HLS streams unavailable: %s\n", qPrintable(error));
    // Login and addresses are read back from the provider, so the text shows what it really uses,
    // such as the port chosen for --port 0.
    std::printf("Xtream server: %s\nuser name:     %s\npassword:      %s\nM3U playlist:  %s\n",
                qPrintable(provider.baseUrl()), qPrintable(provider.username()), qPrintable(provider.password()),
                qPrintable(provider.m3uUrl()));
    // The last index is the count less one: --hls 4 prints the ids of indexes 0 to 3. Without the
    // check, a count of 0 would ask for index -1.
    if (sizes.hlsChannels > 0)
        std::printf("HLS channels:  ids %d to %d, e.g. %s/live/%s/%s/%d.m3u8\n",
                    vyl::test::FakeCatalogue::hlsChannelId(0), vyl::test::FakeCatalogue::hlsChannelId(sizes.hlsChannels - 1),
                    qPrintable(provider.baseUrl()), qPrintable(provider.username()), qPrintable(provider.password()),
                    vyl::test::FakeCatalogue::hlsChannelId(0));
    // Declared outside the branch so that the portal outlives it. It is built on the provider and,
    // being declared later, is destroyed before it; the ARD gateway below follows the same order.
    std::unique_ptr<vyl::test::FakeStalker> fakeStalker;
    if (cli.isSet(stalker)) {
        fakeStalker = std::make_unique<vyl::test::FakeStalker>(provider, cli.value(mac));
        std::printf("Stalker portal: %s\nMAC address:    %s\n", qPrintable(fakeStalker->portalUrl()),
                    qPrintable(fakeStalker->mac()));
    }
    std::unique_ptr<vyl::test::FakeArd> fakeArd;
    if (cli.isSet(ard)) {
        fakeArd = std::make_unique<vyl::test::FakeArd>(provider);
        // The app learns of this server through the environment variable printed here, so it has
        // to be started with it; TMDB works the same way.
        std::printf("ARD gateway:   %s (start the app with VYL_ARD_HOST=%s)\n", qPrintable(fakeArd->host()),
                    qPrintable(fakeArd->host()));
    }
    std::unique_ptr<vyl::test::FakeTmdb> fakeTmdb;
    if (cli.isSet(tmdb)) {
        fakeTmdb = std::make_unique<vyl::test::FakeTmdb>(sizes);
        // TMDB has a port of its own, separate from --port, and a number already taken ends the
        // whole program rather than running without it.
        if (!fakeTmdb->listen(quint16(cli.value(tmdb).toUInt()))) {
            std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(cli.value(tmdb)));
            return 1;
        }
        std::printf("TMDB:          %s (start the app with VYL_TMDB_HOST=%s; any key)\n",
                    qPrintable(fakeTmdb->baseUrl()), qPrintable(fakeTmdb->baseUrl()));
    }
    std::unique_ptr<vyl::test::FakeLibraryShare> share;
    std::unique_ptr<vyl::test::FakeFtpServer> ftp;
    // Created in every run, even without --library, and filled only when the share writes its
    // files into it.
    QTemporaryDir shareCopy;
    if (cli.isSet(library)) {
        share = std::make_unique<vyl::test::FakeLibraryShare>();
        share->fillDemo(vyl::test::FakeProvider::clipPath());
        const QString login = cli.value(libraryLogin);
        // Split at the first colon, so a password may contain colons: "anna:a:b" gives user "anna"
        // and password "a:b". A login without a colon is a user name with an empty password.
        const qsizetype colon = login.indexOf(QLatin1Char(':'));
        const QString shareUser = colon < 0 ? login : login.left(colon);
        const QString sharePass = colon < 0 ? QString() : login.mid(colon + 1);
        // Without a login the share is left open. The FTP server below is told the same through
        // its last argument, so both ask for a login or neither does.
        if (!login.isEmpty())
            share->setLogin(shareUser, sharePass);
        // The option names the exception, hence the negation: ranges are on unless it is given.
        share->setRanges(!cli.isSet(libraryNoRanges));
        if (!share->listen(quint16(cli.value(library).toUInt()))) {
            std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(cli.value(library)));
            return 1;
        }
        std::printf("Library share: %s (WebDAV and directory index; folders filme/, serien/<name>/, fotos/)\n",
                    qPrintable(share->baseUrl() + QLatin1Char('/')));
        // The local folder and the FTP server both work on this copy on disk. If it cannot be
        // written, both are left out and the HTTP share runs alone.
        if (share->writeTo(shareCopy.path())) {
            std::printf("Library folder: %s (the same files, to add as a local folder)\n", qPrintable(shareCopy.path()));
            ftp = std::make_unique<vyl::test::FakeFtpServer>();
            // Set before the server starts. Without --library-ftp-rate the text is empty and the
            // number passed is 0.
            ftp->setBytesPerSecond(cli.value(libraryFtpRate).toInt());
            if (ftp->start(shareCopy.path(), shareUser, sharePass, login.isEmpty()))
                std::printf("Library FTP:   %s/\n", qPrintable(ftp->baseUrl()));
            else
                std::fprintf(stderr, "library FTP unavailable: %s\n", qPrintable(ftp->error()));
        }
    }
    // Holds the listening servers until main returns; one destroyed at the end of its loop pass
    // would close its port. They do not need --library.
    std::vector<std::unique_ptr<QTcpServer>> stuckFtp;
    // Without --library-stuck the value is empty, toInt() gives 0 and the loop does not run.
    for (int i = 0; i < cli.value(libraryStuck).toInt(); ++i) {
        stuckFtp.push_back(std::make_unique<QTcpServer>());
        // Port 0 gives each server a free port of its own. Connections are accepted, but nothing
        // here handles them, so the greeting an FTP client waits for never comes.
        if (stuckFtp.back()->listen(QHostAddress::LocalHost, 0))
            std::printf("Stuck FTP:     ftp://127.0.0.1:%d/ (accepts and never answers)\n", stuckFtp.back()->serverPort());
    }
    std::unique_ptr<vyl::test::FakeBackend> fakeBackend;
    if (cli.isSet(backend)) {
        // Takes its folder from --backend-dir, so a second run with the same folder finds the
        // state of the first.
        fakeBackend = std::make_unique<vyl::test::FakeBackend>(cli.value(backendDir));
        fakeBackend->setPairNeedsWaitingBox(true); // as a real backend: a code no box shows is refused
        if (!fakeBackend->listen(quint16(cli.value(backend).toUInt()))) {
            std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(cli.value(backend)));
            return 1;
        }
        // The second line is a piece of JSON to paste, which is why the quotes inside the format
        // are escaped.
        std::printf("Backend:       %s (state in %s)\n"
                    "               put {\"backendUrl\": \"%s\"} into service.json of the app's data folder\n",
                    qPrintable(fakeBackend->baseUrl()), qPrintable(fakeBackend->stateDir()),
                    qPrintable(fakeBackend->baseUrl()));
        if (cli.isSet(offerUpdate))
            fakeBackend->offerDemoUpdate(cli.value(offerUpdate));
        // Checked with isSet() because the option has no default; otherwise the empty text would
        // be passed on as status 0.
        if (cli.isSet(refuseUploads))
            fakeBackend->setSyncUploadStatus(cli.value(refuseUploads).toInt());
        std::printf("Supporter:     user \"%s\", password \"%s\", one-time code %s\n",
                    vyl::test::FakeBackend::SupporterUser, vyl::test::FakeBackend::SupporterPassword,
                    vyl::test::FakeBackend::SupporterOtp);
    }
    std::unique_ptr<vyl::test::FakeIcyStreams> radioStreams;
    std::unique_ptr<vyl::test::FakeRadioDirectory> radioDirectory;
    if (cli.isSet(radio)) {
        radioStreams = std::make_unique<vyl::test::FakeIcyStreams>();
        QString mediaError;
        if (!vyl::test::FakeIcyStreams::prepareMedia(&mediaError))
            std::fprintf(stderr, "radio streams unavailable: %s\n", qPrintable(mediaError));
        // The streams have to listen before the directory is built, because it is given their
        // address. If they cannot listen, it gets an empty address and the directory still starts.
        radioDirectory = std::make_unique<vyl::test::FakeRadioDirectory>(
            radioStreams->listen() ? radioStreams->baseUrl() : QString());
        using Mode = vyl::test::FakeRadioDirectory::Mode;
        const QString first = cli.value(radioFirst);
        // Only the first mirror is changed, the others keep their mode, so moving on from a
        // failing mirror can be tried. Text that matches no name, "500" included, ends in
        // Error500.
        radioDirectory->setMode(0, first == QLatin1String("empty")     ? Mode::Empty
                                   : first == QLatin1String("garbage") ? Mode::Garbage
                                   : first == QLatin1String("ok")      ? Mode::Normal
                                   : first == QLatin1String("trickle") ? Mode::Trickle
                                                                       : Mode::Error500);
        if (!radioDirectory->listen()) {
            std::fprintf(stderr, "cannot listen for the radio directory\n");
            return 1;
        }
        const QStringList bases = radioDirectory->bases();
        // The separator carries the inner quotes: mirrors a, b and c join to a", "b", "c, and the
        // quotes and brackets in the format complete that to a valid JSON list.
        std::printf("Radio streams: %s\nRadio directory: %s\n"
                    "               put {\"radioDirectory\": [\"%s\"]} into service.json of the app's data folder\n",
                    qPrintable(radioStreams->baseUrl()), qPrintable(bases.join(QStringLiteral(", "))),
                    qPrintable(bases.join(QStringLiteral("\", \""))));
    }
    // Output into a pipe or a file is buffered, and exec() does not return while the servers run,
    // so without this a script would wait for the addresses in vain.
    std::fflush(stdout);
    return app.exec();
}
