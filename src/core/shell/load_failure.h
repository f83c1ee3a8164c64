#pragma once

#include "core/net/http_client.h"
#include "core/shell/caused_error.h"

#include <QString>
#include <exception>
#include <optional>

namespace vyl {

class L;

// A load that failed at a peer other than the provider's server (the radio
// directory), or that a peer explained itself (a portal that refuses the
// box): the panel shows its own title, peer line and text instead of the
// server line and the DNS hint; what() holds the technical details. The
// cause says what the panel offers beyond trying again.
class PeerLoadError : public CausedError {
public:
    PeerLoadError(QString title, QString peer, QString body, const QString &details,
                  FailureCause cause = FailureCause::Other)
        : CausedError(details.toStdString(), cause), title(std::move(title)), peer(std::move(peer)),
          body(std::move(body))
    {
    }
    QString title;
    QString peer;
    QString body;
};

// A failed load as a list page caught it, reduced to what the load-error
// panel shows: whether the network path to the server is missing, whether
// the provider refused the login, and the error's text with every secret
// removed.
struct LoadFailure {
    QString text;                       // redacted text form of the error
    std::optional<HttpErrorKind> kind;  // set when the HTTP layer raised it
    FailureCause cause = FailureCause::Other; // set when a CausedError was raised
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    int status = 0;                     // the answer's HTTP status, 0 without one
    // Set when a PeerLoadError was raised: title, peer line, text.
    struct Peer {
        QString title;
        QString line;
        QString body;
    };
    std::optional<Peer> peer;

    static LoadFailure from(std::exception_ptr error);
    static LoadFailure from(const std::exception &error);
    static LoadFailure fromText(const QString &text);

    // No route to the server: the host was not found, the network is
    // unreachable or the connection timed out (a refused connection reached
    // the server's machine and is a failure like any other). Errors
    // that did not come from the HTTP layer are judged by their text
    // ("errno = 7", "failed host lookup", "no address associated").
    bool noNetwork() const;

    // The provider refused the access data (user name and password, or the
    // box's MAC address).
    bool loginRefused() const { return cause == FailureCause::LoginRefused; }

    // The peer did not answer (refused, closed or no connection, no answer
    // in time): a load is worth trying again while the page shows it, until
    // the peer answers.
    bool peerSilent() const;

    // The text for a line on a page: every address left out ("HTTP 404"
    // rather than "HTTP 404: http://host/path?query").
    QString brief() const;
};

// The text test alone (for errors without an HTTP kind).
bool textSaysNoNetwork(const QString &text);

// The server line's address: the stored server address without secrets, or
// none when it is empty.
std::optional<QString> loadErrorServer(const QString &xtreamHost);

// Why a load failed, in the interface's language, for failures of the HTTP
// layer (the server closed or refused the connection, answered with an
// error status, too late or too much); other failures give their text.
QString loadFailureReason(const LoadFailure &failure, const L &tx);

// What the load-error panel says about a failure: with no network path the
// title says so and the body gives the DNS hint; a refused login is said in
// the interface's language; otherwise the body is the error's text. The
// server line names the stored server or says it is not set.
struct LoadErrorTexts {
    bool noNetwork = false;
    bool loginRefused = false; // the panel leads to the access data
    QString title;
    QString server;
    QString body;
};
LoadErrorTexts loadErrorTexts(const LoadFailure &failure, const QString &xtreamHost, const L &tx);

} // namespace vyl
