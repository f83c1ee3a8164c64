#pragma once

#include "core/recording/deadline_timer.h"
#include "core/recording/recording_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

class SecretBox;

// A planned live recording of "scheduled_recordings.json".
struct ScheduledRecording {
    QString id; // microseconds since the epoch when scheduled, base 36
    QString channelName;
    QString streamUrl; // as given, or as stored (see storedAddress)
    QString title = QStringLiteral("Aufnahme");
    QDateTime start;
    QDateTime end;
    QString owner; // id of the profile that scheduled it; empty in older files
    // The category of the channel when it was scheduled ("" for a channel
    // without one), so that the plan alone tells whom the entry may show
    // to; none in older files.
    std::optional<QString> categoryId;

    // None for an element that is not an object, lacks "id", "streamUrl",
    // "start" or "end", holds a member of the wrong type or a time outside
    // the range of dates.
    static std::optional<ScheduledRecording> fromJson(const QJsonValue &value);
    // The form an address takes in the file, which never holds access
    // data: a live address of an account of the settings becomes
    // AccountScheme + the account's key + "/" + the stream's part (for an
    // M3U playlist that carries the login, an address of its server that
    // holds the login's user name and password as a run anywhere in its
    // path keeps that path with a mark in place of the run); an address
    // whose part beside the account still carries access data (a second
    // copy of the login, the password in its query or fragment), and any
    // other address carrying access data, is sealed by box (empty when box
    // has no lasting key: the entry is then not written); others stay as
    // they are. A reference of an older file that carries access data
    // beside it is sealed as it is. Takes time in proportion to the
    // address's length.
    static QString storedAddress(const QString &address, const SecretBox *box);
    // The address to record from a stored one (also a sealed reference),
    // built from the settings' current access data; none when its account
    // or key is missing.
    static std::optional<QString> playableAddress(const QString &stored, const SecretBox *box);
    static constexpr const char *AccountScheme = "konto:";
    // The longest stream address a plan takes; servers refuse far shorter
    // request lines.
    static constexpr qsizetype MaxAddressLength = 8192;

    // Starts at or before now and ends after it.
    bool dueAt(const QDateTime &now) const { return start <= now && end > now; }
    bool operator==(const ScheduledRecording &) const = default;
};

// Why schedule() refused a request: its stream address is longer than
// ScheduledRecording::MaxAddressLength.
class AddressTooLongError : public std::runtime_error {
public:
    explicit AddressTooLongError(qsizetype length);
    qsizetype length;
};

// Why schedule() refused a request: the plan file could not be written, so
// the entry would be gone after a restart. what() says why.
class PlanNotStoredError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What to record: a channel from start to end.
struct ScheduleRequest {
    QString channelName;
    QDateTime end;
    QDateTime start;
    QString streamUrl;
    QString title;
    std::optional<QString> categoryId; // the channel's category, when known
};

// Turns planned recordings into live recordings of the RecordingService
// while the application runs: a timer begins each at its start and another
// stops it at its end. The plan survives restarts in
// "scheduled_recordings.json". UI thread only.
class ScheduledRecordingService : public QObject {
    Q_OBJECT
public:
    static ScheduledRecordingService &instance();

    static constexpr const char *FileName = "scheduled_recordings.json";

    // Reads the plan, drops past entries, arms the rest (due ones begin at
    // once) and rewrites the file. A missing file leaves the plan empty.
    QCoro::Task<void> init();
    // Adds an entry and writes the file; returns the task when the
    // recording began at once, else null. Throws AddressTooLongError, and
    // changes nothing, for a stream address longer than MaxAddressLength.
    // Throws PlanNotStoredError when the file cannot be written for an entry
    // that begins later: the entry is then not kept.
    QCoro::Task<RecordingTaskPtr> schedule(ScheduleRequest request);
    // Stops and removes the entry (a running recording keeps its file).
    QCoro::Task<void> cancel(QString id);

    const QList<ScheduledRecording> &planned() const { return m_planned; }
    // The task recording an entry, or null.
    RecordingTaskPtr runningTask(const QString &id) const;
    bool hasStartTimer(const QString &id) const { return m_startTimers.count(id) > 0; }
    bool hasStopTimer(const QString &id) const { return m_stopTimers.count(id) > 0; }

    // Tests: forgets the plan, the timers and the file.
    void resetForTest();

Q_SIGNALS:
    void plannedChanged();
    // A planned entry's recording began (also one that began at once).
    void recordingBegan(const vyl::ScheduledRecording &entry, const vyl::RecordingTaskPtr &task);

private:
    ScheduledRecordingService() = default;

    QString newId() const;
    void publish(QList<ScheduledRecording> list);
    void removeEntry(const QString &id);
    void arm(const ScheduledRecording &entry);
    QCoro::Task<RecordingTaskPtr> begin(ScheduledRecording entry);
    // Writes the file; the failure's text when it could not be written.
    QCoro::Task<QString> persist();

    QList<ScheduledRecording> m_planned;
    std::map<QString, std::unique_ptr<DeadlineTimer>> m_startTimers;
    std::map<QString, std::unique_ptr<DeadlineTimer>> m_stopTimers;
    std::map<QString, RecordingTaskPtr> m_running;
    QString m_file; // set by init
    // Entries read from the file: written back as they were when their
    // address cannot be stored anew with a lasting key.
    QSet<QString> m_readFromFile;
    quint64 m_generation = 0;
};

} // namespace vyl
