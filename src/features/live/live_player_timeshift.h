#pragma once

#include "core/live/live_timeshift_rules.h"
#include "core/models/live_channel.h"
#include "core/recording/recording_service.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The record sheet of the live player: the running programme (when known)
// and five fixed lengths. None when it was dismissed.
QCoro::Task<std::optional<timeshift::RecordChoice>> askRecordChoice(QWidget *parent, QString channelName,
                                                                    EpgEntryPtr current, QDateTime now);

// What to do with a recording shorter than a minute; none when dismissed.
enum class ShortRecording { Keep, Delete };
QCoro::Task<std::optional<ShortRecording>> askKeepOrDelete(QWidget *parent);

// The record button of the live player: starts a recording of the playing
// channel now (until the end of the running programme or for a fixed
// length) through the scheduled recordings, and stops it again. The
// recording belongs to the recording service: closing the player neither
// stops nor deletes it. Messages go out through message(); the screen shows
// them.
class LiveRecorder : public QObject {
    Q_OBJECT
public:
    // screen: the player screen the sheets belong to.
    explicit LiveRecorder(QWidget *screen);

    // The recording started here (null when none or after stopping it).
    RecordingTaskPtr recording() const { return m_task; }
    bool isRecording() const { return m_task && m_task->isRunning(); }

    // One press of the record button. channel is the variant that plays;
    // programmes its programme list.
    QCoro::Task<void> press(LiveChannelPtr channel, EpgEntryList programmes);

Q_SIGNALS:
    // Started, stopped or progressed (the badge and the button follow).
    void recordingChanged();
    // failure: the recording's end was no clean save (incomplete or failed).
    void message(const QString &text, bool failure = false);

public:
    // How long a notice of a recording that did not end cleanly stays.
    static constexpr int FailureNoticeMs = 12000;

private:
    void setTask(RecordingTaskPtr task);
    // Says how task ended once it has (at once when it already has).
    void sayEnd(const RecordingTaskPtr &task);

    QPointer<QWidget> m_screen;
    RecordingTaskPtr m_task;
    QMetaObject::Connection m_progress;
    QSet<const RecordingTask *> m_endWatched; // tasks whose end will be said
};

// "REC n MB" over the picture while the recorder's recording runs; hidden
// otherwise.
class RecordingBadge : public QWidget {
    Q_OBJECT
public:
    RecordingBadge(LiveRecorder *recorder, QWidget *parent);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // Top 64, right 16 over the parent.
    void place();

    QPointer<LiveRecorder> m_recorder;
    QString m_text;
};

} // namespace vyl
