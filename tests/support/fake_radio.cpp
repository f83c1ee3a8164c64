/*
 * Serves looped MP3 radio streams with optional ICY titles, and a small station directory that
 * points to them, both on top of FakeHttpServer. The clip is made once by ffmpeg and kept in
 * process-wide memory; listen() of the stream server asks for it, and each connection then gets
 * its own timer and its own position in it. The directory builds its station addresses in its
 * constructor, so the stream server's address, port included, has to be known by then. Its three
 * mirrors share one station list and differ only in their mode, which is looked up at each
 * request.
 */
#include "support/fake_radio.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace vyl::test {

namespace {

// At 128 kbit/s, 16000 bytes make a second, so a block follows every half second and ten blocks
// take 5 s. stream() announces this number and pump() counts by it; if the two differed, a client
// would play titles as sound.
constexpr int MetaInt = 8000;        // audio bytes between two metadata blocks
constexpr int BytesPerTick = 1600;   // 128 kbit/s in steps of 100 ms
constexpr int TitleEveryBlocks = 10; // a new title about every 5 s

// Static, so the folder lasts until the process ends and QTemporaryDir then removes it.
std::unique_ptr<QTemporaryDir> &mediaDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Empty means the clip has not been made yet; prepareMedia() fills it and pump() reads it without
// copying.
QByteArray &mp3()
{
    static QByteArray bytes;
    return bytes;
}

// The first byte gives the length in units of 16 bytes, rounded up, and zeros fill the rest.
// "StreamTitle='Artist 1 - Song 1';" has 32 bytes and gives length 2 without padding; with artist
// 10 it has 33, which gives length 3 and 15 zeros. One byte holds at most 255 units, so the text
// may not exceed 4080 bytes.
QByteArray metaBlock(const QString &title)
{
    QByteArray text = "StreamTitle='" + title.toUtf8() + "';";
    const int blocks = int((text.size() + 15) / 16);
    text.append(QByteArray(blocks * 16 - text.size(), '\0'));
    return QByteArray(1, char(blocks)) + text;
}

// Writes the looped MP3 at its bit rate, with a metadata block after every
// MetaInt audio bytes when the client asked for titles.
void pump(QTcpSocket *socket, int n, bool withMeta)
{
    struct State {
        qint64 pos = 0;
        int sinceMeta = 0;
        int blocks = 0;
    };
    // Shared, because the lambda is copied into the timer's slot: the first burst and all later
    // ticks must advance the same position and counters.
    auto state = std::make_shared<State>();
    const QPointer<QTcpSocket> s(socket);
    auto write = [s, state, n, withMeta](int bytes) {
        const QByteArray &clip = mp3();
        // An empty clip has to end the loop here, as the position is taken modulo its size below.
        while (s && bytes > 0 && !clip.isEmpty()) {
            // A chunk ends at the clip's end or at the next metadata point, whichever comes first.
            // Wrapping to the start leaves sinceMeta alone, so the spacing of the blocks holds
            // across the seam.
            int chunk = int(std::min<qint64>(bytes, clip.size() - state->pos));
            if (withMeta)
                chunk = std::min(chunk, MetaInt - state->sinceMeta);
            s->write(clip.constData() + state->pos, chunk);
            state->pos = (state->pos + chunk) % clip.size();
            bytes -= chunk;
            state->sinceMeta += chunk;
            if (withMeta && state->sinceMeta == MetaInt) {
                state->sinceMeta = 0;
                // Blocks 0, 10 and 20 carry titles: block 10 gives 10 / 10 + 1 = 2, "Song 2".
                // Block 0 takes firstTitle(), so what a test expects and what is sent come from
                // one place.
                const int block = state->blocks++;
                // A title with the first block and every few seconds; empty
                // blocks (length 0) in between, as stations send them.
                if (block % TitleEveryBlocks == 0)
                    s->write(metaBlock(block == 0 ? FakeIcyStreams::firstTitle(n)
                                                   : QStringLiteral("Artist %1 - Song %2").arg(n).arg(block / TitleEveryBlocks + 1)));
                else
                    s->write(QByteArray(1, '\0'));
            }
        }
    };
    // 1600 * 20 = 32000 bytes are 2 s of sound, and with titles on they already hold four metadata
    // blocks, the first title among them.
    write(BytesPerTick * 20); // a few seconds ahead, as stations' buffers do
    // As a child of the socket the timer ends with it. A tick is skipped while 1 MiB or more waits
    // to be sent, so a client that stops reading does not make the buffer grow without end; the
    // position stands still meanwhile and the metadata stays aligned.
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [s, write] {
        if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 1024 * 1024)
            write(BytesPerTick);
    });
    timer->start(100);
}

} // namespace

