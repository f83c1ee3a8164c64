/*
 * Plays a Stalker portal on the HTTP server of a FakeProvider, with lists sized like the
 * provider's catalogue. A client first gets a token by handshake, sends it with each later call,
 * reads the lists and trades an entry's cmd for a play address through create_link. That address
 * leads to the provider's own stream paths and carries its login. The routes keep a pointer to
 * this object and it keeps a reference to the provider, so both must live as long as requests can
 * come in.
 */
#include "support/fake_stalker.h"

#include "support/fake_logos.h"
#include "support/fake_posters.h"
#include "support/fake_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace vyl::test {

namespace {

// Every JSON answer of the portal is wrapped in an object with the single key "js"; a null payload
// gives {"js":null}.
QByteArray js(const QJsonValue &payload)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("js"), payload}}).toJson(QJsonDocument::Compact);
}

} // namespace

FakeStalker::FakeStalker(FakeProvider &provider, QString mac)
    : m_provider(provider), m_mac(std::move(mac)), m_channels(provider.catalogue().sizes().channels),
      m_movies(provider.catalogue().sizes().movies), m_series(provider.catalogue().sizes().series)
{
    provider.http().route(QStringLiteral("/stalker/portal.php"),
                          [this](const FakeHttpServer::Request &r) { return reply(r); });
    // Where the portal's relative picture names lead: the channels' logos
    // ("<id>.png") and the movies' and series' pictures ("screens/<n>.jpg").
    provider.http().route(QStringLiteral("/stalker/misc/logos/320/"), [](const FakeHttpServer::Request &r) {
        // "screens/7.jpg" gives the stem 7. The number, the ending and the folder must all fit, so
        // a .png under /screens/ or a .jpg outside it gets 404.
        const QString file = r.path.section(QLatin1Char('/'), -1);
        const QString stem = file.section(QLatin1Char('.'), 0, 0);
        bool ok = false;
        const int id = stem.toInt(&ok);
        if (ok && file.endsWith(QLatin1String(".png")) && !r.path.contains(QLatin1String("/screens/")))
            return FakeHttpServer::Reply::text(fakeLogoPng(id), 200, "image/png");
        if (ok && file.endsWith(QLatin1String(".jpg")) && r.path.contains(QLatin1String("/screens/")))
            return FakeHttpServer::Reply::text(FakePosters::jpeg(id, QString(), QStringLiteral("movie")), 200,
                                               "image/jpeg");
        return FakeHttpServer::Reply::text("not found", 404);
    });
}

QString FakeStalker::portalUrl() const
{
    return m_provider.baseUrl() + QStringLiteral("/stalker/c/");
}

// Carries the MAC address but not the provider's login, which a client sees only inside the play
// addresses from link().
XtreamConfig FakeStalker::config() const
{
    return XtreamConfig{portalUrl(), m_mac, QString(), SourceKind::stalker, QString()};
}

// A positive count runs down to 0 and then calls work again; a negative one refuses until the next
// failCalls(); 0 switches it off.
void FakeStalker::failCalls(int status, int times)
{
    m_failStatus = status;
    m_failTimes = times;
}

// Includes calls that were refused, because reply() logs before it checks anything.
QList<FakeHttpServer::Request> FakeStalker::requests(const QString &action) const
{
    QList<FakeHttpServer::Request> out;
    for (const auto &r : m_log)
        if (r.query.queryItemValue(QStringLiteral("action")) == action)
            out.append(r);
    return out;
}

// Leaves the token and the remaining failures alone, so a client stays logged in.
void FakeStalker::clearCounts()
{
    m_counts.clear();
    m_log.clear();
}

