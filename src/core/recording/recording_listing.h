#pragma once

#include "core/profiles/kids_filter.h"
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class L;

// What the index tells about one saved recording.
struct RecMeta {
    std::optional<QString> cover;
    std::optional<int> dur; // seconds
    std::optional<int> fsk;
    std::optional<QString> title; // the title the recording was made under
    bool incomplete = false;      // a live recording that did not end with its media
    std::optional<int> heldSecs;  // incomplete: what it holds of
    std::optional<int> askedSecs; // what was asked
    bool operator==(const RecMeta &) const = default;
};

// The values of one index entry; a value of the wrong type is left out
// alone, the others still count. All none without an entry.
RecMeta recMetaFrom(const std::optional<QJsonObject> &entry);
// The same for a file through the recording service's index.
QCoro::Task<RecMeta> recMeta(QString path);

// "N KB" from 1 byte to below 1 MB (at least 1 KB), so that a small file
// never looks empty; "N MB" below 1 GiB (whole MB, "0 MB" for nothing),
// else "N.NN GB".
QString formatBytes(qint64 bytes);
// Whole minutes below an hour, else hours and minutes; seconds are dropped.
QString formatDuration(const L &texts, qint64 seconds);

// A file's name without its extension (a name whose only dot comes first
// stays whole).
QString recordingDisplayName(const QString &path);
// The name a saved recording is listed under: the title it was made under
// when the index holds one, followed, for a live recording whose file name
// carries its start time, by that time ("Tatort · 05.01.2026 20:15");
// without a title the file's name without its extension.
QString savedDisplayName(const QString &path, const std::optional<QString> &title);
// The last non-empty segment of a folder path.
QString folderDisplayName(const QString &path);

// One direct entry of the recordings folder as found on disk. Links are
// never listed.
struct SavedScan {
    QString path;
    bool folder = false;
    QStringList files; // folders: direct files without ".meta.json", by name
};

// The recordings folder's entries, by full path from Z to A; folders
// without files are left out. Empty when the folder cannot be listed.
QList<SavedScan> scanRecordingsFolder(const QString &dir);
// A series folder's files (without ".meta.json"), by full path from A to Z.
QStringList seriesEpisodes(const QString &folder);

// One row of the saved list.
struct SavedEntry {
    QString path;
    bool folder = false;
    RecMeta meta;      // folders: the cover of their first file only
    int count = 0;     // folders: the number of files
    QStringList files; // folders: the files the count stands for
};

using MetaLookup = std::function<std::optional<QJsonObject>(const QString &path)>;

// Whether the kids filter lets a recording through, by its index entry
// (owner and age rating; without an entry a kids profile does not see it).
bool recordingAllowed(const std::optional<QJsonObject> &entry, const KidsFilter &kids);
// The rows a profile sees: a kids profile keeps the files that the kids
// filter lets through (its own, within its age limit) and the folders
// holding at least one of them.
QList<SavedEntry> savedEntries(const QList<SavedScan> &scan, const MetaLookup &meta, const KidsFilter &kids);
// Scans dir and reads the index through the recording service.
QCoro::Task<QList<SavedEntry>> loadSavedEntries(QString dir, KidsFilter kids);

// The running tasks a profile sees (a kids profile its own), newest first.
QList<RecordingTaskPtr> runningTasksFor(const QList<RecordingTaskPtr> &tasks, const KidsFilter &kids);
// The saved rows without the files that one of runningTasks still writes
// (the file itself, or the "<file>.part" of a download).
QList<SavedEntry> withoutRunningFiles(const QList<SavedEntry> &entries, const QList<RecordingTaskPtr> &runningTasks);

// The failed live recordings a profile sees (a kids profile its own).
QList<FailedRecording> failedRecordingsFor(const QList<FailedRecording> &failed, const KidsFilter &kids);
// Why a failed recording failed, and when it ran, in the interface's language.
QString failedRecordingReason(const FailedRecording &failed, const L &texts);
QString failedRecordingTime(const FailedRecording &failed, const L &texts);
// What the viewer is told once a live recording has ended: saved (with its
// file), incomplete (how much it holds, and why) or failed (why). None
// while it runs, and for one the viewer threw away.
std::optional<QString> recordingEndText(const RecordingTask &task, const L &texts);
// What the viewer is told of a task that ended as error, in the
// interface's language: nothing came, the channel cut it short, or it
// failed otherwise. None for a task that did not fail.
std::optional<QString> recordingFailureText(const RecordingProgress &progress, const L &texts);

// What a running task's row shows of its progress: "x of y" and the share
// written (per mille, 0 to 1000) when the total is known, else the bytes alone.
struct ProgressLine {
    QString text;
    std::optional<int> permille;
};
ProgressLine progressLine(const RecordingProgress &progress, const L &texts);
// A planned recording's time in local time: its start as "dd.MM. HH:mm" to
// its end as "HH:mm".
QString plannedTimeRange(const ScheduledRecording &entry, const L &texts);

// The second line of a saved row: a folder's number of episodes, else the
// duration (when known and above zero) and the size, joined by "  •  ".
// An incomplete recording says so at the end, with how much it holds of
// how much was asked when the index knows.
QString savedRowSubtitle(bool folder, int count, std::optional<int> durationSecs, qint64 size, const L &texts,
                         bool incomplete = false, std::optional<int> heldSecs = {}, std::optional<int> askedSecs = {});
// The symbol a saved row shows without a cover: a series folder, a live
// recording (".ts") or a movie.
QString savedRowIcon(bool folder, const QString &path);

// The stream addresses of the live channels that kids lets through.
QSet<QString> allowedChannelAddresses(const LiveChannelList &channels, const KidsFilter &kids);
// The same from the shared live channel list, with the key that opens
// sealed addresses loaded; none when the list cannot be had (a kids profile
// then sees no planned recording that needs it). An empty set without
// asking for a profile that is not a kids profile.
QCoro::Task<std::optional<QSet<QString>>> loadAllowedChannelAddresses(KidsFilter kids);

// Whether kids lets a planned entry's channel through, judged by what the
// plan keeps (the channel's name and category); none for an entry of an
// older plan that keeps no category: the channel list must tell.
std::optional<bool> plannedChannelAllowed(const ScheduledRecording &entry, const KidsFilter &kids);
// Whether the planned entries a kids profile sees depend on the channel
// list (some entry keeps no category).
bool plannedNeedsChannelList(const QList<ScheduledRecording> &planned, const KidsFilter &kids);

// The address a planned entry records from (none when it cannot be built).
using PlannedAddress = std::function<std::optional<QString>(const ScheduledRecording &entry)>;
// The planned entries a profile sees, in list order: every entry, whoever
// planned it; a kids profile only those whose channel it may see: by the
// category the entry keeps, or, for an entry that keeps none, when the
// address it records from is one of allowedAddresses. The others stay
// planned and record all the same.
QList<ScheduledRecording> plannedEntriesFor(const QList<ScheduledRecording> &planned, const KidsFilter &kids,
                                            const QSet<QString> &allowedAddresses,
                                            const PlannedAddress &addressOf = {});

// Whether a profile may cancel a planned recording: a kids profile only
// its own, every other profile any.
bool mayCancelPlanned(const ScheduledRecording &entry, const std::optional<QString> &kidsOwner);

// Deletes a series folder's counted files and the ".meta.json" beside each
// ("<file>.meta.json" and "<name without extension>.meta.json"), then the
// folder when nothing else is left in it. Anything else in the folder stays;
// a link is removed, never followed. Returns the number of files removed.
int deleteSeries(const QString &folder, const QStringList &files);

} // namespace vyl