// Blocks for up to a minute while ffmpeg runs. After a failure the clip stays empty, so the next
// call tries again.
bool FakeIcyStreams::prepareMedia(QString *error)
{
    if (!mp3().isEmpty())
        return true;
    auto &dir = mediaDir();
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    const QString out = dir->filePath(QStringLiteral("radio.mp3"));
    QProcess ffmpeg;
    // The ID3 tag and the Xing frame are switched off because pump() repeats the whole file:
    // either would turn up in the middle of the sound at every loop.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=f=440:duration=8"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                  QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                  QStringLiteral("-write_xing"), QStringLiteral("0"), QStringLiteral("-y"), out});
    QFile file(out);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0 || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("ffmpeg failed: %1").arg(QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
        return false;
    }
    mp3() = file.readAll();
    return !mp3().isEmpty();
}

FakeIcyStreams::FakeIcyStreams(QObject *parent) : QObject(parent)
{
    // "/station/7" splits at the slashes into "", "station" and "7", so section 2 is the number;
    // text that is no number gives 0.
    m_http.route(QStringLiteral("/station/"), [this](const FakeHttpServer::Request &r) {
        return stream(r, r.path.section(QLatin1Char('/'), 2, 2).toInt(), true);
    });
    m_http.route(QStringLiteral("/notitle/"), [this](const FakeHttpServer::Request &r) {
        return stream(r, r.path.section(QLatin1Char('/'), 2, 2).toInt(), false);
    });
    m_http.route(QStringLiteral("/icy/"), [this](const FakeHttpServer::Request &r) {
        return stream(r, r.path.section(QLatin1Char('/'), 2, 2).toInt(), true, true);
    });
    m_http.route(QStringLiteral("/silent"), [](const FakeHttpServer::Request &) {
        FakeHttpServer::Reply reply;
        // Without a Content-Length the body ends only with the connection, so a client goes on
        // waiting for sound.
        reply.raw = [](QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n");
        };
        return reply;
    });
    m_http.route(QStringLiteral("/missing"),
                 [](const FakeHttpServer::Request &) { return FakeHttpServer::Reply::text("no such stream", 404); });
}

quint16 FakeIcyStreams::listen(quint16 port)
{
    // Runs before the port opens, because pump() has nothing to send without the clip. The result
    // here is only the port; a failure of ffmpeg shows when prepareMedia() is called directly.
    prepareMedia();
    return m_http.listen(port);
}

QString FakeIcyStreams::stationUrl(int n) const
{
    return baseUrl() + QStringLiteral("/station/%1").arg(n);
}

QString FakeIcyStreams::noTitleUrl(int n) const
{
    return baseUrl() + QStringLiteral("/notitle/%1").arg(n);
}

// Must keep the pattern of the later titles in pump(), where only the song number changes.
QString FakeIcyStreams::firstTitle(int n)
{
    return QStringLiteral("Artist %1 - Song 1").arg(n);
}

