#include "core/start/start_rules.h"

#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/profiles/profile.h"

#include <QtGlobal>
#include <algorithm>

namespace vyl {

QString Tafel::schluessel() const
{
    if (serie)
        return QStringLiteral("s") + QString::number(serie->seriesId);
    return QStringLiteral("v") + QString::number(film ? film->streamId : 0);
}

std::optional<int> Tafel::fsk() const
{
    if (serie)
        return FskCache::instance().seriesFsk(serie->seriesId);
    return film ? FskCache::instance().movieFsk(film->streamId) : std::nullopt;
}

QString Tafel::titel() const
{
    return serie ? serie->name : (film ? film->name : QString());
}

QString Tafel::imageUrl() const
{
    if (film && !film->icon.isEmpty())
        return film->icon;
    return serie ? serie->cover : QString();
}

QString Tafel::plotText() const
{
    return (film ? film->plot : (serie ? serie->plot : QString())).trimmed();
}

std::optional<int> Tafel::releaseYear() const
{
    if (film && film->year)
        return film->year;
    return serie ? serie->year : std::nullopt;
}

std::optional<double> Tafel::ratingValue() const
{
    if (film && film->rating)
        return film->rating;
    return serie ? serie->rating : std::nullopt;
}

NewItemFacts NewItemFacts::fromServices(qint64 windowMs)
{
    NewItemFacts q;
    q.isNewMovie = [windowMs](int id) { return NewItemsTracker::instance().isNewMovie(id, windowMs); };
    q.isNewSeries = [windowMs](int id) { return NewItemsTracker::instance().isNewSeries(id, windowMs); };
    q.firstSeenMovie = [](int id) { return NewItemsTracker::instance().firstSeenMovie(id); };
    q.firstSeenSeries = [](int id) { return NewItemsTracker::instance().firstSeenSeries(id); };
    q.movieFsk = [](int id) { return FskCache::instance().movieFsk(id); };
    q.seriesFsk = [](int id) { return FskCache::instance().seriesFsk(id); };
    return q;
}

StartChoice StartChoice::of(const Profile &profile)
{
    StartChoice a;
    a.filme = profile.startFilme;
    a.serien = profile.startSerien;
    a.movieCategories = profile.startFilmKategorien;
    a.seriesCategories = profile.startSerienKategorien;
    a.kids = KidsFilter::of(profile);
    return a;
}

bool kategorieErlaubt(const QStringList &selection, const QString &categoryId)
{
    if (selection.isEmpty())
        return true;
    return !categoryId.isNull() && selection.contains(categoryId);
}

QList<Tafel> movieBoards(const VodItemList &movies, const StartChoice &selection, const NewItemFacts &quelle)
{
    QList<Tafel> out;
    for (const VodItemPtr &m : movies) {
        if (!m || m->icon.isEmpty() || m->isAdult)
            continue;
        if (!kategorieErlaubt(selection.movieCategories, m->categoryId) ||
            !selection.kids.allowsMovie(*m, quelle.movieFsk(m->streamId)))
            continue;
        if (quelle.isNewMovie(m->streamId))
            out.append(Tafel{m, nullptr});
    }
    return out;
}

QList<Tafel> seriesBoards(const SeriesItemList &series, const StartChoice &selection, const NewItemFacts &quelle)
{
    QList<Tafel> out;
    for (const SeriesItemPtr &s : series) {
        if (!s || s->cover.isEmpty())
            continue;
        if (!kategorieErlaubt(selection.seriesCategories, s->categoryId) ||
            !selection.kids.allowsSeries(*s, quelle.seriesFsk(s->seriesId)))
            continue;
        if (quelle.isNewSeries(s->seriesId))
            out.append(Tafel{nullptr, s});
    }
    return out;
}

QList<Tafel> newestBoards(QList<Tafel> tafeln, const NewItemFacts &quelle)
{
    const auto wann = [&quelle](const Tafel &t) -> qint64 {
        if (t.serie)
            return quelle.firstSeenSeries(t.serie->seriesId);
        if (t.film->added.isValid())
            return t.film->added.toMSecsSinceEpoch();
        return quelle.firstSeenMovie(t.film->streamId);
    };
    QList<std::pair<qint64, Tafel>> keyed;
    keyed.reserve(tafeln.size());
    for (Tafel &t : tafeln)
        keyed.append({wann(t), std::move(t)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Tafel> out;
    for (int i = 0; i < keyed.size() && i < MaxBoards; ++i)
        out.append(keyed[i].second);
    return out;
}

QString lineName(const QList<PlaylistRecord> &playlists, const QString &activeId, const QString &host)
{
    for (const PlaylistRecord &p : playlists) {
        if (p.id != activeId)
            continue;
        const QString name = p.name.trimmed();
        if (!name.isEmpty())
            return name;
        break;
    }
    QString h = host;
    if (h.startsWith(QLatin1String("http://")))
        h = h.mid(7);
    else if (h.startsWith(QLatin1String("https://")))
        h = h.mid(8);
    const int colon = h.indexOf(QLatin1Char(':'));
    if (colon > 0)
        h = h.left(colon);
    return h;
}

QString runtimeText(std::optional<int> seconds)
{
    if (!seconds || *seconds <= 0)
        return {};
    const int h = *seconds / 3600;
    const int m = (*seconds % 3600) / 60;
    if (h == 0)
        return QString::number(m) + QStringLiteral(" min");
    if (m == 0)
        return QString::number(h) + QStringLiteral(" h");
    return QString::number(h) + QStringLiteral(" h ") + QString::number(m) + QStringLiteral(" min");
}

QString ratingWithComma(double rating)
{
    return QString::number(rating, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

CardFit cardFit(QSizeF available)
{
    CardFit k;
    const qreal h = std::clamp(available.height(), 120.0, 520.0);
    if (available.width() >= 2 * h / 3 + 300) {
        k.wide = true;
        k.compact = available.height() < 300;
        k.poster = QSizeF(2 * h / 3, h);
        return k;
    }
    qreal p = std::clamp(available.height() * 0.4, 90.0, 420.0);
    qreal w = 2 * p / 3;
    if (w > available.width() * 0.6) {
        w = available.width() * 0.6;
        p = 1.5 * w;
    }
    k.poster = QSizeF(w, p);
    return k;
}

BoardTiming timingFor(qreal overflowPx)
{
    BoardTiming t;
    if (overflowPx > 4) {
        t.plotDurationMs = qRound64(overflowPx / PlotPxPerSecond * 1000);
        t.plotStartMs = PlotStartMs;
        t.advanceMs = t.plotDurationMs + AdvanceAfterPlotMs;
    } else {
        t.advanceMs = AdvanceWithoutPlotMs;
    }
    return t;
}

std::optional<Tile> tileNeighbour(Tile from, int key)
{
    using K = Tile;
    struct Neighbours {
        std::optional<K> left, right, up, down;
    };
    Neighbours z;
    switch (from) {
    case K::Live:
        z = {std::nullopt, K::Movies, std::nullopt, std::nullopt};
        break;
    case K::Movies:
        z = {K::Live, K::Series, std::nullopt, K::Settings};
        break;
    case K::Series:
        z = {K::Movies, std::nullopt, std::nullopt, K::Profile};
        break;
    case K::Settings:
        z = {K::Live, K::Profile, K::Movies, std::nullopt};
        break;
    case K::Profile:
        z = {K::Settings, std::nullopt, K::Series, std::nullopt};
        break;
    }
    switch (key) {
    case Qt::Key_Left:
        return z.left;
    case Qt::Key_Right:
        return z.right;
    case Qt::Key_Up:
        return z.up;
    case Qt::Key_Down:
        return z.down;
    default:
        return std::nullopt;
    }
}

bool clockStale(const QDateTime &shown, const QDateTime &now)
{
    const QTime a = shown.time();
    const QTime b = now.time();
    return shown.date() != now.date() || a.hour() != b.hour() || a.minute() != b.minute();
}

namespace {
QString zwei(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

QString clockText(const QDateTime &zeit)
{
    return zwei(zeit.time().hour()) + QLatin1Char(':') + zwei(zeit.time().minute());
}

QString dateText(const QDateTime &zeit)
{
    const QDate d = zeit.date();
    return zwei(d.day()) + QLatin1Char('.') + zwei(d.month()) + QLatin1Char('.') + QString::number(d.year());
}

double progressOf(const std::optional<MediaProgress> &progress)
{
    if (!progress || progress->dur < 1)
        return 0;
    return double(progress->pos) / double(progress->dur);
}

namespace {
template <typename T>
QList<T> firstN(const QList<std::pair<qint64, T>> &sorted, int n)
{
    QList<T> out;
    for (int i = 0; i < sorted.size() && i < n; ++i)
        out.append(sorted[i].second);
    return out;
}

template <typename T>
void newestFirst(QList<std::pair<qint64, T>> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
}
} // namespace

ShowcaseContent arrangeShowcase(const VodItemList &movies, const OrderedMap<qint64, MediaProgress> &unfinished,
                                     const std::optional<SeriesItemList> &series, const StartChoice &profil,
                                     const NewItemFacts &quelle)
{
    const KidsFilter &kids = profil.kids;
    const auto erlaubt = [&](const VodItemPtr &m) {
        if (!m || m->icon.isEmpty() || m->isAdult)
            return false;
        return kids.allowsMovie(*m, kids.isKids() ? quelle.movieFsk(m->streamId) : std::nullopt);
    };
    QList<std::pair<qint64, VodItemPtr>> started, neu;
    for (const VodItemPtr &m : movies) {
        if (!erlaubt(m))
            continue;
        if (const MediaProgress *p = unfinished.find(m->streamId))
            started.append({p->at, m});
        if (quelle.isNewMovie(m->streamId))
            neu.append({quelle.firstSeenMovie(m->streamId), m});
    }
    newestFirst(started);
    newestFirst(neu);

    ShowcaseContent out;
    out.started = firstN(started, MaxRow);
    out.newMovies = firstN(neu, MaxRow);
    for (const auto &[t, m] : neu) {
        if (!m->plot.isEmpty()) {
            out.featured = m;
            break;
        }
    }
    if (!out.featured && !neu.isEmpty())
        out.featured = neu.first().second;

    if (series) {
        QList<std::pair<qint64, SeriesItemPtr>> serien;
        for (const SeriesItemPtr &s : *series) {
            if (!s || s->cover.isEmpty() ||
                !kids.allowsSeries(*s, kids.isKids() ? quelle.seriesFsk(s->seriesId) : std::nullopt))
                continue;
            if (quelle.isNewSeries(s->seriesId))
                serien.append({quelle.firstSeenSeries(s->seriesId), s});
        }
        newestFirst(serien);
        out.newSeries = firstN(serien, MaxRow);
    }
    return out;
}

QString featuredFacts(const VodItem &movie)
{
    QStringList teile;
    if (movie.year)
        teile << QString::number(*movie.year);
    if (!movie.genre.trimmed().isEmpty())
        teile << movie.genre.trimmed();
    if (movie.rating)
        teile << QStringLiteral("★ ") + QString::number(*movie.rating, 'f', 1);
    return teile.join(QStringLiteral("  ·  "));
}

} // namespace vyl
