#include "core/xtream/xtream_client.h"

#include "core/net/http_client.h"
#include "core/source/catalogue_source.h"
#include "core/source/m3u_source.h"
#include "core/utils/clock.h"
#include "core/xtream/json_dom.h"
#include "core/xtream/json_reader.h"
#include "core/xtream/xtream_parsers.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace vyl {

using namespace jsondom;

struct XtreamClient::State {
    XtreamConfig config;
    HttpClient http;
};

namespace {

using StatePtr = std::shared_ptr<const XtreamClient::State>;

int g_testConnectMs = 0;
int g_testReceiveMs = 0;

std::function<void(int, const QDateTime &)> &releaseDateSink()
{
    static std::function<void(int, const QDateTime &)> sink;
    return sink;
}

// The M3U, Stalker and broadcaster sources, one object per call; null for
// the Xtream API itself.
std::unique_ptr<CatalogueSource> makeSource(const XtreamConfig &config)
{
    switch (config.kind) {
    case SourceKind::ard:
        throw XtreamError(QStringLiteral("Die ARD Mediathek wird von dieser Version noch nicht unterstützt."));
    case SourceKind::stalker:
        throw XtreamError(QStringLiteral("Stalker-Portale werden von dieser Version noch nicht unterstützt."));
    case SourceKind::m3u:
        return std::make_unique<M3uSource>(config);
    case SourceKind::xtream:
        break;
    }
    return nullptr;
}

QString enc(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// username and password first, then the action and its parameters. Values
// go percent-encoded, so "+", "&" or "#" in a password arrive unchanged.
QUrlQuery apiQuery(const XtreamConfig &c, const QString &action = {}, const QList<QPair<QString, QString>> &extra = {})
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("username"), enc(c.username));
    q.addQueryItem(QStringLiteral("password"), enc(c.password));
    if (!action.isEmpty())
        q.addQueryItem(QStringLiteral("action"), action);
    for (const auto &p : extra)
        q.addQueryItem(p.first, enc(p.second));
    return q;
}

// One API request. A failed connection (or connect time-out) is tried again
// after 600 ms and once more after 1,200 ms; any other failure is final.
// When the retries fail too, the first failure is reported.
QCoro::Task<QByteArray> apiGet(StatePtr s, QUrlQuery query)
{
    const QString path = QStringLiteral("/player_api.php");
    HttpResponse first = co_await s->http.get(path, query);
    if (first.ok())
        co_return first.body;
    if (first.isConnectionFailure()) {
        for (int n = 0; n < 2; ++n) {
            co_await Clock::instance().sleep((n + 1) * 600);
            HttpResponse again = co_await s->http.get(path, query);
            if (again.ok())
                co_return again.body;
            if (!again.isConnectionFailure())
                break;
        }
    }
    throw HttpError(first);
}

// --- categories ---------------------------------------------------------

VodCategoryList parseCategories(const QByteArray &body)
{
    VodCategoryList out;
    const Document doc(body.isEmpty() ? QByteArrayLiteral("[]") : body);
    if (!doc.root().is_array())
        return out;
    for (Element e : simdjson::dom::array(doc.root())) {
        if (!e.is_object())
            continue;
        const auto id = member(e, "category_id");
        const QString name = text(member(e, "category_name"), "category_name").trimmed();
        if (!id || name.isEmpty())
            continue;
        out.append(VodCategory::make({.id = textForm(id),
                                      .name = name,
                                      .count = readInt32(member(e, "stream_count")),
                                      .isAdult = readInt(member(e, "is_adult")).value_or(0) == 1}));
    }
    return out;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString action)
{
    if (auto source = makeSource(s->config)) {
        const QString kind = action.contains(QLatin1String("live"))     ? QStringLiteral("live")
                             : action.contains(QLatin1String("series")) ? QStringLiteral("series")
                                                                        : QStringLiteral("vod");
        co_return co_await source->categoriesFor(kind);
    }
    VodCategoryList list = parseCategories(co_await apiGet(s, apiQuery(s->config, action)));
    if (list.isEmpty()) {
        // Some panels answer an empty list to the first request after a while
        // of silence: ask once more.
        co_await Clock::instance().sleep(1200);
        list = parseCategories(co_await apiGet(s, apiQuery(s->config, action)));
    }
    if (list.isEmpty())
        throw XtreamError(QStringLiteral("Kategorien konnten nicht geladen werden (%1).").arg(action));
    co_return list;
}

