#include "core/radio/radio_browser.h"

#include "core/config/service_config.h"
#include "core/net/http_client.h"

#include <QUrl>

namespace vyl {

namespace {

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

QString RadioBrowser::encode(const QString &value)
{
    QByteArray bytes = QUrl::toPercentEncoding(value, QByteArrayLiteral("-._~"));
    bytes.replace("%20", "+");
    return QString::fromLatin1(bytes);
}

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
    answer.reached = false;
    for (const QString &base : bases()) {
        if (owned && !owner)
            co_return Answer{}; // the page that asked is gone
        const HttpResponse r = co_await client.get(base + path);
        if (r.kind == HttpErrorKind::Cancelled)
            co_return Answer{};
        if (!r.ok()) {
            answer.failure = r;
            continue;
        }
        answer.reached = true;
        RadioStationList list = radio::stationsOfAnswer(r.body);
        if (list.isEmpty())
            continue;
        m_cache.insert(path, list);
        co_return Answer{std::move(list), true, std::nullopt};
    }
    if (answer.reached)
        answer.failure.reset();
    co_return answer;
}

QCoro::Task<RadioStationList> RadioBrowser::nachIds(QStringList ids, QObject *owner)
{
    const QPointer<QObject> guard(owner);
    const bool owned = owner != nullptr;
    RadioStationList all;
    for (const QString &id : ids.mid(0, MaxIds)) {
        if (owned && !guard)
            co_return RadioStationList();
        all += co_await hole(QStringLiteral("/json/stations/byuuid/") + encode(id), guard, owned);
    }
    co_return all;
}

QCoro::Task<void> RadioBrowser::klickMelden(QString stationId)
{
    if (stationId.isEmpty())
        co_return;
    const HttpClient client = directoryClient();
    for (const QString &base : bases()) {
        const HttpResponse r = co_await client.get(base + QStringLiteral("/json/url/") + encode(stationId));
        if (r.ok())
            co_return;
    }
}

} // namespace vyl
