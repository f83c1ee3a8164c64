// The longest stall of the UI thread while the app takes in the biggest
// answers its peers may send (up to the 16 MiB cap): a synchronised bundle
// with 40,000 favourites, a sync blob of 15 million characters, a chat
// answer of 76,923 messages, a supporter inbox of 200,653 threads, a radio
// directory list of 40,000 stations, a version file of 15.5 MiB and a
// pairing answer whose blob holds a payload of 11.5 MiB. The peers answer
// from a thread of their own, so their sending is not counted. Also the
// merge of 40,000 favourites on its own.
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/online/pair_service.h"
#include "core/online/sync_service.h"
#include "core/radio/radio_browser.h"
#include "core/support/support_service.h"
#include "core/sync/sync_bundle.h"
#include "core/sync/sync_crypto.h"
#include "core/sync/sync_merge.h"
#include "core/update/update_service.h"
#include "ratio.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace vyl;

namespace {

constexpr int Favourites = 40000;

// Loopback peers on a thread of their own.
class PeerThread : public QThread {
public:
    explicit PeerThread(std::function<void(test::FakeHttpServer &)> routes) : m_routes(std::move(routes)) {}
    ~PeerThread() override
    {
        quit();
        wait();
    }
    QString start()
    {
        QThread::start();
        m_ready.acquire();
        return m_base;
    }

protected:
    void run() override
    {
        test::FakeHttpServer server;
        m_routes(server);
        server.listen();
        m_base = server.baseUrl();
        m_ready.release();
        exec();
    }

private:
    std::function<void(test::FakeHttpServer &)> m_routes;
    QString m_base;
    QSemaphore m_ready;
};

// The longest gap between ticks of a 1 ms timer on this thread: how long
// the UI could not react.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return double(m_worst) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

struct Measured {
    double stallMs = 0;
    double wallMs = 0;
};

// Runs what the event loop was left to delete (the network managers of
// finished requests go once control is back there).
void deleteLeftovers()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Each answer pays for what it leaves to the event loop, and for nothing
// the one before it left.
template <typename Run>
Measured measure(const char *what, Run run)
{
    deleteLeftovers();
    StallMeter meter;
    QElapsedTimer wall;
    meter.start();
    wall.start();
    try {
        run();
    } catch (const std::exception &e) {
        std::printf("%s: failed: %s\n", what, e.what());
    }
    deleteLeftovers();
    Measured m{meter.stopMs(), double(wall.nsecsElapsed()) / 1e6};
    std::printf("%s: longest UI-thread stall %.1f ms, whole %.1f ms\n", what, m.stallMs, m.wallMs);
    return m;
}

QString idList(int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << QString::number(i);
    return out.join(QLatin1Char(','));
}

QString viewingData(int from, int count)
{
    return QStringLiteral(R"({"favorites":{"vod":[%1]},"movies":{"1":{"at":5}}})").arg(idList(from, count));
}

const QString kProfiles = QStringLiteral(
    R"({"profiles":[{"id":"a","name":"Anna","at":1},{"id":"b","name":"Ben","at":1}],"active":"a"})");

// The app's data folder and settings of an installation that synchronises.
void setUpInstallation(const QString &backend)
{
    ServiceConfig::setForTest(test::SyncInstallations::testConfig(backend));
    AppSettings::resetForTest();
    AppSettings &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = QStringLiteral("http://tv.example:8080");
    s.xtreamUsername = QStringLiteral("anna");
    s.xtreamPassword = QStringLiteral("geheim");
}

double mergeFavourites()
{
    const SyncFileMap local{{"profiles.json", kProfiles}, {"profile_a.json", viewingData(0, Favourites / 2)}};
    const SyncFileMap incoming{{"profiles.json", kProfiles}, {"profile_a.json", viewingData(Favourites / 4, Favourites)}};
    QElapsedTimer t;
    t.start();
    const SyncFileMap merged = SyncMerge::_mergeAll(local, incoming);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("merge of %d favourites into %d: %.1f ms (%lld characters)\n", Favourites, Favourites / 2, ms,
                qlonglong(SyncBundle::value(merged, "profile_a.json").value_or(QString()).size()));
    return ms;
}

Measured pullBundle(const QString &blobOverride, const char *what)
{
    test::TempAppFolder folder;
    folder.put("profiles.json", kProfiles.toUtf8());
    folder.put("profile_a.json", viewingData(0, Favourites / 2).toUtf8());
    folder.put("sync_v2_migrated", "1");
    // The account's keys need the settings first; the peer needs the blob.
    setUpInstallation(QStringLiteral("http://127.0.0.1:1"));
    QString blob = blobOverride;
    if (blob.isEmpty()) {
        const SyncFileMap remote{{"profiles.json", kProfiles}, {"profile_a.json", viewingData(Favourites / 4, Favourites)}};
        blob = SyncCrypto::encryptWith(SyncService::instance().lineAccount().encKey, SyncBundle::encode(remote, 1));
    }
    const QByteArray answer = QByteArrayLiteral(R"({"ok":true,"rev":3,"blob":")") + blob.toLatin1() + "\"}";
    PeerThread peer([answer](test::FakeHttpServer &s) {
        s.route("/sync.php", [answer](const auto &) { return test::FakeHttpServer::Reply::json(answer); });
    });
    setUpInstallation(peer.start());
    const Measured m = measure(what, [] { test::await(SyncService::instance().pullAndMerge(), 600000); });
    SyncService::instance().resetForTest();
    return m;
}

QByteArray chatAnswer(int messages)
{
    QByteArray out = R"({"ok":true,"messages":[)";
    const QByteArray body(130, 'x');
    for (int i = 0; i < messages; ++i) {
        if (i)
            out += ',';
        out += R"({"id":)" + QByteArray::number(i + 1) + R"(,"sender":"customer","body":")" + body
               + R"(","at":1700000000,"k_cust":"k"})";
    }
    return out + "]}";
}

