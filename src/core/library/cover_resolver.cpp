/*
 * Answers a cover request from the cache, then from picture files on disk, then from a poster
 * lookup, and stops at the first step that settles it. Both public lookups wait for ensureLoaded
 * before they ask the cache, and share searchLocal and store. Reading the cache file and checking
 * for pictures run on worker threads, while the members are used without a lock, so lookups belong
 * on one thread. m_generation is compared after waits, so that a lookup begun before a reset does
 * not fill the cache that follows it.
 */
#include "core/library/cover_resolver.h"

#include "core/config/app_settings.h"
#include "core/metadata/tmdb_client.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

namespace vyl {

namespace {

// The order is the preference: for one name a jpg is found before a png.
const QStringList CoverExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("webp")};
const QStringList CoverNames{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("poster"),
                             QStringLiteral("thumb"), QStringLiteral("movie"),  QStringLiteral("default")};

// The outcome of looking for a picture file.
struct LocalFind {
    std::optional<QString> path;
    // Kept apart from a plain miss because searchLocal then ends the whole lookup and remembers
    // nothing.
    bool failed = false; // an existence check failed (not merely a missing file)
};

// The first candidate that exists, tried in order.
LocalFind firstExisting(const QString &dir, const QStringList &names)
{
    const QDir folder(dir);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        struct stat st {};
        // stat is called directly because its errno tells a missing file from a check that failed.
        // It follows links, so a link to a picture counts as one.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            // A directory that happens to be called "cover.jpg" is passed over and the next name
            // is tried.
            if (S_ISREG(st.st_mode))
                return {path, false};
            continue;
        }
        // These two codes mean the path does not exist. Any other, such as a denied permission,
        // leaves the question open, so the search stops instead of reporting that there is no
        // picture.
        if (errno != ENOENT && errno != ENOTDIR)
            return {std::nullopt, true};
    }
    return {};
}

QStringList folderCandidates()
{
    QStringList out;
    // The name is the outer loop: "cover" is tried with all four extensions before "folder.jpg",
    // 24 names in all.
    for (const QString &n : CoverNames)
        for (const QString &ext : CoverExtensions)
            out.append(n + QLatin1Char('.') + ext);
    return out;
}

QStringList entryCandidates(const QString &fileName)
{
    // Only the last extension is cut: "Film.2019.mkv" looks for "Film.2019.jpg" first. The entry's
    // own picture comes before one that the whole folder shares.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? fileName.left(dot) : fileName;
    QStringList out;
    for (const QString &ext : CoverExtensions)
        out.append(base + QLatin1Char('.') + ext);
    return out + folderCandidates();
}

QHash<QString, QString> readCache(const QString &file)
{
    // An unreadable file or one that holds no JSON object gives an empty cache, and values that
    // are not strings are skipped.
    QHash<QString, QString> out;
    const auto text = safefile::readCandidateText(file);
    if (!text)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        return out;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString())
            out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

CoverResolver &CoverResolver::instance()
{
    // Never deleted, so the pointer that store hands to its write function stays valid.
    static CoverResolver *s = new CoverResolver();
    return *s;
}

CoverResolver::CoverResolver() : m_posters(tmdbPosters()) {}

CoverResolver::Posters CoverResolver::tmdbPosters()
{
    Posters p;
    p.movie = [](QString title, std::optional<int> year) -> QCoro::Task<QString> {
        // The client lives in the coroutine's frame until the answer is there. The key is read per
        // call, so a changed key counts from the next lookup on.
        const TmdbClient client(AppSettings::instance().tmdbApiKey);
        co_return co_await client.posterForMovie(std::move(title), year);
    };
    p.tv = [](QString title, std::optional<int> year) -> QCoro::Task<QString> {
        const TmdbClient client(AppSettings::instance().tmdbApiKey);
        co_return co_await client.posterForTv(std::move(title), year);
    };
    return p;
}

void CoverResolver::setPostersForTest(Posters posters)
{
    m_posters = std::move(posters);
}

void CoverResolver::resetForTest()
{
    m_cache.clear();
    m_loading.reset();
    m_loaded = false;
    m_file.clear();
    m_posters = tmdbPosters();
    // Lookups still waiting hold the earlier number and see by it that their result is no longer
    // wanted.
    ++m_generation;
}

// --- names -------------------------------------------------------------------------------

