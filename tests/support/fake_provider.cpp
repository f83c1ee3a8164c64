/*
 * Plays a streaming provider over a local HTTP server, answering the account and catalogue API,
 * playlists, artwork and stream addresses. The constructor ties path prefixes to reply methods.
 * API, playlist and stream requests are counted first, then checked for a fault or body set by the
 * test, and only after that for credentials; HLS segments take a shorter way. Media comes from
 * clips made by ffmpeg and kept in statics that the providers of one process share, so plain
 * streams need the clip prepared beforehand. HLS playlists are worked out from the time since the
 * provider was built.
 */
#include "support/fake_provider.h"

#include "core/utils/clock.h"
#include "support/fake_logos.h"
#include "support/fake_posters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace vyl::test {

namespace {

// Streams `data` (from `from` to `to` inclusive) to the socket, paced by the
// socket's write buffer, then closes it.
void streamFile(QTcpSocket *socket, std::shared_ptr<const QByteArray> data, qint64 from, qint64 to)
{
    QPointer<QTcpSocket> s = socket;
    auto pos = std::make_shared<qint64>(from);
    // The function lives on the heap because the bytesWritten connection goes on using it after
    // streamFile has returned. It shares pos between calls, so each call carries on where the last
    // one stopped, and the connection keeps the data alive as long as the socket needs it.
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [s, data, pos, to]() {
        if (!s)
            return;
        // Writing pauses once 256 KiB are waiting, so a large file is not copied into the socket's
        // buffer in one go; bytesWritten wakes the loop again. Since `to` is itself sent, the rest
        // is to + 1 - pos: from 0 to 99 gives 100 bytes.
        while (*pos <= to && s->bytesToWrite() < 256 * 1024) {
            const qint64 n = std::min<qint64>(64 * 1024, to + 1 - *pos);
            s->write(data->constData() + *pos, n);
            *pos += n;
        }
        // The connection is closed only when the last byte has left the buffer.
        if (*pos > to && s->bytesToWrite() == 0)
            s->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [pump] { (*pump)(); });
    (*pump)();
}

// Streams the clip in a loop, roughly in real time after a two-second head
// start, until the client goes away. With limitMs >= 0 only that much of
// the picture is sent; then the stream stalls (the connection stays open)
// or, with close, ends.
void streamLive(QTcpSocket *socket, std::shared_ptr<const QByteArray> clip, qint64 clipMs, qint64 limitMs = -1,
                bool close = false)
{
    QPointer<QTcpSocket> s = socket;
    auto pos = std::make_shared<qint64>(0);
    // Bytes for 100 ms of picture, the length of one timer tick: a clip of 300000 bytes lasting
    // 3000 ms gives 10000 per tick. Both max calls guard the arithmetic, against a division by
    // zero and against a tick of no bytes.
    const qint64 bytesPerTick = std::max<qint64>(1, clip->size() * 100 / std::max<qint64>(1, clipMs));
    // The byte budget that is left, or -1 for no limit. Only whole ticks count: with 10000 bytes
    // per tick, limitMs 1550 gives 15 ticks, or 150000 bytes, and a limit below 100 ms sends
    // nothing at all.
    auto left = std::make_shared<qint64>(limitMs < 0 ? -1 : bytesPerTick * (limitMs / 100));
    auto write = [s, clip, pos, left, close](qint64 n) {
        if (*left >= 0)
            n = std::min(n, *left);
        // A write may run past the end of the clip, so it is split there and goes on from the
        // start. With 4000 bytes left in the clip and n at 10000, the chunks are 4000 and then
        // 6000.
        while (s && n > 0) {
            const qint64 chunk = std::min(n, qint64(clip->size()) - *pos);
            s->write(clip->constData() + *pos, chunk);
            *pos = (*pos + chunk) % clip->size();
            n -= chunk;
            if (*left >= 0)
                *left -= chunk;
        }
        // Without close, a spent budget just makes every later write a no-op, which is the stall:
        // the socket stays open and silent.
        if (s && *left == 0 && close)
            s->disconnectFromHost();
    };
    // Twenty ticks make the two-second head start. It counts against the budget, so a limit under
    // two seconds is used up right here.
    write(bytesPerTick * 20);
    // The timer is a child of the socket, so it stops when the socket is deleted.
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [s, write, bytesPerTick] {
        // A tick is skipped while 4 MiB are waiting, so a client that reads slowly or has paused
        // does not make the buffer grow without end.
        if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * 1024 * 1024)
            write(bytesPerTick);
    });
    timer->start(100);
}

// Starts ffmpeg making a clip from a video source filter (and an optional
// encoder option list); finishClip waits for it.
std::unique_ptr<QProcess> startClip(const QString &out, const QString &video, const QStringList &videoOptions)
{
    auto ffmpeg = std::make_unique<QProcess>();
    // Three seconds of picture and a 440 Hz tone. The length must agree with ClipMs, from which
    // streamLive works out its pace. At 25 frames a second, "-g 25" gives a key frame at least
    // every second, so a player joining the loop soon finds one.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), video,
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=440"),
                     QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                     QStringLiteral("-g"), QStringLiteral("25")};
    args << videoOptions;
    args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-y") << out;
    ffmpeg->start(QStringLiteral("ffmpeg"), args);
    return ffmpeg;
}

