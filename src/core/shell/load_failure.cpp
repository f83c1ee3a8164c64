/*
 * Turns a caught error into a LoadFailure and that into the words of the load-error panel. The
 * conversions narrow step by step, from exception_ptr to std::exception to text, and fromText()
 * redacts the message before it is kept. What HttpError, CausedError and PeerLoadError know beyond
 * their text is added on top. The predicates weigh these details before the text, and
 * loadErrorTexts() builds title, server line and body from noNetwork(), loginRefused() and
 * loadFailureReason().
 */
#include "core/shell/load_failure.h"

#include "core/utils/redact.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace vyl {

LoadFailure LoadFailure::fromText(const QString &text)
{
    LoadFailure f;
    f.text = Redact::text(text);
    return f;
}

LoadFailure LoadFailure::from(const std::exception &error)
{
    LoadFailure f = fromText(QString::fromUtf8(error.what()));
    if (auto *http = dynamic_cast<const HttpError *>(&error)) {
        f.kind = http->kind;
        f.networkError = http->networkError;
        f.status = http->status;
    }
    // Tested on its own, not as an alternative: a PeerLoadError is also a CausedError, so both its
    // cause and its peer texts are taken.
    if (auto *caused = dynamic_cast<const CausedError *>(&error))
        f.cause = caused->cause();
    if (auto *peer = dynamic_cast<const PeerLoadError *>(&error))
        f.peer = Peer{peer->title, peer->peer, peer->body};
    return f;
}

LoadFailure LoadFailure::from(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so it becomes a failure without a kind instead.
    if (!error)
        return fromText(QString());
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return from(e);
    } catch (const QString &s) {
        return fromText(s);
    } catch (...) {
        return fromText(QStringLiteral("Unbekannter Fehler"));
    }
}

QString LoadFailure::brief() const
{
    // An address with what joins it to the text (": ", " - ", spaces).
    static const QRegularExpression address(QStringLiteral("[\\s:\\-]*\\b[a-zA-Z][a-zA-Z0-9+.\\-]*://\\S*"));
    QString out = text;
    out.remove(address);
    out = out.trimmed();
    // Strips separators still hanging at the end, so "Timeout:" becomes "Timeout".
    while (out.endsWith(u':') || out.endsWith(u'-'))
        out.chop(1);
    return out.trimmed();
}

bool textSaysNoNetwork(const QString &text)
{
    // errno 7 is the platform's "no address associated with host name";
    // a following digit (errno = 71, 711) is a different error.
    static const QRegularExpression errno7(QStringLiteral("errno\\s?=\\s?7(?![0-9])"));
    if (errno7.match(text).hasMatch())
        return true;
    // The phrases match in any letter case, while the errno pattern is tested on the text as
    // written.
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("failed host lookup"))
        || lower.contains(QLatin1String("no address associated"));
}

bool LoadFailure::noNetwork() const
{
    // The HTTP kind outranks the text: a Status failure whose message contains "errno = 7" still
    // gives false. Only kinds None and Other, and Connection errors not listed by name, are judged
    // by their wording.
    if (kind) {
        switch (*kind) {
        case HttpErrorKind::Connection:
            switch (networkError) {
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::UnknownNetworkError:
            case QNetworkReply::TimeoutError:
            case QNetworkReply::ProxyNotFoundError:
                return true;
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::ProxyConnectionRefusedError:
                // The address was found and a machine answered, without a
                // service on that port: not a name lookup, whatever the text.
                return false;
            case QNetworkReply::NoError:
                // A connection failure without a finer reason.
                return true;
            default:
                // Closed by the peer, TLS failures and the like: the server
                // was reached.
                return textSaysNoNetwork(text);
            }
        case HttpErrorKind::ConnectTimeout:
            return true;
        case HttpErrorKind::Status:
        case HttpErrorKind::ReceiveTimeout:
        case HttpErrorKind::TooLarge:
        case HttpErrorKind::Cancelled:
            return false;
        case HttpErrorKind::None:
        case HttpErrorKind::Other:
            break;
        }
    }
    return textSaysNoNetwork(text);
}

bool LoadFailure::peerSilent() const
{
    // A peer that explained itself or refused the login did answer, so this must come before the
    // look at the kind.
    if (peer || loginRefused())
        return false;
    // Wider than noNetwork(): a refused connection or a receive timeout gives false there but true
    // here.
    if (kind)
        return *kind == HttpErrorKind::Connection || *kind == HttpErrorKind::ConnectTimeout
            || *kind == HttpErrorKind::ReceiveTimeout;
    return noNetwork();
}

QString loadFailureReason(const LoadFailure &failure, const L &tx)
{
    if (!failure.kind)
        return failure.text;
    switch (*failure.kind) {
    case HttpErrorKind::Connection:
        switch (failure.networkError) {
        case QNetworkReply::RemoteHostClosedError:
            return tx.shFailClosed();
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            return tx.shFailRefused();
        default:
            return tx.shFailConnection();
        }
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::ReceiveTimeout:
        return tx.shFailNoAnswer();
    case HttpErrorKind::Status:
        return tx.shFailStatus(failure.status);
    case HttpErrorKind::TooLarge:
        return tx.shFailTooLarge();
    case HttpErrorKind::Other:
        // A failure the network layer named (TLS, protocol): the connection
        // failed; one of this system's own (a refused redirect) says itself.
        if (failure.networkError != QNetworkReply::NoError)
            return tx.shFailConnection();
        break;
    case HttpErrorKind::Cancelled:
    case HttpErrorKind::None:
        break;
    }
    return failure.text;
}

std::optional<QString> loadErrorServer(const QString &xtreamHost)
{
    // Trimmed only for the test; a host of mere spaces counts as none, which loadErrorTexts()
    // shows as not set.
    if (xtreamHost.trimmed().isEmpty())
        return std::nullopt;
    return Redact::text(xtreamHost);
}

LoadErrorTexts loadErrorTexts(const LoadFailure &failure, const QString &xtreamHost, const L &tx)
{
    LoadErrorTexts out;
    // Set before the early return, so a portal's refusal keeps its login flag although the peer's
    // own texts are shown. On that path noNetwork stays false.
    out.loginRefused = failure.loginRefused();
    if (failure.peer) {
        out.title = failure.peer->title;
        out.server = failure.peer->line;
        out.body = failure.peer->body;
        return out;
    }
    out.noNetwork = failure.noNetwork();
    out.title = out.noNetwork ? tx.shNoNetworkToServer() : tx.shLoadFailedTitle();
    const auto server = loadErrorServer(xtreamHost);
    out.server = tx.shServerLabel(server ? *server : tx.shNotSet());
    // The DNS hint wins over the login text when both apply, which keeps the body in line with the
    // title chosen above.
    out.body = out.noNetwork      ? tx.shDnsHint()
               : out.loginRefused ? tx.shLoginRefused()
                                  : loadFailureReason(failure, tx);
    return out;
}

} // namespace vyl