QString CoverResolver::cleanTitle(const QString &name)
{
    static const QRegularExpression dotsAndUnderscores(QStringLiteral("[._]+"));
    static const QRegularExpression releaseTag(
        QStringLiteral("\\b(1080p|2160p|720p|480p|4k|uhd|hdr|bluray|blu-ray|bdrip|brrip|webrip|web-dl|webdl|hdtv|"
                       "dvdrip|x264|x265|h264|h265|hevc|xvid|aac|ac3|dts|ddp?5[\\s.]?1|atmos|remux|proper|repack|"
                       "extended|unrated|directors?[\\s.]?cut|german|deutsch|englisch|multi|dual|ger[\\s.]?dub|"
                       "subbed|synced|complete|s\\d{1,2}e\\d{1,3})\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression year(QStringLiteral("\\(?(19|20)\\d{2}\\)?"));
    static const QRegularExpression brackets(QStringLiteral("[\\[\\](){}]"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    static const QRegularExpression trailing(QStringLiteral("[-–—:,]+$"));

    // Example: "The.Matrix.1999.1080p.BluRay.mkv" loses ".mkv", becomes "The Matrix 1999 1080p
    // BluRay", is cut at the tag to "The Matrix 1999" and ends as "The Matrix". A dot at the very
    // start does not count as an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString t = dot >= 1 ? name.left(dot) : name;
    // Must come before the tag search: an underscore counts as a word character, so "Film_1080p"
    // would have no word boundary in front of the tag.
    t.replace(dotsAndUnderscores, QStringLiteral(" "));
    // Everything from the first tag on is dropped. A tag within the first three characters cuts
    // nothing, as too little of a title would remain.
    if (const auto m = releaseTag.match(t); m.hasMatch() && m.capturedStart() >= 3)
        t.truncate(m.capturedStart());
    t.replace(year, QStringLiteral(" "));
    t.replace(brackets, QStringLiteral(" "));
    t.replace(spaces, QStringLiteral(" "));
    t = t.trimmed();
    // Removing a year can leave its separator: "Alien - 1979" is "Alien -" by now. The pattern is
    // tied to the end, so the spaces have to be trimmed before it, and again after it.
    t.remove(trailing);
    t = t.trimmed();
    // A folder called "(2012)" would be left with nothing and keeps its whole name.
    return t.isEmpty() ? name : t;
}

std::optional<int> CoverResolver::yearOf(const QString &name)
{
    static const QRegularExpression number(QStringLiteral("(19|20)\\d{2}"));
    // Only the first number counts; when it is rejected below, later ones are not tried.
    const auto m = number.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const int y = m.captured(0).toInt();
    // The pattern reaches up to 2099, so the upper bound is the one that rejects: in 2025, 2027
    // still passes and 2028 does not.
    if (y < 1900 || y > Clock::instance().now().date().year() + 2)
        return std::nullopt;
    return y;
}

bool CoverResolver::isNetworkCover(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

QString CoverResolver::entryKey(const MediaEntry &entry)
{
    // Names that clean to the same title share one answer: "Film.1080p.mkv" and "film.720p.mp4"
    // both have the key "film".
    return cleanTitle(entry.name).toLower();
}

QString CoverResolver::folderKey(const MediaFolder &folder)
{
    // The prefix keeps a folder apart from an entry of the same title, as both live in one cache.
    return QStringLiteral("folder:") + folder.name.toLower();
}

// --- cache -------------------------------------------------------------------------------

QCoro::Task<void> CoverResolver::ensureLoaded()
{
    // Set before the first wait, so a second caller finds the running read and does not start
    // another.
    if (!m_loading) {
        // Read once, also when the read fails; later calls wait for it.
        m_file = AppPaths::supportFile(QLatin1String(FileName));
        const QString file = m_file;
        m_loading = QtConcurrent::run([file] { return readCache(file); });
    }
    if (m_loaded)
        co_return;
    const quint64 generation = m_generation;
    // A copy, because a reset may clear m_loading during the wait.
    const QFuture<QHash<QString, QString>> loading = *m_loading;
    const QHash<QString, QString> read = co_await loading;
    // Several callers can wait for the same read: the first to resume takes it over, the others
    // leave here.
    if (generation != m_generation || m_loaded)
        co_return;
    m_loaded = true;
    // Results stored while reading (none can be: stores wait) stay on top.
    for (auto it = read.begin(); it != read.end(); ++it)
        if (!m_cache.contains(it.key()))
            m_cache.insert(it.key(), it.value());
}

QCoro::Task<void> CoverResolver::store(QString key, QString value)
{
    // The memory is updated before the file, so the answer holds for this run even when writing
    // fails.
    m_cache.insert(key, value);
    const QString file = m_file;
    CoverResolver *self = this;
    const quint64 generation = m_generation;
    try {
        // The text is built from the whole cache when writeSafe calls the function, not from this
        // one key.
        co_await writeSafe(file, std::function<QString()>([self, generation] {
                               QJsonObject o;
                               if (generation == self->m_generation)
                                   for (auto it = self->m_cache.begin(); it != self->m_cache.end(); ++it)
                                       o.insert(it.key(), it.value());
                               return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
                           }));
    } catch (const std::exception &) {
        // A cover that is not remembered is looked up again next time.
    }
}

// --- lookups -------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> CoverResolver::tmdbForEntry(const MediaEntry &entry)
{
    // Matches "S01E02" as well as "s1 e2" or "S01-E02"; such names are looked up as series, others
    // as films.
    static const QRegularExpression episode(QStringLiteral("s\\d{1,2}[\\s._-]?e\\d{1,3}"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString title = cleanTitle(entry.name);
    if (title.size() < 2)
        co_return std::nullopt;
    const std::optional<int> year = yearOf(entry.name);
    // A copy of the function, which stays alive during the wait even if m_posters is replaced.
    const auto lookup = episode.match(entry.name).hasMatch() ? m_posters.tv : m_posters.movie;
    try {
        const QString poster = co_await lookup(title, year);
        if (poster.isEmpty())
            co_return std::nullopt;
        co_return poster;
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<std::optional<QString>> CoverResolver::remembered(const QString &key) const
{
    // Three outcomes: nothing outside means never looked up, an empty inner value means known to
    // have no cover, otherwise it is the cover. Callers return the inner value as it is.
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return it->isEmpty() ? std::optional<QString>() : std::optional<QString>(*it);
}

QCoro::Task<CoverResolver::Step> CoverResolver::searchLocal(QString key, QString dir, QStringList candidates)
{
    const quint64 generation = m_generation;
    const LocalFind found = co_await QtConcurrent::run([dir, candidates] { return firstExisting(dir, candidates); });
    // Done without an answer, and nothing stored: the next request looks again. Going on to a
    // poster would remember that one and hide a picture that may be there.
    if (generation != m_generation || found.failed)
        co_return Step{true, std::nullopt};
    // Not done: the caller may go on to the poster lookup.
    if (!found.path)
        co_return Step{false, std::nullopt};
    co_await store(key, *found.path);
    co_return Step{true, found.path};
}

QCoro::Task<std::optional<QString>> CoverResolver::coverFor(MediaEntry entry)
{
    co_await ensureLoaded();
    const QString key = entryKey(entry);
    if (const auto known = remembered(key))
        co_return *known;
    const quint64 generation = m_generation;
    if (entry.file) {
        const QFileInfo file(*entry.file);
        const Step local = co_await searchLocal(key, file.absolutePath(), entryCandidates(file.fileName()));
        if (local.done)
            co_return local.answer;
    }
    // Nothing is stored here, so titles asked for without a key are looked up once one is set.
    if (entry.isImage || !AppSettings::instance().tmdbKeyConfigured())
        co_return std::nullopt;
    const std::optional<QString> poster = co_await tmdbForEntry(entry);
    if (generation != m_generation)
        co_return std::nullopt;
    // No poster is stored as an empty text, which remembered reads back as a known none.
    co_await store(key, poster.value_or(QString()));
    co_return poster;
}

QCoro::Task<std::optional<QString>> CoverResolver::coverForFolder(MediaFolder folder)
{
    co_await ensureLoaded();
    const QString key = folderKey(folder);
    if (const auto known = remembered(key))
        co_return *known;
    const quint64 generation = m_generation;
    // Only the folder of the first local entry is looked at.
    const auto local = std::find_if(folder.entries.cbegin(), folder.entries.cend(),
                                    [](const MediaEntry &e) { return e.file.has_value(); });
    if (local != folder.entries.cend()) {
        // Only the shared names are tried, since a picture named after one episode does not stand
        // for the folder.
        const Step step = co_await searchLocal(key, QFileInfo(*local->file).absolutePath(), folderCandidates());
        if (step.done)
            co_return step.answer;
    }
    // Without a name, or for the group of loose files, there is no title to search for.
    if (!AppSettings::instance().tmdbKeyConfigured() || folder.name.isEmpty()
        || folder.name == QLatin1String(LooseFilesGroup))
        co_return std::nullopt;
    const QString title = cleanTitle(folder.name);
    const std::optional<int> year = yearOf(folder.name);
    QString poster;
    try {
        // Series come first; films are asked only when that answer is empty.
        poster = co_await m_posters.tv(title, year);
        if (poster.isEmpty())
            poster = co_await m_posters.movie(title, year);
    } catch (...) {
        co_return std::nullopt; // a failure is not remembered
    }
    if (generation != m_generation)
        co_return std::nullopt;
    // An empty poster is stored too, so both searches are spared next time.
    co_await store(key, poster);
    if (poster.isEmpty())
        co_return std::nullopt;
    co_return poster;
}

} // namespace vyl
