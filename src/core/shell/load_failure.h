#pragma once

#include "core/net/http_client.h"

#include <QString>
#include <exception>
#include <optional>

namespace vyl {

// A failed load as a list page caught it, reduced to what the load-error
// panel shows: whether the network path to the server is missing, and the
// error's text with every secret removed.
struct LoadFailure {
    QString text;                       // redacted text form of the error
    std::optional<HttpErrorKind> kind;  // set when the HTTP layer raised it
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;

    static LoadFailure from(std::exception_ptr error);
    static LoadFailure from(const std::exception &error);
    static LoadFailure fromText(const QString &text);

    // No route to the server: the host was not found, the connection was
    // refused, the network is unreachable or the connection timed out. Errors
    // that did not come from the HTTP layer are judged by their text
    // ("errno = 7", "failed host lookup", "no address associated").
    bool noNetwork() const;

    // The text for a line on a page: every address left out ("HTTP 404"
    // rather than "HTTP 404: http://host/path?query").
    QString brief() const;
};

// The text test alone (for errors without an HTTP kind).
bool textSaysNoNetwork(const QString &text);

// The server line's address: the stored server address without secrets, or
// none when it is empty.
std::optional<QString> loadErrorServer(const QString &xtreamHost);

} // namespace vyl