FakeHttpServer::Reply FakeIcyStreams::stream(const FakeHttpServer::Request &r, int n, bool titles, bool icyStatus)
{
    // Titles need both a route that offers them and a client that sends exactly "1". The same flag
    // decides the icy-metaint header and the blocks in pump(), so neither appears without the
    // other.
    const bool withMeta = titles && r.header("Icy-MetaData") == "1";
    FakeHttpServer::Reply reply;
    // Captures by value, since the lambda outlives this call and its request.
    reply.raw = [n, withMeta, icyStatus](QTcpSocket *socket) {
        QByteArray head = QByteArray(icyStatus ? "ICY 200 OK\r\n" : "HTTP/1.1 200 OK\r\n")
                          + "Content-Type: audio/mpeg\r\nConnection: close\r\n"
                          "icy-name: Fake Station " + QByteArray::number(n) + "\r\nicy-br: 128\r\n";
        if (withMeta)
            head += "icy-metaint: " + QByteArray::number(MetaInt) + "\r\n";
        // The empty line must go out before pump() starts: the client counts the bytes up to the
        // first metadata block from there.
        socket->write(head + "\r\n");
        pump(socket, n, withMeta);
    };
    return reply;
}

// --- the directory -----------------------------------------------------------------

FakeRadioDirectory::FakeRadioDirectory(const QString &streamBase, QObject *parent) : QObject(parent)
{
    struct Seed {
        const char *name;
        const char *tags;
        const char *cc;
        const char *country;
        int bitrate;
        const char *codec;
    };
    static const Seed seeds[] = {
        {"Radio Rheinwelle", "pop,news", "DE", "Germany", 128, "MP3"},
        {"Klassik Nord", "classical", "DE", "Germany", 320, "MP3"},
        {"Donau Welle", "schlager,oldies", "AT", "Austria", 128, "MP3"},
        {"Alpen Jazz", "jazz", "CH", "Switzerland", 192, "MP3"},
        {"Rock Antenne Süd", "rock", "DE", "Germany", 128, "MP3"},
        {"Nachrichten 24", "news", "DE", "Germany", 64, "MP3"},
        {"Elektro Puls", "electronic", "DE", "Germany", 256, "MP3"},
        {"Country Road FM", "country", "AT", "Austria", 128, "MP3"},
        {"Hip Hop Block", "hip hop", "DE", "Germany", 128, "MP3"},
        {"Oldie Kiste", "oldies,pop", "CH", "Switzerland", 96, "MP3"},
        {"Pop Express", "pop", "DE", "Germany", 192, "MP3"},
        {"Stille Nacht Radio", "classical,news", "AT", "Austria", 128, "MP3"},
    };
    // One number ties a station together: station 3 has a uuid ending in 000000000003, plays
    // /station/3 and has 1000 - 30 = 970 clicks. The list is therefore already in falling order of
    // clicks.
    int n = 1;
    for (const Seed &s : seeds) {
        Station st{QStringLiteral("a1b2c3d4-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')),
                   QString::fromUtf8(s.name),
                   // The last station does not answer, so its mark shows.
                   n == int(std::size(seeds)) ? streamBase + QStringLiteral("/missing")
                                              : streamBase + QStringLiteral("/station/%1").arg(n),
                   QString::fromUtf8(s.tags), QString::fromLatin1(s.cc), QString::fromLatin1(s.country), s.bitrate,
                   QString::fromLatin1(s.codec), 1000 - n * 10};
        m_stations.append(st);
        ++n;
    }
    // A server for each mirror gives each its own address and request log. The handler keeps only
    // the index, so setMode() also works while the mirrors are listening.
    for (int i = 0; i < 3; ++i) {
        m_http[i] = std::make_unique<FakeHttpServer>();
        m_http[i]->setFallback([this, i](const FakeHttpServer::Request &r) { return answer(i, r); });
    }
}

// Port 0 means that listening failed; the mirrors started before that one stay open.
bool FakeRadioDirectory::listen()
{
    for (auto &http : m_http)
        if (http->listen() == 0)
            return false;
    return true;
}

QStringList FakeRadioDirectory::bases() const
{
    QStringList list;
    for (const auto &http : m_http)
        list << http->baseUrl();
    return list;
}

bool FakeRadioDirectory::writeServiceConfig(const QString &folder, const QStringList &bases)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("service.json")));
    // Reads the existing file first so that its other keys survive; only radioDirectory is
    // replaced. A missing file, or one that holds no JSON object, starts as an empty object.
    QJsonObject o;
    if (file.open(QIODevice::ReadOnly)) {
        o = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
    }
    o.insert(QStringLiteral("radioDirectory"), QJsonArray::fromStringList(bases));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(o).toJson());
    return true;
}