QByteArray inboxAnswer(int threads)
{
    QByteArray out = R"({"ok":true,"threads":[)";
    for (int i = 0; i < threads; ++i) {
        if (i)
            out += ',';
        out += R"({"account_key":"k)" + QByteArray::number(i) + R"(","last_body":"hallo","last_at":)"
               + QByteArray::number(1700000000 + i) + R"(,"unread":1})";
    }
    return out + "]}";
}

QByteArray stationsAnswer(int stations)
{
    QByteArray out = "[";
    for (int i = 0; i < stations; ++i) {
        if (i)
            out += ',';
        out += R"({"stationuuid":"u)" + QByteArray::number(i) + R"(","name":"Sender )" + QByteArray::number(i)
               + R"(","url_resolved":"http://127.0.0.1:9/s)" + QByteArray::number(i)
               + R"(","favicon":"","tags":"jazz,pop,news","countrycode":"DE","country":"Germany",)"
                 R"("bitrate":128,"codec":"MP3","homepage":"http://example.org/some/long/page/of/the/station"})";
    }
    return out + "]";
}

// A version file of about 15.5 MiB: the sections of 64,000 other builds
// around this build's own, which offers a newer version.
QByteArray versionFile(int otherBuilds)
{
    const QByteArray sha = QByteArray("ab").repeated(32);
    auto section = [&sha](const QByteArray &name, int code) {
        return "\"" + name + R"(":{"version":"1.19.)" + QByteArray::number(code - 72) + R"(","versionCode":)"
               + QByteArray::number(code) + R"(,"url":"https://dl.example.org/builds/)" + name
               + R"(/Vyl-Setup.tar.gz","changelog":"Fehlerbehebungen und kleinere Verbesserungen","sha256":")" + sha
               + "\"}";
    };
    QByteArray out = "{";
    for (int i = 0; i < otherBuilds; ++i)
        out += section("build" + QByteArray::number(i), 286) + ',';
    return out + section(UpdateService::section().toUtf8(), 286) + "}";
}

