/*
 * Answers as a small fixed catalogue on the provider's HTTP server, so a client can walk from the
 * home page through shows and items to a playable stream. The constructor registers the handlers;
 * the home body is built once and kept, while show and item pages are built per request from the
 * path alone. Item pages point at the media handler, which serves one clip under many addresses.
 * The handlers hold a pointer to this object, so it has to live as long as the server may call
 * them.
 */
#include "support/fake_ard.h"

#include "support/fake_posters.h"
#include "support/fake_provider.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vyl::test {

namespace {

// Doubles as the registered route and the prefix that reply() cuts off by length, so the trailing
// slash matters: what is left starts directly with "home", "grouping/" or "item/".
const QString Gateway = QStringLiteral("/page-gateway/pages/ard/");
// The pictures' addresses as written into the pages; every answer names the
// fake's own address there instead (the port is known only once it listens).
const QString ImagePrefix = QStringLiteral("https://ard-image.invalid/");
const QString ImagePath = QStringLiteral("/ard-images/");

// The picture number is a hash of the title with the seed fixed at 0, so a title that appears
// twice gets the same picture. "{width}" stays in the address as literal text.
QJsonObject teaser(const QString &type, const QString &title, const QString &href, int duration = 0)
{
    QJsonObject t{
        {QStringLiteral("type"), type},
        {QStringLiteral("longTitle"), title},
        {QStringLiteral("synopsis"), QStringLiteral("Worum es in „%1“ geht.").arg(title)},
        {QStringLiteral("links"), QJsonObject{{QStringLiteral("target"), QJsonObject{{QStringLiteral("href"), href}}}}},
        {QStringLiteral("images"),
         QJsonObject{{QStringLiteral("aspect16x9"),
                      QJsonObject{{QStringLiteral("src"),
                                   QString(ImagePrefix + QStringLiteral("%1.jpg?w={width}"))
                                       .arg(qHash(title, 0) % 100000)}}}}}};
    // Without a positive duration the key is absent rather than 0, as with "Film 3" and the live
    // teasers.
    if (duration > 0)
        t.insert(QStringLiteral("duration"), duration);
    return t;
}

QJsonObject section(const QString &title, const QJsonArray &teasers)
{
    return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("teasers"), teasers}};
}

QByteArray page(const QJsonArray &widgets)
{
    // Qt writes slashes in JSON strings unescaped, which is what lets withImages() find the
    // picture prefix in the finished bytes.
    return QJsonDocument(QJsonObject{{QStringLiteral("widgets"), widgets}}).toJson(QJsonDocument::Compact);
}

QByteArray withImages(QByteArray body, const QString &host)
{
    return body.replace(ImagePrefix.toUtf8(), (host + ImagePath).toUtf8());
}

} // namespace

FakeArd::FakeArd(FakeProvider &provider) : m_provider(provider)
{
    // The page links take host() at this moment, unlike the picture addresses, so the provider's
    // base address must already be the final one here.
    m_home = home();
    provider.http().route(Gateway, [this](const FakeHttpServer::Request &r) { return reply(r); });
    provider.http().route(QStringLiteral("/ard-media/"), [this](const FakeHttpServer::Request &r) { return media(r); });
    // A picture per teaser, drawn like the provider's posters.
    provider.http().route(ImagePath, [](const FakeHttpServer::Request &r) {
        // "/ard-images/4711.jpg" gives "4711.jpg" after the last slash and "4711" before the dot.
        const QString file = r.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        bool ok = false;
        const int id = file.toInt(&ok);
        // toInt() also returns 0 on failure, and 0 is a possible picture number, so the flag has
        // to decide.
        if (!ok)
            return FakeHttpServer::Reply::text("not found", 404);
        return FakeHttpServer::Reply::text(FakePosters::jpeg(id, QString(), QStringLiteral("movie")), 200,
                                           "image/jpeg");
    });
}

QString FakeArd::host() const
{
    return m_provider.baseUrl();
}

int FakeArd::homeRequests() const
{
    // Relies on the server's count for the full home path; no counter is kept here.
    return m_provider.http().count(Gateway + QStringLiteral("home"));
}

// Takes effect from the next home request. failHome(503, 2) fails two requests and then serves the
// page again; a negative count is never used up.
void FakeArd::failHome(int status, int times)
{
    m_failStatus = status;
    m_failTimes = times;
}

// Counts from 0 while the titles count from 1: "Film 1" is item/film-0. The index is not checked
// against Movies.
QString FakeArd::moviePage(int i) const
{
    return host() + Gateway + QStringLiteral("item/film-%1").arg(i);
}

// Both numbers count from 0, so episodePage(0, 2) ends in folge-0-2 and is the page of "Folge 3".
QString FakeArd::episodePage(int show, int j) const
{
    return host() + Gateway + QStringLiteral("item/folge-%1-%2").arg(show).arg(j);
}

