/*
 * Fetches lists, details, guide data and account data as JSON from the provider's player_api.php,
 * parses the bodies on a worker thread and returns the result as a coroutine task. The public
 * methods only forward to free coroutines, which hold the shared, constant State by value, so a
 * running request does not depend on the XtreamSource object staying alive. Failed requests
 * surface as HttpError; an error the parser returns is raised as XtreamError after the worker has
 * finished. The release date sink is the one piece of state shared by all sources.
 */
#include "core/xtream/xtream_source.h"

#include "core/net/http_client.h"
#include "core/net/user_agent.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_answers.h"
#include "core/xtream/xtream_parsers.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

// Filled once by the constructor and constant from then on, so coroutines share it without a lock.
struct XtreamSource::State {
    XtreamConfig config;
    HttpClient lists;   // catalogue lists: large answers allowed
    HttpClient answers; // everything else
    // A QPointer is null both when no owner was ever given and after the owner was destroyed. This
    // flag tells the two apart: a source built without an owner never counts as abandoned.
    bool owned = false;
    QPointer<QObject> owner;

    // The owner is gone: nothing more is sent (a request sent without it
    // could no longer be cancelled).
    bool ownerGone() const { return owned && !owner; }
};

namespace {

using StatePtr = std::shared_ptr<const XtreamSource::State>;

// Function-local, so the sink exists from the first use on. Access is not synchronised: set it on
// the thread where vodDetails resumes.
std::function<void(int, const QDateTime &)> &releaseDateSink()
{
    static std::function<void(int, const QDateTime &)> sink;
    return sink;
}

// The encoded text is pure ASCII, so the Latin-1 conversion loses nothing: "a+b&c" becomes
// "a%2Bb%26c".
QString enc(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// username and password first, then the action and its parameters. Values
// go percent-encoded, so "+", "&" or "#" in a password arrive unchanged.
QUrlQuery apiQuery(const XtreamConfig &c, const QString &action = {}, const QList<QPair<QString, QString>> &extra = {})
{
    // QUrlQuery expects values that are already encoded and would leave a bare "+" as it is, which
    // many servers read as a space. Hence enc() on the values; the keys and actions are plain
    // ASCII constants.
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("username"), enc(c.username));
    q.addQueryItem(QStringLiteral("password"), enc(c.password));
    // The account request passes no action, and the parameter is then left out altogether.
    if (!action.isEmpty())
        q.addQueryItem(QStringLiteral("action"), action);
    for (const auto &p : extra)
        q.addQueryItem(p.first, enc(p.second));
    return q;
}

// Chooses the HTTP client, and with it the body size limit and the deadline.
enum class Answer { List, Small };

// The failure of a request the source no longer sends: its owner is gone.
[[noreturn]] void throwCancelled()
{
    // Shaped like a cancelled network reply, so code that looks at the kind of an HttpError sees a
    // cancellation and not a lost connection.
    HttpResponse r;
    r.kind = HttpErrorKind::Cancelled;
    r.networkError = QNetworkReply::OperationCanceledError;
    r.errorText = QStringLiteral("Operation canceled");
    throw HttpError(r);
}

// One API request. A failed connection (or connect time-out) is tried again
// after 600 ms and once more after 1,200 ms; any other failure is final.
// When the retries fail too, the first failure is reported. Once the owner
// is gone, no request is sent any more.
QCoro::Task<QByteArray> apiGet(StatePtr s, QUrlQuery query, Answer kind = Answer::Small)
{
    const QString path = QStringLiteral("/player_api.php");
    // A reference into the state; it stays valid across the suspensions because the coroutine
    // holds s by value.
    const HttpClient &http = kind == Answer::List ? s->lists : s->answers;
    if (s->ownerGone())
        throwCancelled();
    HttpResponse first = co_await http.get(path, query);
    if (first.ok())
        co_return first.body;
    if (first.isConnectionFailure()) {
        // At most three requests in all: one before the loop, then one after 600 ms (n = 0) and
        // one after 1,200 ms (n = 1).
        for (int n = 0; n < 2; ++n) {
            co_await Clock::instance().sleep((n + 1) * 600);
            // The owner can be destroyed while the coroutine sleeps, so the check before the first
            // request is not enough.
            if (s->ownerGone())
                throwCancelled();
            HttpResponse again = co_await http.get(path, query);
            if (again.ok())
                co_return again.body;
            // A retry that gets past the connection but fails otherwise ends the loop early; what
            // is thrown is still the first failure.
            if (!again.isConnectionFailure())
                break;
        }
    }
    throw HttpError(first);
}

// Called after the worker's result was awaited, so the throw happens in the coroutine and not on
// the worker.
template<typename T>
T take(Decoded<T> decoded)
{
    if (!decoded.error.isEmpty())
        throw XtreamError(decoded.error, decoded.cause);
    // A member of a parameter is not moved implicitly; without std::move the value would be
    // copied.
    return std::move(decoded.value);
}

template<typename List>
List takeParsed(ParsedList<List> parsed)
{
    if (!parsed.error.isEmpty())
        throw XtreamError(parsed.error, parsed.cause);
    return std::move(parsed.items);
}

// --- categories ---------------------------------------------------------

QCoro::Task<VodCategoryList> fetchCategories(StatePtr s, QString action)
{
    QByteArray body = co_await apiGet(s, apiQuery(s->config, action));
    // The body travels as an argument and the lambda captures nothing, so the worker touches no
    // state of this coroutine.
    co_return takeParsed(
        co_await QtConcurrent::run([](QByteArray b) { return parseCategoryList(b); }, std::move(body)));
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    // Any kind other than "live" and "vod" asks for the series categories.
    const QString action = kind == QLatin1String("live")  ? QStringLiteral("get_live_categories")
                           : kind == QLatin1String("vod") ? QStringLiteral("get_vod_categories")
                                                          : QStringLiteral("get_series_categories");
    // Only an empty list leads to the second request below; a failed request or a parse error
    // leaves here as an exception at once.
    VodCategoryList list = co_await fetchCategories(s, action);
    if (list.isEmpty()) {
        // Some panels answer an empty list to the first request after a while
        // of silence: ask once more.
        co_await Clock::instance().sleep(1200);
        // Goes through apiGet again, so an owner lost during the pause ends the call before
        // anything is sent.
        list = co_await fetchCategories(s, action);
    }
    // Two empty answers count as a failure: the caller gets a list with at least one entry or an
    // exception naming the action.
    if (list.isEmpty())
        throw XtreamError(QStringLiteral("Kategorien konnten nicht geladen werden (%1).").arg(action));
    co_return list;
}

// --- lists --------------------------------------------------------------

ParseJob makeJob(QByteArray body, const XtreamConfig &c)
{
    // Keeps the promise made for ParseJob::json. The reserve below changes only the capacity: for
    // "[]" the size stays 2 with room for at least 66 bytes.
    if (body.isEmpty())
        body = QByteArrayLiteral("[]");
    // The parser reads a little past the end: give it room without a copy.
    body.reserve(body.size() + 64);
    return ParseJob{std::move(body), c.host, c.username, c.password};
}

// The category_id parameter of the list actions, when a category is asked.
QList<QPair<QString, QString>> categoryQuery(const QString &categoryId)
{
    QList<QPair<QString, QString>> extra;
    // Null means the whole catalogue. An id that is empty but not null is still sent, as
    // "category_id=".
    if (!categoryId.isNull())
        extra.append({QStringLiteral("category_id"), categoryId});
    return extra;
}

QCoro::Task<LiveChannelList> liveStreams(StatePtr s)
{
    ParseJob job = makeJob(
        co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_live_streams")), Answer::List), s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseLiveList(j); }, std::move(job)));
}

QCoro::Task<VodItemList> vodStreams(StatePtr s, QString categoryId)
{
    // The job carries the login and host along with the body, so the worker needs no access to the
    // shared state.
    ParseJob job = makeJob(co_await apiGet(s,
                                           apiQuery(s->config, QStringLiteral("get_vod_streams"),
                                                    categoryQuery(categoryId)),
                                           Answer::List),
                           s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseVodList(j); }, std::move(job)));
}