// --- lists --------------------------------------------------------------

ParseJob makeJob(QByteArray body, const XtreamConfig &c)
{
    if (body.isEmpty())
        body = QByteArrayLiteral("[]");
    // The parser reads a little past the end: give it room without a copy.
    body.reserve(body.size() + 64);
    return ParseJob{std::move(body), c.host, c.username, c.password};
}

template<typename List>
List takeParsed(ParsedList<List> parsed)
{
    if (!parsed.error.isEmpty())
        throw XtreamError(parsed.error);
    return std::move(parsed.items);
}

// A source's whole list narrowed to one category (a null id keeps all).
template<typename List>
List inCategory(List all, const QString &categoryId)
{
    if (categoryId.isNull())
        return all;
    List filtered;
    for (const auto &item : all)
        if (item->categoryId == categoryId)
            filtered.append(item);
    return filtered;
}

// The category_id parameter of the list actions, when a category is asked.
QList<QPair<QString, QString>> categoryQuery(const QString &categoryId)
{
    QList<QPair<QString, QString>> extra;
    if (!categoryId.isNull())
        extra.append({QStringLiteral("category_id"), categoryId});
    return extra;
}

QCoro::Task<LiveChannelList> liveStreams(StatePtr s)
{
    if (auto source = makeSource(s->config))
        co_return co_await source->getLiveStreams();
    ParseJob job = makeJob(co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_live_streams"))), s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseLiveList(j); }, std::move(job)));
}

QCoro::Task<VodItemList> vodStreams(StatePtr s, QString categoryId)
{
    if (auto source = makeSource(s->config))
        co_return inCategory(co_await source->getVodStreams(), categoryId);
    ParseJob job = makeJob(
        co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_vod_streams"), categoryQuery(categoryId))),
        s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseVodList(j); }, std::move(job)));
}