// The content covers differing shapes: movies of two teaser types, one without a duration, a
// section with an empty title, and "Serie 1" linked from two sections under the same address.
// Movies and Shows in the header must match the distinct entries here.
QByteArray FakeArd::home() const
{
    const QString items = host() + Gateway + QStringLiteral("item/");
    const QString shows = host() + Gateway + QStringLiteral("grouping/show-");
    return page(QJsonArray{
        section(
            QStringLiteral("Live"),
            QJsonArray{teaser(QStringLiteral("live"), QStringLiteral("Das Erste im Livestream"), items + "live-1"),
                       teaser(QStringLiteral("live"), QStringLiteral("Kanal Zwei  im Livestream"), items + "live-2")}),
        section(QStringLiteral("Filme"),
                QJsonArray{teaser(QStringLiteral("ondemand"), QStringLiteral("Film 1"), moviePage(0), 5400),
                           teaser(QStringLiteral("ondemand"), QStringLiteral("Film 2"), moviePage(1), 6000),
                           teaser(QStringLiteral("poster"), QStringLiteral("Film 3"), moviePage(2))}),
        section(QString(), QJsonArray{teaser(QStringLiteral("ondemand"), QStringLiteral("Film 4"), moviePage(3), 60)}),
        section(QStringLiteral("Serien"),
                QJsonArray{teaser(QStringLiteral("show"), QStringLiteral("Serie 1"), shows + "0"),
                           teaser(QStringLiteral("compilation"), QStringLiteral("Serie 2"), shows + "1")}),
        section(QStringLiteral("Mehr Serien"),
                QJsonArray{teaser(QStringLiteral("show"), QStringLiteral("Serie 1"), shows + "0")}),
    });
}

FakeHttpServer::Reply FakeArd::reply(const FakeHttpServer::Request &req)
{
    const QString rest = req.path.mid(Gateway.size());
    if (rest == QLatin1String("home")) {
        // Zero means normal service. A positive count goes down with each failed answer, a
        // negative one stays as it is.
        if (m_failTimes != 0) {
            if (m_failTimes > 0)
                --m_failTimes;
            return FakeHttpServer::Reply::text("unavailable", m_failStatus);
        }
        return FakeHttpServer::Reply::json(withImages(m_home, host()));
    }
    if (rest.startsWith(QLatin1String("grouping/show-"))) {
        // 14 is the length of "grouping/show-". The number goes into the episode addresses without
        // a check against Shows, and text that is no number counts as 0.
        const int show = rest.mid(14).toInt();
        QJsonArray episodes;
        for (int j = 0; j < EpisodesPerShow; ++j)
            episodes.append(
                teaser(QStringLiteral("ondemand"), QStringLiteral("Folge %1").arg(j + 1), episodePage(show, j), 1500));
        // A live teaser follows the episodes, so the section holds EpisodesPerShow + 1 entries and
        // a client has to go by the type to count episodes.
        episodes.append(teaser(QStringLiteral("live"), QStringLiteral("Das Erste im Livestream"),
                               host() + Gateway + "item/live-1"));
        return FakeHttpServer::Reply::json(
            withImages(page(QJsonArray{section(QStringLiteral("Folgen"), episodes)}), host()));
    }
    if (rest.startsWith(QLatin1String("item/"))) {
        // The name is not looked up: it becomes the folder of the streams, so item/film-2 offers
        // /ard-media/film-2/1280x720.ts and so on.
        const QString name = rest.mid(5);
        const QString base = host() + QStringLiteral("/ard-media/") + name + QLatin1Char('/');
        QJsonArray media{QJsonObject{{QStringLiteral("url"), base + QStringLiteral("index.m3u8")},
                                     {QStringLiteral("mimeType"), QStringLiteral("application/vnd.apple.mpegurl")}}};
        // Live items offer just the playlist. For the others the largest size stands between two
        // smaller ones, so taking the first or the last file does not give the best one.
        if (!name.startsWith(QLatin1String("live-"))) {
            media.append(QJsonObject{{QStringLiteral("url"), base + QStringLiteral("1280x720.ts")},
                                     {QStringLiteral("mimeType"), QStringLiteral("video/mp2t")}});
            media.append(QJsonObject{{QStringLiteral("url"), base + QStringLiteral("1920x1080.ts")},
                                     {QStringLiteral("mimeType"), QStringLiteral("video/mp2t")}});
            media.append(QJsonObject{{QStringLiteral("url"), base + QStringLiteral("960x540.ts")},
                                     {QStringLiteral("mimeType"), QStringLiteral("video/mp2t")}});
        }
        const QJsonObject collection{
            {QStringLiteral("embedded"),
             QJsonObject{{QStringLiteral("streams"), QJsonArray{QJsonObject{{QStringLiteral("media"), media}}}}}}};
        // Item pages contain no pictures, so the body needs no pass through withImages().
        return FakeHttpServer::Reply::json(
            page(QJsonArray{QJsonObject{{QStringLiteral("mediaCollection"), collection}}}));
    }
    return FakeHttpServer::Reply::text("not found", 404);
}

// Looks at the ending of the path only. The playlist's relative "clip.ts" resolves to the same
// folder, so it comes back to this handler and gets the clip, as do the files of all sizes.
FakeHttpServer::Reply FakeArd::media(const FakeHttpServer::Request &req)
{
    if (req.path.endsWith(QLatin1String(".m3u8")))
        return FakeHttpServer::Reply::text(
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXTINF:3.0,\nclip.ts\n#EXT-X-ENDLIST\n",
            200, "application/vnd.apple.mpegurl");
    QFile file(FakeProvider::clipPath());
    // A missing clip is reported as 503 instead of an empty video, so the cause shows in the
    // answer.
    if (FakeProvider::clipPath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return FakeHttpServer::Reply::text("no media (ffmpeg missing?)", 503);
    return FakeHttpServer::Reply::text(file.readAll(), 200, "video/mp2t");
}

} // namespace vyl::test
