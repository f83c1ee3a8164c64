/*
 * Prepares the saved, planned, running and failed recordings for display and applies the
 * KidsFilter to them. For saved ones, scanRecordingsFolder() reads the disk, loadSavedEntries()
 * fetches the index entry of each file found, and savedEntries() filters and combines the two.
 * Planned ones are judged by their own category where they have one, otherwise by whether their
 * address is in a set of allowed channel addresses, which must be loaded before
 * plannedEntriesFor() runs. Other functions turn sizes, times and end states into text, and
 * deleteSeries() removes a folder's recordings.
 */
#include "core/recording/recording_listing.h"
#include "core/recording/recording_names.h"

#include "core/catalogue/live_channel_library.h"
#include "core/config/adult_filter.h"
#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Ending of the side files that lie next to recordings. Listings skip them, and deleteSeries()
// removes them together with their recording.
const QLatin1String MetaSuffix(".meta.json");

std::optional<int> intOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bounds lie just outside int's range because the fraction is cut off afterwards:
    // 2147483647.9 still becomes 2147483647, while 2147483648.0 is refused. Casting a value beyond
    // the range would be undefined behaviour.
    if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0)
        return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

// Direct entries of dir that are no links.
QFileInfoList directEntries(const QString &dir, QDir::Filters kinds)
{
    return QDir(dir).entryInfoList(kinds | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

QStringList filesOf(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &fi : directEntries(folder, QDir::Files))
        if (!fi.fileName().endsWith(MetaSuffix))
            files.append(fi.filePath());
    return files;
}

} // namespace

// Checks each field on its own, so a value of the wrong kind is dropped without losing the others.
// No entry gives a default RecMeta.
RecMeta recMetaFrom(const std::optional<QJsonObject> &entry)
{
    RecMeta m;
    if (!entry)
        return m;
    const QJsonValue cover = entry->value(QLatin1String("cover"));
    if (cover.isString())
        m.cover = cover.toString();
    m.dur = intOf(entry->value(QLatin1String("dur")));
    m.fsk = intOf(entry->value(QLatin1String("fsk")));
    const QJsonValue title = entry->value(QLatin1String("title"));
    if (title.isString() && !title.toString().trimmed().isEmpty())
        m.title = title.toString().trimmed();
    m.incomplete = entry->value(QLatin1String(RecordingService::IncompleteKey)).toBool();
    // The two lengths are read only for an incomplete recording, so a complete one never carries
    // them, even if its entry still has the keys.
    if (m.incomplete) {
        m.heldSecs = intOf(entry->value(QLatin1String(RecordingService::HeldKey)));
        m.askedSecs = intOf(entry->value(QLatin1String(RecordingService::AskedKey)));
    }
    return m;
}

QCoro::Task<RecMeta> recMeta(QString path)
{
    co_return recMetaFrom(co_await RecordingService::instance().metaOf(path));
}

QString formatBytes(qint64 bytes)
{
    constexpr qint64 GiB = 1073741824;
    // Below a megabyte in kilobytes: a small recording never looks empty.
    const qint64 kb = (bytes + 512) / 1024;
    // kb is rounded to the nearest: 700 bytes give 1, while 300 give 0 and are raised to 1. From
    // 1,048,064 bytes on it reaches 1024 and the next branch shows "1 MB"; 0 bytes also go there
    // and show "0 MB".
    if (bytes > 0 && kb < 1024)
        return QString::number(std::max<qint64>(1, kb)) + QStringLiteral(" KB");
    if (bytes < GiB)
        return QString::number(std::llround(double(bytes) / 1048576.0)) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(GiB), 'f', 2) + QStringLiteral(" GB");
}

QString savedRowSubtitle(bool folder, int count, std::optional<int> durationSecs, qint64 size, const L &texts,
                         bool incomplete, std::optional<int> heldSecs, std::optional<int> askedSecs)
{
    if (folder)
        return texts.libseriesEpisodeCount(count);
    QStringList parts;
    if (durationSecs && *durationSecs > 0)
        parts.append(formatDuration(texts, *durationSecs));
    parts.append(formatBytes(size));
    // The detailed text needs both lengths and a requested length above 0; otherwise the plain
    // note is used. The seconds are widened before multiplying, since an int would overflow above
    // 2,147,483 s.
    if (incomplete && heldSecs && askedSecs && *askedSecs > 0)
        parts.append(texts.libincompleteHeld(recordingSpanText(texts, qint64(*heldSecs) * 1000),
                                             recordingSpanText(texts, qint64(*askedSecs) * 1000)));
    else if (incomplete)
        parts.append(texts.libincomplete());
    return parts.join(QStringLiteral("  •  "));
}

