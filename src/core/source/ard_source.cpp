/*
 * Fetches the gateway's pages and answers the catalogue calls from them. The public methods hand
 * the shared client to coroutines, which load a page, let the ard:: readers turn it into lists and
 * keep results in one process-wide Store. Episodes depend on the show addresses that a run of
 * shows() leaves there. Code that stores a page or an episode list after a wait first compares the
 * generation, so an answer from before forget() is returned but not kept.
 */
#include "core/source/ard_source.h"

#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/source/ard_answers.h"
#include "core/utils/clock.h"

#include <QHash>

namespace vyl {

struct ArdSource::State {
    // Running coroutines hold their own shared pointer to this, so the client outlives an
    // ArdSource destroyed during a request.
    HttpClient http;
};

namespace {

using StatePtr = std::shared_ptr<const ArdSource::State>;

// Process-wide, touched on the UI thread only. A request that started
// before forget() keeps nothing (generation).
struct Store {
    ard::PagePtr home;
    qint64 homeAt = 0;
    // Series id to page address. It survives forget(), so a known show can be opened without
    // reading the home page again.
    QHash<int, QString> showHrefs;
    QHash<QString, EpisodeList> episodes;
    QString host;
    // A request started at 4 finds 5 after forget() and leaves the store alone.
    quint64 generation = 0;
    bool hooked = false;
};

QString withoutSlash(QString host)
{
    host = host.trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

Store &store()
{
    static Store s = [] {
        Store init;
        const QString fake = qEnvironmentVariable("VYL_ARD_HOST");
        init.host = withoutSlash(fake.isEmpty() ? QString::fromLatin1(ArdSource::PublicHost) : fake);
        return init;
    }();
    // Registered outside the initializer above, because a call back into store() from there would
    // re-enter an unfinished static. The flag is set first, so a nested call would not register
    // twice.
    if (!s.hooked) {
        s.hooked = true;
        // A playlist switch drops the home page and the episode lists.
        AppSettings::registerForgetHook([] { ArdSource::forget(); });
    }
    return s;
}

// The decoded page, or nothing on any failure.
QCoro::Task<ard::PagePtr> page(StatePtr s, QString address)
{
    const HttpResponse r = co_await s->http.get(address);
    if (!r.ok())
        co_return ard::PagePtr();
    co_return ard::parsePage(r.body);
}

QCoro::Task<ard::PagePtr> homePage(StatePtr s)
{
    const qint64 now = Clock::instance().nowMs();
    // A page aged 1799999 ms is still served; at 1800000 ms it is fetched anew.
    if (store().home && now - store().homeAt < ArdSource::HomeKeepMs)
        co_return ard::PagePtr(store().home); // a copy: co_return moves from an lvalue
    // Must be read before the wait; read afterwards, it would always match.
    const quint64 generation = store().generation;
    ard::PagePtr home = co_await page(s, store().host + QLatin1String(ArdSource::HomePath));
    // A failed or empty page is handed on but not stored, so the next call asks again.
    if (home && !ard::isEmptyPage(home) && store().generation == generation) {
        store().home = home;
        // The clock is read again so that the keeping time runs from the arrival, not from the
        // start of the request.
        store().homeAt = Clock::instance().nowMs();
    }
    co_return home;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    if (kind == QLatin1String("live"))
        co_return ard::categories(nullptr, kind);
    co_return ard::categories(co_await homePage(s), kind);
}

QCoro::Task<LiveChannelList> live(StatePtr s)
{
    co_return ard::liveChannels(co_await homePage(s));
}
QCoro::Task<VodItemList> movies(StatePtr s)
{
    co_return ard::movies(co_await homePage(s));
}

QCoro::Task<SeriesItemList> shows(StatePtr s)
{
    QHash<int, QString> hrefs;
    SeriesItemList list = ard::shows(co_await homePage(s), &hrefs);
    // Merged into the known addresses without a generation check, in line with forget(), which
    // leaves them alone.
    for (auto it = hrefs.cbegin(); it != hrefs.cend(); ++it)
        store().showHrefs.insert(it.key(), it.value());
    co_return list;
}

QCoro::Task<EpisodeList> episodes(StatePtr s, int seriesId)
{
    const QString slot = QString::number(seriesId);
    if (store().episodes.contains(slot))
        co_return store().episodes.value(slot);
    // Called for its side effect of filling showHrefs; the list itself is dropped. If the id is
    // still unknown afterwards, the answer is empty and no show page is requested.
    if (!store().showHrefs.contains(seriesId))
        co_await shows(s);
    if (!store().showHrefs.contains(seriesId))
        co_return EpisodeList();
    const quint64 generation = store().generation;
    const ard::PagePtr show = co_await page(s, store().showHrefs.value(seriesId));
    if (!show)
        co_return EpisodeList(); // not kept: asked for again next time
    const EpisodeList list = ard::episodes(show);
    // A page that was read but holds no episodes is kept too, as an empty list, until forget().
    if (store().generation == generation)
        store().episodes.insert(slot, list);
    co_return list;
}

QCoro::Task<QString> resolved(StatePtr s, QString address)
{
    const QString pageAddress = ard::unwrap(address);
    // Ordinary addresses come back unchanged without a request.
    if (pageAddress.isEmpty())
        co_return address;
    const QString stream = ard::bestStream(co_await page(s, ard::mediaPageAddress(pageAddress)));
    co_return stream.isEmpty() ? address : stream;
}

} // namespace

ArdSource::ArdSource(QObject *owner)
{
    HttpOptions options;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    options.deadlineMs = DeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(Agent)}};
    options.cancelWith = owner;
    m_state = std::make_shared<const State>(State{HttpClient(options)});
}

ArdSource::~ArdSource() = default;

QCoro::Task<VodCategoryList> ArdSource::categoriesFor(QString kind)
{
    // Passes the shared state instead of this, so the task does not need the ArdSource once it has
    // been created.
    return categories(m_state, std::move(kind));
}
QCoro::Task<LiveChannelList> ArdSource::getLiveStreams()
{
    return live(m_state);
}
QCoro::Task<VodItemList> ArdSource::getVodStreams()
{
    return movies(m_state);
}
QCoro::Task<SeriesItemList> ArdSource::getSeries()
{
    return shows(m_state);
}
QCoro::Task<EpisodeList> ArdSource::episodesOf(int seriesId)
{
    return episodes(m_state, seriesId);
}

bool ArdSource::isWrapped(const QString &address)
{
    return ard::isWrapped(address);
}
QCoro::Task<QString> ArdSource::resolve(QString address)
{
    return resolved(m_state, std::move(address));
}

void ArdSource::forget()
{
    Store &s = store();
    s.home.reset();
    s.homeAt = 0;
    s.episodes.clear();
    // Clearing alone is not enough: a request still running would otherwise put its old answer
    // back.
    ++s.generation;
}

QString ArdSource::host()
{
    return store().host;
}
void ArdSource::setHost(const QString &host)
{
    // Leaves the kept pages and the generation as they are, so a home page from the previous host
    // is served until it ages out or forget() is called.
    store().host = withoutSlash(host);
}

} // namespace vyl
