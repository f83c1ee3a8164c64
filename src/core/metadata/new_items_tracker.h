#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

namespace metadata {
template <typename Map>
struct CacheState;

struct SeriesStamp {
    QString mod;     // the provider's last-modified text
    qint64 seen = 0; // first sight or last change of mod; 0: baseline
};

// What "new_items.json" holds.
struct NewItemsData {
    QString account;
    bool vodBase = false;
    bool seriesBase = false;
    bool liveBase = false;
    QHash<int, qint64> vod;  // stream id -> first seen (0: baseline)
    QHash<int, qint64> live; // channel id -> first seen (0: baseline)
    QHash<int, SeriesStamp> series;
};
} // namespace metadata

// Remembers, per provider account, when each movie, series and live channel
// was first seen, so that screens can mark what is new. The first list of a
// kind after a change of account only takes a baseline. Kept in
// "new_items.json"; all calls run on the UI thread.
class NewItemsTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)
public:
    static NewItemsTracker &instance();

    static constexpr qint64 DefaultWindowMs = 24LL * 3600 * 1000;
    static constexpr qint64 LiveWindowMs = 28LL * 24 * 3600 * 1000;

    // Each sync takes the given ids as the complete current list of its kind.
    // Movies with the provider's "added" time (none: unknown).
    QCoro::Task<void> syncVod(QHash<int, std::optional<QDateTime>> added, QString accountKey);
    // Series with the provider's last-modified text.
    QCoro::Task<void> syncSeries(QHash<int, QString> stamps, QString accountKey);
    // Live channel ids; an empty set changes nothing.
    QCoro::Task<void> syncLive(QSet<int> ids, QString accountKey);
    // Reads what "new_items.json" holds (once per process) without a sync:
    // for pages that only read the tracker.
    QCoro::Task<void> load();

    // Milliseconds since the epoch; 0: unknown or part of the baseline.
    qint64 firstSeenMovie(int streamId) const;
    qint64 firstSeenSeries(int seriesId) const;
    bool isNewMovie(int streamId, qint64 windowMs = DefaultWindowMs) const;
    bool isNewSeries(int seriesId, qint64 windowMs = DefaultWindowMs) const;
    // First seen within the last 28 days.
    bool istSenderNeu(int channelId) const;
    int neueSenderAnzahl() const;

    // Raised by one after every sync that changed what is known.
    int changes() const { return m_changes; }
    // Raised by every movie sync that gets through, every change of account
    // and every reset: a movie sync that finds the revision its own last sync
    // left changes nothing when it hands in the same list again.
    quint64 movieRevision() const { return m_movieRevision; }

    // A time t is fresh within window: set (>= 1) and at most window old (a
    // time in the future counts as fresh).
    static bool isFresh(qint64 t, qint64 nowMs, qint64 windowMs) { return t >= 1 && nowMs - t <= windowMs; }

    void resetForTest();

Q_SIGNALS:
    void changesChanged(int changes);

private:
    NewItemsTracker();

    using State = metadata::CacheState<metadata::NewItemsData>;
    // Loads once, then checks the account: whether it changed, nothing when
    // the tracker was reset meanwhile.
    QCoro::Task<std::optional<bool>> prepare(std::shared_ptr<State> state, QString accountKey);
    // Raises the change counter and saves (the account change alone saves
    // without raising it).
    QCoro::Task<void> finish(std::shared_ptr<State> state, bool changed, bool accountChanged);

    std::shared_ptr<State> m_state;
    QHash<int, qint64> m_providerAdded; // of the last movie sync, in memory only
    int m_changes = 0;
    quint64 m_movieRevision = 0;
};

} // namespace vyl