// False when ffmpeg failed or left no clip.
bool finishClip(QProcess &ffmpeg, const QString &out, QString *error)
{
    // Waits up to a minute and blocks the calling thread meanwhile. The exit code alone is not
    // enough, so the file is looked for too.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 ||
        !QFile::exists(out)) {
        if (error)
            *error = QStringLiteral("ffmpeg failed: %1").arg(QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
        return false;
    }
    return true;
}

// Start and wait in one step, for a single clip; callers that need several start them all first
// and then wait, so that they are made side by side.
bool makeClip(const QString &out, const QString &video, const QStringList &videoOptions, QString *error)
{
    const std::unique_ptr<QProcess> ffmpeg = startClip(out, video, videoOptions);
    return finishClip(*ffmpeg, out, error);
}

QString colourSource(const QString &hex)
{
    return QStringLiteral("color=c=0x%1:size=320x240:rate=25").arg(hex);
}

// Gives the status line for replies that write straight to the socket and so put together their
// own headers.
QByteArray statusLine(int status)
{
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    }
}

// The folder that holds the clips, shared by all providers in the process so that ffmpeg runs once
// and not for each test. It is null until prepareMedia has succeeded, and the folder is deleted
// with the static when the process ends.
std::unique_ptr<QTemporaryDir> &mediaDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Must match the "-t 3" in startClip.
constexpr qint64 ClipMs = 3000;

// The HLS channels' segments: one rendition of the clip per variant stream,
// cut into segments that each start with a key frame.
struct HlsRendition {
    // Runs in step with seconds: entry i of one belongs to entry i of the other.
    QList<QByteArray> segments;
    QList<double> seconds; // each segment's duration
};
struct HlsMedia {
    HlsRendition hi; // every channel's stream, and a master playlist's first variant
    HlsRendition lo; // a master playlist's second variant
};

// Null until prepareHlsMedia has read both renditions, so a non-null value means that each of them
// has at least one segment.
std::shared_ptr<const HlsMedia> &hlsMedia()
{
    static std::shared_ptr<const HlsMedia> media;
    return media;
}

constexpr int HlsSegmentMs = 2000;
constexpr int HlsWindow = 5;          // segments a media playlist lists
constexpr qint64 HlsFirstSequence = 40; // as a stream that has run for a while

std::unique_ptr<QProcess> startHlsRendition(const QString &dir, const QString &name, const QString &size)
{
    auto ffmpeg = std::make_unique<QProcess>();
    // The distance between key frames in frames: 25 * 2000 / 1000 = 50, or one per segment. With
    // the same value as the minimum and scene cuts switched off, key frames fall exactly on the
    // two-second marks where the segments are to be cut.
    const QString gop = QString::number(25 * HlsSegmentMs / 1000);
    ffmpeg->start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc=size=%1:rate=25").arg(size), QStringLiteral("-f"), QStringLiteral("lavfi"),
                   QStringLiteral("-i"), QStringLiteral("sine=f=660"), QStringLiteral("-t"),
                   QString::number(3 * HlsSegmentMs / 1000), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                   QStringLiteral("-g"), gop, QStringLiteral("-keyint_min"), gop, QStringLiteral("-sc_threshold"),
                   QStringLiteral("0"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"),
                   QStringLiteral("hls"), QStringLiteral("-hls_time"), QString::number(HlsSegmentMs / 1000),
                   QStringLiteral("-hls_list_size"), QStringLiteral("0"), QStringLiteral("-hls_segment_filename"),
                   dir + QLatin1Char('/') + name + QStringLiteral("-%d.ts"), QStringLiteral("-y"),
                   dir + QLatin1Char('/') + name + QStringLiteral(".m3u8")});
    return ffmpeg;
}

// Reads the rendition ffmpeg wrote (its playlist names the segments and
// their durations); false when it failed.
bool finishHlsRendition(QProcess &ffmpeg, const QString &dir, const QString &name, HlsRendition &out, QString *error)
{
    const QString playlist = dir + QLatin1Char('/') + name + QStringLiteral(".m3u8");
    if (!finishClip(ffmpeg, playlist, error))
        return false;
    QFile list(playlist);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    // Each #EXTINF line gives the duration of the file name that follows it, so the value is kept
    // until that name comes. "#EXTINF:2.000000," loses its first 8 characters and everything from
    // the comma on, leaving 2.0.
    double seconds = 0;
    for (const QByteArray &raw : list.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#EXTINF:")) {
            seconds = line.mid(8).split(',').value(0).toDouble();
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            // The playlist names its segments relative to its own folder.
            QFile segment(dir + QLatin1Char('/') + QString::fromUtf8(line));
            if (!segment.open(QIODevice::ReadOnly))
                return false;
            out.segments.append(segment.readAll());
            out.seconds.append(seconds);
        }
    }
    // An empty rendition counts as a failure because later code divides by the number of segments.
    if (out.segments.isEmpty() && error)
        *error = QStringLiteral("ffmpeg made no HLS segments");
    return !out.segments.isEmpty();
}

} // namespace

