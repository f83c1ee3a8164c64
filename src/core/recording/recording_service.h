#pragma once

#include "core/net/http_client.h"
#include "core/recording/live_media_recorder.h"
#include "core/recording/recording_result.h"
#include "core/utils/json_map.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

enum class RecordingType { live, vod };
// A live recording ends done only when its media covers what was asked;
// incomplete when it holds less (kept, marked); error when nothing came.
enum class RecordingState { running, done, incomplete, error, cancelled };

// Why a live recording ended as error, for the viewer's own words.
enum class RecordingFault {
    noMedia, // nothing came: no file is kept
};

// One published state of a task; every change publishes a new value.
struct RecordingProgress {
    RecordingState state = RecordingState::running;
    qint64 bytes = 0;
    std::optional<qint64> total; // downloads only, when the server named a size > 0
    std::optional<QString> message;
    std::optional<RecordingFault> fault; // live recordings that ended as error
    std::optional<RecordingShortfall> shortfall; // live recordings that ended incomplete
    bool operator==(const RecordingProgress &) const = default;
};

// A live recording or a download of the running process.
class RecordingTask : public QObject {
    Q_OBJECT
public:
    RecordingTask(QString title, RecordingType type, QString file, QDateTime started, QString owner);
    ~RecordingTask() override;

    const QString &title() const { return m_title; } // as given, not sanitised
    RecordingType type() const { return m_type; }
    const QString &file() const { return m_file; }
    const QDateTime &started() const { return m_started; }
    const QString &owner() const { return m_owner; }
    const RecordingProgress &progress() const { return m_progress; }
    bool deleteOnStop() const { return m_deleteOnStop; }
    bool isRunning() const { return m_progress.state == RecordingState::running; }
    // The transfer of this task was cancelled by stop().
    bool cancelled() const { return m_cancelled; }

    // While running: cancels the transfer ("vom Nutzer gestoppt"). A live
    // recording then ends as done and keeps its file; a download ends as
    // cancelled and leaves no file.
    void stop();
    // As stop(), and a live recording's file is deleted when its run ends.
    void stopAndDelete();

    // The handle the task's HTTP transfer is cancelled with.
    QObject *cancelHandle() const { return m_cancelHandle.get(); }

Q_SIGNALS:
    void progressChanged(const vyl::RecordingProgress &progress);

private:
    friend class RecordingService;
    void publish(RecordingProgress progress);

    QString m_title;
    RecordingType m_type;
    QString m_file;
    QDateTime m_started;
    QString m_owner;
    RecordingProgress m_progress;
    std::unique_ptr<QObject> m_cancelHandle;
    bool m_cancelled = false;
    bool m_deleteOnStop = false;
    // A live recording: the end it was asked for, when its stream delivered,
    // and the media time its runs reported (unknown once one could not tell).
    QDateTime m_end;
    DeliveryLog m_delivery;
    qint64 m_mediaMs = 0;
    bool m_mediaKnown = true;
    bool m_mediaRunOpen = false; // a run of the media recorder has not reported yet
    quint64 m_generation = 0;    // of the service's index it was listed in
};

using RecordingTaskPtr = std::shared_ptr<RecordingTask>;

// One episode of a series download.
struct EpisodeDownload {
    std::optional<int> dur;
    QString ext;
    QString title;
    QString url;
};

// A live recording that got nothing, as the index keeps it until the viewer
// removes it.
struct FailedRecording {
    QString key; // its index key
    QString title;
    QString owner;
    QDateTime start;
    QDateTime end;
    std::optional<RecordingFault> fault;
    QString message;
    bool operator==(const FailedRecording &) const = default;
};

// Keeps downloads going while the application is in the background. Nothing
// to do on this platform.
class DownloadKeepAlive {
public:
    static QCoro::Task<void> update(int runningTasks);
};

// Records live channels and downloads movies and episodes into the
// recordings folder; keeps the tasks of the process and the metadata index
// "recordings_meta.json". UI thread only.
class RecordingService : public QObject {
    Q_OBJECT
public:
    static RecordingService &instance();

    static constexpr const char *FolderName = "IPTV-Aufnahmen";
    static constexpr const char *MetaFileName = "recordings_meta.json";
    static constexpr const char *OldIndexFileName = "recordings_index.json";
    static constexpr qint64 LiveReportBytes = 512 * 1024;
    static constexpr qint64 DownloadReportBytes = 1024 * 1024;
    static constexpr qint64 LivePauseMs = 3000;
    static constexpr int LiveEmptySectionsLimit = 5;

    // The recordings folder, created with its parents; throws IoError when
    // it cannot be created.
    QCoro::Task<QString> recordingsDirectory();

    // Each completes once the task is listed and its index entry written;
    // throws when the folder or the index cannot be written (a listed task
    // then ends as error).
    // owner: the profile the recording belongs to (a planned recording's
    // planner); empty: the active profile.
    QCoro::Task<RecordingTaskPtr> startLiveRecording(QString streamUrl, QString title, QDateTime end,
                                                     QString owner = {});
    QCoro::Task<RecordingTaskPtr> startVodDownload(std::optional<QString> cover, std::optional<int> durationSecs,
                                                   std::optional<int> fsk, QString streamUrl, QString title);
    // Completes when the last episode has ended.
    QCoro::Task<void> startSeriesDownload(std::optional<QString> cover, QList<EpisodeDownload> episodes,
                                          std::optional<int> fsk, QString seriesName);

