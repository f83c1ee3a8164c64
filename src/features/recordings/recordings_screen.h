#pragma once

#include "core/recording/recording_listing.h"
#include "features/shared/section_page.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vyl {

class LoadView;
class PageLoader;
class RecordingListView;
class SavedRecordingsModel;

// The recordings section: the planned recordings, the running recordings
// and downloads, and the saved recordings with one row per series folder.
// A kids profile sees only its own running tasks and saved recordings, and
// the planned recordings of the channels it may see.
class RecordingsScreen : public SectionPage {
    Q_OBJECT
public:
    explicit RecordingsScreen(QWidget *parent = nullptr);

    // Reads the saved list again.
    void reload();

    // View state, for tests.
    SavedRecordingsModel *savedModel() const { return m_model; }
    RecordingListView *savedView() const { return m_list; }
    PageLoader *savedLoader() const { return m_loader; }
    QWidget *plannedSection() const { return m_planned; }
    QWidget *runningSection() const { return m_running; }
    QWidget *failedSection() const { return m_failed; }
    QLabel *emptyLabel() const { return m_empty; }
    QToolButton *refreshButton() const { return m_refresh; }

private:
    // The kids' check of planned entries that keep no channel category.
    struct ChannelCheck {
        enum State { None, Loading, Loaded, Failed };
        QString key; // of the kids filter it was made for
        State state = None;
        QSet<QString> allowed; // the addresses of the channels it lets through
    };

    LoadView *buildSaved(QWidget *body);
    void setSavedLoad(LoadView *view);
    void rebuild();
    void rebuildPlanned();
    QCoro::Task<void> checkPlannedChannels(KidsFilter kids);
    QWidget *plannedRow(const ScheduledRecording &entry, bool cancellable);
    QWidget *runningRow(const RecordingTaskPtr &task);
    QWidget *failedRow(const FailedRecording &failed);
    QCoro::Task<void> loadFailed();
    void rebuildFailed();
    // The row of the running section that holds the focus, or -1.
    int focusedRunningRow() const;
    // After a rebuild: the focus goes to the stop button of the running row
    // in place of the one that held it (the last when fewer are left).
    void refocusRunning(int row);
    void runningTaskEnded();
    void applySaved();
    void openRow(int row);
    void deleteRow(int row);
    std::optional<QString> kidsOwner() const;

    QWidget *m_planned = nullptr;
    QVBoxLayout *m_plannedRows = nullptr;
    QWidget *m_running = nullptr;
    QVBoxLayout *m_runningRows = nullptr;
    QWidget *m_failed = nullptr;
    QVBoxLayout *m_failedRows = nullptr;
    QLabel *m_empty = nullptr;
    QToolButton *m_refresh = nullptr;
    SavedRecordingsModel *m_model = nullptr;
    RecordingListView *m_list = nullptr;
    PageLoader *m_loader = nullptr;
    QList<SavedEntry> m_all;                // the saved list as last read
    ChannelCheck m_channels;
    QList<RecordingTaskPtr> m_runningTasks; // as listed by the last rebuild
    bool m_endPending = false;              // a listed task ended; rebuild queued
    QList<FailedRecording> m_failedList;    // as last read from the index
    quint64 m_failedTurn = 0;               // the latest read of it
};

} // namespace vyl
