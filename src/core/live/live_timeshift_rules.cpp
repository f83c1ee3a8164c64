/*
 * Works out archive requests, recording choices and the recording badge from the state and time
 * passed in, keeping nothing between calls.
 */
#include "core/live/live_timeshift_rules.h"

#include <cmath>

namespace vyl::timeshift {

namespace {
qint64 wholeMinutes(const QDateTime &a, const QDateTime &b)
{
    // Division drops the started minute: 119999 ms counts as 1, and a stop before the start never
    // gives more than 0.
    return a.msecsTo(b) / 60000;
}
} // namespace

std::optional<ArchiveRequest> resumeAfterPause(const PauseSituation &s, const QDateTime &now)
{
    if (s.inTimeshift || !s.hasArchive || !s.pausedAt)
        return std::nullopt;
    return ArchiveRequest{*s.pausedAt, int(wholeMinutes(*s.pausedAt, now)) + ResumeExtraMinutes};
}

EpgEntryPtr currentProgramme(const EpgEntryList &programmes, const QDateTime &now)
{
    // Where programmes overlap, the first in list order wins.
    for (const EpgEntryPtr &e : programmes)
        if (e && e->isNowAt(now))
            return e;
    return nullptr;
}

Restart restartProgramme(bool hasArchive, const EpgEntryList &programmes, const QDateTime &now)
{
    Restart r;
    if (!hasArchive)
        return r;
    const EpgEntryPtr current = currentProgramme(programmes, now);
    if (!current) {
        r.outcome = Restart::Outcome::NoProgramme;
        return r;
    }
    const qint64 m = wholeMinutes(current->start, current->stop);
    r.outcome = Restart::Outcome::FromStart;
    // A programme shorter than a minute, or with its stop before its start, asks for
    // ResumeExtraMinutes alone.
    r.request = ArchiveRequest{current->start, m > 0 ? int(m) + RestartExtraMinutes : ResumeExtraMinutes};
    r.title = current->title;
    return r;
}

QList<RecordChoice> recordChoices(const EpgEntryPtr &current, const QDateTime &now, const QString &defaultTitle)
{
    QList<RecordChoice> out;
    // The entry with 0 minutes ends at the programme's stop; the fixed lengths below count from
    // now and are offered even without a programme.
    if (current)
        out.append(RecordChoice{0, current->title, current->stop});
    const QString title = current ? current->title : defaultTitle;
    for (int minutes : RecordMinutes)
        out.append(RecordChoice{minutes, title, now.addSecs(qint64(minutes) * 60)});
    return out;
}

StopRecording stopRecordingAt(const QDateTime &startedAt, const QDateTime &now)
{
    // More than 59.999999 s: with millisecond times, a full minute.
    return startedAt.msecsTo(now) >= 60000 ? StopRecording::StopAndKeep : StopRecording::AskKeepOrDelete;
}

QString badgeText(qint64 bytes)
{
    // Adding 0.5 before the floor rounds halves up: 1572864 bytes are 1.5 and show as 2.
    const qint64 mb = qint64(std::floor(double(bytes) / 1048576.0 + 0.5));
    return QStringLiteral("REC %1 MB").arg(mb);
}

} // namespace vyl::timeshift