    // Clears what recordings that never ended left behind (the
    // application was ended while they ran): a file without data and its
    // index entry, an entry whose file is gone. A recording that got data
    // stays, marked incomplete. Only files of the recordings folder, judged
    // by their whole path, that no running recording of any instance holds;
    // the index is written before files are deleted. Call at start-up,
    // before anything records.
    QCoro::Task<void> cleanUpUnfinished();

    // The index member that marks a live recording that did not end
    // cleanly (set while it runs, removed when it ends with its media).
    static constexpr const char *IncompleteKey = "incomplete";
    // The index member with the whole path of a live recording's file
    // (the key holds only its last folder's name), written with the mark.
    static constexpr const char *PathKey = "path";

    // The members of the index entry of an incomplete recording: how much
    // it holds of how much was asked, in seconds.
    static constexpr const char *HeldKey = "held";
    static constexpr const char *AskedKey = "asked";
    // The member that makes an index entry a failed recording's.
    static constexpr const char *FailedKey = "failed";

    // The live recordings that failed, this run and earlier ones, newest
    // first; each stays until removeFailed().
    QCoro::Task<QList<FailedRecording>> failedRecordings();
    QCoro::Task<void> removeFailed(QString key);

    // The application ends: every running live recording ends here, by the
    // same rule as any other end, and the index is written before the
    // process goes.
    void finishAtQuit();

    // The index entry of a file (none for folders and unknown files).
    QCoro::Task<std::optional<QJsonObject>> metaOf(QString path);
    QCoro::Task<std::optional<QString>> ownerOf(QString path);

    // Newest first; tasks stay listed while the process runs.
    const QList<RecordingTaskPtr> &tasks() const { return m_tasks; }
    int runningCount() const;

    // Records the live streams that are playlists of segments (HLS); set
    // by the player layer at start-up. Without one, such a recording ends
    // as error at once.
    void setMediaRecorder(std::shared_ptr<LiveMediaRecorder> recorder) { m_mediaRecorder = std::move(recorder); }

    // Tests: forgets tasks and the loaded index (running tasks are stopped).
    void resetForTest();

Q_SIGNALS:
    void tasksChanged();
    // The index finished loading (callers that came while it loaded wait).
    void indexReady();
    // A failed recording was listed or removed.
    void failedChanged();

private:
    RecordingService();

    // owner empty: the active profile.
    RecordingTaskPtr createTask(const QString &title, RecordingType type, const QString &file,
                                const QString &owner = {});
    void registerTask(const RecordingTaskPtr &task);
    void syncKeepAlive();
    QString liveTarget(const QString &folder, const QString &title, const QDateTime &now) const;
    QString downloadTarget(const QString &folder, const QString &base, const QString &ext) const;
    QCoro::Task<void> registerMeta(RecordingTaskPtr task, std::optional<QString> cover, std::optional<int> durationSecs,
                                   std::optional<int> fsk);
    QCoro::Task<void> ensureIndex();
    // Rewrites the index after entries changed.
    QCoro::Task<void> writeIndex();
    // The end of a live recording: done with its media, else error; a
    // recording without media leaves neither file nor index entry.
    QCoro::Task<void> finishLive(RecordingTaskPtr task, qint64 bytes, QString gaveUp, QString lastFailure);
    // What a live task holds against its window, at nowMs.
    RecordingHeld heldOf(const RecordingTask &task, qint64 bytes, RecordingEnding ending, qint64 nowMs) const;
    // The index entry of a live recording that ended (false: unchanged).
    bool settleEntry(const RecordingTask &task, const RecordingResult &result, const RecordingProgress &last,
                     qint64 nowMs);
    // How one section of a live recording ended.
    struct SectionEnd {
        explicit SectionEnd(qint64 bytes);
        qint64 bytes = 0;  // written by all sections so far
        bool playlist = false; // the answer was a playlist; nothing was written
        QString failure;   // why a media section stopped, when known
    };
    QCoro::Task<void> runLive(RecordingTaskPtr task, QString streamUrl, QDateTime end);
    QCoro::Task<SectionEnd> runLiveSection(RecordingTaskPtr task, QString streamUrl, bool append, qint64 bytes);
    QCoro::Task<SectionEnd> runMediaSection(RecordingTaskPtr task, QString streamUrl, bool append, qint64 bytes,
                                            std::shared_ptr<MediaRecordMemory> memory);
    QCoro::Task<void> runDownload(RecordingTaskPtr task, QString streamUrl);

    HttpClient m_http;
    std::shared_ptr<LiveMediaRecorder> m_mediaRecorder;
    QList<RecordingTaskPtr> m_tasks;
    JsonMap m_index;
    QString m_metaFile;
    bool m_indexLoaded = false;
    bool m_indexLoading = false;
    quint64 m_generation = 0; // bumped by resetForTest
};

} // namespace vyl
