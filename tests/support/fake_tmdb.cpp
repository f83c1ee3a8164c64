/*
 * Answers movie database requests from two lists of titles that the constructor derives from a
 * provider's catalogue. An id is a base plus the list index, and dates, ratings, casts,
 * collections and picture colours are computed on request from a title's index, id and year, so
 * the routes agree with each other without stored details. answer() picks the route by path:
 * images and the video check come first and need no key, then the key is checked for everything
 * under "/3/". A test calls listen() and then install() to send the client here.
 */
#include "support/fake_tmdb.h"

#include "core/metadata/tmdb_client.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace vyl::test {

namespace {

// Taken from the catalogue, so that movie 0 has the same id in the provider's listing and here;
// movie i is MovieBase + i.
constexpr int MovieBase = FakeCatalogue::movieTmdbId(0);
constexpr int SeriesBase = 1600;
constexpr int People = 12;

const char *const Names[People] = {"Anna Berger",  "Jonas Keller", "Mia Wagner",  "Lukas Brandt",
                                   "Lena Vogel",   "Paul Richter", "Emma Schulz", "Felix Hartmann",
                                   "Sophie Frank", "Max Lorenz",   "Clara Weiss", "David Roth"};

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString date(int year, int i)
{
    // The index sets the month, padded to two digits as ISO dates need: year 2005 and i = 13 give
    // "2005-02-15".
    return QStringLiteral("%1-%2-15").arg(year).arg(1 + i % 12, 2, 10, QLatin1Char('0'));
}


QByteArray png(int id, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Neighbouring ids get clearly different hues: 1600 gives 320, 1601 gives 7. 47 shares no
    // factor with 360, so a hue comes back only after 360 ids.
    const QColor base = QColor::fromHsv((id * 47) % 360, 140, 200);
    image.fill(base);
    for (int y = height * 2 / 3; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, base.darker(160).rgb());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file suffix to tell it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// The number between prefix and the next slash: "/3/tv/1603/credits" gives 1603. The caller must
// have checked the prefix, which is cut off by length alone. Text that is no number gives 0.
int numberAfter(const QString &path, const QString &prefix)
{
    const QString rest = path.mid(prefix.size());
    return rest.section(QLatin1Char('/'), 0, 0).toInt();
}

} // namespace

QList<int> FakeTmdb::castOf(int i) const
{
    // The offsets 0, 5 and 7 differ modulo 12, so the three people are distinct: title 10 gets 10,
    // 3 and 5. Only the index counts, so movie i and series i share a cast.
    if (m_castPerTitle <= 0)
        return {i % People, (i + 5) % People, (i + 7) % People};
    QList<int> cast;
    // Numbers start at People, past the end of Names: with 4 per title, title 2 gets 20 to 23.
    for (int k = 0; k < m_castPerTitle; ++k)
        cast << People + i * m_castPerTitle + k; // people of this title alone
    return cast;
}

FakeTmdb::Title FakeTmdb::splitTitle(const QString &listed)
{
    // The first group is lazy but must reach a four-digit year at the very end, so "A (B) (2010)"
    // gives "A (B)" and 2010. Without such an ending the year is 0, and the id is 0 either way
    // until the constructor sets it.
    static const QRegularExpression yearAtEnd(QStringLiteral("^(.*?)\\s*\\((\\d{4})\\)\\s*$"));
    const auto m = yearAtEnd.match(listed);
    if (m.hasMatch())
        return {0, m.captured(1), m.captured(2).toInt()};
    return {0, listed.trimmed(), 0};
}

FakeTmdb::FakeTmdb(CatalogueSizes sizes, QObject *parent) : QObject(parent)
{
    const FakeCatalogue catalogue(sizes);
    for (int i = 0; i < sizes.movies; ++i) {
        Title t = splitTitle(catalogue.movieTitle(i));
        t.id = MovieBase + i;
        // A listing without a year still needs one for its release date and the year filter of the
        // search; movie 31 gets 1991.
        if (t.year == 0)
            t.year = 1990 + i % 30;
        m_movies.append(t);
    }
    // Series titles are used as listed, without splitTitle(), and their year comes from the index:
    // series 17 gets 2007.
    for (int i = 0; i < sizes.series; ++i)
        m_series.append({SeriesBase + i, catalogue.seriesTitle(i), 2005 + i % 15});
    m_http.setFallback([this](const FakeHttpServer::Request &req) { return answer(req); });
}

quint16 FakeTmdb::listen(quint16 port)
{
    return m_http.listen(port);
}

void FakeTmdb::install() const
{
    // One server plays all three hosts, told apart by path in answer(). The address is read now,
    // so listen() has to come first.
    TmdbClient::setHosts({baseUrl(), baseUrl(), baseUrl()});
}

FakeHttpServer::Reply FakeTmdb::answer(const FakeHttpServer::Request &req) const
{
    using Reply = FakeHttpServer::Reply;
    const QString p = req.path;
    // Both lambdas turn an id into a list index. An id past the end gives -1 and one below the
    // base is negative by itself, so callers test for less than 0: with 12 series, 1611 gives 11,
    // 1612 gives -1 and 0 gives -1600.
    const auto movieIndex = [this](int id) { return id - MovieBase < m_movies.size() ? id - MovieBase : -1; };
    const auto seriesIndex = [this](int id) { return id - SeriesBase < m_series.size() ? id - SeriesBase : -1; };

    if (p.startsWith(QStringLiteral("/t/p/"))) {
        // The id stands between the last "-" and the four characters of ".png", for
        // "poster-1603.png" and "person-3004.png" alike.
        const int id = QStringView(p).mid(p.lastIndexOf(QLatin1Char('-')) + 1).chopped(4).toInt();
        // Any size other than w185 gets the 342 by 513 picture, whatever width the path names.
        const bool portrait = p.startsWith(QStringLiteral("/t/p/w185/"));
        return Reply::text(portrait ? png(id, 185, 278) : png(id, 342, 513), 200, "image/png");
    }
    if (p == QStringLiteral("/oembed")) {
        // The url parameter is a whole page address, so it is decoded first and its own v
        // parameter read after that. Only keys with the prefixes that videosAnswer hands out
        // exist; others get 404.
        const QUrl page(req.query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
        const QString key = QUrlQuery(page).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        if (!key.startsWith(QStringLiteral("trl")) && !key.startsWith(QStringLiteral("tsr")))
            return Reply::text("Not Found", 404);
        return Reply::json(json({{QStringLiteral("title"), key}, {QStringLiteral("type"), QStringLiteral("video")}}));
    }
    if (!p.startsWith(QStringLiteral("/3/")))
        return Reply::text("Not Found", 404);
    const QString apiKey = req.query.queryItemValue(QStringLiteral("api_key"), QUrl::FullyDecoded);
    const QString bearer = QString::fromUtf8(req.header("Authorization")).remove(QStringLiteral("Bearer "));
    // The api_key parameter wins over the Authorization header, so both ways of passing a key
    // work.
    const QString key = apiKey.isEmpty() ? bearer : apiKey;
    if (key.isEmpty() || key.startsWith(QStringLiteral("wrong")) || m_refusedKeys.contains(key))
        return Reply::json(R"({"status_code":7,"status_message":"Invalid API key"})", 401);
    if (p == QStringLiteral("/3/configuration"))
        return Reply::json(R"({"images":{"secure_base_url":"/t/p/"},"change_keys":[]})");

    const QString query = req.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    if (p == QStringLiteral("/3/search/movie") || p == QStringLiteral("/3/search/tv")) {
        const bool movie = p.endsWith(QStringLiteral("movie"));
        const QList<Title> &titles = movie ? m_movies : m_series;
        // A missing year reads as 0, which turns the year filter below off.
        const int year =
            req.query.queryItemValue(movie ? QStringLiteral("year") : QStringLiteral("first_air_date_year")).toInt();
        QJsonArray results;
        for (int i = 0; i < titles.size(); ++i) {
            const Title &t = titles[i];
            // Hits are judged by the client's own similarity measure. They stay in list order, not
            // best first, and a given year must match exactly.
            if (TmdbClient::similarity(query, t.title) < 0.5 || (year && year != t.year))
                continue;
            QJsonObject r{{QStringLiteral("id"), t.id},
                          {QStringLiteral("poster_path"), QStringLiteral("/poster-%1.png").arg(t.id)}};
            r.insert(movie ? QStringLiteral("title") : QStringLiteral("name"), t.title);
            r.insert(movie ? QStringLiteral("original_title") : QStringLiteral("original_name"), t.title);
            r.insert(movie ? QStringLiteral("release_date") : QStringLiteral("first_air_date"), date(t.year, i));
            results.append(r);
        }
        return Reply::json(json({{QStringLiteral("page"), 1}, {QStringLiteral("results"), results}}));
    }

    // Used for movies and series. People from number 12 on have no entry in Names and are called
    // "Person 12" and so on; the picture path carries the person id that the image route reads
    // back.
    const auto castAnswer = [this](int i) {
        QJsonArray cast;
        for (int n : castOf(i))
            cast.append(
                QJsonObject{{QStringLiteral("id"), personId(n)},
                            {QStringLiteral("name"), n < People ? QString::fromLatin1(Names[n])
                                                                   : QStringLiteral("Person %1").arg(n)},
                            {QStringLiteral("character"), QStringLiteral("Rolle %1").arg(n + 1)},
                            {QStringLiteral("profile_path"), QStringLiteral("/person-%1.png").arg(personId(n))}});
        return Reply::json(json({{QStringLiteral("cast"), cast}}));
    };
    // The teaser comes first and the official trailer second, so taking the first entry does not
    // give the trailer. Both keys pass the "/oembed" check above.
    const auto videosAnswer = [](int id) {
        const QJsonArray results{QJsonObject{{QStringLiteral("key"), QStringLiteral("tsr%1").arg(id)},
                                             {QStringLiteral("site"), QStringLiteral("YouTube")},
                                             {QStringLiteral("type"), QStringLiteral("Teaser")},
                                             {QStringLiteral("iso_639_1"), QStringLiteral("en")}},
                                 QJsonObject{{QStringLiteral("key"), QStringLiteral("trl%1").arg(id)},
                                             {QStringLiteral("site"), QStringLiteral("YouTube")},
                                             {QStringLiteral("type"), QStringLiteral("Trailer")},
                                             {QStringLiteral("iso_639_1"), QStringLiteral("de")},
                                             {QStringLiteral("official"), true}}};
        return Reply::json(json({{QStringLiteral("results"), results}}));
    };

    if (p.startsWith(QStringLiteral("/3/movie/"))) {
        const int i = movieIndex(numberAfter(p, QStringLiteral("/3/movie/")));
        if (i < 0)
            return Reply::json(R"({"status_code":34,"status_message":"Not found"})", 404);
        const Title &t = m_movies[i];
        if (p.endsWith(QStringLiteral("/release_dates"))) {
            const QJsonArray dates{QJsonObject{{QStringLiteral("certification"), QString::number(fskOf(i))},
                                               {QStringLiteral("release_date"), date(t.year, i)}}};
            // The US entry comes before the German one, so a reader has to choose by country; only
            // the German one follows fskOf().
            const QJsonArray results{
                QJsonObject{{QStringLiteral("iso_3166_1"), QStringLiteral("US")},
                            {QStringLiteral("release_dates"),
                             QJsonArray{QJsonObject{{QStringLiteral("certification"), QStringLiteral("PG-13")}}}}},
                QJsonObject{{QStringLiteral("iso_3166_1"), QStringLiteral("DE")},
                            {QStringLiteral("release_dates"), dates}}};
            return Reply::json(json({{QStringLiteral("id"), t.id}, {QStringLiteral("results"), results}}));
        }
        if (p.endsWith(QStringLiteral("/credits")))
            return castAnswer(i);
        if (p.endsWith(QStringLiteral("/videos")))
            return videosAnswer(t.id);
        QJsonObject details{{QStringLiteral("id"), t.id},
                            {QStringLiteral("title"), t.title},
                            {QStringLiteral("release_date"), date(t.year, i)},
                            {QStringLiteral("poster_path"), QStringLiteral("/poster-%1.png").arg(t.id)}};
        // Only a movie whose partner exists has a collection: of 5 movies, 0 to 3 have one and 4,
        // the last at an even index, has none. Partners share the id, while the name comes from
        // the movie asked for.
        if (i + 1 < m_movies.size() || i % 2 == 1)
            details.insert(QStringLiteral("belongs_to_collection"),
                           QJsonObject{{QStringLiteral("id"), collectionId(i)},
                                       {QStringLiteral("name"), QStringLiteral("%1 Reihe").arg(t.title)}});
        return Reply::json(json(details));
    }
    if (p.startsWith(QStringLiteral("/3/collection/"))) {
        const int c = numberAfter(p, QStringLiteral("/3/collection/")) - 7000;
        QJsonArray parts;
        // Collection 7003 holds movies 6 and 7. An id below 7000 makes i negative and ends the
        // loop at once; unknown collections answer with empty parts, not 404.
        for (int i = 2 * c; i < 2 * c + 2 && i < m_movies.size() && i >= 0; ++i)
            parts.append(QJsonObject{{QStringLiteral("id"), m_movies[i].id},
                                     {QStringLiteral("title"), m_movies[i].title},
                                     // the second part comes out a year after the first
                                     {QStringLiteral("release_date"), date(m_movies[2 * c].year + (i - 2 * c), i)}});
        return Reply::json(json({{QStringLiteral("id"), 7000 + c}, {QStringLiteral("parts"), parts}}));
    }
    if (p.startsWith(QStringLiteral("/3/tv/"))) {
        const int i = seriesIndex(numberAfter(p, QStringLiteral("/3/tv/")));
        if (i < 0)
            return Reply::json(R"({"status_code":34,"status_message":"Not found"})", 404);
        if (p.endsWith(QStringLiteral("/content_ratings"))) {
            const QJsonArray results{QJsonObject{{QStringLiteral("iso_3166_1"), QStringLiteral("DE")},
                                                 {QStringLiteral("rating"), QString::number(fskOf(i))}}};
            return Reply::json(json({{QStringLiteral("results"), results}}));
        }
        if (p.endsWith(QStringLiteral("/credits")))
            return castAnswer(i);
        if (p.endsWith(QStringLiteral("/videos")))
            return videosAnswer(m_series[i].id);
        return Reply::json(json({{QStringLiteral("id"), m_series[i].id}, {QStringLiteral("name"), m_series[i].title}}));
    }
    if (p.startsWith(QStringLiteral("/3/person/")) && p.endsWith(QStringLiteral("/movie_credits"))) {
        // The reverse of the credits route, found by asking castOf() for each movie, so both
        // always match. With the shared cast, person 3000 plays in movies 0, 5, 7, 12 and so on.
        // Series are not searched, and an unknown person gets an empty cast.
        const int n = numberAfter(p, QStringLiteral("/3/person/")) - personId(0);
        QJsonArray cast;
        for (int i = 0; i < m_movies.size(); ++i)
            if (castOf(i).contains(n))
                cast.append(QJsonObject{{QStringLiteral("id"), m_movies[i].id},
                                        {QStringLiteral("title"), m_movies[i].title},
                                        {QStringLiteral("original_title"), m_movies[i].title},
                                        {QStringLiteral("release_date"), date(m_movies[i].year, i)}});
        return Reply::json(json({{QStringLiteral("id"), personId(n)}, {QStringLiteral("cast"), cast}}));
    }
    return Reply::json(R"({"status_code":34,"status_message":"Not found"})", 404);
}

} // namespace vyl::test
