/*
 * Turns searches by tag, country, name or id into a request path and resolves it against the
 * configured directory addresses. The list queries run through hole into fetchOwned, which looks
 * in the per-path cache first and then asks one address after another until one gives usable
 * stations. That address lands in m_answered, from which orderedBases orders the next request. An
 * owner travels as a QPointer plus a flag, because a null pointer alone could mean either no owner
 * or a destroyed one.
 */
#include "core/radio/radio_browser.h"

#include "core/config/service_config.h"
#include "core/net/http_client.h"
#include "core/net/query_encoder.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Zero or less selects RadioBrowser::DeadlineMs; read when a client is built, so a change reaches
// only later clients.
int g_testDeadlineMs = 0;

HttpClient directoryClient(QObject *owner = nullptr)
{
    HttpOptions options;
    options.cancelWith = owner;
    options.connectTimeoutMs = RadioBrowser::ConnectTimeoutMs;
    options.receiveTimeoutMs = RadioBrowser::ReceiveTimeoutMs;
    options.deadlineMs = g_testDeadlineMs > 0 ? g_testDeadlineMs : RadioBrowser::DeadlineMs;
    options.headers.append({QByteArrayLiteral("User-Agent"), QByteArray(RadioBrowser::UserAgent)});
    return HttpClient(options);
}

// "<address>: <what happened>" for the technical details of a failed load.
QString failureLine(const QString &base, const HttpResponse &r)
{
    QString what = r.errorText;
    // The response's own error text wins; the kind fills in only when that is empty, so a bare
    // status 503 reads "HTTP 503".
    if (what.isEmpty()) {
        switch (r.kind) {
        case HttpErrorKind::Status:
            what = QStringLiteral("HTTP %1").arg(r.status);
            break;
        case HttpErrorKind::ConnectTimeout:
            what = QStringLiteral("keine Verbindung in der Wartezeit");
            break;
        case HttpErrorKind::ReceiveTimeout:
            what = QStringLiteral("Antwort blieb aus");
            break;
        case HttpErrorKind::TooLarge:
            what = QStringLiteral("Antwort zu groß");
            break;
        default:
            what = QStringLiteral("keine Verbindung");
        }
    }
    return base + QStringLiteral(": ") + what;
}

} // namespace

RadioBrowser &RadioBrowser::instance()
{
    static RadioBrowser *s = new RadioBrowser(); // lives for the process
    return *s;
}

void RadioBrowser::setDeadlineForTest(int ms)
{
    g_testDeadlineMs = ms;
}

QStringList RadioBrowser::bases()
{
    return ServiceConfig::current().radioDirectory;
}