int FakeRadioDirectory::count(int mirror, const QString &prefix) const
{
    int n = 0;
    for (const auto &r : m_http[mirror]->requests())
        n += r.path.startsWith(prefix) ? 1 : 0;
    return n;
}

void FakeRadioDirectory::clearLog()
{
    for (auto &http : m_http)
        http->clearLog();
}

FakeHttpServer::Reply FakeRadioDirectory::answer(int mirror, const FakeHttpServer::Request &r) const
{
    // The mode comes before the path, so a faulty mirror fails for every request, click reports
    // included. Mirror 0 starts with Error500, so a client has to move on to the second one unless
    // a test changes that.
    switch (m_modes[mirror]) {
    case Mode::Error500:
        return FakeHttpServer::Reply::text("mirror down", 500);
    case Mode::Empty:
        return FakeHttpServer::Reply::json("[]");
    case Mode::Garbage:
        return FakeHttpServer::Reply::text("<html>maintenance</html>", 200, "text/html");
    case Mode::Trickle:
        return FakeHttpServer::Reply::streamed(std::make_shared<FakeHttpServer::Reply::Stream>(), -1, -1, 200, 1);
    case Mode::Normal:
        break;
    }
    // Accepts any uuid and leaves the station's clickcount as it is.
    if (r.path.startsWith(QLatin1String("/json/url/")))
        return FakeHttpServer::Reply::json("{\"ok\":true}");
    if (r.path.startsWith(QLatin1String("/json/stations/byuuid/")) || r.path == QLatin1String("/json/stations/search"))
        return FakeHttpServer::Reply::json(search(r));
    return FakeHttpServer::Reply::text("not found", 404);
}

// A station must pass every filter that is given, and an empty filter lets all pass. Results keep
// the list's order; other query parameters have no effect.
QByteArray FakeRadioDirectory::search(const FakeHttpServer::Request &r) const
{
    const QString uuid = r.path.startsWith(QLatin1String("/json/stations/byuuid/")) ? r.path.section(QLatin1Char('/'), 4)
                                                                                     : QString();
    auto value = [&](const char *key) {
        return r.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const QString tag = value("tag");
    const QString cc = value("countrycode");
    const QString name = value("name");
    // Without a limit, 1000 exceeds the twelve stations; a limit that is no number becomes 0 and
    // gives an empty list.
    const int limit = r.query.hasQueryItem(QStringLiteral("limit")) ? value("limit").toInt() : 1000;
    QJsonArray list;
    for (const Station &s : m_stations) {
        if (!uuid.isEmpty() && s.uuid != uuid)
            continue;
        // Compares whole tags and minds the case: "pop" finds "pop,news", "po" does not.
        if (!tag.isEmpty() && !s.tags.split(QLatin1Char(',')).contains(tag))
            continue;
        if (!cc.isEmpty() && s.countrycode.compare(cc, Qt::CaseInsensitive) != 0)
            continue;
        if (!name.isEmpty() && !s.name.contains(name, Qt::CaseInsensitive))
            continue;
        // Checked after the filters, so the limit counts matches and not stations looked at.
        if (list.size() >= limit)
            break;
        list.append(QJsonObject{{QStringLiteral("stationuuid"), s.uuid},
                                {QStringLiteral("name"), s.name},
                                {QStringLiteral("url"), s.url},
                                {QStringLiteral("url_resolved"), s.url},
                                {QStringLiteral("favicon"), QString()},
                                {QStringLiteral("tags"), s.tags},
                                {QStringLiteral("countrycode"), s.countrycode},
                                {QStringLiteral("country"), s.country},
                                {QStringLiteral("language"), QStringLiteral("german")},
                                {QStringLiteral("codec"), s.codec},
                                {QStringLiteral("bitrate"), s.bitrate},
                                {QStringLiteral("clickcount"), s.clickcount}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace vyl::test