QCoro::Task<SeriesItemList> seriesList(StatePtr s, QString categoryId)
{
    ParseJob job = makeJob(
        co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_series"), categoryQuery(categoryId)), Answer::List),
        s->config);
    co_return takeParsed(co_await QtConcurrent::run([](ParseJob j) { return parseSeriesList(j); }, std::move(job)));
}

// --- details, guide, account --------------------------------------------

QCoro::Task<SeriesDetails> seriesDetails(StatePtr s, int seriesId)
{
    QByteArray body = co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_series_info"),
                                                  {{QStringLiteral("series_id"), QString::number(seriesId)}}));
    ParseJob job{std::move(body), s->config.host, s->config.username, s->config.password};
    co_return take(co_await QtConcurrent::run([](ParseJob j) { return parseSeriesDetails(j); }, std::move(job)));
}

// Flattens the seasons into one list, in the order the details hold them: seasons of 3 and 2
// episodes give 5 entries. An error in the details request comes out of the co_await here.
QCoro::Task<EpisodeList> episodes(QCoro::Task<SeriesDetails> details)
{
    EpisodeList all;
    for (const auto &season : (co_await std::move(details)).episodes)
        all.append(season.episodes);
    co_return all;
}

// Shared by vodInfo, vodDetails and vodMeta, which differ in the parser they apply. Nothing is
// cached, so calling two of them for one film sends two requests.
QCoro::Task<QByteArray> vodInfoBody(StatePtr s, int vodId)
{
    co_return co_await apiGet(
        s, apiQuery(s->config, QStringLiteral("get_vod_info"), {{QStringLiteral("vod_id"), QString::number(vodId)}}));
}

