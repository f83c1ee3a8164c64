/*
 * Chooses the catalogue source that fits a configuration and passes every catalogue request on to
 * it. The constructor builds the source once and stores it with the configuration in a shared,
 * constant state, which copies of the client use together. Request methods return the source's
 * task directly; only the catch-up address is put together here, from the configuration alone. The
 * time limits are fixed when an Xtream source is built, so test values have to be set before the
 * client is made.
 */
#include "core/xtream/xtream_client.h"

#include "core/source/ard_source.h"
#include "core/source/m3u_source.h"
#include "core/source/stalker_source.h"
#include "core/xtream/xtream_parsers.h"
#include "core/xtream/xtream_source.h"

#include <algorithm>

namespace vyl {

// Built once in the constructor and constant from then on. It is held through a shared pointer, so
// copying a client copies neither the configuration nor the source.
struct XtreamClient::State {
    XtreamConfig config;
    std::shared_ptr<CatalogueSource> source;
};

namespace {

// Zero or less selects the normal limit. Only makeSource reads these, so clients that exist
// already keep the limits they were built with.
int g_testConnectMs = 0;
int g_testReceiveMs = 0;
int g_testListDeadlineMs = 0;
int g_testAnswerDeadlineMs = 0;

// The one source of a configuration.
std::shared_ptr<CatalogueSource> makeSource(const XtreamConfig &config, QObject *owner)
{
    // The Xtream kind leaves the switch and is built below, where the time limits apply; the other
    // sources are not given them.
    switch (config.kind) {
    case SourceKind::ard:
        return std::make_shared<ArdSource>(owner);
    case SourceKind::stalker:
        return std::make_shared<StalkerSource>(config, owner);
    case SourceKind::m3u:
        return std::make_shared<M3uSource>(config, owner);
    case SourceKind::xtream:
        break;
    }
    XtreamSource::Timeouts timeouts{XtreamClient::ConnectTimeoutMs, XtreamClient::ReceiveTimeoutMs,
                                    XtreamClient::ListDeadlineMs, XtreamClient::AnswerDeadlineMs};
    // Each limit is replaced on its own, so a test may shorten one and keep the other three.
    if (g_testConnectMs > 0)
        timeouts.connectMs = g_testConnectMs;
    if (g_testReceiveMs > 0)
        timeouts.receiveMs = g_testReceiveMs;
    if (g_testListDeadlineMs > 0)
        timeouts.listDeadlineMs = g_testListDeadlineMs;
    if (g_testAnswerDeadlineMs > 0)
        timeouts.answerDeadlineMs = g_testAnswerDeadlineMs;
    return std::make_shared<XtreamSource>(config, timeouts, owner);
}

// The source's kind word of a category action.
QString kindOf(const QString &action)
{
    // Tested in this order, with "vod" for whatever names neither of the others:
    // "get_series_categories" gives "series".
    return action.contains(QLatin1String("live"))     ? QStringLiteral("live")
           : action.contains(QLatin1String("series")) ? QStringLiteral("series")
                                                      : QStringLiteral("vod");
}

} // namespace

XtreamClient::XtreamClient(XtreamConfig config, QObject *owner)
{
    // Needs its own statement before the next one, which moves config away; the source must still
    // see it filled.
    auto source = makeSource(config, owner);
    m_state = std::make_shared<const State>(State{std::move(config), std::move(source)});
}

const XtreamConfig &XtreamClient::config() const { return m_state->config; }

QCoro::Task<VodCategoryList> XtreamClient::getLiveCategories() const
{
    // This method is not a coroutine itself: it returns the source's task, so no coroutine frame
    // here refers to the client object.
    return m_state->source->categoriesFor(kindOf(QStringLiteral("get_live_categories")));
}
QCoro::Task<VodCategoryList> XtreamClient::getVodCategories() const
{
    return m_state->source->categoriesFor(kindOf(QStringLiteral("get_vod_categories")));
}
QCoro::Task<VodCategoryList> XtreamClient::getSeriesCategories() const
{
    return m_state->source->categoriesFor(kindOf(QStringLiteral("get_series_categories")));
}
QCoro::Task<LiveChannelList> XtreamClient::getLiveStreams() const { return m_state->source->getLiveStreams(); }
QCoro::Task<VodItemList> XtreamClient::getVodStreams(QString categoryId) const
{
    return m_state->source->vodStreamsIn(std::move(categoryId));
}
QCoro::Task<SeriesItemList> XtreamClient::getSeries(QString categoryId) const
{
    return m_state->source->seriesIn(std::move(categoryId));
}
QCoro::Task<SeriesDetails> XtreamClient::getSeriesDetails(int seriesId) const
{
    return m_state->source->seriesDetails(seriesId);
}
QCoro::Task<QVariantMap> XtreamClient::getVodInfo(int vodId) const { return m_state->source->vodInfo(vodId); }
QCoro::Task<VodItemPtr> XtreamClient::getVodDetails(VodItemPtr item) const
{
    return m_state->source->vodDetails(std::move(item));
}
QCoro::Task<VodMeta> XtreamClient::getVodMeta(int vodId) const { return m_state->source->vodMeta(vodId); }
QCoro::Task<EpgEntryList> XtreamClient::getShortEpg(int streamId, int limit) const
{
    return m_state->source->shortEpg(streamId, limit);
}
QCoro::Task<XtreamAccount> XtreamClient::getAccountInfo() const { return m_state->source->account(); }

// The start is written with the date and time it carries, without converting its zone, and seconds
// are dropped. 90 minutes from 07:09 on 5 March 2030 for stream 42 ends in
// "90/2030-03-05:07-09/42.ts".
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
    // A duration of zero or less is raised to one minute. The prefix percent-encodes user name and
    // password and ends in a slash.
    return stream::prefix(c.host, "timeshift", c.username, c.password) + QString::number(std::max(1, durationMinutes)) +
           QLatin1Char('/') + when + QLatin1Char('/') + QString::number(streamId) + QStringLiteral(".ts");
}

void XtreamClient::setTimeoutsForTest(int connectMs, int receiveMs)
{
    g_testConnectMs = connectMs;
    g_testReceiveMs = receiveMs;
}

void XtreamClient::setDeadlinesForTest(int listMs, int answerMs)
{
    g_testListDeadlineMs = listMs;
    g_testAnswerDeadlineMs = answerMs;
}

// The sink belongs to the XtreamSource class, not to one client, so setting it affects all
// clients.
void XtreamClient::setReleaseDateSink(std::function<void(int, const QDateTime &)> sink)
{
    XtreamSource::setReleaseDateSink(std::move(sink));
}

} // namespace vyl