FakeProvider::FakeProvider(CatalogueSizes sizes, QObject *parent) : QObject(parent), m_catalogue(sizes)
{
    // Zero point for the HLS playlists: their window moves on with this clock, whether or not a
    // client is asking.
    m_hlsClock.start();
    m_http.route(QStringLiteral("/player_api.php"), [this](const FakeHttpServer::Request &r) { return apiReply(r); });
    m_http.route(QStringLiteral("/get.php"), [this](const FakeHttpServer::Request &r) { return playlistReply(r); });
    m_http.route(QStringLiteral("/playlist.m3u"), [this](const FakeHttpServer::Request &r) { return playlistReply(r); });
    m_http.route(QStringLiteral("/images/posters/"),
                 [this](const FakeHttpServer::Request &r) { return posterReply(r, QStringLiteral("movie")); });
    m_http.route(QStringLiteral("/images/covers/"),
                 [this](const FakeHttpServer::Request &r) { return posterReply(r, QStringLiteral("series")); });
    for (const char *kind : {"live", "movie", "series", "timeshift"}) {
        const QString k = QString::fromLatin1(kind);
        m_http.route(QLatin1Char('/') + k + QLatin1Char('/'),
                     [this, k](const FakeHttpServer::Request &r) { return streamReply(r, k); });
    }
    // Channel logos: "/images/logos/<channel id>.png", drawn per channel.
    m_http.route(QStringLiteral("/images/logos/"), [](const FakeHttpServer::Request &r) {
        const QString file = r.path.section(QLatin1Char('/'), -1);
        bool ok = false;
        // "/images/logos/12.png" gives "12.png" and, with its 4 last characters cut, 12. A name
        // without ".png" is refused below even if it is a number.
        const int id = file.chopped(file.endsWith(QLatin1String(".png")) ? 4 : 0).toInt(&ok);
        if (!ok || !file.endsWith(QLatin1String(".png")))
            return FakeHttpServer::Reply::text("not found", 404);
        return FakeHttpServer::Reply::text(fakeLogoPng(id), 200, "image/png");
    });
}

FakeProvider::~FakeProvider() = default;

quint16 FakeProvider::listen(quint16 port)
{
    const quint16 bound = m_http.listen(port);
    // The image addresses in the catalogue hold the server's own address, so they can be set only
    // once the port is bound. A result of 0 means that nothing is listening, and the catalogue is
    // left as it was.
    if (bound)
        m_catalogue.setImageBase(baseUrl() + QStringLiteral("/images/"));
    return bound;
}

FakeHttpServer::Reply FakeProvider::posterReply(const FakeHttpServer::Request &req, const QString &kind)
{
    // Counted before the id is checked, so a request for an unknown poster shows up in the count
    // as well.
    count(kind == QLatin1String("series") ? QStringLiteral("cover") : QStringLiteral("poster"));
    // posters/<size>/<id>-<mark>.jpg and covers/<id>.jpg
    const QString file = req.path.section(QLatin1Char('/'), -1);
    // Cuts at the first "-" and then at the first ".", which fits both forms: "17-a.jpg" and
    // "17.jpg" both give 17. A name that is no number gives 0 and goes through the same range
    // check.
    const int id = file.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('.'), 0, 0).toInt();
    const CatalogueSizes &sizes = m_catalogue.sizes();
    QString title;
    if (kind == QLatin1String("series")) {
        const int i = id - FakeCatalogue::seriesId(0);
        if (i < 0 || i >= sizes.series)
            return FakeHttpServer::Reply::text("not found", 404);
        title = m_catalogue.seriesTitle(i);
    } else {
        const int i = id - FakeCatalogue::movieId(0);
        if (i < 0 || i >= sizes.movies)
            return FakeHttpServer::Reply::text("not found", 404);
        title = m_catalogue.movieTitle(i);
        // Drops a year in brackets at the end, so "Some Title (1999)" is drawn as "Some Title".
        static const QRegularExpression year(QStringLiteral("\\s*\\(\\d{4}\\)$"));
        title.remove(year);
    }
    return FakeHttpServer::Reply::text(FakePosters::jpeg(id, title, kind), 200, "image/jpeg");
}

void FakeProvider::setCredentials(const QString &username, const QString &password)
{
    m_user = username;
    m_pass = password;
}

XtreamConfig FakeProvider::xtreamConfig() const
{
    return XtreamConfig{baseUrl(), m_user, m_pass, SourceKind::xtream, QString()};
}

// Name and password are percent-encoded so that "&" or "/" in them cannot break the query. All
// values go into one arg call on purpose: a name "a/b" becomes "a%2Fb", and in a chain of single
// calls its "%2" would be taken for a place marker.
QString FakeProvider::m3uUrl() const
{
    return QStringLiteral("%1/get.php?username=%2&password=%3&type=m3u_plus&output=ts")
        .arg(baseUrl(), QString::fromLatin1(QUrl::toPercentEncoding(m_user)),
             QString::fromLatin1(QUrl::toPercentEncoding(m_pass)));
}

// A positive times is used up one request at a time, 0 does nothing, and a negative value holds
// until clearFaults. A later setFault or setBody for the same action replaces this one. The empty
// action stands for the plain account request.
void FakeProvider::setFault(const QString &action, Fault fault, int times) { m_overrides[action] = {fault, {}, times}; }

