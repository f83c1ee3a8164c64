/*
 * Fetches the help topics and the sections of one topic as JSON and turns them into plain
 * structures. topics() and topic() both go through fetch(), which answers from a process-wide
 * cache or asks the backend, checks the answer and keeps it. The cache holds the raw answer, so
 * the conversion runs on each call. Failures leave fetch() as exceptions, and HelpFailure::from()
 * turns such an exception into flags and a description.
 */
#include "core/help/help_source.h"

#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"

#include <QHash>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace vyl {

namespace {

// The page that asked is gone before the request went out.
HttpResponse cancelledResponse()
{
    HttpResponse r;
    r.kind = HttpErrorKind::Cancelled;
    r.errorText = QStringLiteral("cancelled");
    return r;
}

// The whole answer and the time it was stored, in ms of the application clock.
struct Entry {
    QJsonObject daten;
    qint64 zeit = 0;
};

QHash<QString, Entry> &cache()
{
    static QHash<QString, Entry> map;
    return map;
}

// A value as text: numbers and other values become their text, an absent
// or null value is empty.
QString textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are printed as integers: 1234567 stays "1234567", where the double form
        // with its six significant digits would give "1.23457e+06". 2.5 takes the other path and
        // stays "2.5".
        if (std::trunc(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return JsonMap::valueText(v);
    default:
        return {};
    }
}

QString textOf(const QJsonObject &o, const char *key) { return textOf(o.value(QLatin1String(key))); }

// The objects of a list (anything else in it is skipped; no list: none).
QList<QJsonObject> objectsOf(const QJsonValue &v)
{
    QList<QJsonObject> out;
    for (const QJsonValue &item : v.toArray())
        if (item.isObject())
            out << item.toObject();
    return out;
}

HelpParagraph paragraphOf(const QJsonObject &o)
{
    HelpParagraph p;
    p.art = textOf(o, "art");
    p.text = textOf(o, "text");
    // A point may be any JSON value and a null becomes an empty point, while a pair that is not an
    // object is skipped.
    for (const QJsonValue &item : o.value(QLatin1String("punkte")).toArray())
        p.punkte << textOf(item);
    for (const QJsonObject &pair : objectsOf(o.value(QLatin1String("paare"))))
        p.paare << qMakePair(textOf(pair, "was"), textOf(pair, "text"));
    return p;
}

} // namespace

// An expired entry is removed when it is asked for. An age of exactly CacheMs is still accepted.
std::optional<QJsonObject> HelpSource::cacheRead(const QString &key)
{
    auto it = cache().find(key);
    if (it == cache().end())
        return std::nullopt;
    if (Clock::instance().nowMs() - it->zeit > CacheMs) {
        cache().erase(it);
        return std::nullopt;
    }
    return it->daten;
}

void HelpSource::cacheWrite(const QString &key, const QJsonObject &answer)
{
    cache().insert(key, Entry{answer, Clock::instance().nowMs()});
}

void HelpSource::cacheClear() { cache().clear(); }

QCoro::Task<QJsonObject> HelpSource::fetch(QUrlQuery query, QString cacheKey, QObject *owner)
{
    if (std::optional<QJsonObject> cached = cacheRead(cacheKey))
        co_return *cached;
    // The owner may be destroyed while the configuration loads. The guard then turns null, whereas
    // the raw pointer only tells whether an owner was given at all; it must not be dereferenced
    // after the wait.
    const QPointer<QObject> guard(owner);
    co_await ServiceConfig::load();
    const BackendClient backend(ServiceConfig::current(), guard.data());
    if (owner && !guard)
        throw HttpError(cancelledResponse());
    if (!backend.configured())
        throw HelpServerError("Kein Dienst-Server eingerichtet");
    const QByteArray body = co_await backend.getBody(QString::fromLatin1(Path), query);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Thrown as a plain runtime_error, so HelpFailure::from() does not mark an unreadable body as
    // an error reported by the server.
    if (err.error != QJsonParseError::NoError)
        throw std::runtime_error(("FormatException: " + err.errorString()).toStdString());
    if (!doc.isObject())
        throw HelpServerError("Unerwartete Antwort");
    const QJsonObject answer = doc.object();
    // Only the JSON value true passes; a missing "ok", the number 1 or the text "true" counts as a
    // failure.
    if (answer.value(QLatin1String("ok")) != QJsonValue(true)) {
        const QJsonValue error = answer.value(QLatin1String("error"));
        throw HelpServerError(error.isString() ? error.toString().toStdString() : std::string("Unbekannter Fehler"));
    }
    // Reached by accepted answers only, so after a failure the next call asks the server again.
    cacheWrite(cacheKey, answer);
    co_return answer;
}

QList<HelpTopic> HelpSource::topicsOf(const QJsonObject &answer)
{
    QList<HelpTopic> out;
    for (const QJsonObject &o : objectsOf(answer.value(QLatin1String("themen"))))
        out << HelpTopic{textOf(o, "id"), textOf(o, "titel"), textOf(o, "unter"), textOf(o, "symbol")};
    return out;
}

QList<HelpSection> HelpSource::sectionsOf(const QJsonObject &answer)
{
    QList<HelpSection> out;
    for (const QJsonObject &o : objectsOf(answer.value(QLatin1String("abschnitte")))) {
        HelpSection s;
        s.titel = textOf(o, "titel");
        for (const QJsonObject &p : objectsOf(o.value(QLatin1String("absaetze"))))
            s.absaetze << paragraphOf(p);
        out << s;
    }
    return out;
}

QCoro::Task<QList<HelpTopic>> HelpSource::topics(QString language, QObject *owner)
{
    QUrlQuery query;
    // Encoded beforehand, so that an "&" in the value becomes %26 and cannot begin another
    // parameter. The cache key uses the plain text.
    query.addQueryItem(QStringLiteral("lang"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    const QJsonObject answer = co_await fetch(query, QStringLiteral("liste:") + language, owner);
    co_return topicsOf(answer);
}

QCoro::Task<QList<HelpSection>> HelpSource::topic(QString id, QString language, QObject *owner)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("t"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
    query.addQueryItem(QStringLiteral("lang"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    // The prefix keeps topics apart from the lists in the shared cache. Both texts go into one
    // arg() call, so a "%2" inside the id is not replaced by the language.
    const QJsonObject answer = co_await fetch(query, QStringLiteral("thema:%1:%2").arg(id, language), owner);
    co_return sectionsOf(answer);
}

// Rethrows the error to find its type, so the pointer must not be null. The special types are
// caught before std::exception, which would otherwise hide them and leave both flags unset. A
// cancelled request sets neither flag.
HelpFailure HelpFailure::from(std::exception_ptr error)
{
    HelpFailure f;
    try {
        std::rethrow_exception(error);
    } catch (const HelpServerError &e) {
        f.server = true;
        f.description = QString::fromUtf8(e.what());
    } catch (const HttpError &e) {
        // Told apart by the network layer's codes, never by error texts.
        f.network = e.kind == HttpErrorKind::Connection || e.kind == HttpErrorKind::ConnectTimeout
                    || e.kind == HttpErrorKind::ReceiveTimeout;
        f.description = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        f.description = QString::fromUtf8(e.what());
    } catch (...) {
        f.description = QStringLiteral("Unbekannter Fehler");
    }
    // Placed after all branches, so each description passes through Redact.
    f.description = Redact::text(f.description);
    return f;
}

} // namespace vyl
