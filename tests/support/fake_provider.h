#pragma once

#include "core/config/source_kind.h"
#include "support/fake_catalogue.h"
#include "support/fake_http_server.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

namespace vyl::test {

// A fake IPTV provider on 127.0.0.1: the Xtream API ("/player_api.php" with
// every action the client uses), M3U playlists ("/get.php" and
// "/playlist.m3u") and streams ("/live/", "/movie/", "/series/",
// "/timeshift/", served from a small MPEG-TS clip made with ffmpeg), all from
// one generated catalogue. Faults can be switched on per action.
//
// The catalogue's HLS channels (CatalogueSizes::hlsChannels) broadcast a
// live HLS stream whose addresses carry the login in their path, as many
// providers' do: "/live/<user>/<pass>/<id>.m3u8" is a sliding media playlist
// of 2 s MPEG-TS segments ("/live/<user>/<pass>/<id>_00044.ts", one more
// every 2 s of real time, looping over a 6 s clip); the channel with variant
// streams answers a master playlist naming "<id>_hi.m3u8" (320x240) and
// "<id>_lo.m3u8" (160x120) whose segments are "<id>_hi_00044.ts" and so on.
// The Xtream address of an HLS channel ("<id>.ts") redirects to its
// playlist. The M3U playlist names the ".m3u8" addresses.
class FakeProvider : public QObject {
    Q_OBJECT
public:
    explicit FakeProvider(CatalogueSizes sizes = {}, QObject *parent = nullptr);
    ~FakeProvider() override;

    quint16 listen(quint16 port = 0);
    QString baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }
    const FakeCatalogue &catalogue() const { return m_catalogue; }

    void setCredentials(const QString &username, const QString &password);
    QString username() const { return m_user; }
    QString password() const { return m_pass; }
    // The connection record of an Xtream source for this provider.
    XtreamConfig xtreamConfig() const;
    // The playlist address (type m3u_plus) of this provider.
    QString m3uUrl() const;

    enum class Fault {
        None,
        EmptyList,  // answers "[]"
        Stall,      // never answers (the connection stays open)
        Drop,       // closes the connection without an answer
        Status,     // answers with faultStatus() (500 unless set)
        NotJson,    // an HTML page with status 200
        EmptyBody,  // status 200, no body
        WrongTypes, // JSON of the right shape with wrongly typed fields
        Trickle,    // status 200, then one byte every trickleInterval() without end
    };
    // The next `times` answers to action (-1: every answer) misbehave.
    // action: a player_api action, "" for the account request, "m3u" for
    // the playlist, or "live"/"movie"/"series"/"timeshift" for streams.
    void setFault(const QString &action, Fault fault, int times = -1);
    // The next `times` answers to action are this body instead.
    void setBody(const QString &action, const QByteArray &body, int times = -1);
    void setFaultStatus(int status) { m_faultStatus = status; }
    void setTrickleInterval(int ms) { m_trickleMs = ms; }
    int trickleInterval() const { return m_trickleMs; }
    void clearFaults();
    // Replaces the generated playlist.
    void setPlaylist(const QByteArray &playlist) { m_playlist = playlist; }

    // Answers to a player_api action ("" for the account request) leave
    // after this pause (0: at once): a slow provider. When the order of
    // events matters, hold the answers behind a gate instead.
    void setAnswerDelay(const QString &action, int ms);
    // Holds the answers to a player_api action ("" for the account request)
    // until the test lets them go (FakeHttpServer's gates, named by action).
    void holdAnswers(const QString &action);
    int held(const QString &action) const { return m_http.held(gateOf(action)); }
    int peakHeld(const QString &action) const { return m_http.peakHeld(gateOf(action)); }
    void release(const QString &action, int count = 1) { m_http.release(gateOf(action), count); }
    void releaseAt(const QString &action, int index) { m_http.releaseAt(gateOf(action), index); }
    void openGate(const QString &action) { m_http.openGate(gateOf(action)); }
    // The most requests of an action that were waiting for their delayed
    // answer at the same time.
    int peakOpen(const QString &action) const { return m_peakOpen.value(action); }

    // Requests seen for an action (same keys as setFault; generated images
    // count as "poster" and "cover"; an HLS channel's playlists count as
    // "live", also every time a player reloads one, and its segments as
    // "segment"), and the
    // application clock's time of each.
    int requestCount(const QString &action) const;
    QList<qint64> requestTimes(const QString &action) const { return m_times.value(action); }
    QList<FakeHttpServer::Request> requests() const { return m_http.requests(); }
    // The header of the latest request whose path starts with prefix.
    QByteArray lastHeader(const QString &pathPrefix, const QByteArray &name) const;

