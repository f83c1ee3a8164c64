/*
 * Turns a query into the rows of a results list and keeps them current while several searches
 * answer. An edit passes through the debounce timer, a submit goes straight to _start, and _start
 * launches one runArea task per area. Each answer is merged into a copy of m_state and handed to
 * setState, which rebuilds m_rows through searchRows within a model reset. Hit rows hold only an
 * area and an index into that area's results, so m_rows and m_state have to change together.
 * Thumbnails are requested from data() and arrive later as dataChanged.
 */
#include "core/search/search_screen_model.h"

#include "core/images/image_loader.h"
#include "core/shell/active_section.h"
#include "core/shell/load_failure.h"
#include "core/shell/section.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vyl {

namespace {

// Thumbnails are decoded at this width (twice the 48 px box).
constexpr int ThumbWidth = 96;

// Runs one area's search and hands its answer to the model while the model
// lives; a failure arrives as its redacted text.
QCoro::Task<void> runArea(QPointer<SearchScreenModel> model,
                          std::function<QCoro::Task<QList<SearchHit>>(SearchArea, QString)> search, SearchArea area,
                          QString query, std::function<void(SearchArea, std::optional<QList<SearchHit>>, QString)> done)
{
    // Stays without a value when the search throws; the receiver tells a failure from an empty
    // answer by this, not by the error text.
    std::optional<QList<SearchHit>> hits;
    QString error;
    try {
        hits = co_await search(area, query);
    } catch (...) {
        error = LoadFailure::from(std::current_exception()).text;
        if (error.isEmpty())
            error = QStringLiteral("?");
    }
    // The model may have been destroyed while the search was awaited, which leaves the QPointer
    // null.
    if (model)
        done(area, std::move(hits), error);
}

} // namespace

QString searchAreaLabel(SearchArea area)
{
    switch (area) {
    case SearchArea::Vod:
        return L::of()->navMovies();
    case SearchArea::Series:
        return L::of()->navSeries();
    case SearchArea::Live:
        return L::of()->navLive();
    case SearchArea::Mediathek:
        return L::of()->searchAreaMediathek();
    case SearchArea::Private:
        return L::of()->navPrivate();
    case SearchArea::Recordings:
        return L::of()->navRecordings();
    }
    // The switch has no default, so a compiler that checks enum switches can point out an area
    // without a label.
    return {};
}

QString searchAreaIcon(SearchArea area)
{
    switch (area) {
    case SearchArea::Vod:
        return QStringLiteral("movie");
    case SearchArea::Series:
        return QStringLiteral("video_library");
    case SearchArea::Live:
        return QStringLiteral("live_tv");
    case SearchArea::Mediathek:
        return QStringLiteral("public");
    case SearchArea::Private:
        return QStringLiteral("folder_special");
    case SearchArea::Recordings:
        return QStringLiteral("fiber_manual_record");
    }
    return {};
}

QString searchHeaderText(SearchArea area, std::optional<int> count)
{
    // A count of 0 still prints " (0)"; only a missing count leaves the bare label.
    if (!count)
        return searchAreaLabel(area);
    return searchAreaLabel(area) + QStringLiteral(" (") + QString::number(*count) + u')';
}

QString searchMoreText(SearchArea area, int hitCount)
{
    // With 73 hits and 50 rows per area the line speaks of 23 more. The number is positive only
    // above the row limit, which searchRows checks before calling.
    return L::of()->searchMoreHits(hitCount - kSearchRowsPerArea, searchAreaLabel(area));
}

QString searchProgressText(const QList<SearchArea> &searching)
{
    QStringList labels;
    // Walking kSearchAreas instead of the argument keeps the labels in page order, whatever order
    // the list has.
    for (SearchArea area : kSearchAreas) {
        if (searching.contains(area))
            labels.append(searchAreaLabel(area));
    }
    return L::of()->searchRunning(labels.join(QStringLiteral(", ")));
}

QString searchHitLine(const SearchHit &hit)
{
    if (hit.subtitle().isEmpty())
        return searchAreaLabel(hit.area());
    return searchAreaLabel(hit.area()) + QStringLiteral("  \u00B7  ") + l10n::isolated(*L::of(), hit.subtitle());
}

std::optional<QString> searchHint(const SearchState &state)
{
    // Tested first, so a state with no query yet asks for more characters instead of reporting
    // that nothing was found.
    if (state.query.size() < kSearchMinChars)
        return L::of()->searchMinChars();
    // One failed area is enough to suppress this hint, since the list then has an error line to
    // show.
    if (state.searching.isEmpty() && state.results.isEmpty() && state.errors.isEmpty())
        return L::of()->searchNothingFound(l10n::isolated(*L::of(), state.query));
    return std::nullopt;
}