QString RadioBrowser::hostsText()
{
    QStringList hosts;
    for (const QString &base : bases()) {
        const QString host = QUrl(base).host();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts.join(QStringLiteral(", "));
}

QStringList RadioBrowser::orderedBases() const
{
    QStringList list = bases();
    // indexOf gives -1 for an address not in the list and 0 for one already in front; both leave
    // the order alone. With A, B, C configured and C remembered, the result is C, A, B.
    if (const qsizetype at = list.indexOf(m_answered); at > 0)
        list.move(at, 0);
    return list;
}

QString RadioBrowser::encode(const QString &value)
{
    return query::encodePart(value, query::Blank::Plus);
}

// The path is also the cache key in fetchOwned, so another limit makes a separate entry. Only the
// value is encoded: the tag "hip hop" becomes tag=hip+hop.
QString RadioBrowser::searchPath(const QString &key, const QString &value, int limit)
{
    return QStringLiteral("/json/stations/search?%1=%2&hidebroken=true&order=clickcount&reverse=true&limit=%3")
        .arg(key, encode(value))
        .arg(limit);
}

QString RadioBrowser::genrePath(const QString &tag)
{
    return searchPath(QStringLiteral("tag"), tag, 150);
}

QString RadioBrowser::landPath(const QString &countryCode)
{
    return searchPath(QStringLiteral("countrycode"), countryCode, 200);
}

QString RadioBrowser::nameSearchPath(const QString &name)
{
    return searchPath(QStringLiteral("name"), name, 100);
}

QCoro::Task<RadioStationList> RadioBrowser::genre(QString tag, QObject *owner)
{
    return hole(genrePath(tag), owner, owner != nullptr);
}

QCoro::Task<RadioStationList> RadioBrowser::land(QString countryCode, QObject *owner)
{
    return hole(landPath(countryCode), owner, owner != nullptr);
}

QCoro::Task<RadioStationList> RadioBrowser::suche(QString name, QObject *owner)
{
    return hole(nameSearchPath(name), owner, owner != nullptr);
}

QCoro::Task<RadioStationList> RadioBrowser::hole(QString path, QPointer<QObject> owner, bool owned)
{
    co_return (co_await fetchOwned(std::move(path), owner, owned)).stations;
}

QCoro::Task<RadioBrowser::Answer> RadioBrowser::fetch(QString path, QObject *owner)
{
    return fetchOwned(std::move(path), owner, owner != nullptr);
}

QCoro::Task<RadioBrowser::Answer> RadioBrowser::fetchOwned(QString path, QPointer<QObject> owner, bool owned)
{
    if (const auto it = m_cache.constFind(path); it != m_cache.constEnd())
        co_return Answer{RadioStationList(*it), true, std::nullopt};
    const HttpClient client = directoryClient(owner);
    Answer answer;
    // Set by hand because Answer defaults to reached: the bare Answer{} returned for a vanished
    // owner thus reads as empty, not as an unreachable directory.
    answer.reached = false;
    for (const QString &base : orderedBases()) {
        if (owned && !owner)
            co_return Answer{}; // the page that asked is gone
        const HttpResponse r = co_await client.get(base + path);
        // Cancellation ends the loop; counted as a failure, it would move on to the next address.
        if (r.kind == HttpErrorKind::Cancelled)
            co_return Answer{};
        if (!r.ok()) {
            answer.failure = r;
            answer.failures << failureLine(base, r);
            continue;
        }
        answer.reached = true;
        // A list of thousands of stations is read off the UI thread.
        RadioStationList list
            = co_await QtConcurrent::run([body = r.body] { return radio::stationsOfAnswer(body); });
        if (owned && !owner)
            co_return Answer{};
        // An empty list is neither cached nor remembered, so the same path is asked again next
        // time.
        if (list.isEmpty())
            continue;
        m_answered = base;
        // Copied into the cache before the next line moves list away; the other order would store
        // a moved-from list.
        m_cache.insert(path, list);
        co_return Answer{std::move(list), true, std::nullopt};
    }
    // If A fails and B answers without stations, failure is cleared, while failures keeps the line
    // about A.
    if (answer.reached)
        answer.failure.reset();
    co_return answer;
}

QCoro::Task<RadioStationList> RadioBrowser::nachIds(QStringList ids, QObject *owner)
{
    const QPointer<QObject> guard(owner);
    const bool owned = owner != nullptr;
    RadioStationList all;
    // Results follow the order of ids, and an id without a station adds nothing. Of 75 ids, the
    // last 15 are not asked.
    for (const QString &id : ids.mid(0, MaxIds)) {
        if (owned && !guard)
            co_return RadioStationList();
        all += co_await hole(QStringLiteral("/json/stations/byuuid/") + encode(id), guard, owned);
    }
    co_return all;
}

// Takes no owner, so a report is not tied to a page. The first address that accepts it ends the
// loop; if none does, nothing is signalled.
QCoro::Task<void> RadioBrowser::klickMelden(QString stationId)
{
    if (stationId.isEmpty())
        co_return;
    const HttpClient client = directoryClient();
    for (const QString &base : orderedBases()) {
        const HttpResponse r = co_await client.get(base + QStringLiteral("/json/url/") + encode(stationId));
        if (r.ok()) {
            m_answered = base;
            co_return;
        }
    }
}

} // namespace vyl
