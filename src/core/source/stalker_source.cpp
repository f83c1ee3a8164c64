#include "core/source/stalker_source.h"

#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/shell/load_failure.h"
#include "core/source/stalker_answers.h"
#include "core/utils/redact.h"
#include "l10n/app_localizations.h"

#include <QHash>

namespace vyl {

struct StalkerSource::State {
    XtreamConfig config;
    QString base;
    QString mac;
    QString key;
    QString cookie;
    HttpClient http;
};

namespace {

using StatePtr = std::shared_ptr<const StalkerSource::State>;
using Params = QList<QPair<QString, QString>>;

// Process-wide, touched on the UI thread only. A request that started
// before forget() keeps nothing (generation).
struct Store {
    QHash<QString, QString> tokens;
    QHash<QString, LiveChannelList> live;
    QHash<QString, VodItemList> vod;
    QHash<QString, SeriesItemList> series;
    QHash<QString, QHash<int, EpisodeList>> episodes;
    QHash<QString, VodCategoryList> genres;
    quint64 generation = 0;
    bool hooked = false;
};

Store &store()
{
    static Store s;
    if (!s.hooked) {
        s.hooked = true;
        // A playlist switch drops every token and list.
        AppSettings::registerForgetHook([] { StalkerSource::forget(); });
    }
    return s;
}

void keepToken(const QString &key, const QString &token)
{
    store().tokens.insert(key, token);
    Redact::setSecret(QStringLiteral("stalker.token|") + key, token);
}

QCoro::Task<HttpResponse> request(StatePtr s, Params params, QString token)
{
    QUrlQuery query;
    for (const auto &p : params)
        query.addQueryItem(p.first, p.second);
    query.addQueryItem(QStringLiteral("JsHttpRequest"), QStringLiteral("1-xml"));
    HttpHeaders headers{{QByteArrayLiteral("Cookie"), s->cookie.toUtf8()}};
    if (!token.isNull())
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()});
    const bool wholeList = query.queryItemValue(QStringLiteral("action")) == QLatin1String("get_all_channels");
    const HttpClient http =
        s->http.withDeadline(wholeList ? StalkerSource::ListDeadlineMs : StalkerSource::AnswerDeadlineMs);
    co_return co_await http.get(s->base + QStringLiteral("/portal.php"), query, headers);
}

// The portal answered the handshake but will not serve this box: it
// refused it (401, 403) or answered as a portal without a token.
[[noreturn]] void refuse(const StatePtr &s, const QString &why)
{
    const auto tx = L::of();
    throw PeerLoadError(tx->portalRefusedTitle(), tx->shServerLabel(Redact::text(s->base)), tx->portalRefusedBody(),
                        Redact::text(QStringLiteral("%1/portal.php handshake: %2").arg(s->base, why)),
                        FailureCause::LoginRefused);
}

// A fresh token (kept under the key), or null. A portal that refuses the
// box raises PeerLoadError.
QCoro::Task<QString> handshake(StatePtr s)
{
    const quint64 generation = store().generation;
    const HttpResponse hello = co_await request(s,
                                                {{QStringLiteral("type"), QStringLiteral("stb")},
                                                 {QStringLiteral("action"), QStringLiteral("handshake")},
                                                 {QStringLiteral("token"), QStringLiteral("")}},
                                                QString());
    if (hello.kind == HttpErrorKind::Status && (hello.status == 401 || hello.status == 403))
        refuse(s, QStringLiteral("HTTP %1").arg(hello.status));
    if (!hello.ok())
        co_return QString();
    const QString token = stalker::parseToken(hello.body);
    if (token.isEmpty() && stalker::isObjectAnswer(hello.body))
        refuse(s, QStringLiteral("no token"));
    if (token.isEmpty())
        co_return QString();
    if (store().generation == generation)
        keepToken(s->key, token);
    co_await request(
        s, {{QStringLiteral("type"), QStringLiteral("stb")}, {QStringLiteral("action"), QStringLiteral("get_profile")}},
        token);
    co_return token;
}