// Shares the table with setFault: Fault::None marks an entry whose body is to be sent as it is.
void FakeProvider::setBody(const QString &action, const QByteArray &body, int times)
{
    m_overrides[action] = {Fault::None, body, times};
}

void FakeProvider::clearFaults() { m_overrides.clear(); }

int FakeProvider::requestCount(const QString &action) const { return m_counts.value(action); }

// Keeps the time of each request by the application's clock, which need not be the system's.
void FakeProvider::count(const QString &action)
{
    m_counts[action] += 1;
    m_times[action].append(Clock::instance().nowMs());
}

// Searches from the newest request back and stops at the first path that matches, even if that
// request lacks the header. The result is empty if no path matches.
QByteArray FakeProvider::lastHeader(const QString &pathPrefix, const QByteArray &name) const
{
    const auto log = m_http.requests();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->path.startsWith(pathPrefix))
            return it->header(name);
    return {};
}

// Looks up what was set for an action and uses up one of its times. When it returns false, fault
// and body are left untouched. With times at 2, two calls return true and the third finds 0 and
// returns false; a negative count is never lowered.
bool FakeProvider::takeFault(const QString &action, Fault &fault, QByteArray &body)
{
    auto it = m_overrides.find(action);
    if (it == m_overrides.end() || it->times == 0)
        return false;
    fault = it->fault;
    body = it->body;
    if (it->times > 0)
        --it->times;
    return true;
}

// Turns a fault into the reply that shows it. Some act on the connection (Stall, Drop, Trickle),
// the others on status or content. The action matters only for WrongTypes, where the body must
// look like the one the client expects.
FakeHttpServer::Reply FakeProvider::faultReply(Fault fault, const QString &action)
{
    FakeHttpServer::Reply r;
    switch (fault) {
    case Fault::None: break;
    case Fault::EmptyList: r.body = "[]"; break;
    case Fault::Stall: r.stall = true; break;
    case Fault::Drop: r.drop = true; break;
    case Fault::Status:
        r.status = m_faultStatus;
        r.body = "{\"error\":\"failure\"}";
        break;
    // A web page sent with status 200, so a client that looks only at the status takes it for a
    // good answer.
    case Fault::NotJson:
        r = FakeHttpServer::Reply::text("<!DOCTYPE html><html><body><h1>Willkommen</h1></body></html>", 200, "text/html");
        break;
    case Fault::EmptyBody: r.body = QByteArray(); break;
    case Fault::Trickle:
        r = FakeHttpServer::Reply::streamed(std::make_shared<FakeHttpServer::Reply::Stream>(), -1, -1, m_trickleMs, 1);
        break;
    // These bodies can be parsed, but hold values of an unexpected type, such as a number for a
    // name or a list for a text. They test the reading of fields, not the parser.
    case Fault::WrongTypes:
        if (action == QLatin1String("get_live_categories") || action == QLatin1String("get_vod_categories") ||
            action == QLatin1String("get_series_categories"))
            r.body = R"([{"category_id":"1","category_name":17,"parent_id":0}])";
        else if (action == QLatin1String("get_series_info"))
            r.body = R"({"info":{"plot":42},"episodes":{}})";
        else if (action == QLatin1String("get_vod_info"))
            r.body = R"({"info":{"genre":["Drama"]}})";
        else if (action == QLatin1String("get_short_epg"))
            r.body = R"({"epg_listings":[{"title":5,"start_timestamp":"1","stop_timestamp":"2"}]})";
        else if (action.isEmpty())
            r.body = R"({"user_info":{"status":1}})";
        else if (action == QLatin1String("m3u"))
            r.body = "#EXTM3U\n#EXTINF:-1 tvg-logo=5,\n";
        else
            r.body = R"([{"stream_id":"1","series_id":"1","name":["kein Text"]}])";
        break;
    }
    return r;
}

void FakeProvider::setAnswerDelay(const QString &action, int ms) { m_delays[action] = ms; }

// Closes a gate on the HTTP server for this one action; the test picks out API requests whose
// decoded action matches, so other actions are still answered.
void FakeProvider::holdAnswers(const QString &action)
{
    m_http.closeGate(gateOf(action), [action](const FakeHttpServer::Request &req) {
        return req.path == QLatin1String("/player_api.php")
            && req.query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded) == action;
    });
}

FakeHttpServer::Reply FakeProvider::apiReply(const FakeHttpServer::Request &req)
{
    const QString action = req.query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    count(action);
    FakeHttpServer::Reply reply = apiAnswer(req, action);
    const int delay = m_delays.value(action);
    // A reply that brings its own delay keeps it and is left out of the count of open requests.
    // The peak tells a test how many requests for one action were waiting at the same time.
    if (delay > 0 && reply.delayMs == 0) {
        reply.delayMs = delay;
        m_peakOpen[action] = std::max(m_peakOpen.value(action), ++m_open[action]);
        // Started before the server's own timer of the same length, so the
        // request counts as answered just before the answer leaves.
        QTimer::singleShot(delay, this, [this, action] { --m_open[action]; });
    }
    return reply;
}

