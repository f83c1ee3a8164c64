#include "core/catalogue/kategorie_bestand.h"

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

namespace {

// Two null ids (all items) are equal; a null id differs from every text.
bool sameCategory(const QString &a, const QString &b) { return a.isNull() == b.isNull() && a == b; }

template<typename List>
QCoro::Task<List> ready(List list)
{
    co_return list;
}

} // namespace

KategorieBestand &KategorieBestand::instance()
{
    static KategorieBestand *self = new KategorieBestand;
    return *self;
}

void KategorieBestand::checkRevision()
{
    const int revision = AppSettings::instance().revision();
    if (revision == m_revisionSeen)
        return;
    m_revisionSeen = revision;
    leeren();
}

void KategorieBestand::leeren()
{
    m_movies = {};
    m_series = {};
}

template<typename List>
QCoro::Task<List> KategorieBestand::settle(Shelf<List> KategorieBestand::*shelf, quint64 ticket, QCoro::Task<List> load)
{
    std::exception_ptr error;
    List list;
    try {
        list = co_await std::move(load);
    } catch (...) {
        error = std::current_exception();
    }
    // The stock lives for the whole process. Only the load that is still the
    // shelf's own (same category, not forgotten since) is kept.
    Shelf<List> &s = instance().*shelf;
    if (s.loadTicket == ticket) {
        if (!error)
            s.held = list;
        s.loading = {};
        s.loadTicket = 0;
    }
    if (error)
        std::rethrow_exception(error);
    co_return list;
}

template<typename List, typename Start>
SharedLoad<List> KategorieBestand::request(Shelf<List> KategorieBestand::*shelf, const QString &categoryId, Start start)
{
    checkRevision();
    Shelf<List> &s = this->*shelf;
    if (s.held && sameCategory(s.categoryId, categoryId))
        return SharedLoad<List>(ready(*s.held));
    if (s.loadTicket != 0 && sameCategory(s.categoryId, categoryId))
        return s.loading;

    s.held.reset();
    s.categoryId = categoryId;
    const quint64 ticket = ++m_lastTicket;
    s.loadTicket = ticket;
    s.loading = {};
    const XtreamClient client(AppSettings::instance().xtreamConfig());
    SharedLoad<List> load(settle(shelf, ticket, start(client, categoryId)));
    if (s.loadTicket == ticket) // still running (a load may end at once)
        s.loading = load;
    return load;
}

QCoro::Task<VodItemList> KategorieBestand::filme(QString categoryId)
{
    auto start = [](const XtreamClient &c, const QString &id) {
        // All movies are the library's one load: a large catalogue is not
        // held twice, once here and once there.
        return id.isNull() ? VodLibrary::instance().get() : c.getVodStreams(id);
    };
    const SharedLoad<VodItemList> load = request(&KategorieBestand::m_movies, categoryId, start);
    co_return co_await load.result();
}

QCoro::Task<SeriesItemList> KategorieBestand::serien(QString categoryId)
{
    auto start = [](const XtreamClient &c, const QString &id) { return c.getSeries(id); };
    const SharedLoad<SeriesItemList> load = request(&KategorieBestand::m_series, categoryId, start);
    co_return co_await load.result();
}

void KategorieBestand::resetForTest()
{
    KategorieBestand &self = instance();
    self.leeren();
    self.m_revisionSeen = -1;
}

} // namespace vyl
