#pragma once

#include "core/config/service_config.h"
#include "core/net/http_client.h"
#include "core/utils/json_map.h"

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace vyl {

// A failed backend request; answer holds the body when it was a JSON object.
class BackendError : public HttpError {
public:
    BackendError(const HttpResponse &r, QJsonObject body);
    QJsonObject answer;
};

// The one way to the service backend. Request bodies are JSON objects; an
// answer that is no JSON object reads as an empty object. A status outside
// 200..299, a time-out, a failed connection and a missing backend address
// throw HttpError (a BackendError where an answer came; its text never
// holds the token or an account key). Every path but the public ones
// ("/version.json", "/hilfe/api.php") carries "X-App-Token". Redirects are
// followed only within the backend's own origin, so the token never goes
// elsewhere. Every request ends within the overall deadline of its path
// (timingFor), however slowly the backend trickles its answer.
class BackendClient {
public:
    explicit BackendClient(ServiceConfig config = ServiceConfig::current());
    // Requests that are aborted (and fail as Cancelled) once owner is
    // destroyed: the loads of a page end when it closes.
    BackendClient(ServiceConfig config, QObject *owner);

    bool configured() const { return m_config.hasBackend(); }
    const ServiceConfig &config() const { return m_config; }

    // extra: headers beside the token (the supporter's token).
    QCoro::Task<QJsonObject> get(QString path, QUrlQuery query = {}, HttpHeaders extra = {}) const;
    QCoro::Task<QJsonObject> post(QString path, JsonMap body, HttpHeaders extra = {}) const;
    // The answer body as it came (callers that tell "not JSON" apart).
    QCoro::Task<QByteArray> getBody(QString path, QUrlQuery query = {}, HttpHeaders extra = {}) const;
    // A GET whose answer is parsed and read by `read` on a worker thread,
    // so neither the parse nor the reading of a big answer (nor freeing
    // it) runs on the UI thread. Fails as get does; `read` must not touch
    // objects of the UI thread.
    template <typename T>
    QCoro::Task<T> getRead(QString path, QUrlQuery query, HttpHeaders extra,
                           std::function<T(const QJsonObject &)> read) const
    {
        QByteArray body = co_await getBody(std::move(path), std::move(query), std::move(extra));
        co_return co_await readObjectOffThread<T>(std::move(body), std::move(read));
    }
    // The same for a POST.
    template <typename T>
    QCoro::Task<T> postRead(QString path, JsonMap body, HttpHeaders extra,
                            std::function<T(const QJsonObject &)> read) const
    {
        QByteArray answer = co_await postBody(std::move(path), std::move(body), std::move(extra));
        co_return co_await readObjectOffThread<T>(std::move(answer), std::move(read));
    }
    // A POST's answer body as it came (fails as post does).
    QCoro::Task<QByteArray> postBody(QString path, JsonMap body, HttpHeaders extra = {}) const;
    // Runs `read` over an answer body on a worker thread, where the body is
    // also freed (for callers that tell "not JSON" apart or read the text
    // themselves). `read` must not touch objects of the UI thread.
    template <typename T>
    static QCoro::Task<T> readOffThread(QByteArray body, std::function<T(const QByteArray &)> read)
    {
        co_return co_await QtConcurrent::run([body = std::move(body), read = std::move(read)]() mutable {
            noteWorkerRead();
            const T out = read(body);
            body.clear();
            return out;
        });
    }
    // Test hook: called on the worker thread before each reading of
    // readOffThread (empty: none).
    static void setWorkerReadObserverForTest(std::function<void()> observer);

    // The time-outs of a path: connect, receive, and the deadline of the
    // whole request.
    struct Timing {
        int connectMs;
        int receiveMs;
        int deadlineMs;
    };
    static Timing timingFor(const QString &path);
    // Test hook: every deadline this long (0: the real ones).
    static void setDeadlineForTest(int ms);

    // "ok" is the JSON value true.
    static bool isOk(const QJsonObject &answer);
    // Whether requests to this path carry the application token.
    static bool sendsToken(const QString &path);
    // The answer body as an object ({} for anything else).
    static QJsonObject objectOf(const QByteArray &body);
    // The same, parsed on a worker thread unless the body is small: an
    // answer of megabytes never stalls the UI.
    static QCoro::Task<QJsonObject> objectOffThread(QByteArray body);
    static constexpr qsizetype InlineParseBytes = 16 * 1024;

    static constexpr int ConnectTimeoutMs = 8000;
    static constexpr int ReceiveTimeoutMs = 8000;
    // The whole of one request: small answers, bundles of synchronised
    // files, a report with the log end.
    static constexpr int DeadlineMs = 20000;
    static constexpr int SyncDeadlineMs = 60000;
    static constexpr int ReportDeadlineMs = 30000;
    // Problem reports and help pages wait longer than the rest.
    static constexpr int ReportConnectTimeoutMs = 10000;
    static constexpr int ReportReceiveTimeoutMs = 15000;
    static constexpr int HelpTimeoutMs = 10000;
    static constexpr const char *TokenHeader = "X-App-Token";

private:
    static void noteWorkerRead();
    // readOffThread over the body parsed as an object.
    template <typename T>
    static QCoro::Task<T> readObjectOffThread(QByteArray body, std::function<T(const QJsonObject &)> read)
    {
        co_return co_await readOffThread<T>(std::move(body), [read = std::move(read)](const QByteArray &b) {
            return read(objectOf(b));
        });
    }
    HttpClient httpFor(const QString &path) const;
    HttpHeaders headersFor(const QString &path, const HttpHeaders &extra) const;
    static QCoro::Task<QJsonObject> finish(HttpResponse response);

    ServiceConfig m_config;
    HttpClient m_http;
};

} // namespace vyl