FakeHttpServer::Reply FakeProvider::apiAnswer(const FakeHttpServer::Request &req, const QString &action)
{
    // Overrides come before the credentials, so a fault or a fixed body also reaches a client with
    // a wrong password.
    Fault fault = Fault::None;
    QByteArray body;
    if (takeFault(action, fault, body))
        return fault == Fault::None ? FakeHttpServer::Reply::json(body) : faultReply(fault, action);

    const QString user = req.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    const QString pass = req.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (!authorised(user, pass))
        return FakeHttpServer::Reply::json(R"({"user_info":{"auth":0}})");

    // A parameter that is not given reads as an empty text, which toInt turns into 0 in the calls
    // below.
    auto param = [&](const char *key) { return req.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    // The account uses the system's time, while the short programme guide further down uses the
    // application's clock, which a test may have set.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    using R = FakeHttpServer::Reply;
    if (action.isEmpty())
        return R::json(m_catalogue.account(now));
    if (action == QLatin1String("get_live_categories"))
        return R::json(m_catalogue.liveCategories());
    if (action == QLatin1String("get_vod_categories"))
        return R::json(m_catalogue.vodCategories());
    if (action == QLatin1String("get_series_categories"))
        return R::json(m_catalogue.seriesCategories());
    if (action == QLatin1String("get_live_streams"))
        return R::json(m_catalogue.liveStreams(param("category_id")));
    if (action == QLatin1String("get_vod_streams"))
        return R::json(m_catalogue.vodStreams(param("category_id")));
    if (action == QLatin1String("get_series"))
        return R::json(m_catalogue.seriesList(param("category_id")));
    if (action == QLatin1String("get_series_info"))
        return R::json(m_catalogue.seriesInfo(param("series_id").toInt()));
    if (action == QLatin1String("get_vod_info"))
        return R::json(m_catalogue.vodInfo(param("vod_id").toInt()));
    if (action == QLatin1String("get_short_epg")) // around the application's now, so "now" and "next" exist
        return R::json(m_catalogue.shortEpg(param("stream_id").toInt(), param("limit").toInt(),
                                            Clock::instance().nowMs() / 1000));
    // An action not known here gets an empty list, not an error.
    return R::json("[]");
}

FakeHttpServer::Reply FakeProvider::playlistReply(const FakeHttpServer::Request &req)
{
    count(QStringLiteral("m3u"));
    Fault fault = Fault::None;
    QByteArray body;
    if (takeFault(QStringLiteral("m3u"), fault, body))
        return fault == Fault::None ? FakeHttpServer::Reply::text(body, 200, "audio/x-mpegurl")
                                    : faultReply(fault, QStringLiteral("m3u"));
    // Only /get.php asks for credentials; /playlist.m3u is served to anyone, like a plain playlist
    // file.
    if (req.path == QLatin1String("/get.php")) {
        const QString user = req.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
        const QString pass = req.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
        if (!authorised(user, pass))
            return FakeHttpServer::Reply::text("Zugang verweigert", 403);
    }
    // isNull, not isEmpty: a playlist set to an empty but non-null text is served as it is, and
    // only an unset one is replaced by the catalogue's own.
    const QByteArray playlist = m_playlist.isNull() ? m_catalogue.m3u(baseUrl(), m_user, m_pass) : m_playlist;
    return FakeHttpServer::Reply::text(playlist, 200, "audio/x-mpegurl");
}

FakeHttpServer::Reply FakeProvider::streamReply(const FakeHttpServer::Request &req, const QString &kind)
{
    // /<kind>/<user>/<pass>/[<minutes>/<start>/]<id>.<ext>, compared in
    // decoded form (the user name and password may hold "/" themselves).
    const QString prefix = QLatin1Char('/') + kind + QLatin1Char('/') + m_user + QLatin1Char('/') + m_pass + QLatin1Char('/');
    if (kind == QLatin1String("live") && req.path.startsWith(prefix)) {
        // An HLS channel's segment ("<id>[_<variant>]_<sequence>.ts") is
        // part of a stream that is already open: neither counted as an
        // opening nor given its faults.
        const QString file = req.path.mid(prefix.size());
        bool ok = false;
        const int id = file.section(QLatin1Char('_'), 0, 0).toInt(&ok);
        // The underscore together with ".ts" tells a segment from the channel's own address:
        // "12_00040.ts" and "12_hi_00040.ts" go in here, while "12.ts" and "12_hi.m3u8" go on
        // below and are counted as openings.
        if (ok && file.contains(QLatin1Char('_')) && !file.contains(QLatin1Char('/')) &&
            file.endsWith(QLatin1String(".ts")) && m_catalogue.hlsIndex(id) >= 0)
            return hlsReply(id, file);
    }
    count(kind);
    Fault fault = Fault::None;
    QByteArray body;
    // As in the API, the fault is taken before the path is checked, so it works with wrong
    // credentials too.
    if (takeFault(kind, fault, body))
        return fault == Fault::None ? FakeHttpServer::Reply::text(body, 200, "video/mp2t") : faultReply(fault, kind);

    if (!req.path.startsWith(prefix))
        return FakeHttpServer::Reply::text("forbidden", 403);
    const QStringList rest = req.path.mid(prefix.size()).split(QLatin1Char('/'));
    // Timeshift addresses carry minutes and start before the file, which makes 3 parts; the other
    // kinds have just the file.
    if (rest.size() != (kind == QLatin1String("timeshift") ? 3 : 1))
        return FakeHttpServer::Reply::text("not found", 404);
    bool ok = false;
    // An HLS channel's playlists: "<id>[_<variant>].m3u8", and "<id>.ts".
    const int hlsId = rest.last().section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (ok && kind == QLatin1String("live") && m_catalogue.hlsIndex(hlsId) >= 0)
        return hlsReply(hlsId, rest.last());
    // Stricter than the reading above, which cut at "_": for a channel without HLS, "12_hi.ts"
    // leaves "12_hi", which is no number, and so gets a 404.
    rest.last().section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok)
        return FakeHttpServer::Reply::text("not found", 404);

    const int streamId = rest.last().section(QLatin1Char('.'), 0, 0).toInt();
    // Troubles belong to live channels only; a film with the same id number plays as usual.
    const Trouble trouble = kind == QLatin1String("live") ? m_troubles.value(streamId) : Trouble{};
    if (trouble.kind == StreamTrouble::Dead)
        return FakeHttpServer::Reply::text("not found", 404);
    // Empty means that prepareMedia has not succeeded, and the request ends in the 503 below. It
    // does not make the clip itself.
    QString path = clipPath();
    if (!path.isEmpty() && trouble.kind == StreamTrouble::Interlaced)
        path = specialClip(QStringLiteral("interlaced"));
    else if (!path.isEmpty() && kind == QLatin1String("live") && m_colouredChannels)
        path = specialClip(QStringLiteral("colour-") + channelColour(streamId).name().mid(1));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return FakeHttpServer::Reply::text("no media (ffmpeg missing?)", 503);
    auto data = std::make_shared<const QByteArray>(file.readAll());

    FakeHttpServer::Reply r;
    if (kind == QLatin1String("live")) {
        // afterMs counts picture sent, not time passed, because streamLive turns it into a number
        // of bytes.
        const bool limited = trouble.kind == StreamTrouble::StallAfter || trouble.kind == StreamTrouble::EndAfter;
        const qint64 limitMs = limited ? trouble.afterMs : -1;
        const bool close = trouble.kind == StreamTrouble::EndAfter;
        // The stream has no known length, so no Content-Length is sent and closing the connection
        // marks its end. The handler holds its own share of the data, as it runs after this method
        // has returned.
        r.raw = [data, limitMs, close](QTcpSocket *s) {
            s->write(statusLine(200) + "Content-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            streamLive(s, data, ClipMs, limitMs, close);
        };
        return r;
    }
    // Files: whole, or the asked range.
    qint64 from = 0;
    // The last byte to send, not the one after it, as in a Range header.
    qint64 to = data->size() - 1;
    int status = 200;
    const QByteArray range = req.header("Range").trimmed();
    if (range.startsWith("bytes=")) {
        const QList<QByteArray> ends = range.mid(6).split('-');
        // Takes one range with a start. For a file of 1000 bytes, "bytes=100-" gives 100 to 999,
        // "bytes=900-5000" is cut to 900 to 999, and "bytes=1000-" gives 416. Several ranges, a
        // missing start or a start after the end leave the status at 200 and the whole file is
        // sent.
        if (ends.size() == 2) {
            bool okFrom = false, okTo = true;
            const qint64 a = ends[0].toLongLong(&okFrom);
            const qint64 b = ends[1].isEmpty() ? to : ends[1].toLongLong(&okTo);
            if (okFrom && okTo && a <= b && a < data->size()) {
                from = a;
                to = std::min(b, to);
                status = 206;
            } else if (okFrom && a >= data->size()) {
                status = 416;
            }
        }
    }
    const qint64 size = data->size();
    r.raw = [data, from, to, status, size](QTcpSocket *s) {
        QByteArray head = statusLine(status) + "Content-Type: video/mp2t\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        if (status == 416) {
            s->write(head + "Content-Range: bytes */" + QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        // Both ends are sent, hence the + 1: bytes 100 to 999 are 900 bytes.
        head += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\n";
        if (status == 206)
            head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                    QByteArray::number(size) + "\r\n";
        s->write(head + "\r\n");
        streamFile(s, data, from, to);
    };
    return r;
}

// Serves one HLS channel by its file name: the redirect, the master playlist, a media playlist or
// a segment. The checks run in that order of need: troubles first, then media, then the name.
// Nothing but the time of the first playlist request is stored per channel.
FakeHttpServer::Reply FakeProvider::hlsReply(int streamId, const QString &file)
{
    using R = FakeHttpServer::Reply;
    const QString id = QString::number(streamId);
    if (file == id + QStringLiteral(".ts")) {
        // The Xtream address: providers send their HLS channels on to the playlist.
        R r = R::text("", 302);
        // A relative address, so the client stays below the same user and password path.
        r.headers.append({"Location", (id + QStringLiteral(".m3u8")).toUtf8()});
        return r;
    }
    const bool segment = file.endsWith(QLatin1String(".ts"));
    if (segment)
        count(QStringLiteral("segment"));
    const Trouble trouble = m_troubles.value(streamId);
    if (trouble.kind == StreamTrouble::Dead || (segment && trouble.kind == StreamTrouble::NoSegments))
        return R::text("not found", 404);
    // The outage is timed from the first media playlist request, so it cannot begin before a
    // client has opened the channel. With afterMs 4000, playlists and segments alike fail from
    // 4000 ms on until OutageMs more have passed.
    if (trouble.kind == StreamTrouble::OutageAfter && m_hlsFirstAsked.contains(streamId)) {
        const qint64 since = m_hlsClock.elapsed() - m_hlsFirstAsked.value(streamId);
        if (since >= trouble.afterMs && since < trouble.afterMs + OutageMs)
            return R::text("not found", 404);
    }
    // Unlike the plain clip, the HLS media is made on the first request if no one prepared it, and
    // this request waits for ffmpeg.
    if (!hlsMedia() && !prepareHlsMedia())
        return R::text("no media (ffmpeg missing?)", 503);
    const std::shared_ptr<const HlsMedia> media = hlsMedia();
    const bool variants = m_catalogue.hasVariantStreams(streamId);

    // "12_hi_00040.ts" becomes 12, hi and 00040. The id goes first, then the variant if there is
    // one, and what remains must be a single sequence number for a segment and nothing for a
    // playlist.
    QStringList parts = file.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
    parts.removeFirst(); // the id
    const HlsRendition *rendition = &media->hi;
    QString prefix = id;
    if (variants && !parts.isEmpty() && (parts.first() == QLatin1String("hi") || parts.first() == QLatin1String("lo"))) {
        rendition = parts.first() == QLatin1String("hi") ? &media->hi : &media->lo;
        // The variant stays in the prefix, so the playlist names segments of its own rendition.
        prefix += QLatin1Char('_') + parts.takeFirst();
    } else if (variants && !segment && parts.isEmpty()) {
        return R::text("#EXTM3U\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240,CODECS=\"avc1.64000d,mp4a.40.2\"\n" +
                           id.toUtf8() + "_hi.m3u8\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS=\"avc1.64000b,mp4a.40.2\"\n" +
                           id.toUtf8() + "_lo.m3u8\n",
                       200, "application/vnd.apple.mpegurl");
    }
    if (!segment && !parts.isEmpty())
        return R::text("not found", 404);
    if (!segment) {
        qint64 clockMs = m_hlsClock.elapsed();
        // Holds the clock at the first request plus afterMs: first asked at 10000 with afterMs
        // 6000, the playlist of 16000 is repeated from then on. On the very first request the
        // fallback is the present time, so nothing is held back yet.
        if (trouble.kind == StreamTrouble::StallAfter) // the window stops moving on
            clockMs = std::min(clockMs, m_hlsFirstAsked.value(streamId, clockMs) + trouble.afterMs);
        // Stored once and not renewed by reloads, since the stall and the outage are both measured
        // from it.
        if (!m_hlsFirstAsked.contains(streamId))
            m_hlsFirstAsked.insert(streamId, clockMs);
        return R::text(hlsMediaPlaylist(prefix, clockMs), 200, "application/vnd.apple.mpegurl");
    }
    bool ok = false;
    const qint64 sequence = parts.size() == 1 ? parts.first().toLongLong(&ok) : -1;
    if (!ok || sequence < 0)
        return R::text("not found", 404);
    // The few segments are repeated for ever: with three of them, sequence 40 is segment 40 % 3 =
    // 1. Numbers outside the playlist's present window are served too.
    return R::text(rendition->segments.at(int(sequence % rendition->segments.size())), 200, "video/mp2t");
}

// Works out a sliding window from the clock alone, so two requests at the same time agree. At 5000
// ms, last is 40 + 5000 / 2000 = 42 and first is 38, which lists five segments. Needs hlsMedia to
// be set, which hlsReply sees to.
QByteArray FakeProvider::hlsMediaPlaylist(const QString &segmentPrefix, qint64 clockMs) const
{
    const HlsRendition &r = hlsMedia()->hi; // the renditions are cut alike
    const qint64 count = r.segments.size();
    const qint64 last = HlsFirstSequence + clockMs / HlsSegmentMs;
    const qint64 first = std::max<qint64>(0, last - HlsWindow + 1);
    // The target duration is a whole number that no segment may exceed, so the longest one is
    // rounded up: 2.04 gives 3.
    const double longest = *std::max_element(r.seconds.cbegin(), r.seconds.cend());
    // The discontinuity number counts the clip restarts that have left the window. With three
    // segments, a window from 38 gives 38 / 3 = 12 and marks a restart before 39. Once 39 is
    // first, its mark is left out and the number is 13, so players keep the same count for each
    // segment.
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + QByteArray::number(qint64(std::ceil(longest))) +
                     "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) +
                     "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + QByteArray::number(first / count) + '\n';
    for (qint64 seq = first; seq <= last; ++seq) {
        // The clip starts again: its time stamps do too.
        if (seq % count == 0 && seq != first)
            out += "#EXT-X-DISCONTINUITY\n";
        out += "#EXTINF:" + QByteArray::number(r.seconds.at(int(seq % count)), 'f', 3) + ",\n" +
               segmentPrefix.toUtf8() + '_' + QByteArray::number(seq).rightJustified(5, '0') + ".ts\n";
    }
    return out;
}

bool FakeProvider::prepareHlsMedia(QString *error)
{
    if (hlsMedia())
        return true;
    // Needed first because it creates the folder that the renditions are written to.
    if (!prepareMedia(error))
        return false;
    const QString dir = mediaDir()->path();
    auto media = std::make_shared<HlsMedia>();
    const std::unique_ptr<QProcess> hi = startHlsRendition(dir, QStringLiteral("hls-hi"), QStringLiteral("320x240"));
    const std::unique_ptr<QProcess> lo = startHlsRendition(dir, QStringLiteral("hls-lo"), QStringLiteral("160x120"));
    // Both runs are waited for before either result is looked at. The media is stored only if both
    // succeeded, so after a failure the next call tries again.
    const bool hiOk = finishHlsRendition(*hi, dir, QStringLiteral("hls-hi"), media->hi, error);
    const bool loOk = finishHlsRendition(*lo, dir, QStringLiteral("hls-lo"), media->lo, error);
    if (!hiOk || !loOk)
        return false;
    hlsMedia() = std::move(media);
    return true;
}

bool FakeProvider::prepareMedia(QString *error)
{
    if (!clipPath().isEmpty())
        return true;
    // Held locally until the clip is made: on failure the folder is deleted on return and clipPath
    // stays empty, so a later call starts afresh.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vyl-fake-media-XXXXXX"));
    if (!dir->isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString out = dir->filePath(QStringLiteral("clip.ts"));
    if (!makeClip(out, QStringLiteral("testsrc=size=320x240:rate=25"), {}, error))
        return false;
    mediaDir() = std::move(dir);
    return true;
}

// None clears the trouble. afterMs has a meaning only for the kinds that set in after a while:
// StallAfter, EndAfter and OutageAfter.
void FakeProvider::setStreamTrouble(int streamId, StreamTrouble trouble, int afterMs)
{
    if (trouble == StreamTrouble::None)
        m_troubles.remove(streamId);
    else
        m_troubles.insert(streamId, {trouble, afterMs});
}

void FakeProvider::setColouredChannels(bool on)
{
    m_colouredChannels = on;
    // Without the clip there is no folder to write to; the flag is kept, and specialClip makes the
    // colours when streams are asked for.
    if (!on || clipPath().isEmpty())
        return;
    // The clips of all colours are made now, side by side: made on the first
    // request of a stream, they would hold the server (and, in a test, the
    // application under test) for as long as ffmpeg takes, which on a busy
    // machine is longer than a player waits for an answer.
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> running;
    // Ids 0 to ColourCount - 1 hit each colour once.
    for (int id = 0; id < ColourCount; ++id) {
        const QString hex = channelColour(id).name().mid(1);
        const QString out = mediaDir()->filePath(QStringLiteral("colour-") + hex + QStringLiteral(".ts"));
        if (!QFile::exists(out))
            running.emplace_back(out, startClip(out, colourSource(hex), {}));
    }
    // Each run is waited for here, since destroying a QProcess that is still running kills it.
    // Errors are not reported.
    for (auto &[out, ffmpeg] : running)
        finishClip(*ffmpeg, out, nullptr);
}

QColor FakeProvider::channelColour(int streamId)
{
    // Six well separated colours, repeating.
    static const QColor colours[] = {QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xb0, 0x30), QColor(0x20, 0x40, 0xd0),
                                     QColor(0xd0, 0xc0, 0x20), QColor(0xb0, 0x30, 0xc0), QColor(0x20, 0xc0, 0xc0)};
    static_assert(std::size(colours) == ColourCount);
    // The remainder of a negative number is negative in C++, so ColourCount is added and the
    // remainder taken again: -1 gives -1, then 5, and so the last colour.
    return colours[((streamId % ColourCount) + ColourCount) % ColourCount];
}

// Gives the path of a named clip, made on first use and then found in the folder. If ffmpeg fails
// or the name is unknown, the plain clip is returned, so the channel still plays. Empty if no
// media was prepared.
QString FakeProvider::specialClip(const QString &name)
{
    if (clipPath().isEmpty())
        return {};
    const QString out = mediaDir()->filePath(name + QStringLiteral(".ts"));
    if (QFile::exists(out))
        return out;
    bool ok = false;
    if (name == QLatin1String("interlaced")) {
        // Interlaced coding, top field first: the engine reports the frames as interlaced.
        ok = makeClip(out, QStringLiteral("testsrc=size=720x576:rate=25"),
                      {QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"), QStringLiteral("-x264-params"),
                       QStringLiteral("interlaced=1:tff=1")},
                      nullptr);
    } else if (name.startsWith(QLatin1String("colour-"))) {
        ok = makeClip(out, colourSource(name.mid(7)), {}, nullptr);
    }
    return ok ? out : clipPath();
}

// An empty path is how the other methods tell that the media is not prepared yet.
QString FakeProvider::clipPath()
{
    return mediaDir() ? mediaDir()->filePath(QStringLiteral("clip.ts")) : QString();
}

// Port 0 lets the system choose a free port. Its number must be read before close, and closing
// leaves the probe no longer listening, so that connections to the address are refused.
QString FakeProvider::refusingBaseUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace vyl::test