// A pairing answer whose sealed payload holds the access data and 340,000
// further keys (about 11.5 MiB of JSON, 15.4 MiB as the blob).
QByteArray pairAnswer(const QString &code, int extraKeys)
{
    QByteArray payload = R"({"host":"http://tv.example:8080","user":"anna","pass":"geheim","tmdb":"")";
    for (int i = 0; i < extraKeys; ++i)
        payload += R"(,"x)" + QByteArray::number(i) + R"(":"eine lange Zeichenkette")";
    payload += '}';
    const std::optional<PairKeys> keys = PairService::derive(code);
    const QString blob = keys ? SyncCrypto::encryptWith(keys->key, QString::fromUtf8(payload)) : QString();
    return R"({"ok":true,"blob":")" + blob.toLatin1() + "\"}";
}

Measured backendAnswers(const char *what, QByteArray body, const std::function<void()> &run)
{
    std::printf("%s: answer of %.1f MiB\n", what, double(body.size()) / 1048576.0);
    test::TempAppFolder folder;
    PeerThread peer([body](test::FakeHttpServer &s) {
        s.setFallback([body](const auto &) { return test::FakeHttpServer::Reply::json(body); });
    });
    const QString base = peer.start();
    setUpInstallation(base);
    ServiceConfig c = ServiceConfig::current();
    c.radioDirectory = {base};
    ServiceConfig::setForTest(c);
    RadioBrowser::instance().resetForTest();
    return measure(what, run);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool skipSlow = qEnvironmentVariableIsSet("VYL_BENCH_QUICK");

    const double mergeMs = mergeFavourites();
    reportRatio("sync_merge_40k_favourites_ms", mergeMs, 1000);

    const Measured pull = pullBundle({}, "pull of a bundle with 40,000 favourites");
    reportRatio("sync_pull_40k_favourites_ui_stall_ms", pull.stallMs, 100);

    if (!skipSlow) {
        const QString junk = QString(15'000'000, QLatin1Char('A'));
        const Measured blob = pullBundle(junk, "pull of a blob of 15 million characters");
        reportRatio("sync_blob_15m_ui_stall_ms", blob.stallMs, 100);
    }

    const Measured chat = backendAnswers("chat answer of 76,923 messages", chatAnswer(76923), [] {
        test::await(SupportService::instance().supporterMessages(QStringLiteral("k"), 0), 600000);
    });
    reportRatio("chat_76923_messages_ui_stall_ms", chat.stallMs, 100);

    const Measured inbox = backendAnswers("supporter inbox of 200,653 threads", inboxAnswer(200653), [] {
        const auto threads = test::await(SupportService::instance().supporterThreads(), 600000);
        std::printf("  %lld threads kept\n", qlonglong(threads.size()));
    });
    reportRatio("inbox_200653_threads_ui_stall_ms", inbox.stallMs, 100);

    const Measured radio = backendAnswers("radio directory list of 40,000 stations", stationsAnswer(40000), [] {
        const auto list = test::await(RadioBrowser::instance().genre(QStringLiteral("jazz")), 600000);
        std::printf("  %lld stations\n", qlonglong(list.size()));
    });
    reportRatio("radio_40000_stations_ui_stall_ms", radio.stallMs, 100);

    const Measured update = backendAnswers("version file of 64,001 sections", versionFile(64000), [] {
        const bool ok = test::await(UpdateService::instance().check(true), 600000);
        std::printf("  checked: %s, update %s\n", ok ? "yes" : "no",
                    UpdateService::instance().available() ? "offered" : "none");
    });
    reportRatio("update_version_file_15m_ui_stall_ms", update.stallMs, 100);

    // The configuration's pairing tags are those of the test installations.
    setUpInstallation(QStringLiteral("http://127.0.0.1:1"));
    const QString code = QStringLiteral("A2C4E6G8");
    const Measured pair = backendAnswers("pairing answer with a payload of 340,000 keys", pairAnswer(code, 340000), [code] {
        const auto data = test::await(PairService::instance().poll(code), 600000);
        std::printf("  access data %s\n", data ? "taken" : "refused");
    });
    reportRatio("pair_blob_15m_ui_stall_ms", pair.stallMs, 100);
    return 0;
}