QList<SearchRow> searchRows(const SearchState &state)
{
    using K = SearchRow::Kind;
    QList<SearchRow> rows;
    // Hint and rows exclude each other: while a hint applies the list is empty.
    if (searchHint(state))
        return rows;
    for (SearchArea area : kSearchAreas) {
        if (state.errors.contains(area)) {
            rows.append({K::Header, area, searchHeaderText(area, std::nullopt)});
            rows.append({K::Error, area, L::of()->searchAreaFailed()});
            continue;
        }
        const QList<SearchHit> hits = state.results.value(area);
        // Covers both an area that found nothing and one that is still searching; neither gets a
        // header.
        if (hits.isEmpty())
            continue;
        // For 73 hits the header shows 73, the hit rows carry the indexes 0 to 49 and a closing
        // line counts the other 23.
        const int count = int(hits.size());
        rows.append({K::Header, area, searchHeaderText(area, count)});
        for (int i = 0; i < std::min(count, kSearchRowsPerArea); ++i)
            rows.append({K::Hit, area, searchHitLine(hits[i]), i});
        if (count > kSearchRowsPerArea)
            rows.append({K::More, area, searchMoreText(area, count)});
    }
    if (!state.searching.isEmpty())
        rows.append({K::Progress, state.searching.first(), searchProgressText(state.searching)});
    return rows;
}

LiveZap liveZapFor(const QList<SearchHit> &liveHits, const LiveChannelPtr &chosen, const LiveChannelList &all)
{
    LiveChannelList zap;
    // Hits without a channel are skipped, so a position in zap can differ from the hit's position.
    // That is why the start index is looked up by channel id below.
    for (const SearchHit &hit : liveHits) {
        if (const auto *channel = std::get_if<LiveChannelPtr>(&hit.payload()); channel && *channel)
            zap.append(*channel);
    }
    LiveZap out;
    for (qsizetype i = 0; i < zap.size(); ++i) {
        if (chosen && zap[i]->id == chosen->id) {
            out.index = int(i);
            break;
        }
    }
    // Without usable hits the player gets a list of just the chosen channel, which fits the index
    // 0 the loop left.
    out.channels = zap.isEmpty() && chosen ? LiveChannelList{chosen} : zap;
    out.allChannels = all.isEmpty() ? zap : all;
    return out;
}

// ---------------------------------------------------------------------------

SearchScreenModel::Backend SearchScreenModel::defaultBackend()
{
    Backend b;
    b.search = [](SearchArea area, QString query) { return GlobalSearch::instance().search(area, std::move(query)); };
    b.forget = [] { GlobalSearch::instance().forget(); };
    b.thumbnail = [](QString url) {
        return ImageLoader::instance().load(QUrl(url), QSize(ThumbWidth, 4 * ThumbWidth));
    };
    return b;
}

SearchScreenModel::SearchScreenModel(QObject *parent) : SearchScreenModel(defaultBackend(), parent) {}

SearchScreenModel::SearchScreenModel(Backend backend, QObject *parent)
    : QAbstractListModel(parent), m_backend(std::move(backend))
{
    connect(&ActiveSection::instance(), &ActiveSection::changed, this, &SearchScreenModel::_onSectionChanged);
}

SearchScreenModel::~SearchScreenModel() = default;

int SearchScreenModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags SearchScreenModel::flags(const QModelIndex &index) const
{
    // Only hits can be chosen; the other lines are passed over.
    if (!index.isValid() || index.row() >= m_rows.size() || m_rows[index.row()].kind != SearchRow::Kind::Hit)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant SearchScreenModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SearchRow &row = m_rows[index.row()];
    // Null for headers, errors and the other plain lines; the roles below use this to choose
    // between hit data and the row's own text.
    const SearchHit *hit = hitAt(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case AreaRole:
        return int(row.area);
    case Qt::DisplayRole:
    case TitleRole:
        return hit ? hit->title() : row.text;
    case LineRole:
        return hit ? row.text : QString();
    case ImageRole:
        return hit ? hit->image() : QString();
    case ThumbRole:
        if (!hit || hit->image().isEmpty())
            return QImage();
        // Called on each request for this role, but it posts at most one load per address and
        // search. Until the image arrives the lookup below yields a null QImage.
        requestThumb(hit->image());
        return m_thumbs.value(hit->image());
    default:
        return {};
    }
}

const SearchHit *SearchScreenModel::hitAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != SearchRow::Kind::Hit)
        return nullptr;
    const auto it = m_state.results.constFind(m_rows[row].area);
    if (it == m_state.results.cend() || m_rows[row].hitIndex >= it->size())
        return nullptr;
    // Points into m_state, so the pointer must not be kept past the next setState.
    return &(*it)[m_rows[row].hitIndex];
}