QCoro::Task<SeriesItemList> seriesList(StatePtr s, QString categoryId)
{
    if (auto source = makeSource(s->config))
        co_return inCategory(co_await source->getSeries(), categoryId);
    ParseJob job = makeJob(
        co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_series"), categoryQuery(categoryId))), s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseSeriesList(j); }, std::move(job)));
}

// --- series details -----------------------------------------------------

EpisodePtr parseEpisode(Element e, int season, const QString &prefix)
{
    const auto id = readInt32(member(e, "id"));
    if (!id)
        return nullptr;
    QString title = text(member(e, "title"), "title").trimmed();
    static const QRegularExpression tagged(QStringLiteral("S\\d+\\s*E\\d+\\s*-\\s*(.+)$"));
    const auto m = tagged.match(title);
    if (m.hasMatch())
        title = m.captured(1).trimmed();
    const QString extension = stream::safeExtension(text(member(e, "container_extension"), "container_extension"));
    Episode ep;
    if (const auto info = member(e, "info"); isObject(info)) {
        ep.releaseDate = readDate(member(*info, "releasedate"), "releasedate");
        ep.durationSecs = readInt32(member(*info, "duration_secs"));
        if (!ep.durationSecs)
            ep.durationSecs = readHms(member(*info, "duration"), "duration");
    }
    if (title.isEmpty())
        title = QStringLiteral("Episode ") + textForm(member(e, "episode_num"));
    ep.id = *id;
    ep.title = title;
    ep.season = season;
    ep.episodeNum = readInt32(member(e, "episode_num")).value_or(0);
    ep.url = prefix + QString::number(*id) + QLatin1Char('.') + extension;
    return Episode::make(std::move(ep));
}

SeriesDetails parseSeriesDetails(const QByteArray &body, const XtreamConfig &c)
{
    SeriesDetails d;
    const Document doc(body.isEmpty() ? QByteArrayLiteral("{}") : body);
    if (!doc.root().is_object())
        return d;
    const QString prefix = stream::prefix(c.host, "series", c.username, c.password);
    if (const auto episodes = member(doc.root(), "episodes"); isObject(episodes)) {
        for (auto [key, value] : simdjson::dom::object(*episodes)) {
            const auto season = json::parseDecimalInt(key);
            if (!season || *season < std::numeric_limits<int>::min() || *season > std::numeric_limits<int>::max() ||
                !value.is_array())
                continue;
            EpisodeList list;
            for (Element e : simdjson::dom::array(value))
                if (e.is_object())
                    if (auto ep = parseEpisode(e, int(*season), prefix))
                        list.append(std::move(ep));
            std::stable_sort(list.begin(), list.end(),
                             [](const EpisodePtr &a, const EpisodePtr &b) { return a->episodeNum < b->episodeNum; });
            if (list.isEmpty())
                continue;
            // A season key met twice (the text "01" and "1") continues the first.
            auto it = std::find_if(d.episodes.begin(), d.episodes.end(),
                                   [&](const SeriesDetails::Season &x) { return x.number == int(*season); });
            if (it != d.episodes.end())
                it->episodes = list;
            else
                d.episodes.append({int(*season), list});
        }
    }
    if (const auto info = member(doc.root(), "info"); isObject(info)) {
        auto plot = member(*info, "plot");
        d.plot = text(plot ? plot : member(*info, "description"), plot ? "plot" : "description").trimmed();
        if (d.plot.isEmpty())
            d.plot = QString();
        d.cast = text(member(*info, "cast"), "cast");
        d.rating = readReal(member(*info, "rating"));
        d.releaseDate = readDate(member(*info, "releaseDate"), "releaseDate");
        d.episodeRunTime = readInt32(member(*info, "episode_run_time"));
    }
    return d;
}

QCoro::Task<SeriesDetails> seriesDetails(StatePtr s, int seriesId)
{
    if (auto source = makeSource(s->config)) {
        const EpisodeList episodes = co_await source->episodesOf(seriesId);
        SeriesDetails d;
        for (const auto &ep : episodes) {
            auto it = std::find_if(d.episodes.begin(), d.episodes.end(),
                                   [&](const SeriesDetails::Season &x) { return x.number == ep->season; });
            if (it == d.episodes.end())
                d.episodes.append({ep->season, {ep}});
            else
                it->episodes.append(ep);
        }
        co_return d;
    }
    const QByteArray body = co_await apiGet(
        s, apiQuery(s->config, QStringLiteral("get_series_info"), {{QStringLiteral("series_id"), QString::number(seriesId)}}));
    co_return parseSeriesDetails(body, s->config);
}

// --- movie info ---------------------------------------------------------

QCoro::Task<QByteArray> vodInfoBody(StatePtr s, int vodId)
{
    QByteArray body = co_await apiGet(
        s, apiQuery(s->config, QStringLiteral("get_vod_info"), {{QStringLiteral("vod_id"), QString::number(vodId)}}));
    co_return body.isEmpty() ? QByteArrayLiteral("{}") : body;
}

QCoro::Task<QVariantMap> vodInfo(StatePtr s, int vodId)
{
    if (s->config.kind != SourceKind::xtream)
        co_return QVariantMap();
    const Document doc(co_await vodInfoBody(s, vodId));
    co_return doc.root().is_object() ? toVariant(doc.root()).toMap() : QVariantMap();
}

QDateTime releaseDateOf(Element info)
{
    const auto a = member(info, "releasedate");
    return a ? readDate(a, "releasedate") : readDate(member(info, "release_date"), "release_date");
}

QString trimmedOrNull(const QString &t)
{
    const QString v = t.trimmed();
    return v.isEmpty() ? QString() : v;
}

QCoro::Task<VodItemPtr> vodDetails(StatePtr s, VodItemPtr item)
{
    if (s->config.kind != SourceKind::xtream)
        co_return item;
    const Document doc(co_await vodInfoBody(s, item->streamId));
    const auto info = member(doc.root(), "info");
    if (!isObject(info))
        co_return item;
    VodItem::Changes c;
    c.releaseDate = releaseDateOf(*info);
    if (auto &sink = releaseDateSink())
        sink(item->streamId, c.releaseDate);
    const auto plot = member(*info, "plot");
    c.plot = trimmedOrNull(text(plot ? plot : member(*info, "description"), plot ? "plot" : "description"));
    c.genre = trimmedOrNull(text(member(*info, "genre"), "genre"));
    c.tmdbId = item->tmdbId ? item->tmdbId : readInt32(member(*info, "tmdb_id"));
    c.year = item->year;
    if (!c.year && c.releaseDate.isValid())
        c.year = c.releaseDate.date().year();
    c.durationSecs = readInt32(member(*info, "duration_secs"));
    if (!c.durationSecs)
        c.durationSecs = readHms(member(*info, "duration"), "duration");
    co_return item->copyWith(c);
}

QCoro::Task<VodMeta> vodMeta(StatePtr s, int vodId)
{
    VodMeta meta;
    if (s->config.kind != SourceKind::xtream)
        co_return meta;
    const Document doc(co_await vodInfoBody(s, vodId));
    const auto info = member(doc.root(), "info");
    if (!isObject(info))
        co_return meta;
    meta.genre = trimmedOrNull(text(member(*info, "genre"), "genre"));
    meta.releaseDate = releaseDateOf(*info);
    meta.tmdbId = readInt32(member(*info, "tmdb_id"));
    if (!meta.tmdbId)
        meta.tmdbId = readInt32(member(*info, "tmdb"));
    co_return meta;
}

// --- guide --------------------------------------------------------------

// Standard Base64, then UTF-8; a text that does not decode stays as it is.
QString base64Text(const QString &raw)
{
    if (raw.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(raw.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool latin = true;
    for (QChar c : raw)
        latin = latin && c.unicode() < 0x80;
    if (!latin || !decoded)
        return raw;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return raw;
    return text;
}

EpgEntryList parseShortEpg(const QByteArray &body)
{
    EpgEntryList out;
    const Document doc(body.isEmpty() ? QByteArrayLiteral("{}") : body);
    const auto listings = member(doc.root(), "epg_listings");
    if (!doc.root().is_object() || !listings || !listings->is_array())
        return out;
    for (Element e : simdjson::dom::array(*listings)) {
        if (!e.is_object())
            continue;
        const auto start = readInt(member(e, "start_timestamp"));
        const auto stop = readInt(member(e, "stop_timestamp"));
        if (!start || !stop)
            continue;
        EpgEntry entry;
        const QString title = base64Text(text(member(e, "title"), "title"));
        if (!title.isNull())
            entry.title = title;
        entry.description = base64Text(text(member(e, "description"), "description"));
        entry.start = QDateTime::fromSecsSinceEpoch(*start);
        entry.stop = QDateTime::fromSecsSinceEpoch(*stop);
        out.append(EpgEntry::make(std::move(entry)));
    }
    return out;
}

QCoro::Task<EpgEntryList> shortEpg(StatePtr s, int streamId, int limit)
{
    if (s->config.kind != SourceKind::xtream)
        co_return EpgEntryList();
    const QByteArray body = co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_short_epg"),
                                                        {{QStringLiteral("stream_id"), QString::number(streamId)},
                                                         {QStringLiteral("limit"), QString::number(limit)}}));
    co_return parseShortEpg(body);
}

// --- account ------------------------------------------------------------

XtreamAccount parseAccount(const QByteArray &body)
{
    XtreamAccount a;
    const Document doc(body.isEmpty() ? QByteArrayLiteral("{}") : body);
    const auto info = member(doc.root(), "user_info");
    if (!doc.root().is_object() || !isObject(info))
        return a;
    const auto exp = member(*info, "exp_date");
    std::optional<qint64> expSecs;
    if (exp && exp->is_number())
        expSecs = exp->is_double() ? qint64(double(*exp)) : readInt(exp);
    else if (exp)
        expSecs = json::parseDecimalInt(textForm(exp).toStdString());
    if (expSecs && *expSecs >= 1)
        a.expiry = QDateTime::fromSecsSinceEpoch(*expSecs);
    a.status = text(member(*info, "status"), "status");
    a.trial = textForm(member(*info, "is_trial")) == QLatin1String("1");
    auto textInt = [&](const char *key) -> std::optional<int> {
        const QString t = textForm(member(*info, key));
        if (t.isNull())
            return std::nullopt;
        const auto n = json::parseDecimalInt(t.toStdString());
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*n);
    };
    a.activeConnections = textInt("active_cons");
    a.maxConnections = textInt("max_connections");
    return a;
}

