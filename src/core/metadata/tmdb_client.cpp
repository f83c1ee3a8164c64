/*
 * Asks TMDB for ids by title, German age ratings, posters, cast, trailers, collections and a
 * person's movies. The public methods pass the shared state to a free coroutine, which sends its
 * requests through apiGet and picks the result out of the parsed answer. JSON elements only point
 * into their document, so an Answer has to live as long as its elements are read. Ids, ratings,
 * cast and credits pass failures on as exceptions, while posters, trailers and the next film of a
 * collection turn them into an empty result. Hosts are process-wide, but a client copies them when
 * it is built.
 */
#include "core/metadata/tmdb_client.h"

#include "core/diagnostics/crash_log.h"
#include "core/metadata/title_key.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/net/http_client.h"
#include "core/net/user_agent.h"
#include "core/text/json_dom.h"
#include "core/utils/redact.h"
#include "l10n/locale_controller.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace vyl {

namespace {

using jsondom::Element;
using Params = QList<QPair<QString, QString>>;

constexpr int ConnectTimeoutMs = 10000;
constexpr int ReceiveTimeoutMs = 15000;
constexpr int EmbedTimeoutMs = 5000;
// Test overrides for the two deadlines; zero keeps the values of the class.
int g_testDeadlineMs = 0;
int g_testEmbedDeadlineMs = 0;
// Compared with title similarity plus the year bonus in findId. Titles sharing one word in three
// score 0.33 and fail alone, but pass with the same year: 0.33 + 0.3 = 0.63.
constexpr double IdThreshold = 0.6;
// Posters get no year bonus, so the title has to carry the match: one title contained in the other
// (0.7) passes, three shared words out of five (0.6) do not.
constexpr double PosterThreshold = 0.62;
constexpr int MaxCast = 20;
constexpr int MaxTrailers = 5;

QString stripSlash(QString host);

// The public services, or one loopback fake named by VYL_TMDB_HOST for all
// three (trying the app by hand against vyl-fake-provider --tmdb).
TmdbHosts startHosts()
{
    const QString fake = qEnvironmentVariable("VYL_TMDB_HOST");
    if (fake.isEmpty())
        return TmdbClient::defaultHosts();
    return {stripSlash(fake), stripSlash(fake), stripSlash(fake)};
}

TmdbHosts &currentHosts()
{
    // The environment is read once, at first use. The reference lets setHosts replace the value
    // for clients built later.
    static TmdbHosts hosts = startHosts();
    return hosts;
}

QString stripSlash(QString host)
{
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString enc(const QString &value)
{
    // QUrlQuery expects values that are already percent-encoded. A raw plus sign would reach the
    // server as a blank, and a raw percent sign could be read as the start of an escape.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A member of an object; nothing when the value is not an object, the
// member is missing or null.
std::optional<Element> at(Element object, std::string_view key)
{
    return jsondom::member(object, key);
}

// An integer member within int range (a number written as text is not one).
std::optional<int> intAt(Element object, std::string_view key)
{
    const auto e = at(object, key);
    if (!e)
        return std::nullopt;
    qint64 v = 0;
    if (e->type() == simdjson::dom::element_type::INT64)
        v = int64_t(*e);
    else if (e->type() == simdjson::dom::element_type::UINT64 && uint64_t(*e) <= uint64_t(INT_MAX))
        v = qint64(uint64_t(*e));
    else
        return std::nullopt;
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return int(v);
}

// The text is copied out of the document, so unlike an Element it may outlive the Answer.
std::optional<QString> stringAt(Element object, std::string_view key)
{
    const auto e = at(object, key);
    if (!e || !e->is_string())
        return std::nullopt;
    const std::string_view s = std::string_view(*e);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A missing member, one of another type and an empty array look the same to the caller. The
// elements still point into the document.
QList<Element> arrayAt(Element object, std::string_view key)
{
    QList<Element> out;
    const auto e = at(object, key);
    if (!e || !e->is_array())
        return out;
    for (Element item : simdjson::dom::array(*e))
        out.append(item);
    return out;
}

// The objects of an array member; anything else in it is skipped.
QList<Element> objectsAt(Element object, std::string_view key)
{
    QList<Element> out;
    for (Element item : arrayAt(object, key))
        if (item.is_object())
            out.append(item);
    return out;
}

// The year of an ISO date text: its first four characters as a number.
std::optional<int> yearOf(const std::optional<QString> &date)
{
    if (!date || date->size() < 4)
        return std::nullopt;
    bool ok = false;
    // "2017-12-08" gives 2017; an empty date was turned away above.
    const int y = date->left(4).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return y;
}

} // namespace

// Never changed after construction and held by shared pointer. A running request keeps its own
// reference, so the state stays alive even if the TmdbClient is destroyed meanwhile.
struct TmdbClient::State {
    QString key;
    bool bearer = false;
    TmdbHosts hosts;
    HttpClient http;
};

namespace {

using StatePtr = std::shared_ptr<const TmdbClient::State>;

// An answer decoded. The document is kept with it; the root is an object
// (an answer that is not one counts as an empty object).
struct Answer {
    // Behind a pointer, so that moving or copying an Answer leaves the document in place and the
    // elements taken from it stay valid.
    std::shared_ptr<jsondom::Document> doc;
    Element root() const { return doc->root(); }
};

// Sends one request and returns the parsed answer; throws TmdbKeyRefused on status 401 and
// HttpError on other failures. Parameters are taken by value because a coroutine may resume after
// the caller's temporaries are gone.
QCoro::Task<Answer> apiGet(StatePtr s, QString path, Params params)
{
    QUrlQuery query;
    // A classic API key travels as a query parameter, a bearer token in the Authorization header
    // further down; a request carries one of the two.
    if (!s->bearer)
        query.addQueryItem(QStringLiteral("api_key"), enc(s->key));
    for (const auto &p : std::as_const(params))
        query.addQueryItem(p.first, enc(p.second));
    HttpHeaders extra;
    if (s->bearer)
        extra.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + s->key.toUtf8()});
    const HttpResponse r = co_await s->http.get(path, query, extra);
    if (r.kind == HttpErrorKind::Status && r.status == 401) {
        // Recorded before the throw, so a caller that catches everything per title can still ask
        // TmdbKeyState whether the key, and not the title, was the reason.
        TmdbKeyState::instance().markRefused(s->key);
        throw TmdbKeyRefused(r);
    }
    if (!r.ok())
        throw HttpError(r);
    QByteArray body = r.body;
    // An empty body is not valid JSON; as an empty object it simply reads as an answer without
    // results.
    if (body.trimmed().isEmpty())
        body = QByteArrayLiteral("{}");
    Answer answer{std::make_shared<jsondom::Document>(body)};
    if (!answer.root().is_object())
        answer.doc = std::make_shared<jsondom::Document>(QByteArrayLiteral("{}"));
    co_return answer;
}

QString language()
{
    return LocaleController::instance().tmdbLanguage();
}

enum class Kind { Movie, Tv };

// The search with the year, and once more without it when nothing came.
QCoro::Task<std::pair<Answer, QList<Element>>> search(StatePtr s, Kind kind, QString title, std::optional<int> year)
{
    const QString path = kind == Kind::Movie ? QStringLiteral("/search/movie") : QStringLiteral("/search/tv");
    Params params{{QStringLiteral("query"), title},
                  {QStringLiteral("language"), language()},
                  {QStringLiteral("include_adult"), QStringLiteral("false")}};
    // The year goes into a copy, so params stays ready for the second search. It helps when the
    // provider's year differs from the one TMDB has.
    Params withYear = params;
    if (year)
        withYear.append({kind == Kind::Movie ? QStringLiteral("year") : QStringLiteral("first_air_date_year"),
                         QString::number(*year)});
    Answer answer = co_await apiGet(s, path, withYear);
    QList<Element> results = arrayAt(answer.root(), "results");
    if (results.isEmpty() && year) {
        // This releases the first document. No element is left pointing into it, as results is
        // empty here and is filled again from the new answer.
        answer = co_await apiGet(s, path, params);
        results = arrayAt(answer.root(), "results");
    }
    // The elements in results point into the answer's document, so the two are returned together
    // and the caller has to keep both.
    co_return std::pair<Answer, QList<Element>>{std::move(answer), std::move(results)};
}

// Takes the best of several title fields, so a provider title matches in either the localised or
// the original language. Fields the result lacks are skipped; with none of them the score is 0.
double bestSimilarity(const QString &title, Element result, std::initializer_list<std::string_view> fields)
{
    double best = 0;
    for (std::string_view f : fields)
        if (const auto t = stringAt(result, f))
            best = std::max(best, TmdbClient::similarity(title, *t));
    return best;
}

QCoro::Task<std::optional<int>> findId(StatePtr s, Kind kind, QString title, std::optional<int> year)
{
    // The binding to answer looks idle, but it keeps the document alive while the loop reads the
    // results.
    const auto [answer, results] = co_await search(s, kind, title, year);
    const bool movie = kind == Kind::Movie;
    std::optional<int> bestId;
    double best = 0;
    for (Element r : results) {
        const auto id = intAt(r, "id");
        if (!r.is_object() || !id)
            continue;
        double score = movie ? bestSimilarity(title, r, {"title", "original_title"})
                             : bestSimilarity(title, r, {"name", "original_name"});
        const auto released = yearOf(stringAt(r, movie ? "release_date" : "first_air_date"));
        if (year && released) {
            const int diff = std::abs(*year - *released);
            // Separates remakes of the same name: asked for "Dune" of 2021, the 2021 film scores
            // 1.3 and the 1984 one 1.0. One year off still earns half the bonus, since release
            // years often differ by country.
            score += diff == 0 ? 0.3 : diff == 1 ? 0.15 : 0.0;
        }
        // Strictly greater, so among equal scores the first result wins and TMDB's own order
        // decides.
        if (score > best) {
            best = score;
            bestId = id;
        }
    }
    co_return best >= IdThreshold ? bestId : std::nullopt;
}

// An empty string means no result was similar enough or the lookup failed; failures are logged
// here and do not reach the caller.
QCoro::Task<QString> poster(StatePtr s, Kind kind, QString title, std::optional<int> year)
{
    try {
        const auto [answer, results] = co_await search(s, kind, title, year);
        QString bestPath;
        double best = 0;
        bool found = false;
        for (Element r : results) {
            const auto path = stringAt(r, "poster_path");
            if (!r.is_object() || !path || path->isEmpty())
                continue;
            // Movies carry the title fields and series the name fields; the pair that is missing
            // adds nothing, so one list serves both kinds.
            const double score = bestSimilarity(title, r, {"title", "original_title", "name", "original_name"});
            if (!found || score > best) {
                found = true;
                best = score;
                bestPath = *path;
            }
        }
        // poster_path brings its own leading slash. w342 is one of the widths the TMDB image
        // service offers.
        if (found && best >= PosterThreshold)
            co_return s->hosts.images + QStringLiteral("/t/p/w342") + bestPath;
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("TMDB Poster"));
    }
    co_return QString();
}

QCoro::Task<std::optional<int>> movieFsk(StatePtr s, int id)
{
    const Answer answer = co_await apiGet(s, QStringLiteral("/movie/%1/release_dates").arg(id), {});
    for (Element country : objectsAt(answer.root(), "results")) {
        // A missing country code is an empty optional, which never equals the text, so such an
        // entry is skipped too.
        if (stringAt(country, "iso_3166_1") != QStringLiteral("DE"))
            continue;
        // A country can list several releases, some with an empty certification. The first one
        // that maps to a known age level wins.
        for (Element release : objectsAt(country, "release_dates"))
            if (const auto fsk =
                    TmdbClient::fskFromCertification(stringAt(release, "certification").value_or(QString())))
                co_return fsk;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> tvFsk(StatePtr s, int id)
{
    const Answer answer = co_await apiGet(s, QStringLiteral("/tv/%1/content_ratings").arg(id), {});
    for (Element country : objectsAt(answer.root(), "results")) {
        if (stringAt(country, "iso_3166_1") != QStringLiteral("DE"))
            continue;
        // Series have one rating per country entry, not a list of releases; an unusable rating
        // lets the search go on.
        if (const auto fsk = TmdbClient::fskFromCertification(stringAt(country, "rating").value_or(QString())))
            co_return fsk;
    }
    co_return std::nullopt;
}

QCoro::Task<PersonList> cast(StatePtr s, QString path)
{
    const Answer answer = co_await apiGet(s, path, {{QStringLiteral("language"), language()}});
    PersonList out;
    for (Element c : objectsAt(answer.root(), "cast")) {
        const auto id = intAt(c, "id");
        const auto name = stringAt(c, "name");
        if (!id || !name)
            continue;
        Person p;
        p.id = *id;
        p.name = *name;
        p.character = stringAt(c, "character").value_or(QString());
        if (const auto profile = stringAt(c, "profile_path"))
            p.profileUrl = s->hosts.images + QStringLiteral("/t/p/w185") + *profile;
        out.append(Person::make(std::move(p)));
        // Counts the people accepted, so entries skipped for a missing id or name do not shorten
        // the list.
        if (out.size() == MaxCast)
            break;
    }
    co_return out;
}

QCoro::Task<QStringList> trailers(StatePtr s, QString path)
{
    try {
        const Answer answer = co_await apiGet(
            s, path,
            {{QStringLiteral("language"), language()},
             {QStringLiteral("include_video_language"), LocaleController::instance().tmdbVideoLanguages()}});
        QList<TmdbVideo> videos;
        for (Element v : objectsAt(answer.root(), "results")) {
            const auto key = stringAt(v, "key");
            // The keys are later used as YouTube video ids, so entries from other sites would lead
            // nowhere.
            if (stringAt(v, "site").value_or(QString()).toLower() != QStringLiteral("youtube") || !key ||
                key->isEmpty())
                continue;
            const auto official = at(v, "official");
            videos.append({*key, stringAt(v, "type").value_or(QString()), stringAt(v, "iso_639_1").value_or(QString()),
                           official && official->is_bool() && bool(*official)});
        }
        co_return TmdbClient::rankTrailers(videos, LocaleController::instance().effective());
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("TMDB Trailer"));
    }
    co_return QStringList();
}

// Tries the keys one after the other and returns the first that YouTube's oEmbed service answers
// with 200, so the order of the ranking decides. An empty string means none passed.
QCoro::Task<QString> embeddable(TmdbHosts hosts, QStringList keys)
{
    HttpOptions options;
    options.connectTimeoutMs = EmbedTimeoutMs;
    options.receiveTimeoutMs = EmbedTimeoutMs;
    options.deadlineMs = g_testEmbedDeadlineMs > 0 ? g_testEmbedDeadlineMs : TmdbClient::EmbedDeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    const HttpClient http(options);
    for (const QString &key : std::as_const(keys)) {
        QUrlQuery watch;
        watch.addQueryItem(QStringLiteral("v"), enc(key));
        QUrl page(hosts.video + QStringLiteral("/watch"));
        page.setQuery(watch);
        QUrlQuery query;
        // The watch address is itself a parameter value, so it is encoded as a whole: its "?v="
        // becomes "%3Fv%3D" and cannot be taken for part of the outer query.
        query.addQueryItem(QStringLiteral("url"), enc(page.toString(QUrl::FullyEncoded)));
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
        try {
            const HttpResponse r = co_await http.get(hosts.video + QStringLiteral("/oembed"), query);
            if (r.status == 200 && r.ok())
                co_return key;
        } catch (...) {
            // This video could not be checked; the next one is tried, and
            // without any the caller falls back to the first key.
        }
    }
    co_return QString();
}

// Needs two requests: the movie names its collection, and the collection lists the parts. No
// collection, no later part and a failure all give nothing.
QCoro::Task<std::optional<CollectionPart>> nextPart(StatePtr s, int id)
{
    try {
        const Params lang{{QStringLiteral("language"), language()}};
        const Answer movie = co_await apiGet(s, QStringLiteral("/movie/%1").arg(id), lang);
        const auto collection = at(movie.root(), "belongs_to_collection");
        const auto collectionId = collection ? intAt(*collection, "id") : std::nullopt;
        if (!collectionId)
            co_return std::nullopt;
        const QString ownDate = stringAt(movie.root(), "release_date").value_or(QString());
        const Answer answer = co_await apiGet(s, QStringLiteral("/collection/%1").arg(*collectionId), lang);

        struct Dated {
            Element part;
            QString date;
        };
        QList<Dated> parts;
        for (Element p : objectsAt(answer.root(), "parts")) {
            const auto date = stringAt(p, "release_date");
            // Parts without a date, often only announced, have no place in the order and are left
            // out.
            if (date && !date->isEmpty())
                parts.append({p, *date});
        }
        // ISO dates sort correctly as plain text. The stable sort keeps TMDB's order for parts of
        // the same day.
        std::stable_sort(parts.begin(), parts.end(), [](const Dated &a, const Dated &b) { return a.date < b.date; });

        std::optional<Element> next;
        const auto self =
            std::find_if(parts.cbegin(), parts.cend(), [&](const Dated &d) { return intAt(d.part, "id") == id; });
        // With parts from 2001, 2002 and 2003, the 2002 film leads to the 2003 one. The last part,
        // or a movie missing from the dated list, goes to the search by date below.
        if (self != parts.cend() && self + 1 != parts.cend()) {
            next = (self + 1)->part;
        } else {
            for (const Dated &d : std::as_const(parts)) {
                if (intAt(d.part, "id") == id)
                    continue;
                // Only a strictly later date counts, so the newest film of a collection does not
                // lead back to an older one.
                if (!ownDate.isEmpty() && d.date <= ownDate)
                    continue;
                next = d.part;
                break;
            }
        }
        if (!next)
            co_return std::nullopt;
        const auto title = stringAt(*next, "title") ? stringAt(*next, "title") : stringAt(*next, "original_title");
        if (!title || title->isEmpty())
            co_return std::nullopt;
        co_return CollectionPart{*title, yearOf(stringAt(*next, "release_date"))};
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("TMDB Filmreihe"));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<PersonMovieCredit>> credits(StatePtr s, int id)
{
    const Answer answer = co_await apiGet(s, QStringLiteral("/person/%1/movie_credits").arg(id),
                                          {{QStringLiteral("language"), language()}});
    QList<PersonMovieCredit> out;
    for (Element c : objectsAt(answer.root(), "cast")) {
        // The id is not kept in the result; an entry without one is just treated as unusable.
        if (!intAt(c, "id"))
            continue;
        const auto original = stringAt(c, "original_title");
        // A missing or null title falls back to the original one.
        const auto title = at(c, "title") ? stringAt(c, "title") : original;
        if (!title)
            continue;
        out.append({*title, original.value_or(QString()), yearOf(stringAt(c, "release_date"))});
    }
    // Newest first. A credit without a year counts as year 0 and lands at the end, and credits of
    // the same year keep TMDB's order.
    std::stable_sort(out.begin(), out.end(), [](const PersonMovieCredit &a, const PersonMovieCredit &b) {
        return a.year.value_or(0) > b.year.value_or(0);
    });
    co_return out;
}

} // namespace

TmdbClient::TmdbClient(QString apiKey, QObject *owner)
{
    // A pasted key often carries a line break or blanks; neither belongs to
    // the key, and in a header they would break the request.
    apiKey = apiKey.trimmed();
    Redact::setSecret(QStringLiteral("tmdbApiKey"), apiKey);
    const TmdbHosts hosts = currentHosts();
    HttpOptions options;
    // The API version is part of the base address, so the paths given to apiGet start after it, as
    // in "/search/movie".
    options.baseUrl = QUrl(hosts.api + QStringLiteral("/3"));
    options.cancelWith = owner;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    // The test value is read at construction, so it has to be set before the client is built.
    options.deadlineMs = g_testDeadlineMs > 0 ? g_testDeadlineMs : DeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    // Has to be worked out before the next line moves apiKey away.
    const bool bearer = isBearerToken(apiKey);
    m_state = std::make_shared<const State>(State{std::move(apiKey), bearer, hosts, HttpClient(options)});
}

TmdbClient::~TmdbClient() = default;

void TmdbClient::setDeadlinesForTest(int apiMs, int embedMs)
{
    // The API deadline affects only clients built afterwards, while the embed deadline is read at
    // each firstEmbeddable call.
    g_testDeadlineMs = apiMs;
    g_testEmbedDeadlineMs = embedMs;
}

TmdbHosts TmdbClient::defaultHosts()
{
    return {QStringLiteral("https://api.themoviedb.org"), QStringLiteral("https://image.tmdb.org"),
            QStringLiteral("https://www.youtube.com")};
}

TmdbHosts TmdbClient::hosts()
{
    return currentHosts();
}

void TmdbClient::setHosts(const TmdbHosts &hosts)
{
    currentHosts() = {stripSlash(hosts.api), stripSlash(hosts.images), stripSlash(hosts.video)};
}

QString TmdbClient::normalizeTitle(const QString &title)
{
    return vyl::normalizeTitle(title);
}

double TmdbClient::similarity(const QString &a, const QString &b)
{
    const QString x = normalizeTitle(a);
    const QString y = normalizeTitle(b);
    // A title with no Latin letters or digits normalises to nothing. Without this check it would
    // count as a prefix of any other title and score 0.8.
    if (x.isEmpty() || y.isEmpty())
        return 0;
    if (x == y)
        return 1.0;
    // Compares characters, not whole words: "Dune" and "Dune: Part Two" score 0.8, and so do
    // "Alien" and "Aliens".
    if (x.startsWith(y) || y.startsWith(x))
        return 0.8;
    // The shorter title sits further inside: "Matrix" in "The Matrix" scores 0.7.
    if (x.contains(y) || y.contains(x))
        return 0.7;
    const QStringList xl = x.split(QLatin1Char(' '));
    const QStringList yl = y.split(QLatin1Char(' '));
    const QSet<QString> xs(xl.cbegin(), xl.cend());
    const QSet<QString> ys(yl.cbegin(), yl.cend());
    const QSet<QString> both = QSet<QString>(xs).intersect(ys);
    const QSet<QString> all = QSet<QString>(xs).unite(ys);
    // Shared words over all distinct words, a repeated word counting once. "Star Wars Episode 4"
    // and "Star Trek Episode 4" share 3 of 5, which gives 0.6. Neither title is empty here, so the
    // divisor is at least 1.
    return double(both.size()) / double(all.size());
}

std::optional<int> TmdbClient::fskFromCertification(const QString &certification)
{
    // Skips leading text to the first digit, so "FSK 12", "ab 12" and "12" all give 12.
    qsizetype i = 0;
    while (i < certification.size() && !(certification[i] >= QLatin1Char('0') && certification[i] <= QLatin1Char('9')))
        ++i;
    if (i == certification.size())
        return std::nullopt;
    int value = certification[i].unicode() - '0';
    if (i + 1 < certification.size() && certification[i + 1] >= QLatin1Char('0') &&
        certification[i + 1] <= QLatin1Char('9'))
        value = value * 10 + (certification[i + 1].unicode() - '0');
    // Only the five German age levels pass. A foreign value such as "PG-13" reads as 13 and gives
    // nothing.
    switch (value) {
    case 0:
    case 6:
    case 12:
    case 16:
    case 18:
        return value;
    default:
        return std::nullopt;
    }
}

// The type weighs most, but the bonuses can outweigh it. With a German interface, an official
// German trailer gets 100 + 30 + 15 = 145 and an official German teaser 105, which still beats an
// unofficial French trailer with 100.
int TmdbClient::trailerScore(const TmdbVideo &video, const QString &uiLanguage)
{
    const QString type = video.type.toLower();
    const QString lang = video.language.toLower();
    int score = 0;
    if (type == QStringLiteral("trailer"))
        score += 100;
    if (type == QStringLiteral("teaser"))
        score += 60;
    if (!lang.isEmpty() && lang == uiLanguage.toLower())
        score += 30;
    if (lang == QStringLiteral("en"))
        score += 10;
    if (video.official)
        score += 15;
    return score;
}

QStringList TmdbClient::rankTrailers(const QList<TmdbVideo> &videos, const QString &uiLanguage)
{
    QList<std::pair<int, QString>> scored;
    for (const TmdbVideo &v : videos)
        scored.append({trailerScore(v, uiLanguage), v.key});
    // Stable, so videos with equal scores stay in the order TMDB sent them.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList keys;
    for (const auto &s : std::as_const(scored)) {
        if (keys.size() == MaxTrailers)
            break;
        keys.append(s.second);
    }
    return keys;
}

bool TmdbClient::isBearerToken(const QString &key)
{
    // TMDB's read access tokens are JSON Web Tokens, which start with these characters; the
    // hexadecimal API keys cannot, as they hold no "y".
    return key.startsWith(QLatin1String("eyJ"));
}

// Judges the shape alone, without a request: 32 hexadecimal digits or a token of limited length.
// Whether TMDB takes the key is found out by checkKey.
bool TmdbClient::hasKeyForm(const QString &key)
{
    static const QRegularExpression apiKey(QStringLiteral("^[0-9a-fA-F]{32}$"));
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_\\-.]+$"));
    if (apiKey.match(key).hasMatch())
        return true;
    return isBearerToken(key) && key.size() <= 2048 && token.match(key).hasMatch();
}

QCoro::Task<TmdbKeyCheck> TmdbClient::checkKey() const
{
    const StatePtr s = m_state;
    try {
        co_await apiGet(s, QStringLiteral("/configuration"), {});
    } catch (const TmdbKeyRefused &) {
        // apiGet has already recorded the refusal. Other failures say nothing about the key, so
        // they return Unreachable and leave the recorded state as it is.
        co_return TmdbKeyCheck::Refused;
    } catch (const std::exception &) {
        co_return TmdbKeyCheck::Unreachable;
    }
    TmdbKeyState::instance().markAccepted(s->key);
    co_return TmdbKeyCheck::Accepted;
}

QCoro::Task<std::optional<int>> TmdbClient::findMovieId(QString title, std::optional<int> year) const
{
    // Not a coroutine itself: the task gets its own copy of m_state and never touches this object.
    // The forwarding methods below work the same way.
    return findId(m_state, Kind::Movie, std::move(title), year);
}

QCoro::Task<std::optional<int>> TmdbClient::findTvId(QString name, std::optional<int> year) const
{
    return findId(m_state, Kind::Tv, std::move(name), year);
}

QCoro::Task<std::optional<int>> TmdbClient::getMovieFskDE(int movieId) const
{
    return movieFsk(m_state, movieId);
}
QCoro::Task<std::optional<int>> TmdbClient::getTvFskDE(int tvId) const
{
    return tvFsk(m_state, tvId);
}

QCoro::Task<QString> TmdbClient::posterForMovie(QString title, std::optional<int> year) const
{
    return poster(m_state, Kind::Movie, std::move(title), year);
}

QCoro::Task<QString> TmdbClient::posterForTv(QString title, std::optional<int> year) const
{
    return poster(m_state, Kind::Tv, std::move(title), year);
}

QCoro::Task<PersonList> TmdbClient::getMovieCast(int movieId) const
{
    return cast(m_state, QStringLiteral("/movie/%1/credits").arg(movieId));
}

QCoro::Task<PersonList> TmdbClient::getTvCast(int tvId) const
{
    return cast(m_state, QStringLiteral("/tv/%1/credits").arg(tvId));
}

QCoro::Task<QStringList> TmdbClient::movieTrailerKeys(int movieId) const
{
    return trailers(m_state, QStringLiteral("/movie/%1/videos").arg(movieId));
}

QCoro::Task<QStringList> TmdbClient::tvTrailerKeys(int tvId) const
{
    return trailers(m_state, QStringLiteral("/tv/%1/videos").arg(tvId));
}

QCoro::Task<QString> TmdbClient::firstEmbeddable(QStringList keys) const
{
    // Hands over only the hosts, so the TMDB key does not go along to the video service.
    return embeddable(m_state->hosts, std::move(keys));
}

QCoro::Task<std::optional<CollectionPart>> TmdbClient::nextCollectionPart(int movieId) const
{
    return nextPart(m_state, movieId);
}

QCoro::Task<QList<PersonMovieCredit>> TmdbClient::getPersonMovieCredits(int personId) const
{
    return credits(m_state, personId);
}

} // namespace vyl