    // Makes the stream clip (once per process); false when ffmpeg fails.
    static bool prepareMedia(QString *error = nullptr);
    static QString clipPath();
    // Makes the HLS channels' segments (once per process, after
    // prepareMedia); without them, the first request of an HLS channel
    // makes them and holds the server meanwhile.
    static bool prepareHlsMedia(QString *error = nullptr);

    // How the live stream of one channel misbehaves, so a player's
    // automatics can be watched at work.
    enum class StreamTrouble {
        None,
        Dead,       // answers 404: nothing is broadcast
        StallAfter, // sends afterMs of picture, then nothing (the connection stays open); an HLS
                    // channel's playlist stops moving on afterMs after its first request, while
                    // its segments are still served
        NoSegments, // an HLS channel whose playlists answer and whose segments answer 404
        EndAfter,   // sends afterMs of picture, then closes the connection
        Interlaced, // an interlaced picture
        OutageAfter, // an HLS channel whose playlists and segments answer 404 from afterMs after
                     // its first request for OutageMs, then as before (what was broadcast
                     // meanwhile is gone)
    };
    static constexpr qint64 OutageMs = 10000;
    void setStreamTrouble(int streamId, StreamTrouble trouble, int afterMs = 0);
    void clearStreamTroubles() { m_troubles.clear(); }
    // Each live channel shows a picture of its own colour (channelColour),
    // so a test can tell which channel plays.
    // Every live channel a picture of its own colour (one of ColourCount);
    // switching on makes the clips that are still missing.
    void setColouredChannels(bool on);
    static constexpr int ColourCount = 6;
    static QColor channelColour(int streamId);
    // An address where nothing listens (connections are refused).
    static QString refusingBaseUrl();

private:
    static QString gateOf(const QString &action) { return QStringLiteral("player_api:") + action; }
    FakeHttpServer::Reply apiReply(const FakeHttpServer::Request &req);
    FakeHttpServer::Reply apiAnswer(const FakeHttpServer::Request &req, const QString &action);
    FakeHttpServer::Reply streamReply(const FakeHttpServer::Request &req, const QString &kind);
    // A playlist, segment or redirect of an HLS channel; file is the last
    // path segment.
    FakeHttpServer::Reply hlsReply(int streamId, const QString &file);
    // clockMs: the live window's time (how long the channel has been on air).
    QByteArray hlsMediaPlaylist(const QString &segmentPrefix, qint64 clockMs) const;
    FakeHttpServer::Reply playlistReply(const FakeHttpServer::Request &req);
    // A generated poster (movies) or cover (series) under /images/.
    FakeHttpServer::Reply posterReply(const FakeHttpServer::Request &req, const QString &kind);
    bool takeFault(const QString &action, Fault &fault, QByteArray &body);
    void count(const QString &action);
    bool authorised(const QString &user, const QString &pass) const { return user == m_user && pass == m_pass; }
    FakeHttpServer::Reply faultReply(Fault fault, const QString &action);
    // A clip made on first use next to the standard one ("interlaced",
    // "colour-rrggbb"); the standard clip when ffmpeg fails.
    static QString specialClip(const QString &name);

    struct Override {
        Fault fault = Fault::None;
        QByteArray body;
        int times = -1;
    };
    FakeHttpServer m_http;
    FakeCatalogue m_catalogue;
    QString m_user = QStringLiteral("anna");
    QString m_pass = QStringLiteral("geheim");
    QHash<QString, Override> m_overrides;
    QHash<QString, int> m_counts;
    QHash<QString, QList<qint64>> m_times;
    QByteArray m_playlist;
    int m_faultStatus = 500;
    int m_trickleMs = 5000;
    QHash<QString, int> m_delays;
    QHash<QString, int> m_open;
    QHash<QString, int> m_peakOpen;
    struct Trouble {
        StreamTrouble kind = StreamTrouble::None;
        int afterMs = 0;
    };
    QHash<int, Trouble> m_troubles;
    bool m_colouredChannels = false;
    QElapsedTimer m_hlsClock; // the live HLS window moves with real time
    QHash<int, qint64> m_hlsFirstAsked; // per HLS channel, m_hlsClock at its first playlist request
};

} // namespace vyl::test
