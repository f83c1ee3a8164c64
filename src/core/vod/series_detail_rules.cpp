/*
 * Holds the decisions behind a series page: which season is shown, which episode follows or is
 * resumed and where it starts, plus download records and label texts. Season order comes from
 * seasonNumbers, on which the season choice, the full episode list and the search for the next
 * episode rely. The functions keep no state; progress and resume data are passed in by the caller.
 */
#include "core/vod/series_detail_rules.h"

#include "core/recording/file_player_rules.h"
#include "l10n/app_localizations.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace vyl::seriesdetail {

namespace {

// The limit itself is excluded: a stored 30000 ms starts from the beginning, 30001 resumes.
constexpr qint64 LeastStartMs = 30'000;
constexpr qsizetype MaxExtensionChars = 4;

QString twoDigits(int n)
{
    // Pads to at least two digits without cutting: 3 becomes "03", 100 stays "100".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<int> seasonNumbers(const SeriesDetails &details)
{
    QList<int> numbers;
    for (const auto &season : details.episodes)
        if (!numbers.contains(season.number))
            numbers.append(season.number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::optional<int> shownSeason(const SeriesDetails &details, std::optional<int> chosen)
{
    const QList<int> numbers = seasonNumbers(details);
    if (numbers.isEmpty())
        return std::nullopt;
    // A choice that these details do not contain falls back to the lowest season number.
    if (chosen && numbers.contains(*chosen))
        return chosen;
    return numbers.first();
}

EpisodeList allEpisodes(const SeriesDetails &details)
{
    EpisodeList all;
    // Seasons follow in ascending number; inside a season the order is the one details.season()
    // gives.
    for (int number : seasonNumbers(details))
        all.append(details.season(number));
    return all;
}

EpisodePtr resumeEpisode(const SeriesDetails &details, const SeriesResume &resume)
{
    const EpisodeList season = details.season(resume.season);
    // Two passes, so a matching id wins even when an earlier entry has the same episode number.
    // The number serves only when the id is not found.
    for (const auto &ep : season)
        if (ep->id == resume.episodeId)
            return ep;
    for (const auto &ep : season)
        if (ep->episodeNum == resume.episodeNum)
            return ep;
    return nullptr;
}

EpisodePtr nextEpisode(const SeriesDetails &details, const Episode &current)
{
    // Scans the whole list, so episodes need not be sorted: above 5, the list 3, 7, 6 gives 6.
    // Without a lower bound it returns the lowest episode, and null for an empty list.
    auto lowestAbove = [](const EpisodeList &list, std::optional<int> above) {
        EpisodePtr best;
        for (const auto &ep : list)
            if ((!above || ep->episodeNum > *above) && (!best || ep->episodeNum < best->episodeNum))
                best = ep;
        return best;
    };
    if (EpisodePtr next = lowestAbove(details.season(current.season), current.episodeNum))
        return next;
    // A later season without episodes yields null and the search moves on to the one after it.
    for (int number : seasonNumbers(details))
        if (number > current.season)
            if (EpisodePtr first = lowestAbove(details.season(number), std::nullopt))
                return first;
    return nullptr;
}

qint64 startPositionMs(const Episode &episode, const std::optional<MediaProgress> &progress,
                       const std::optional<SeriesResume> &resume)
{
    std::optional<qint64> start;
    // The episode's own progress takes precedence even when it is short: progress at 10000 ms with
    // a resume entry at 900000 starts at 0, because the resume entry is not consulted.
    if (progress)
        start = progress->pos;
    else if (resume && resume->season == episode.season && resume->episodeNum == episode.episodeNum)
        start = resume->pos;
    return start && *start > LeastStartMs ? *start : 0;
}

std::optional<ResumeRow> resumeRow(const SeriesDetails &details, const std::optional<SeriesResume> &resume,
                                   std::optional<int> currentEpisodeId,
                                   const std::optional<MediaProgress> &resumeProgress)
{
    if (!resume)
        return std::nullopt;
    // The episode already current needs no row offering to resume it.
    if (currentEpisodeId && resume->episodeId == *currentEpisodeId)
        return std::nullopt;
    EpisodePtr episode = resumeEpisode(details, *resume);
    if (!episode)
        return std::nullopt;
    ResumeRow row;
    row.episode = std::move(episode);
    // The position prefers the separate progress, while the code below takes number and title from
    // the resume entry, not from the episode found.
    row.positionMs = resumeProgress ? resumeProgress->pos : resume->pos;
    row.code = seasonEpisode(resume->season, resume->episodeNum) + QLatin1Char(' ') + resume->title;
    return row;
}

QString resumeLabel(const L &texts, const ResumeRow &row)
{
    QString label = row.code;
    // At position 0 the label names the episode without a time.
    if (row.positionMs != 0)
        label += QLatin1Char(' ') + texts.vsFromTime(fileplayer::timeText(row.positionMs));
    return texts.vsResumeEpisode(label);
}

QString downloadExtension(const QString &url)
{
    // path() leaves out the query, so "12.mkv?x=a.ts" still gives "mkv".
    const QString path = QUrl(url).path();
    // Only the file name counts: a dot in a folder name is no extension.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("mp4");
    const QString ext = name.mid(dot + 1);
    // "film." has an empty ending and "film.backup" one of six characters; both become "mp4".
    if (ext.isEmpty() || ext.size() > MaxExtensionChars)
        return QStringLiteral("mp4");
    return ext;
}

QList<EpisodeDownload> downloadRecords(const EpisodeList &episodes, const QString &seriesName)
{
    QList<EpisodeDownload> records;
    records.reserve(episodes.size());
    for (const auto &ep : episodes) {
        EpisodeDownload d;
        d.dur = ep->durationSecs;
        d.ext = downloadExtension(ep->url);
        // Gives a title such as "Name S01E03 Title".
        d.title = episodeCode(seriesName, ep->season, ep->episodeNum) + QLatin1Char(' ') + ep->title;
        d.url = ep->url;
        records.append(std::move(d));
    }
    return records;
}

QString downloadNotice(const L &texts, const QString &what, int count)
{
    // Only exactly 1 takes the singular; 0 is worded as a plural.
    return texts.vsDownloadingWhat(what, count, count == 1 ? texts.vsEpisodeSingular() : texts.vsEpisodePlural());
}

QString dateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return date.date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString seasonEpisode(int season, int episodeNum)
{
    return QLatin1Char('S') + twoDigits(season) + QLatin1Char('E') + twoDigits(episodeNum);
}

QString episodeCode(const QString &seriesName, int season, int episodeNum)
{
    return seriesName + QLatin1Char(' ') + seasonEpisode(season, episodeNum);
}

int roundedMinutes(int seconds)
{
    // Halves round up for positive lengths: 90 s gives 2 minutes, 89 s gives 1, and 20 s gives 0.
    return int(std::lround(double(seconds) / 60.0));
}

QString episodeSubtitle(const L &texts, const Episode &episode, const std::optional<MediaProgress> &progress)
{
    // Missing parts are not added at all, so join never leaves a stray separator.
    QStringList parts;
    if (episode.releaseDate.isValid())
        parts.append(dateText(episode.releaseDate));
    if (episode.durationSecs && *episode.durationSecs > 0)
        parts.append(texts.vsMinutesShort(roundedMinutes(*episode.durationSecs)));
    if (progress)
        parts.append(texts.vsWatchedUntil(fileplayer::timeText(progress->pos)));
    return parts.join(QStringLiteral(" • "));
}

QString releaseLabel(const L &texts, const std::optional<SeriesDetails> &details, const SeriesItem &series)
{
    // The start date from the details beats the year of the list entry, which is also used while
    // no details are present.
    if (details && details->releaseDate.isValid())
        return texts.vsStartedOn(dateText(details->releaseDate));
    if (series.year)
        return QString::number(*series.year);
    return texts.vsYearUnknown();
}

QString description(const L &texts, const std::optional<SeriesDetails> &details, const SeriesItem &series)
{
    // Trimming serves the test only: a plot of mere blanks counts as missing, but a real one is
    // returned unchanged.
    if (details && !details->plot.trimmed().isEmpty())
        return details->plot;
    if (!series.plot.trimmed().isEmpty())
        return series.plot;
    return texts.vsNoDescription();
}

} // namespace vyl::seriesdetail
