#pragma once

#include "core/metadata/stream_quality.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

namespace metadata {
template <typename Map>
struct CacheState;
struct FskEntries;
} // namespace metadata

// Process-wide caches of what was learned about titles and streams, each
// kept in a file of the application-support folder. All calls run on the UI
// thread; files are read and written on workers. The age ratings, genres
// and release dates belong to one source: the file names the source it was
// written for, and another source starts empty.

// German age ratings ("fsk_ratings.json"): -1 marks a title that was looked
// up and has none.
class FskCache {
public:
    static FskCache &instance();

    QCoro::Task<void> init();
    // Rewrites the file with the whole map (once init has run). Throws IoError.
    QCoro::Task<void> save();

    std::optional<int> movieFsk(int streamId) const;
    std::optional<int> seriesFsk(int seriesId) const;
    bool hasMovie(int streamId) const;
    bool hasSeries(int seriesId) const;
    // Stores the rating (-1 for none) and returns it; does not save.
    int putMovie(int streamId, std::optional<int> rating);
    int putSeries(int seriesId, std::optional<int> rating);

    bool isLoaded() const;
    void resetForTest();

private:
    FskCache();
    std::shared_ptr<metadata::CacheState<metadata::FskEntries>> m_state;
};

// Genres of movies by stream id ("genres.json"); empty: looked up, none.
class GenreCache {
public:
    static GenreCache &instance();

    QCoro::Task<void> init();
    // Writes when something changed since the last save; errors are logged.
    QCoro::Task<void> save();

    std::optional<QString> genreFor(int streamId) const;
    bool has(int streamId) const;
    // Stores the trimmed text (null counts as empty); does not save.
    void put(int streamId, const std::optional<QString> &genre);

    bool isLoaded() const;
    bool isDirty() const { return m_dirty; }
    void resetForTest();

private:
    GenreCache();
    std::shared_ptr<metadata::CacheState<QHash<int, QString>>> m_state;
    bool m_dirty = false;
};

// Release dates of movies by stream id ("release_dates.json"), stored as
// "yyyy-MM-dd"; empty: looked up, none. Fed by the provider's movie details.
class ReleaseDateCache {
public:
    static ReleaseDateCache &instance();

    QCoro::Task<void> init();
    // Rewrites the file with the whole map (once init has run). Throws IoError.
    QCoro::Task<void> save();

    std::optional<QDate> dateFor(int streamId) const;
    bool has(int streamId) const;
    // Stores the date's calendar day (empty text for none); does not save.
    void put(int streamId, const std::optional<QDate> &date);

    bool isLoaded() const;
    void resetForTest();

private:
    ReleaseDateCache();
    std::shared_ptr<metadata::CacheState<QHash<int, QString>>> m_state;
};

// Measured quality of live streams ("stream_quality.json"). Measurements
// older than 30 days are dropped when loading.
class StreamQualityCache {
public:
    static StreamQualityCache &instance();

    static constexpr qint64 MaxAgeMs = 30LL * 24 * 3600 * 1000;

    QCoro::Task<void> init();
    std::optional<StreamQuality> forStream(int streamId) const;
    // Stores and writes when there was none, the height differs or the bit
    // rates differ by 300 kbit/s or more. Write errors are logged.
    QCoro::Task<void> record(int streamId, StreamQuality quality);

    bool isLoaded() const;
    void resetForTest();

private:
    StreamQualityCache();
    std::shared_ptr<metadata::CacheState<QHash<int, StreamQuality>>> m_state;
};

// The stream id of the variant of a channel that last played smoothly
// ("good_variants.json"), by the channel's base key.
class VariantMemory {
public:
    static VariantMemory &instance();

    QCoro::Task<void> init();
    int goodFor(const QString &baseKey) const; // 0: none
    QCoro::Task<void> remember(QString baseKey, int streamId);
    QCoro::Task<void> forget(QString baseKey);

    bool isLoaded() const;
    void resetForTest();

private:
    VariantMemory();
    std::shared_ptr<metadata::CacheState<QHash<QString, int>>> m_state;
};

} // namespace vyl
