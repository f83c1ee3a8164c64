#pragma once

#include "core/library/library_types.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Finds covers of library entries and series folders: a picture beside the
// media in a local folder first, then (with a TMDB key) a poster found by
// the cleaned title. Every result, also the finding that there is none, is
// remembered in "library_covers.json", so a title is looked up once.
class CoverResolver : public QObject {
    Q_OBJECT
public:
    static CoverResolver &instance();

    static constexpr const char *FileName = "library_covers.json";

    // A local file path or a picture address; nullopt when there is none.
    QCoro::Task<std::optional<QString>> coverFor(MediaEntry entry);
    QCoro::Task<std::optional<QString>> coverForFolder(MediaFolder folder);

    // The title of a file or folder name without extension, release tags,
    // years and brackets; never empty (the whole name when nothing is left).
    static QString cleanTitle(const QString &name);
    // The first 19xx/20xx number of the name when it is a plausible year
    // (up to the current year plus 2).
    static std::optional<int> yearOf(const QString &name);
    static bool isNetworkCover(const QString &path);

    // The cache keys.
    static QString entryKey(const MediaEntry &entry);
    static QString folderKey(const MediaFolder &folder);

    // Where posters come from; tests count the calls.
    struct Posters {
        std::function<QCoro::Task<QString>(QString title, std::optional<int> year)> movie;
        std::function<QCoro::Task<QString>(QString title, std::optional<int> year)> tv;
    };
    static Posters tmdbPosters();
    void setPostersForTest(Posters posters);

    // Forgets the cache and the loaded state (as at creation).
    void resetForTest();

private:
    CoverResolver();

    // How far a lookup got: done when it has its answer (also none, after a
    // failed existence check).
    struct Step {
        bool done = false;
        std::optional<QString> answer;
    };

    QCoro::Task<void> ensureLoaded();
    // The remembered answer of key; nullopt when nothing is remembered.
    std::optional<std::optional<QString>> remembered(const QString &key) const;
    // The first picture file of candidates in dir, remembered under key.
    QCoro::Task<Step> searchLocal(QString key, QString dir, QStringList candidates);
    QCoro::Task<void> store(QString key, QString value);
    QCoro::Task<std::optional<QString>> tmdbForEntry(const MediaEntry &entry);

    QHash<QString, QString> m_cache;
    std::optional<QFuture<QHash<QString, QString>>> m_loading;
    bool m_loaded = false;
    QString m_file;
    Posters m_posters;
    quint64 m_generation = 0;
};

} // namespace vyl
