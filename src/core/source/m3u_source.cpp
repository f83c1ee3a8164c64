/*
 * Serves the catalogue lists of an M3U playlist out of one parsed copy. The public getters are
 * thin coroutines that await content(), which returns a fresh kept playlist or downloads, parses
 * and stores one, and then pick their list from it. Kept playlists are shared by all sources with
 * the same address, so the list calls can come in any order and the first one pays for the
 * download. Categories are not stored but counted from the items on every call.
 */
#include "core/source/m3u_source.h"

#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/net/user_agent.h"
#include "core/utils/clock.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace vyl {

// ---- the source ------------------------------------------------------------

struct M3uSource::State {
    XtreamConfig config;
    HttpClient http;
};

namespace {

using ContentPtr = std::shared_ptr<const M3uContent>;
using StatePtr = std::shared_ptr<const M3uSource::State>;

// Process-wide, touched on the UI thread only.
struct Cache {
    // Both maps use the trimmed address as key and are filled and cleared together.
    QHash<QString, ContentPtr> content;
    QHash<QString, qint64> loadedAt;
    bool hooked = false;
};

Cache &cache()
{
    static Cache c;
    return c;
}

const ContentPtr &emptyContent()
{
    static const ContentPtr empty = std::make_shared<const M3uContent>();
    return empty;
}

// The state is taken by value, so the coroutine keeps the config and the HTTP client alive while
// suspended, even if the source is gone by then. A blank address or body gives the shared empty
// content and stores nothing; a failed response throws.
QCoro::Task<ContentPtr> content(StatePtr s)
{
    const QString url = s->config.m3uUrl.trimmed();
    if (url.isEmpty())
        co_return emptyContent();
    Cache &c = cache();
    const qint64 now = Clock::instance().nowMs();
    // An age of exactly CacheMs (21,600,000 ms) already counts as stale.
    if (c.content.contains(url) && c.loadedAt.contains(url) && now - c.loadedAt.value(url) < M3uSource::CacheMs)
        co_return c.content.value(url);
    const HttpResponse r = co_await s->http.get(url);
    if (!r.ok())
        throw HttpError(r);
    if (r.body.trimmed().isEmpty())
        co_return emptyContent();
    ContentPtr parsed = co_await QtConcurrent::run(
        [](QByteArray text) { return std::make_shared<const M3uContent>(parseM3u(text)); }, r.body);
    if (parsed->live.isEmpty() && parsed->movies.isEmpty() && parsed->series.isEmpty())
        co_return parsed; // nothing usable (a login or error page): asked again next time
    Cache &after = cache();
    if (!after.hooked) {
        // A playlist switch drops every kept playlist.
        AppSettings::registerForgetHook([] { M3uSource::forget(); });
        after.hooked = true;
    }
    after.content.insert(url, parsed);
    // The clock is read again here, so the age counts from the end of the parse, not from before
    // the download.
    after.loadedAt.insert(url, Clock::instance().nowMs());
    co_return parsed;
}

// Counts items per category, skipping null ids. Groups News, sports, News, Kids give Kids 1, News
// 2, sports 1.
template<typename List>
QCoro::Task<VodCategoryList> categoriesOf(List items)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const auto &item : items) {
        if (item->categoryId.isNull())
            continue;
        auto it = counts.find(item->categoryId);
        if (it == counts.end()) {
            counts.insert(item->categoryId, 1);
            order.append(item->categoryId);
        } else {
            ++*it;
        }
    }
    // Names that differ only in case stay separate categories, in the order they first appeared.
    std::stable_sort(order.begin(), order.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    VodCategoryList out;
    for (const QString &id : order)
        out.append(VodCategory::make({.id = id, .name = id, .count = counts.value(id), .isAdult = false}));
    co_return out;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    const ContentPtr c = co_await content(s);
    if (kind == QLatin1String("live"))
        co_return co_await categoriesOf(c->live);
    if (kind == QLatin1String("vod"))
        co_return co_await categoriesOf(c->movies);
    // Any kind other than "live" and "vod" ends up here.
    co_return co_await categoriesOf(c->series);
}

QCoro::Task<LiveChannelList> live(StatePtr s) { co_return (co_await content(s))->live; }
QCoro::Task<VodItemList> movies(StatePtr s) { co_return (co_await content(s))->movies; }
QCoro::Task<SeriesItemList> series(StatePtr s) { co_return (co_await content(s))->series; }
// An unknown seriesId gives an empty list.
QCoro::Task<EpisodeList> episodes(StatePtr s, int seriesId) { co_return (co_await content(s))->episodes.value(seriesId); }

} // namespace

M3uSource::M3uSource(XtreamConfig config, QObject *owner)
{
    HttpOptions options;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    options.deadlineMs = DeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    options.maxBodyBytes = MaxListBodyBytes; // a playlist holds the whole catalogue
    options.cancelWith = owner;
    m_state = std::make_shared<const State>(State{std::move(config), HttpClient(options)});
}

M3uSource::~M3uSource() = default;

QCoro::Task<VodCategoryList> M3uSource::categoriesFor(QString kind) { return categories(m_state, std::move(kind)); }
QCoro::Task<LiveChannelList> M3uSource::getLiveStreams() { return live(m_state); }
QCoro::Task<VodItemList> M3uSource::getVodStreams() { return movies(m_state); }
QCoro::Task<SeriesItemList> M3uSource::getSeries() { return series(m_state); }
QCoro::Task<EpisodeList> M3uSource::episodesOf(int seriesId) { return episodes(m_state, seriesId); }

// Lists already handed out stay valid, and hooked stays set so the hook is not registered twice.
void M3uSource::forget()
{
    cache().content.clear();
    cache().loadedAt.clear();
}

} // namespace vyl