QCoro::Task<XtreamAccount> account(StatePtr s)
{
    if (s->config.kind != SourceKind::xtream)
        co_return XtreamAccount();
    co_return parseAccount(co_await apiGet(s, apiQuery(s->config)));
}

} // namespace

EpisodeList SeriesDetails::season(int number) const
{
    for (const auto &s : episodes)
        if (s.number == number)
            return s.episodes;
    return {};
}

XtreamClient::XtreamClient(XtreamConfig config)
{
    HttpOptions options;
    options.baseUrl = QUrl(config.host);
    options.connectTimeoutMs = g_testConnectMs > 0 ? g_testConnectMs : ConnectTimeoutMs;
    options.receiveTimeoutMs = g_testReceiveMs > 0 ? g_testReceiveMs : ReceiveTimeoutMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(UserAgent)}};
    m_state = std::make_shared<const State>(State{std::move(config), HttpClient(options)});
}

const XtreamConfig &XtreamClient::config() const { return m_state->config; }

QCoro::Task<VodCategoryList> XtreamClient::getLiveCategories() const
{
    return categories(m_state, QStringLiteral("get_live_categories"));
}
QCoro::Task<VodCategoryList> XtreamClient::getVodCategories() const
{
    return categories(m_state, QStringLiteral("get_vod_categories"));
}
QCoro::Task<VodCategoryList> XtreamClient::getSeriesCategories() const
{
    return categories(m_state, QStringLiteral("get_series_categories"));
}
QCoro::Task<LiveChannelList> XtreamClient::getLiveStreams() const { return liveStreams(m_state); }
QCoro::Task<VodItemList> XtreamClient::getVodStreams(QString categoryId) const
{
    return vodStreams(m_state, std::move(categoryId));
}
QCoro::Task<SeriesItemList> XtreamClient::getSeries(QString categoryId) const
{
    return seriesList(m_state, std::move(categoryId));
}
QCoro::Task<SeriesDetails> XtreamClient::getSeriesDetails(int seriesId) const { return seriesDetails(m_state, seriesId); }
QCoro::Task<QVariantMap> XtreamClient::getVodInfo(int vodId) const { return vodInfo(m_state, vodId); }
QCoro::Task<VodItemPtr> XtreamClient::getVodDetails(VodItemPtr item) const { return vodDetails(m_state, std::move(item)); }
QCoro::Task<VodMeta> XtreamClient::getVodMeta(int vodId) const { return vodMeta(m_state, vodId); }
QCoro::Task<EpgEntryList> XtreamClient::getShortEpg(int streamId, int limit) const
{
    return shortEpg(m_state, streamId, limit);
}
QCoro::Task<XtreamAccount> XtreamClient::getAccountInfo() const { return account(m_state); }

QString XtreamClient::timeshiftUrl(int durationMinutes, const QDateTime &start, int streamId) const
{
    const QDate d = start.date();
    const QTime t = start.time();
    const QString when = QStringLiteral("%1-%2-%3:%4-%5")
                             .arg(d.year())
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(t.hour(), 2, 10, QLatin1Char('0'))
                             .arg(t.minute(), 2, 10, QLatin1Char('0'));
    const XtreamConfig &c = m_state->config;
    return stream::prefix(c.host, "timeshift", c.username, c.password) + QString::number(std::max(1, durationMinutes)) +
           QLatin1Char('/') + when + QLatin1Char('/') + QString::number(streamId) + QStringLiteral(".ts");
}

void XtreamClient::setTimeoutsForTest(int connectMs, int receiveMs)
{
    g_testConnectMs = connectMs;
    g_testReceiveMs = receiveMs;
}

void XtreamClient::setReleaseDateSink(std::function<void(int, const QDateTime &)> sink)
{
    releaseDateSink() = std::move(sink);
}

} // namespace vyl