// The portal's answer (a JSON object), or nothing. A 401 or 403 answer
// renews the token once; every other failure gives nothing.
QCoro::Task<std::optional<QByteArray>> call(StatePtr s, Params params, bool retry = true)
{
    QString token = store().tokens.value(s->key);
    if (token.isEmpty()) {
        token = co_await handshake(s);
        if (token.isEmpty())
            co_return std::nullopt;
    }
    const HttpResponse r = co_await request(s, params, token);
    if (r.ok()) {
        if (!stalker::isObjectAnswer(r.body))
            co_return std::nullopt;
        co_return r.body;
    }
    if (retry && r.kind == HttpErrorKind::Status && (r.status == 401 || r.status == 403)) {
        // Only the token that failed is dropped (a concurrent renewal stays).
        if (store().tokens.value(s->key) == token)
            store().tokens.remove(s->key);
        co_return co_await call(s, std::move(params), false);
    }
    co_return std::nullopt;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    const QString slot = s->key + QLatin1Char('|') + kind;
    if (store().genres.contains(slot))
        co_return store().genres.value(slot);
    const bool live = kind == QLatin1String("live");
    const quint64 generation = store().generation;
    const auto body = co_await call(
        s, {{QStringLiteral("type"), live ? QStringLiteral("itv") : kind},
            {QStringLiteral("action"), live ? QStringLiteral("get_genres") : QStringLiteral("get_categories")}});
    if (!body)
        co_return VodCategoryList();
    const auto list = stalker::parseCategories(*body);
    if (!list)
        co_return VodCategoryList();
    if (store().generation == generation)
        store().genres.insert(slot, *list);
    co_return *list;
}

QCoro::Task<LiveChannelList> channels(StatePtr s)
{
    if (store().live.contains(s->key))
        co_return store().live.value(s->key);
    const quint64 generation = store().generation;
    const auto body = co_await call(s, {{QStringLiteral("type"), QStringLiteral("itv")},
                                        {QStringLiteral("action"), QStringLiteral("get_all_channels")}});
    if (!body)
        co_return LiveChannelList();
    const auto list = stalker::parseChannels(*body, s->base);
    if (!list)
        co_return LiveChannelList();
    if (store().generation == generation)
        store().live.insert(s->key, *list);
    co_return *list;
}

// Reads get_ordered_list page by page (at most MaxPages) and hands every
// page's answer to read, which returns the page's counts or nothing at the
// end. False when a request failed (what was read is then not kept).
template <typename Read>
QCoro::Task<bool> pages(StatePtr s, QString type, Read read)
{
    for (int p = 1; p <= StalkerSource::MaxPages; ++p) {
        const auto body = co_await call(s, {{QStringLiteral("type"), type},
                                            {QStringLiteral("action"), QStringLiteral("get_ordered_list")},
                                            {QStringLiteral("category"), QStringLiteral("*")},
                                            {QStringLiteral("sortby"), QStringLiteral("added")},
                                            {QStringLiteral("p"), QString::number(p)}});
        if (!body)
            co_return false;
        const std::optional<stalker::Page> page = read(*body);
        if (!page || !page->hasNext(p))
            break;
    }
    co_return true;
}

QCoro::Task<VodItemList> movies(StatePtr s)
{
    if (store().vod.contains(s->key))
        co_return store().vod.value(s->key);
    const quint64 generation = store().generation;
    auto out = std::make_shared<VodItemList>();
    const QString base = s->base;
    const bool complete = co_await pages(s, QStringLiteral("vod"), [out, base](const QByteArray &body) {
        return stalker::parseMoviePage(body, base, *out);
    });
    if (complete && store().generation == generation)
        store().vod.insert(s->key, *out);
    co_return *out;
}

struct SeriesAnswer {
    SeriesItemList series;
    QHash<int, EpisodeList> episodes;
};

QCoro::Task<SeriesAnswer> seriesAnswer(StatePtr s)
{
    if (store().series.contains(s->key) && store().episodes.contains(s->key))
        co_return SeriesAnswer{store().series.value(s->key), store().episodes.value(s->key)};
    const quint64 generation = store().generation;
    auto out = std::make_shared<SeriesAnswer>();
    const QString base = s->base;
    const bool complete = co_await pages(s, QStringLiteral("series"), [out, base](const QByteArray &body) {
        return stalker::parseSeriesPage(body, base, out->series, out->episodes);
    });
    if (complete && store().generation == generation) {
        store().series.insert(s->key, out->series);
        store().episodes.insert(s->key, out->episodes);
    }
    co_return *out;
}

