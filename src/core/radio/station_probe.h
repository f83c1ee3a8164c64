#pragma once

#include <QString>
#include <atomic>
#include <qcoro/qcorotask.h>

namespace vyl {

// How long a station probe waits for each step.
struct StationProbeLimits {
    int connectMs = 8000;    // to the open connection
    int headMs = 6000;       // from there to the answer's head
    int firstChunkMs = 6000; // from the head to the first piece of body
    // The whole probe, redirects included, never takes longer than the
    // three together.
    int deadlineMs() const { return connectMs + headMs + firstChunkMs; }
};

// Whether a radio station answers, asked the way the player opens it:
// through libcurl, which takes the "ICY 200 OK" status line of older stream
// servers and follows redirects between http and https. A station answers
// when a 2xx answer's first piece of body arrives in time; nothing more of
// the stream is read. Runs on a worker thread.
class StationProbe {
public:
    using Limits = StationProbeLimits;
    static constexpr long MaxRedirects = 5;
    static constexpr const char *UserAgent = "Vyl-Player/1.0";

    // What a probe found: whether the station answered, and whether any
    // server was reached at all (a station that is gone still has a host
    // that refuses or answers with an error; without a network nothing is
    // reached, not even a name server's "no such host").
    struct Outcome {
        bool answered = false;
        bool networkReached = false;
    };
    // What the transfer's end says about the network: a server answered
    // (any status), a connection was made, or a host refused one.
    // curlCode is libcurl's result, osErrno the socket's last error.
    static bool reachedNetwork(int curlCode, long responseCode, long osErrno, bool connected);

    static QCoro::Task<bool> antwortet(QString url, Limits limits = {});
    static QCoro::Task<Outcome> probe(QString url, Limits limits = {});
    // The same, blocking. A set stop flag ends the probe early (no answer).
    static bool respondsBlocking(const QString &url, const Limits &limits, const std::atomic<bool> *stop = nullptr);
    static Outcome probeBlocking(const QString &url, const Limits &limits, const std::atomic<bool> *stop = nullptr);

private:
    StationProbe() = delete;
};

} // namespace vyl