// Hits beyond the first kSearchRowsPerArea have no row, so they give -1 as well.
int SearchScreenModel::rowOfHit(SearchArea area, int hitIndex) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == SearchRow::Kind::Hit && m_rows[i].area == area && m_rows[i].hitIndex == hitIndex)
            return int(i);
    }
    return -1;
}

int SearchScreenModel::_total() const
{
    int total = 0;
    for (const QList<SearchHit> &hits : m_state.results)
        total += int(hits.size());
    return total;
}

void SearchScreenModel::setState(SearchState state)
{
    // State and rows are swapped between the begin and end calls, so views never see rows that
    // refer to old results. changed() follows once the new rows can be read.
    beginResetModel();
    m_state = std::move(state);
    m_rows = searchRows(m_state);
    endResetModel();
    Q_EMIT changed();
}

void SearchScreenModel::_onChanged(const QString &text)
{
    // Each edit cancels the pending search, so typing "ne", "new", "news" with pauses under 500 ms
    // starts one search, for "news".
    m_debounce.stop();
    const QString query = text.trimmed();
    if (query.size() >= kSearchMinChars) {
        m_debounce.start(kSearchDebounceMs, [this, query] { _start(query); });
        return;
    }
    // " a " trims to one character: the list is replaced at once by a state with no areas
    // searching, and searchHint supplies the text.
    SearchState empty;
    empty.query = query;
    setState(std::move(empty));
}

void SearchScreenModel::submitQuery(const QString &text)
{
    // Stops the waiting debounce, which would otherwise search the same text a second time.
    m_debounce.stop();
    const QString query = text.trimmed();
    if (query.size() >= kSearchMinChars)
        _start(query);
}

void SearchScreenModel::refresh()
{
    if (canRefresh())
        _start(m_state.query);
}

void SearchScreenModel::_start(const QString &query)
{
    // Captured by done below, so each answer can be matched to the search that asked for it.
    const int generation = ++m_generation;
    // Thumbnails of earlier queries are let go (the image cache keeps them).
    m_thumbs.clear();
    // Cleared together with the images; an address left in this set would not be loaded again.
    m_thumbsAsked.clear();
    SearchState fresh;
    fresh.query = query;
    fresh.searching = QList<SearchArea>(kSearchAreas.begin(), kSearchAreas.end());
    // Has to come before the tasks start: a search that answers without suspending calls done
    // inside the loop below and needs its area listed as searching.
    setState(std::move(fresh));

    QPointer<SearchScreenModel> self(this);
    const auto done = [self, generation](SearchArea area, std::optional<QList<SearchHit>> hits, QString error) {
        // If search 5 starts while search 4 still runs, late answers carrying generation 4 end
        // here.
        if (!self || self->m_generation != generation)
            return; // a newer search owns the page
        SearchState next = self->m_state;
        next.searching.removeAll(area);
        if (hits) {
            // An area that found nothing only leaves the searching list; it enters neither results
            // nor errors.
            if (!hits->isEmpty())
                next.results.insert(area, std::move(*hits));
        } else {
            next.errors.insert(area, error);
        }
        self->setState(std::move(next));
    };
    // The tasks are not awaited, so the areas run side by side and a slow one does not hold back
    // the rows of the others.
    for (SearchArea area : kSearchAreas)
        runArea(self, m_backend.search, area, query, done);
}

void SearchScreenModel::_onSectionChanged(int index)
{
    if (index != sectionIndex(Section::Search) && m_backend.forget)
        m_backend.forget();
}

void SearchScreenModel::requestThumb(const QString &url) const
{
    if (!m_backend.thumbnail || m_thumbsAsked.contains(url))
        return;
    // Marked before the load begins, so repeated paints do not ask again. A failed load stays
    // marked until the next _start.
    m_thumbsAsked.insert(url);
    // Asked while a view paints: the load starts after the paint.
    auto *self = const_cast<SearchScreenModel *>(this);
    // The model is the timer's context object, so the call is dropped if the model is destroyed
    // first.
    QTimer::singleShot(0, self, [self, url] { self->loadThumb(url); });
}

QCoro::Task<void> SearchScreenModel::loadThumb(QString url)
{
    QPointer<SearchScreenModel> self(this);
    const QImage image = co_await m_backend.thumbnail(url);
    if (!self || image.isNull())
        co_return;
    self->m_thumbs.insert(url, image);
    // The rows may have been rebuilt during the await, so they are searched afresh; several hits
    // can share one image address.
    for (qsizetype i = 0; i < self->m_rows.size(); ++i) {
        const SearchHit *hit = self->hitAt(int(i));
        if (hit && hit->image() == url) {
            const QModelIndex at = self->index(int(i));
            Q_EMIT self->dataChanged(at, at, {ThumbRole});
        }
    }
}

} // namespace vyl