// The order of the checks decides the status: a wrong cookie gives 403 even for a handshake, a
// missing or old token 401, and only then do the failures set by failCalls() apply.
FakeHttpServer::Reply FakeStalker::reply(const FakeHttpServer::Request &req)
{
    const QString action = req.query.queryItemValue(QStringLiteral("action"));
    m_counts[action] += 1;
    m_log.append(req);
    // Compared byte for byte, with the MAC unescaped and the language and time zone in exactly
    // this order.
    if (req.header("Cookie") != "mac=" + m_mac.toUtf8() + "; stb_lang=de; timezone=Europe/Berlin")
        return FakeHttpServer::Reply::text("unknown box", 403);
    if (action == QLatin1String("handshake")) {
        // Each handshake replaces the token, so the one before it gets 401 from then on.
        m_token = QStringLiteral("f3a9c1-tok%1").arg(m_nextToken++);
        return FakeHttpServer::Reply::json(js(QJsonObject{{QStringLiteral("token"), m_token}}));
    }
    if (m_token.isEmpty() || req.header("Authorization") != "Bearer " + m_token.toUtf8())
        return FakeHttpServer::Reply::text("unauthorised", 401);
    // The handshake and get_profile are spared, so logging in works and the failure hits the calls
    // after it. After failCalls(503, 2) the next two such calls get 503 and the third is answered.
    if (m_failTimes != 0 && action != QLatin1String("get_profile")) {
        if (m_failTimes > 0)
            --m_failTimes;
        return FakeHttpServer::Reply::text("refused", m_failStatus);
    }
    return FakeHttpServer::Reply::json(answer(req));
}

QByteArray FakeStalker::answer(const FakeHttpServer::Request &req)
{
    const QUrlQuery &q = req.query;
    const QString type = q.queryItemValue(QStringLiteral("type"));
    const QString action = q.queryItemValue(QStringLiteral("action"));
    if (action == QLatin1String("get_profile"))
        return js(QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("status"), 0}});
    if (action == QLatin1String("get_genres") || action == QLatin1String("get_categories")) {
        QJsonArray list{QJsonObject{{QStringLiteral("id"), QStringLiteral("*")},
                                    {QStringLiteral("title"), QStringLiteral("Alle")}}};
        // The ids 1 to 3 are those that i % 3 + 1 gives to channels, movies and series below, so
        // no entry belongs to an unknown category.
        for (int i = 0; i < 3; ++i)
            list.append(QJsonObject{{QStringLiteral("id"), QString::number(i + 1)},
                                    {QStringLiteral("title"), QStringLiteral("%1 %2").arg(type).arg(i + 1)}});
        return js(list);
    }
    if (action == QLatin1String("get_all_channels")) {
        QJsonArray data;
        for (int i = 0; i < m_channels; ++i) {
            QJsonObject c{{QStringLiteral("name"), QStringLiteral("Kanal %1").arg(i + 1)},
                          {QStringLiteral("cmd"), QStringLiteral("ffmpeg http://localhost/ch/%1_").arg(channelId(i))},
                          {QStringLiteral("tv_genre_id"), QString::number(i % 3 + 1)},
                          {QStringLiteral("logo"), QStringLiteral("%1.png").arg(channelId(i))}};
            // That channel's number is then found only in its cmd and its logo name.
            if (i > 0) // the first channel has no id
                c.insert(QStringLiteral("id"), QString::number(channelId(i)));
            data.append(c);
        }
        return js(QJsonObject{{QStringLiteral("data"), data}});
    }
    if (action == QLatin1String("get_ordered_list")) {
        const int page = q.queryItemValue(QStringLiteral("p")).toInt();
        const bool series = type == QLatin1String("series");
        // Endless mode reports a million entries at one a page, so a client that pages up to the
        // total needs a limit of its own to stop.
        const int total = m_endless ? 1000000 : series ? m_series : m_movies;
        const int perPage = m_endless ? 1 : m_perPage;
        QJsonArray data;
        // Pages count from 1: with 10 a page, page 2 holds the entries 10 to 19. A page past the
        // end has an empty list.
        for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
            QJsonObject o{{QStringLiteral("category_id"), QString::number(i % 3 + 1)},
                          {QStringLiteral("year"), QString::number(1990 + i % 30)},
                          {QStringLiteral("description"), QStringLiteral("Inhalt %1").arg(i + 1)},
                          {QStringLiteral("screenshot_uri"), QStringLiteral("/screens/%1.jpg").arg(i)}};
            if (series) {
                o.insert(QStringLiteral("id"), QString::number(seriesId(i)));
                o.insert(QStringLiteral("name"), QStringLiteral("Serie %1").arg(i + 1));
                // link() recognises series and movies by the form of these commands, so its
                // patterns have to change along with them.
                o.insert(QStringLiteral("cmd"), QStringLiteral("/media/series/%1.mpg").arg(seriesId(i)));
                o.insert(QStringLiteral("series"), QJsonArray{1, 2, 3});
            } else {
                o.insert(QStringLiteral("id"), QString::number(movieId(i)));
                o.insert(QStringLiteral("name"), QStringLiteral("Film %1").arg(i + 1));
                o.insert(QStringLiteral("cmd"), QStringLiteral("/media/%1.mpg").arg(movieId(i)));
            }
            data.append(o);
        }
        QJsonObject payload{{QStringLiteral("data"), data}, {QStringLiteral("max_page_items"), perPage}};
        // Without the total a client can tell the end only from the pages themselves. It goes out
        // as a string, while max_page_items is a number.
        if (m_sendTotal)
            payload.insert(QStringLiteral("total_items"), QString::number(total));
        return js(payload);
    }
    if (action == QLatin1String("create_link"))
        return link(q);
    return js(QJsonValue());
}

