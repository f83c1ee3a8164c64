#pragma once

#include "core/models/episode.h"
#include "core/models/series_item.h"
#include "core/profiles/viewing_data.h"
#include "core/recording/recording_service.h"
#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace vyl {

class L;

// The rules of the series page: which season and episodes it lists, where a
// series is resumed, which episode follows, what a download is made of and
// the texts of the page. Pure functions, no widgets.
namespace seriesdetail {

// The season numbers of the details, ascending (whatever order the
// provider delivered them in).
QList<int> seasonNumbers(const SeriesDetails &details);
// The season the page lists: the chosen one while the details hold it,
// else the lowest; none without seasons.
std::optional<int> shownSeason(const SeriesDetails &details, std::optional<int> chosen);
// The episodes of every season, seasons ascending, each season in the
// order of the details.
EpisodeList allEpisodes(const SeriesDetails &details);

// The episode a resume point names: in its season the first with the same
// id, else the first with the same number; none when neither exists.
EpisodePtr resumeEpisode(const SeriesDetails &details, const SeriesResume &resume);
// The episode after current: the next higher number in its season, else the
// lowest-numbered episode of the next higher season that has episodes.
EpisodePtr nextEpisode(const SeriesDetails &details, const Episode &current);

// Where an episode starts (ms): its own unfinished progress, else the series'
// resume point when that names the same season and number; 30 s or less
// (or nothing) is the beginning, 0.
qint64 startPositionMs(const Episode &episode, const std::optional<MediaProgress> &progress,
                       const std::optional<SeriesResume> &resume);

// The resume row: the episode it plays, the position it names and the
// "SxxEyy title" part of its label; none when no row is shown.
struct ResumeRow {
    EpisodePtr episode;
    qint64 positionMs = 0;
    QString code; // "S01E02 Title"
};
// resume: the series' resume point; currentEpisodeId: the episode in the
// player; resumeProgress: the unfinished progress of the resume's episode.
std::optional<ResumeRow> resumeRow(const SeriesDetails &details, const std::optional<SeriesResume> &resume,
                                   std::optional<int> currentEpisodeId,
                                   const std::optional<MediaProgress> &resumeProgress);
QString resumeLabel(const L &texts, const ResumeRow &row);

// The file extension of a download: the part after the last "." of the
// address's last path segment; "mp4" when there is none, it is empty or
// longer than 4 characters.
QString downloadExtension(const QString &url);
// One download record per episode, in the given order.
QList<EpisodeDownload> downloadRecords(const EpisodeList &episodes, const QString &seriesName);
// The notice of a started download: what, count and the count word.
QString downloadNotice(const L &texts, const QString &what, int count);

// Texts.
// dd.MM.yyyy; empty for a null date.
QString dateText(const QDateTime &date);
// "Name S01E02" (numbers above 99 are not cut).
QString episodeCode(const QString &seriesName, int season, int episodeNum);
// "S01E02".
QString seasonEpisode(int season, int episodeNum);
// Seconds to whole minutes, halves away from zero.
int roundedMinutes(int seconds);
// The release date, the running time and the unfinished progress, the parts
// that exist joined by " • ".
QString episodeSubtitle(const L &texts, const Episode &episode, const std::optional<MediaProgress> &progress);
// The details' release date, else the series' year, else "year unknown".
QString releaseLabel(const L &texts, const std::optional<SeriesDetails> &details, const SeriesItem &series);
// The details' plot, else the series' plot, else "no description".
QString description(const L &texts, const std::optional<SeriesDetails> &details, const SeriesItem &series);

} // namespace seriesdetail

} // namespace vyl
