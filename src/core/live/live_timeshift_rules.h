#pragma once

#include "core/models/epg_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace vyl::timeshift {

// The decisions of pausing, continuing through the archive, restarting a
// programme and recording on the live player, without widgets or player.

// How long a continued pause asks the archive for beyond the paused time.
inline constexpr int ResumeExtraMinutes = 180;
// Added to a restarted programme's own length.
inline constexpr int RestartExtraMinutes = 5;

// Opens the archive address from start for minutes.
struct ArchiveRequest {
    QDateTime start;
    int minutes = 0;
    bool operator==(const ArchiveRequest &) const = default;
};

// What continuing after a pause does: none plays the player on (no archive,
// already in the archive, or no pause time); else the archive from the
// paused moment for the minutes paused plus 180.
struct PauseSituation {
    bool inTimeshift = false;
    bool hasArchive = false;
    std::optional<QDateTime> pausedAt;
};
std::optional<ArchiveRequest> resumeAfterPause(const PauseSituation &s, const QDateTime &now);

// The running programme: the first entry of the list that runs at now.
EpgEntryPtr currentProgramme(const EpgEntryList &programmes, const QDateTime &now);

// Restarting the running programme.
struct Restart {
    enum class Outcome { NoArchive, NoProgramme, FromStart } outcome = Outcome::NoArchive;
    ArchiveRequest request; // FromStart only
    QString title;          // FromStart only
};
Restart restartProgramme(bool hasArchive, const EpgEntryList &programmes, const QDateTime &now);

// One choice of the record sheet: a title and an end time; minutes is 0 for
// "until the end of the running programme".
struct RecordChoice {
    int minutes = 0;
    QString title;
    QDateTime end;
    bool operator==(const RecordChoice &) const = default;
};
inline constexpr int RecordMinutes[] = {30, 45, 60, 90, 120};
// The running programme (when known) then the five fixed lengths, titled
// with the programme's title or defaultTitle.
QList<RecordChoice> recordChoices(const EpgEntryPtr &current, const QDateTime &now, const QString &defaultTitle);

// What the record button does while a recording runs: stop it and keep the
// file once it is a minute old, else ask keep or delete.
enum class StopRecording { StopAndKeep, AskKeepOrDelete };
StopRecording stopRecordingAt(const QDateTime &startedAt, const QDateTime &now);

// The recording badge: "REC n MB" with whole MiB, halves upwards.
QString badgeText(qint64 bytes);

} // namespace vyl::timeshift