QCoro::Task<SeriesItemList> seriesList(StatePtr s)
{
    co_return (co_await seriesAnswer(s)).series;
}

QCoro::Task<EpisodeList> episodes(StatePtr s, int seriesId)
{
    if (store().episodes.contains(s->key))
        co_return store().episodes.value(s->key).value(seriesId);
    co_return (co_await seriesAnswer(s)).episodes.value(seriesId);
}

QCoro::Task<QString> resolved(StatePtr s, QString address)
{
    const auto command = stalker::unwrap(address);
    if (!command)
        co_return address;
    Params params{{QStringLiteral("type"),
                   command->command.contains(QLatin1String("/media/")) ? QStringLiteral("vod") : QStringLiteral("itv")},
                  {QStringLiteral("action"), QStringLiteral("create_link")},
                  {QStringLiteral("cmd"), command->command}};
    if (!command->episode.isNull())
        params.append({QStringLiteral("series"), command->episode});
    params.append({QStringLiteral("forced_storage"), QStringLiteral("undefined")});
    params.append({QStringLiteral("disable_ad"), QStringLiteral("0")});
    std::optional<QByteArray> body;
    try {
        body = co_await call(s, params);
    } catch (const PeerLoadError &) {
        // The player then fails to open the pseudo-address and says so.
        co_return address;
    }
    if (!body)
        co_return address;
    const QString link = stalker::parseLink(*body);
    co_return link.isEmpty() ? address : link;
}

} // namespace

StalkerSource::StalkerSource(XtreamConfig config, QObject *owner)
{
    const QString base = stalker::baseOf(config.host);
    const QString mac = stalker::macOf(config.username);
    const QString key = base + QLatin1Char('|') + mac;
    const QString cookie = QStringLiteral("mac=") + mac + QStringLiteral("; stb_lang=de; timezone=Europe/Berlin");
    // The MAC identifies the subscriber: it never appears in logs or errors.
    Redact::setSecret(QStringLiteral("stalker.mac|") + key, mac);
    HttpOptions options;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(BoxAgent)},
                       {QByteArrayLiteral("Referer"), (base + QStringLiteral("/c/")).toUtf8()},
                       {QByteArrayLiteral("X-User-Agent"), QByteArray(BoxModel)}};
    options.maxBodyBytes = MaxListBodyBytes; // get_all_channels holds every channel
    options.cancelWith = owner;
    m_state = std::make_shared<const State>(State{std::move(config), base, mac, key, cookie, HttpClient(options)});
}

StalkerSource::~StalkerSource() = default;

QString StalkerSource::base() const
{
    return m_state->base;
}
QString StalkerSource::mac() const
{
    return m_state->mac;
}
QString StalkerSource::key() const
{
    return m_state->key;
}
QString StalkerSource::cookie() const
{
    return m_state->cookie;
}

QCoro::Task<VodCategoryList> StalkerSource::categoriesFor(QString kind)
{
    return categories(m_state, std::move(kind));
}
QCoro::Task<LiveChannelList> StalkerSource::getLiveStreams()
{
    return channels(m_state);
}
QCoro::Task<VodItemList> StalkerSource::getVodStreams()
{
    return movies(m_state);
}
QCoro::Task<SeriesItemList> StalkerSource::getSeries()
{
    return seriesList(m_state);
}
QCoro::Task<EpisodeList> StalkerSource::episodesOf(int seriesId)
{
    return episodes(m_state, seriesId);
}

QString StalkerSource::wrap(const QString &command, const QString &episode)
{
    return stalker::wrap(command, episode);
}
bool StalkerSource::isWrapped(const QString &address)
{
    return stalker::isWrapped(address);
}
QCoro::Task<QString> StalkerSource::resolve(QString address)
{
    return resolved(m_state, std::move(address));
}

void StalkerSource::forget()
{
    // The tokens stay registered with Redact: texts written later may still
    // quote an old one.
    Store &s = store();
    s.tokens.clear();
    s.live.clear();
    s.vod.clear();
    s.series.clear();
    s.episodes.clear();
    s.genres.clear();
    ++s.generation;
}

} // namespace vyl