QCoro::Task<QVariantMap> vodInfo(StatePtr s, int vodId)
{
    QByteArray body = co_await vodInfoBody(s, vodId);
    co_return take(co_await QtConcurrent::run([](QByteArray b) { return parseVodInfo(b); }, std::move(body)));
}

// The item must not be null: its streamId is read before the request is sent.
QCoro::Task<VodItemPtr> vodDetails(StatePtr s, VodItemPtr item)
{
    QByteArray body = co_await vodInfoBody(s, item->streamId);
    // The item is passed on without a move because its streamId is needed again for the sink.
    const VodDetailsAnswer answer = take(co_await QtConcurrent::run(
        [](QByteArray b, VodItemPtr i) { return parseVodDetails(b, std::move(i)); }, std::move(body), item));
    // The sink is looked up after the answer has arrived, so one set during the request is already
    // used. It runs before the item is returned, and an exception from it would fail the whole
    // call.
    if (answer.hasInfo)
        if (auto &sink = releaseDateSink())
            sink(item->streamId, answer.releaseDate);
    co_return answer.item;
}

QCoro::Task<VodMeta> vodMeta(StatePtr s, int vodId)
{
    QByteArray body = co_await vodInfoBody(s, vodId);
    co_return take(co_await QtConcurrent::run([](QByteArray b) { return parseVodMeta(b); }, std::move(body)));
}

// The limit is only passed on to the provider; the list is not shortened here.
QCoro::Task<EpgEntryList> shortEpg(StatePtr s, int streamId, int limit)
{
    QByteArray body = co_await apiGet(s, apiQuery(s->config, QStringLiteral("get_short_epg"),
                                                  {{QStringLiteral("stream_id"), QString::number(streamId)},
                                                   {QStringLiteral("limit"), QString::number(limit)}}));
    co_return take(co_await QtConcurrent::run([](QByteArray b) { return parseShortEpg(b); }, std::move(body)));
}

