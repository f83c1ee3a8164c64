#pragma once

#include "core/start/start_rules.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vyl {

class XtreamClient;

// The boards of the showcase start page and their automatic cycle, without
// widgets. The page shows current(), rebuilds on currentChanged(), scrolls
// its plot on plotScrollRequested() and tells the model about the plot's
// overflow, touches and the visible section.
//
// Each board runs one cycle (arm): once the page has laid out the board,
// the plot's overflow decides the timings (see timingFor); the advance
// timer then shows the next board. A user scroll of the plot waits 20 s
// before moving on. While another section is shown, both timers stop.
//
// Details of movie boards are loaded one request at a time, starting with
// the board shown and following the board order; each board is asked for
// once while the model lives.
class StartShowcase : public QObject {
    Q_OBJECT
public:
    using DetailFetch = std::function<QCoro::Task<VodItemPtr>(VodItemPtr)>;

    explicit StartShowcase(QObject *parent = nullptr);
    ~StartShowcase() override;

    void setDetailFetch(DetailFetch fetch) { m_fetch = std::move(fetch); }
    // The plot's scrollable overflow in px, read when a cycle starts.
    void setOverflowProbe(std::function<qreal()> probe) { m_probe = std::move(probe); }

    // Takes the collected boards (index back to 0); with boards, loads the
    // first one's details and starts its cycle.
    void setBoards(QList<Tafel> boards);
    int count() const { return int(m_boards.size()); }
    int index() const { return m_index; }
    // The board shown, with its details when they arrived.
    Tafel current() const;
    Tafel boardAt(int i) const;
    bool requested(const QString &key) const { return m_requested.contains(key); }

    // Starts board i's details (and then the following boards'), not awaited.
    void ensureDetails(int i);
    // Starts the shown board's cycle anew.
    void arm();
    void next();
    // Only with two or more boards.
    void prev();
    void select(int j);
    // A user scroll of the plot: both timers stop, the board moves on in 20 s.
    void plotTouched();
    // A detail page opened over the board: no advancing until arm().
    void pauseAdvance();
    // The visible section: anything but the start section stops the cycle;
    // the start section starts it anew when it is stopped.
    void onSectionChanged(int section);
    // Both timers (and a cycle waiting for its layout) stop.
    void stop();

    bool plotTimerActive() const { return m_plotTimer.isActive(); }
    bool advanceTimerActive() const { return m_advanceTimer.isActive(); }

Q_SIGNALS:
    // The shown board changed (the plot goes back to its top).
    void currentChanged(int index);
    // Details of the shown board arrived.
    void currentDetailsArrived();
    // The plot timer fired: scroll the plot to its end over this time.
    void plotScrollRequested(qint64 durationMs);

private:
    QCoro::Task<void> loadDetails(int i);
    void show(int i);
    void startCycle(int generation);

    QList<Tafel> m_boards;
    int m_index = 0;
    QHash<QString, Tafel> m_details;
    QSet<QString> m_requested;
    DetailFetch m_fetch;
    std::function<qreal()> m_probe;
    ClockTimer m_plotTimer;
    ClockTimer m_advanceTimer;
    int m_armGeneration = 0;
    bool m_armPending = false;
};

// The showcase boards of the active profile (the start page's load): movies
// and series new within the profile's start window, filtered by its start
// settings, newest first, at most eight. Syncs the new-items tracker with
// the lists it loads. A failing step keeps what was collected; it throws
// only when it failed before collecting any board.
QCoro::Task<QList<Tafel>> collectBoards(XtreamClient client);

// The rows of the tile start page (its one load). Never throws: a failing
// movie list gives empty rows, a failing series list an empty series row.
QCoro::Task<ShowcaseContent> ladeSchaufenster(QObject *owner);

} // namespace vyl