QByteArray FakeStalker::link(const QUrlQuery &q) const
{
    // A fixed answer goes out whatever cmd was asked for, and without the "ffmpeg " prefix.
    if (!m_linkAnswer.isNull())
        return js(QJsonObject{{QStringLiteral("cmd"), m_linkAnswer}});
    // Fully decoded, because the patterns below need the plain slashes and spaces.
    const QString cmd = q.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded);
    const QString streams = m_provider.baseUrl() + QLatin1Char('/');
    const QString access = m_provider.username() + QLatin1Char('/') + m_provider.password() + QLatin1Char('/');
    QString address;
    static const QRegularExpression channel(QStringLiteral("/ch/(\\d+)_"));
    static const QRegularExpression series(QStringLiteral("^/media/series/(\\d+)\\.mpg$"));
    static const QRegularExpression movie(QStringLiteral("^/media/(\\d+)\\.mpg$"));
    if (auto m = channel.match(cmd); m.hasMatch() && q.queryItemValue(QStringLiteral("type")) == QLatin1String("itv")) {
        address = streams + QStringLiteral("live/") + access + m.captured(1) + QStringLiteral(".ts");
    } else if (auto m = series.match(cmd); m.hasMatch()) {
        // The parameter named series holds the episode: series 12 with episode 3 becomes stream
        // 123. One digit is left for the episode, which suffices for the 1 to 3 offered in the
        // list.
        const int episode = q.queryItemValue(QStringLiteral("series")).toInt();
        address = streams + QStringLiteral("series/") + access + QString::number(m.captured(1).toInt() * 10 + episode) +
                  QStringLiteral(".ts");
    } else if (auto m = movie.match(cmd); m.hasMatch()) {
        address = streams + QStringLiteral("movie/") + access + m.captured(1) + QStringLiteral(".ts");
    }
    // An unknown cmd, or a channel asked for without type itv, gets a normal answer with an empty
    // address instead of an error status.
    if (address.isEmpty())
        return js(QJsonObject{{QStringLiteral("cmd"), QString()}});
    // With the prefix on, a client has to cut "ffmpeg " off before it can open the address.
    return js(QJsonObject{{QStringLiteral("cmd"), (m_linkPrefix ? QStringLiteral("ffmpeg ") : QString()) + address}});
}

} // namespace vyl::test