QCoro::Task<XtreamAccount> account(StatePtr s)
{
    QByteArray body = co_await apiGet(s, apiQuery(s->config));
    co_return take(co_await QtConcurrent::run([](QByteArray b) { return parseAccount(b); }, std::move(body)));
}

HttpClient makeHttp(const XtreamConfig &config, XtreamSource::Timeouts timeouts, QObject *owner, qint64 maxBody,
                    int deadlineMs)
{
    HttpOptions options;
    options.baseUrl = QUrl(config.host);
    options.connectTimeoutMs = timeouts.connectMs;
    options.receiveTimeoutMs = timeouts.receiveMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    options.maxBodyBytes = maxBody;
    options.deadlineMs = deadlineMs;
    // Covers requests already under way, while State::ownerGone() stops those not yet sent.
    options.cancelWith = owner;
    return HttpClient(options);
}

} // namespace

XtreamSource::XtreamSource(XtreamConfig config, Timeouts timeouts, QObject *owner)
{
    // Both clients are built before config is moved into the state below. They differ only in body
    // limit and deadline.
    HttpClient lists = makeHttp(config, timeouts, owner, MaxListBodyBytes, timeouts.listDeadlineMs);
    HttpClient answers = makeHttp(config, timeouts, owner, MaxBodyBytes, timeouts.answerDeadlineMs);
    // The initialisers follow the declaration order of State's fields; keep the two in step.
    m_state = std::make_shared<const State>(
        State{std::move(config), std::move(lists), std::move(answers), owner != nullptr, owner});
}

// Does not stop running requests, which hold their own reference to the state; the end of the
// owner does.
XtreamSource::~XtreamSource() = default;

QCoro::Task<VodCategoryList> XtreamSource::categoriesFor(QString kind) { return categories(m_state, std::move(kind)); }
QCoro::Task<LiveChannelList> XtreamSource::getLiveStreams() { return liveStreams(m_state); }
// The null QString asks for all categories.
QCoro::Task<VodItemList> XtreamSource::getVodStreams() { return vodStreams(m_state, QString()); }
QCoro::Task<SeriesItemList> XtreamSource::getSeries() { return seriesList(m_state, QString()); }
QCoro::Task<EpisodeList> XtreamSource::episodesOf(int seriesId)
{
    // The vyl:: is needed: inside the class the plain name finds the member function, which takes
    // no state.
    return episodes(vyl::seriesDetails(m_state, seriesId));
}
QCoro::Task<VodItemList> XtreamSource::vodStreamsIn(QString categoryId)
{
    return vodStreams(m_state, std::move(categoryId));
}
QCoro::Task<SeriesItemList> XtreamSource::seriesIn(QString categoryId)
{
    return seriesList(m_state, std::move(categoryId));
}
QCoro::Task<SeriesDetails> XtreamSource::seriesDetails(int seriesId) { return vyl::seriesDetails(m_state, seriesId); }
QCoro::Task<QVariantMap> XtreamSource::vodInfo(int vodId) { return vyl::vodInfo(m_state, vodId); }
QCoro::Task<VodItemPtr> XtreamSource::vodDetails(VodItemPtr item) { return vyl::vodDetails(m_state, std::move(item)); }
QCoro::Task<VodMeta> XtreamSource::vodMeta(int vodId) { return vyl::vodMeta(m_state, vodId); }
QCoro::Task<EpgEntryList> XtreamSource::shortEpg(int streamId, int limit)
{
    return vyl::shortEpg(m_state, streamId, limit);
}
QCoro::Task<XtreamAccount> XtreamSource::account() { return vyl::account(m_state); }

// Replaces the sink for every source in the process; an empty function turns the reports off.
void XtreamSource::setReleaseDateSink(std::function<void(int, const QDateTime &)> sink)
{
    releaseDateSink() = std::move(sink);
}

} // namespace vyl