QString savedRowIcon(bool folder, const QString &path)
{
    if (folder)
        return QStringLiteral("video_library");
    return path.endsWith(QLatin1String(".ts")) ? QStringLiteral("tv") : QStringLiteral("movie");
}

QList<FailedRecording> failedRecordingsFor(const QList<FailedRecording> &failed, const KidsFilter &kids)
{
    QList<FailedRecording> out;
    // No age rating is passed for a failed recording, so the filter has only the owner to go by.
    for (const FailedRecording &f : failed)
        if (kids.allowsRecording(f.owner, std::nullopt))
            out.append(f);
    return out;
}

QString failedRecordingReason(const FailedRecording &failed, const L &texts)
{
    // recordingFailureText() answers only for the error state, so the stored fault is wrapped in a
    // progress of that state. Failed entries and live tasks thus share one wording.
    RecordingProgress p;
    p.state = RecordingState::error;
    p.fault = failed.fault;
    return recordingFailureText(p, texts).value_or(QString());
}

QString failedRecordingTime(const FailedRecording &failed, const L &texts)
{
    return texts.libtimeRange(
        l10n::leftToRight(texts, failed.start.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm"))),
        l10n::leftToRight(texts, failed.end.toLocalTime().toString(QStringLiteral("HH:mm"))));
}

std::optional<QString> recordingEndText(const RecordingTask &task, const L &texts)
{
    const RecordingProgress &p = task.progress();
    // No text means there is nothing to report: the task still runs, was cancelled, or finished
    // with its file marked for deletion.
    switch (p.state) {
    case RecordingState::running:
    case RecordingState::cancelled:
        return std::nullopt;
    case RecordingState::done:
        if (task.deleteOnStop())
            return std::nullopt;
        return texts.liveRecordingSaved(task.file());
    case RecordingState::incomplete:
        // An incomplete state may come without a measured shortfall, which leaves only the general
        // text.
        if (p.shortfall)
            return recordingIncompleteText(texts, *p.shortfall);
        return texts.libincomplete();
    case RecordingState::error:
        return recordingFailureText(p, texts);
    }
    return std::nullopt;
}

std::optional<QString> recordingFailureText(const RecordingProgress &p, const L &texts)
{
    if (p.state != RecordingState::error)
        return std::nullopt;
    if (p.fault == RecordingFault::noMedia)
        return texts.recordingFailedNoMedia();
    return texts.recordingFailed();
}

ProgressLine progressLine(const RecordingProgress &p, const L &texts)
{
    if (!p.total)
        return {formatBytes(p.bytes), std::nullopt};
    // The second value is in thousandths: 50 of 200 bytes give 250. A total of 0 is divided as 1,
    // and the clamp holds the value at 1000 when more bytes arrive than were announced.
    return {texts.libbytesOfTotal(formatBytes(p.bytes), formatBytes(*p.total)),
            int(std::clamp<qint64>(p.bytes * 1000 / std::max<qint64>(1, *p.total), 0, 1000))};
}

QString plannedTimeRange(const ScheduledRecording &entry, const L &texts)
{
    return texts.libtimeRange(
        l10n::leftToRight(texts, entry.start.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm"))),
        l10n::leftToRight(texts, entry.end.toLocalTime().toString(QStringLiteral("HH:mm"))));
}

QString formatDuration(const L &texts, qint64 seconds)
{
    // Left-over seconds are dropped, not rounded: 3725 s give 1 hour 2 minutes, and 59 s give 0
    // minutes.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours < 1)
        return texts.libdurationMinutes(int(minutes));
    return texts.libdurationHoursMinutes(int(hours), int(minutes));
}

QString recordingDisplayName(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last ending is cut, so "a.b.ts" becomes "a.b". A name whose only dot comes first,
    // such as ".ts", stays whole instead of becoming empty.
    return dot > 0 ? name.left(dot) : name;
}

// Adds the start time to the title, reading it back from the file name. This works only while the
// pattern below matches the way recordings are named; a name of another form shows the title
// alone, and without a title the file name is shown.
QString savedDisplayName(const QString &path, const std::optional<QString> &title)
{
    const QString name = recordingDisplayName(path);
    if (!title)
        return name;
    // "<safe title>_<yyyy-MM-dd_HH-mm>", perhaps with " (2)" for a second
    // recording of the same minute.
    const QString prefix = recording::safeName(*title) + QLatin1Char('_');
    // The title is compared in its safeName() form because the file name holds that form, while
    // the untouched title is what gets displayed.
    if (!name.startsWith(prefix))
        return *title;
    static const QRegularExpression stamp(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})(?: \(\d+\))?$)"));
    const QRegularExpressionMatch m = stamp.match(name.mid(prefix.size()));
    if (!m.hasMatch())
        return *title;
    const QDateTime start(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                          QTime(m.captured(4).toInt(), m.captured(5).toInt()));
    // The pattern checks only digits, so a month of 13 gets this far and is caught here.
    if (!start.isValid())
        return *title;
    return *title + QStringLiteral(" · ") + start.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString folderDisplayName(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QList<SavedScan> scanRecordingsFolder(const QString &dir)
{
    QFileInfoList entries = directEntries(dir, QDir::Files | QDir::Dirs);
    // Descending by path, replacing the ascending order of directEntries(). savedEntries() and
    // withoutRunningFiles() keep the order they are given.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.filePath() > b.filePath(); });
    QList<SavedScan> out;
    for (const QFileInfo &fi : entries) {
        if (fi.isDir()) {
            SavedScan s{fi.filePath(), true, filesOf(fi.filePath())};
            // A folder that is empty or holds only side files is left out. Folders inside it are
            // not searched.
            if (!s.files.isEmpty())
                out.append(std::move(s));
        } else if (fi.isFile() && !fi.fileName().endsWith(MetaSuffix)) {
            out.append(SavedScan{fi.filePath(), false, {}});
        }
    }
    return out;
}

QStringList seriesEpisodes(const QString &folder)
{
    QStringList files = filesOf(folder);
    std::sort(files.begin(), files.end());
    return files;
}

bool recordingAllowed(const std::optional<QJsonObject> &entry, const KidsFilter &kids)
{
    // A missing entry or an owner that is not a string counts as no owner; the filter decides what
    // that means.
    const QJsonValue owner = entry ? entry->value(QLatin1String("owner")) : QJsonValue();
    return kids.allowsRecording(owner.isString() ? std::optional(owner.toString()) : std::nullopt,
                                recMetaFrom(entry).fsk);
}

QList<SavedEntry> savedEntries(const QList<SavedScan> &scan, const MetaLookup &meta, const KidsFilter &kids)
{
    auto owns = [&](const QString &file) { return recordingAllowed(meta(file), kids); };
    QList<SavedEntry> out;
    for (const SavedScan &s : scan) {
        SavedEntry e;
        e.path = s.path;
        e.folder = s.folder;
        if (s.folder) {
            // Guards the first() call below, as a scan passed in from elsewhere may hold an empty
            // folder.
            if (s.files.isEmpty())
                continue;
            // For a child, one allowed file is enough to keep the folder.
            if (kids.isKids() && std::none_of(s.files.begin(), s.files.end(), owns))
                continue;
            // Only the cover is taken from the first file. Its title and length describe a single
            // episode, so they stay unset for the folder.
            e.meta.cover = recMetaFrom(meta(s.files.first())).cover;
            e.count = int(s.files.size());
            e.files = s.files;
        } else {
            if (kids.isKids() && !owns(s.path))
                continue;
            e.meta = recMetaFrom(meta(s.path));
        }
        out.append(std::move(e));
    }
    return out;
}

QCoro::Task<QList<SavedEntry>> loadSavedEntries(QString dir, KidsFilter kids)
{
    const QList<SavedScan> scan = scanRecordingsFolder(dir);
    // Index entries are collected up front because savedEntries() looks them up through a plain
    // function, which cannot await. Paths are the keys, so the lookup must use them exactly as the
    // scan spelled them.
    QHash<QString, std::optional<QJsonObject>> index;
    for (const SavedScan &s : scan) {
        const QStringList paths = s.folder ? s.files : QStringList{s.path};
        for (const QString &p : paths)
            index.insert(p, co_await RecordingService::instance().metaOf(p));
    }
    co_return savedEntries(
        scan, [&index](const QString &p) { return index.value(p); }, kids);
}

QList<RecordingTaskPtr> runningTasksFor(const QList<RecordingTaskPtr> &tasks, const KidsFilter &kids)
{
    QList<RecordingTaskPtr> out;
    for (const RecordingTaskPtr &t : tasks)
        if (t && t->isRunning() && kids.allowsRecording(t->owner(), std::nullopt))
            out.append(t);
    return out;
}

QList<SavedEntry> withoutRunningFiles(const QList<SavedEntry> &entries, const QList<RecordingTaskPtr> &runningTasks)
{
    QList<SavedEntry> out;
    for (const SavedEntry &e : entries) {
        // Both sides are made absolute so that a relative and an absolute spelling of one file
        // compare equal. Folders stay listed even while a task writes into them.
        const QString path = QFileInfo(e.path).absoluteFilePath();
        // A download writes "<file>.part" until it is complete.
        const bool written = !e.folder && std::any_of(runningTasks.begin(), runningTasks.end(), [&](const auto &t) {
            const QString target = QFileInfo(t->file()).absoluteFilePath();
            return path == target || path == target + QLatin1String(".part");
        });
        if (!written)
            out.append(e);
    }
    return out;
}

QSet<QString> allowedChannelAddresses(const LiveChannelList &channels, const KidsFilter &kids)
{
    QSet<QString> out;
    for (const LiveChannelPtr &c : kids.channels(channels))
        if (c && !c->url.isEmpty())
            out.insert(c->url);
    return out;
}

QCoro::Task<std::optional<QSet<QString>>> loadAllowedChannelAddresses(KidsFilter kids)
{
    // The empty set is no refusal here: plannedEntriesFor() returns everything without looking at
    // the set when the filter is not a child's.
    if (!kids.isKids())
        co_return QSet<QString>();
    LiveChannelList channels;
    try {
        // The key that opens sealed addresses of planned entries.
        if (const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox())
            co_await box->ensureKey();
        channels = co_await LiveChannelLibrary::instance().get();
    } catch (const std::exception &) {
        co_return std::nullopt; // no channel list: no channel counts as allowed
    }
    // Filtering the channels runs on a worker thread. List and filter are handed over by value, so
    // the worker does not refer to locals of this coroutine.
    co_return co_await QtConcurrent::run(
        [](LiveChannelList list, KidsFilter filter) { return allowedChannelAddresses(list, filter); },
        std::move(channels), std::move(kids));
}

std::optional<bool> plannedChannelAllowed(const ScheduledRecording &entry, const KidsFilter &kids)
{
    if (!kids.isKids())
        return true;
    // Without a category the entry cannot be judged by itself; no value tells the caller to
    // compare its address with the allowed channels instead.
    if (!entry.categoryId)
        return std::nullopt;
    return kids.allows(KidsRecord{kids_section::live, *entry.categoryId, std::nullopt, entry.channelName,
                                  AdultFilter::isAdultName(entry.channelName)});
}

bool plannedNeedsChannelList(const QList<ScheduledRecording> &planned, const KidsFilter &kids)
{
    // The negation tests for a missing answer, not for a refusal: an entry refused by its category
    // holds false and needs no channel list.
    return std::any_of(planned.begin(), planned.end(),
                       [&](const ScheduledRecording &e) { return !plannedChannelAllowed(e, kids); });
}

QList<ScheduledRecording> plannedEntriesFor(const QList<ScheduledRecording> &planned, const KidsFilter &kids,
                                            const QSet<QString> &allowedAddresses, const PlannedAddress &addressOf)
{
    if (!kids.isKids())
        return planned;
    const PlannedAddress address = addressOf ? addressOf : [](const ScheduledRecording &e) {
        return ScheduledRecording::playableAddress(e.streamUrl, AppSettings::instance().secretBox().get());
    };
    QList<ScheduledRecording> out;
    for (const ScheduledRecording &e : planned) {
        // An answer from the category is final; a refused entry gets no second chance through its
        // address.
        if (const std::optional<bool> byPlan = plannedChannelAllowed(e, kids)) {
            if (*byPlan)
                out.append(e);
            continue;
        }
        // An entry whose address cannot be obtained is left out, like one whose address is not in
        // the set.
        const std::optional<QString> a = address(e);
        if (a && allowedAddresses.contains(*a))
            out.append(e);
    }
    return out;
}

bool mayCancelPlanned(const ScheduledRecording &entry, const std::optional<QString> &kidsOwner)
{
    // Without kidsOwner there is no restriction. Otherwise the owners must match, and the test for
    // an empty owner keeps an unowned entry from matching an empty kidsOwner.
    return !kidsOwner || (!entry.owner.isEmpty() && entry.owner == *kidsOwner);
}

int deleteSeries(const QString &folder, const QStringList &files)
{
    const QString root = QFileInfo(folder).absoluteFilePath();
    // A linked folder is refused as a whole, since its entries really lie in the link's target.
    if (QFileInfo(folder).isSymLink())
        return 0;
    int removed = 0;
    auto removeDirect = [&](const QString &path) {
        const QFileInfo fi(path);
        // Only direct entries of the folder, and never through a link's target.
        if (fi.absolutePath() != root || !(fi.isFile() || fi.isSymLink()))
            return;
        // Side files pass through here too, so the returned number can exceed the number of
        // recordings.
        if (QFile::remove(fi.absoluteFilePath()))
            ++removed;
    };
    for (const QString &file : files) {
        const QFileInfo fi(file);
        removeDirect(file);
        // A side file may carry the full name or the name without its ending: for "a.ts" both
        // "a.ts.meta.json" and "a.meta.json" are tried. One that does not exist fails the check in
        // removeDirect() and is not counted.
        removeDirect(root + QLatin1Char('/') + fi.fileName() + MetaSuffix);
        removeDirect(root + QLatin1Char('/') + recordingDisplayName(fi.fileName()) + MetaSuffix);
    }
    QDir().rmdir(root); // only succeeds when the folder is empty
    return removed;
}

} // namespace vyl
