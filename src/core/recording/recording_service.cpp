#include "core/recording/recording_service.h"

#include "core/config/app_settings.h"
#include "core/net/user_agent.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_hold.h"
#include "core/recording/recording_names.h"
#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/redact.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cstdio>

namespace vyl {

namespace {

const RecordingProgress StartProgress{};

const QString StopReason = QStringLiteral("vom Nutzer gestoppt");

QString messageOf(const std::exception &e)
{
    return Redact::text(QString::fromUtf8(e.what()));
}

// A JSON object text, or none.
std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// An index entry as written: "owner" a text; "title" and "cover" texts,
// "dur" and "fsk" numbers when present. An entry without an owner text is
// dropped; a detail of the wrong type alone counts as absent, the rest of
// the entry stays.
std::optional<QJsonObject> soundEntry(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    QJsonObject o = v.toObject();
    if (!o.value(QLatin1String("owner")).isString())
        return std::nullopt;
    for (const char *text : {"title", "cover"})
        if (o.contains(QLatin1String(text)) && !o.value(QLatin1String(text)).isString())
            o.remove(QLatin1String(text));
    for (const char *number : {"dur", "fsk"})
        if (o.contains(QLatin1String(number)) && !o.value(QLatin1String(number)).isDouble())
            o.remove(QLatin1String(number));
    return o;
}

// Keeps a copy of a damaged file beside it before anything rewrites it.
void keepDamagedCopy(const QString &file)
{
    const QString aside = file + QStringLiteral(".damaged");
    QFile::remove(aside);
    QFile::copy(file, aside);
}

} // namespace

// ---- RecordingTask ---------------------------------------------------------

RecordingTask::RecordingTask(QString title, RecordingType type, QString file, QDateTime started, QString owner)
    : m_title(std::move(title)), m_type(type), m_file(std::move(file)), m_started(std::move(started)),
      m_owner(std::move(owner)), m_progress(StartProgress), m_cancelHandle(std::make_unique<QObject>())
{}

RecordingTask::~RecordingTask() = default;

void RecordingTask::publish(RecordingProgress progress)
{
    m_progress = std::move(progress);
    Q_EMIT progressChanged(m_progress);
}

void RecordingTask::stop()
{
    if (!isRunning() || m_cancelled)
        return;
    qDebug().noquote() << "Aufnahme" << m_title << StopReason;
    m_cancelled = true;
    m_cancelHandle.reset(); // aborts the transfer bound to it
}

void RecordingTask::stopAndDelete()
{
    m_deleteOnStop = true;
    stop();
}

LiveMediaRecorder::~LiveMediaRecorder() = default;

// ---- DownloadKeepAlive ------------------------------------------------------

QCoro::Task<void> DownloadKeepAlive::update(int runningTasks)
{
    Q_UNUSED(runningTasks);
    co_return;
}

// ---- RecordingService -------------------------------------------------------

RecordingService &RecordingService::instance()
{
    static RecordingService *s = new RecordingService();
    return *s;
}

RecordingService::RecordingService()
    : m_http(HttpOptions{.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}},
                         .maxBodyBytes = MaxBodyBytes})
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RecordingService::finishAtQuit);
}

void RecordingService::resetForTest()
{
    for (const auto &t : m_tasks)
        t->stop();
    m_tasks.clear();
    m_index = JsonMap();
    m_metaFile.clear();
    m_indexLoaded = false;
    m_indexLoading = false;
    ++m_generation;
    Q_EMIT tasksChanged();
    Q_EMIT indexReady(); // waiters of an abandoned load go on
}

int RecordingService::runningCount() const
{
    int n = 0;
    for (const auto &t : m_tasks)
        n += t->isRunning() ? 1 : 0;
    return n;
}

QCoro::Task<QString> RecordingService::recordingsDirectory()
{
    const std::optional<QString> &setting = AppSettings::instance().recordingsPath;
    QString folder;
    if (setting && !setting->isEmpty()) {
        folder = *setting;
    } else {
        QString base = AppPaths::downloadsDir();
        if (base.isEmpty())
            base = AppPaths::supportDir();
        folder = QDir(base).filePath(QLatin1String(FolderName));
    }
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Aufnahmeordner nicht anlegbar: %1").arg(folder).toStdString());
    co_return folder;
}

RecordingTaskPtr RecordingService::createTask(const QString &title, RecordingType type, const QString &file,
                                              const QString &owner)
{
    return std::make_shared<RecordingTask>(title, type, file, Clock::instance().now(),
                                           owner.isEmpty() ? ProfileManager::instance().activeId : owner);
}

void RecordingService::registerTask(const RecordingTaskPtr &task)
{
    m_tasks.prepend(task);
    Q_EMIT tasksChanged();
    syncKeepAlive();
}

void RecordingService::syncKeepAlive()
{
    DownloadKeepAlive::update(runningCount());
}

QString RecordingService::liveTarget(const QString &folder, const QString &title, const QDateTime &now) const
{
    // A second recording of the same title in the same minute gets " (2)"
    // and so on instead of writing over the first.
    const QString base = recording::safeName(title) + QLatin1Char('_') + recording::timestamp(now);
    return recording::firstFreeName(folder, base, QStringLiteral("ts"), [this](const QString &path) {
        if (QFileInfo::exists(path))
            return true;
        for (const auto &t : m_tasks)
            if (t->file() == path)
                return true;
        return false;
    });
}

QString RecordingService::downloadTarget(const QString &folder, const QString &base, const QString &ext) const
{
    // A finished earlier download of the title is replaced; a running one is
    // never shared.
    return recording::firstFreeName(folder, base, ext, [this](const QString &path) {
        for (const auto &t : m_tasks)
            if (t->isRunning() && t->file() == path)
                return true;
        return false;
    });
}

QCoro::Task<RecordingTaskPtr> RecordingService::startLiveRecording(QString streamUrl, QString title, QDateTime end,
                                                                   QString owner)
{
    const QString folder = co_await recordingsDirectory();
    const QDateTime now = Clock::instance().now();
    const QString file = liveTarget(folder, title, now);
    if (!recording::liesInside(folder, file))
        throw IoError("Aufnahmedatei läge außerhalb des Aufnahmeordners");
    RecordingTaskPtr task = createTask(title, RecordingType::live, file, owner);
    task->m_end = end;
    task->m_generation = m_generation;
    // Held from before its entry is written until the run has ended: the
    // start-up clean-up of any instance on this data folder leaves it alone.
    auto hold = std::make_shared<std::unique_ptr<RecordingHold>>(std::make_unique<RecordingHold>(file));
    connect(task.get(), &RecordingTask::progressChanged, task.get(), [hold](const RecordingProgress &p) {
        if (p.state != RecordingState::running)
            hold->reset();
    });
    registerTask(task);
    co_await registerMeta(task, std::nullopt, std::nullopt, std::nullopt);
    runLive(task, streamUrl, end);
    co_return task;
}

QCoro::Task<RecordingTaskPtr> RecordingService::startVodDownload(std::optional<QString> cover,
                                                                 std::optional<int> durationSecs,
                                                                 std::optional<int> fsk, QString streamUrl,
                                                                 QString title)
{
    const QString folder = co_await recordingsDirectory();
    const QString file = downloadTarget(folder, recording::safeName(title), recording::movieExtension(streamUrl));
    if (!recording::liesInside(folder, file))
        throw IoError("Zieldatei läge außerhalb des Aufnahmeordners");
    RecordingTaskPtr task = createTask(title, RecordingType::vod, file);
    registerTask(task);
    co_await registerMeta(task, cover, durationSecs, fsk);
    runDownload(task, streamUrl);
    co_return task;
}

QCoro::Task<void> RecordingService::startSeriesDownload(std::optional<QString> cover, QList<EpisodeDownload> episodes,
                                                        std::optional<int> fsk, QString seriesName)
{
    const QString folder = co_await recordingsDirectory();
    const QString seriesFolder = QDir(folder).filePath(recording::safeName(seriesName));
    if (!recording::liesInside(folder, seriesFolder) || !QDir().mkpath(seriesFolder))
        throw IoError(QStringLiteral("Serienordner nicht anlegbar: %1").arg(seriesFolder).toStdString());
    // A link in the folder's place could lead elsewhere.
    if (!recording::liesInside(QFileInfo(folder).canonicalFilePath(), QFileInfo(seriesFolder).canonicalFilePath()))
        throw IoError(
            QStringLiteral("Serienordner liegt außerhalb des Aufnahmeordners: %1").arg(seriesFolder).toStdString());
    const quint64 generation = m_generation;
    for (const EpisodeDownload &ep : episodes) {
        if (generation != m_generation)
            co_return;
        const QString file =
            downloadTarget(seriesFolder, recording::safeName(ep.title), recording::episodeExtension(ep.ext));
        RecordingTaskPtr task = createTask(ep.title, RecordingType::vod, file);
        registerTask(task);
        try {
            co_await registerMeta(task, cover, ep.dur, fsk);
        } catch (const std::exception &) {
            continue; // the task ended as error; the next episode goes on
        }
        co_await runDownload(task, ep.url);
    }
}

// ---- index -----------------------------------------------------------------

QCoro::Task<void> RecordingService::ensureIndex()
{
    if (m_indexLoaded)
        co_return;
    if (m_indexLoading) {
        // A second start while the first loads: its entry must not be
        // written into an index without the stored ones.
        co_await qCoro(this, &RecordingService::indexReady);
        co_return;
    }
    m_indexLoading = true;
    m_metaFile = AppPaths::supportFile(QLatin1String(MetaFileName));
    const QString metaFile = m_metaFile;
    const quint64 generation = m_generation;
    JsonMap index;
    try {
        // A damaged main file is kept aside before the backup repairs it.
        const bool mainDamaged = co_await QtConcurrent::run([metaFile] {
            if (!QFileInfo::exists(metaFile))
                return false;
            const auto text = safefile::readCandidateText(metaFile);
            return !text || !parseObject(*text);
        });
        if (mainDamaged)
            keepDamagedCopy(metaFile);
        const SafeRead read = co_await readSafe(metaFile, [](const QString &t) { return parseObject(t).has_value(); });
        if (read.text) {
            const QJsonObject root = *parseObject(*read.text);
            for (auto it = root.begin(); it != root.end(); ++it)
                if (const auto entry = soundEntry(it.value()))
                    index.insert(it.key(), *entry);
        } else if (read.fresh) {
            const QString old = AppPaths::supportFile(QLatin1String(OldIndexFileName));
            const auto text = co_await QtConcurrent::run([old] { return safefile::readCandidateText(old); });
            if (text)
                if (const auto root = parseObject(*text))
                    for (auto it = root->begin(); it != root->end(); ++it)
                        if (it.value().isString())
                            index.insert(it.key(), QJsonObject{{QStringLiteral("owner"), it.value()}});
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "Aufnahme-Index nicht lesbar:" << QString::fromUtf8(e.what());
    }
    if (generation != m_generation)
        co_return; // reset meanwhile
    m_index = index;
    m_indexLoading = false;
    m_indexLoaded = true;
    Q_EMIT indexReady();
}

QCoro::Task<void> RecordingService::registerMeta(RecordingTaskPtr task, std::optional<QString> cover,
                                                 std::optional<int> durationSecs, std::optional<int> fsk)
{
    try {
        co_await ensureIndex();
        JsonMap entry;
        entry.insert(QStringLiteral("owner"), task->owner());
        entry.insert(QStringLiteral("title"), task->title());
        if (cover && !cover->isEmpty())
            entry.insert(QStringLiteral("cover"), *cover);
        if (durationSecs && *durationSecs > 0)
            entry.insert(QStringLiteral("dur"), *durationSecs);
        if (fsk && *fsk >= 0)
            entry.insert(QStringLiteral("fsk"), *fsk);
        // Until it ends with its media: an end of the application meanwhile
        // leaves it marked.
        if (task->type() == RecordingType::live) {
            entry.insert(QLatin1String(IncompleteKey), true);
            entry.insert(QLatin1String(PathKey), QDir::cleanPath(QFileInfo(task->file()).absoluteFilePath()));
        }
        m_index.insert(recording::metaKey(task->file()), entry);
        const QString text = m_index.toText();
        co_await writeSafe(m_metaFile, text);
    } catch (const std::exception &e) {
        // The start fails; the listed task must not look as if it ran.
        task->publish({RecordingState::error, 0, std::nullopt, messageOf(e)});
        syncKeepAlive();
        throw;
    }
}

QCoro::Task<std::optional<QJsonObject>> RecordingService::metaOf(QString path)
{
    co_await ensureIndex();
    const QJsonValue v = m_index.value(recording::metaKey(path));
    // A failed recording's entry stands for no file.
    if (!v.isObject() || v.toObject().value(QLatin1String(FailedKey)).toBool())
        co_return std::nullopt;
    co_return v.toObject();
}

QCoro::Task<std::optional<QString>> RecordingService::ownerOf(QString path)
{
    const auto meta = co_await metaOf(path);
    if (!meta || !meta->value(QLatin1String("owner")).isString())
        co_return std::nullopt;
    co_return meta->value(QLatin1String("owner")).toString();
}

// ---- live ------------------------------------------------------------------

QCoro::Task<void> RecordingService::runLive(RecordingTaskPtr task, QString streamUrl, QDateTime end)
{
    int emptySections = 0;
    qint64 before = 0;
    qint64 bytes = 0;
    bool first = true;
    // A playlist of segments is followed by the media recorder; a plain
    // stream is downloaded section by section.
    bool playlist = recording::isPlaylistAddress(streamUrl);
    // What the recorder delivered, so a section after a break adds only what is new.
    auto memory = std::make_shared<MediaRecordMemory>();
    QString lastFailure;
    std::optional<QString> gaveUp; // why the loop gave up, when it did
    for (;;) {
        SectionEnd section{bytes};
        if (!playlist) {
            section = co_await runLiveSection(task, streamUrl, !first, bytes);
            playlist = section.playlist;
        }
        if (playlist) {
            if (!m_mediaRecorder) {
                gaveUp = QStringLiteral("Sender liefert eine Wiedergabeliste (HLS), die hier nicht "
                                        "aufgenommen werden kann.");
                break;
            }
            section = co_await runMediaSection(task, streamUrl, !first, bytes, memory);
        }
        bytes = section.bytes;
        if (!section.failure.isEmpty())
            lastFailure = section.failure;
        if (task->cancelled() || Clock::instance().now() >= end)
            break;
        if (bytes > before) {
            emptySections = 0;
        } else if (++emptySections >= LiveEmptySectionsLimit) {
            QString message = QStringLiteral("Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen.");
            if (!lastFailure.isEmpty())
                message += QStringLiteral(" (%1)").arg(lastFailure);
            gaveUp = message;
            break;
        }
        task->publish({RecordingState::running, bytes, std::nullopt,
                       QStringLiteral("Verbindung abgerissen — wird neu aufgebaut.")});
        co_await Clock::instance().sleep(LivePauseMs);
        if (task->cancelled())
            break;
        before = bytes;
        first = false;
    }
    co_await finishLive(task, bytes, gaveUp.value_or(QString()), lastFailure);
    syncKeepAlive();
}

namespace {

// How a live recording's run came to its end.
RecordingEnding endingOf(const RecordingTask &task, const QString &gaveUp, qint64 nowMs, qint64 endMs)
{
    if (task.deleteOnStop())
        return RecordingEnding::discarded;
    if (!gaveUp.isEmpty())
        return RecordingEnding::gaveUp;
    // The planner stops it at its end time; a stop before that is the viewer's.
    if (task.cancelled() && nowMs < endMs - 1000)
        return RecordingEnding::stopped;
    return RecordingEnding::endTime;
}

// An index entry with its details in the written order, without the
// members of how it ended.
JsonMap baseEntry(const QJsonObject &entry)
{
    JsonMap ordered;
    for (const char *k : {"owner", "title", "cover", "dur", "fsk"})
        if (entry.contains(QLatin1String(k)))
            ordered.insert(QLatin1String(k), entry.value(QLatin1String(k)));
    return ordered;
}

std::optional<FailedRecording> failedFrom(const QString &key, const QJsonObject &o)
{
    if (!o.value(QLatin1String(RecordingService::FailedKey)).toBool())
        return std::nullopt;
    FailedRecording f;
    f.key = key;
    f.title = o.value(QLatin1String("title")).toString();
    f.owner = o.value(QLatin1String("owner")).toString();
    f.start = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QLatin1String("start")).toDouble()));
    f.end = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QLatin1String("end")).toDouble()));
    if (o.value(QLatin1String("fault")).toString() == QLatin1String("noMedia"))
        f.fault = RecordingFault::noMedia;
    f.message = o.value(QLatin1String("message")).toString();
    return f;
}

} // namespace

RecordingHeld RecordingService::heldOf(const RecordingTask &task, qint64 bytes, RecordingEnding ending,
                                       qint64 nowMs) const
{
    RecordingHeld h;
    h.startMs = task.started().toMSecsSinceEpoch();
    const qint64 endMs = task.m_end.isValid() ? task.m_end.toMSecsSinceEpoch() : nowMs;
    // A stop asks for what came until then; any other end for the whole window.
    h.endMs = ending == RecordingEnding::stopped ? std::min(nowMs, endMs) : endMs;
    h.endedMs = nowMs;
    h.bytes = bytes;
    // A run still going has not told its media time: what arrived is measured.
    h.mediaMs = task.m_mediaKnown && !task.m_mediaRunOpen ? task.m_mediaMs : -1;
    h.delivery = task.m_delivery;
    return h;
}

bool RecordingService::settleEntry(const RecordingTask &task, const RecordingResult &result,
                                   const RecordingProgress &last, qint64 nowMs)
{
    const QString key = recording::metaKey(task.file());
    if (!m_index.contains(key))
        return false;
    JsonMap entry = baseEntry(m_index.value(key).toObject());
    switch (result.outcome) {
    case RecordingOutcome::complete:
        break;
    case RecordingOutcome::incomplete:
        entry.insert(QLatin1String(IncompleteKey), true);
        entry.insert(QLatin1String(HeldKey), result.shortfall->heldMs / 1000);
        entry.insert(QLatin1String(AskedKey), result.shortfall->askedMs / 1000);
        break;
    case RecordingOutcome::noMedia:
        // No file: the entry stays as the failed recording, until the viewer
        // removes it.
        entry.insert(QLatin1String(FailedKey), true);
        entry.insert(QStringLiteral("start"), task.started().toMSecsSinceEpoch());
        entry.insert(QStringLiteral("end"), nowMs);
        entry.insert(QStringLiteral("fault"), QStringLiteral("noMedia"));
        entry.insert(QStringLiteral("message"), last.message.value_or(QString()));
        break;
    case RecordingOutcome::discarded:
        m_index.remove(key);
        return true;
    }
    const QJsonObject before = m_index.value(key).toObject();
    m_index.insert(key, entry);
    return m_index.value(key).toObject() != before;
}

QCoro::Task<void> RecordingService::finishLive(RecordingTaskPtr task, qint64 bytes, QString gaveUp, QString lastFailure)
{
    if (!task->isRunning())
        co_return; // ended elsewhere already
    const QString file = task->file();
    const QFileInfo info(file);
    const qint64 written = std::max(bytes, info.exists() ? info.size() : 0);
    const qint64 nowMs = Clock::instance().nowMs();
    const qint64 endMs = task->m_end.isValid() ? task->m_end.toMSecsSinceEpoch() : nowMs;
    const RecordingEnding ending = endingOf(*task, gaveUp, nowMs, endMs);
    const RecordingResult result = recordingResult(ending, heldOf(*task, written, ending, nowMs));
    RecordingProgress last{RecordingState::done, bytes, std::nullopt, std::nullopt, std::nullopt};
    if (result.outcome == RecordingOutcome::incomplete) {
        last.state = RecordingState::incomplete;
        if (!gaveUp.isEmpty())
            last.message = gaveUp;
        last.shortfall = result.shortfall;
    } else if (result.outcome == RecordingOutcome::noMedia) {
        QString message = gaveUp;
        if (message.isEmpty()) {
            message = QStringLiteral("0 Bytes empfangen");
            if (!lastFailure.isEmpty())
                message += QStringLiteral(" (%1)").arg(lastFailure);
        }
        last = {RecordingState::error, 0, std::nullopt, message, RecordingFault::noMedia};
    }
    if (!result.keepFile && info.exists())
        QFile::remove(file); // failures are ignored
    const quint64 generation = m_generation;
    // The index was loaded when the recording began (its entry was written);
    // one of a reset service is left alone.
    if (task->m_generation == generation && m_indexLoaded && settleEntry(*task, result, last, nowMs)) {
        try {
            co_await writeIndex();
        } catch (const std::exception &e) {
            qWarning().noquote() << "Aufnahme-Index nicht schreibbar:" << messageOf(e);
        }
    }
    if (last.state == RecordingState::error && last.message)
        qWarning().noquote() << "Aufnahme" << task->title() << "fehlgeschlagen:" << *last.message;
    if (task->isRunning())
        task->publish(last);
    if (result.outcome == RecordingOutcome::noMedia && task->m_generation == m_generation)
        Q_EMIT failedChanged();
}

void RecordingService::finishAtQuit()
{
    const qint64 nowMs = Clock::instance().nowMs();
    bool changed = false;
    for (const RecordingTaskPtr &task : m_tasks) {
        if (task->type() != RecordingType::live || !task->isRunning() || !m_indexLoaded ||
            task->m_generation != m_generation)
            continue;
        const QFileInfo info(task->file());
        const qint64 written = std::max(task->progress().bytes, info.exists() ? info.size() : 0);
        const RecordingEnding ending = task->deleteOnStop() ? RecordingEnding::discarded : RecordingEnding::quit;
        const RecordingResult result = recordingResult(ending, heldOf(*task, written, ending, nowMs));
        if (!result.keepFile && info.exists())
            QFile::remove(task->file());
        RecordingProgress last{RecordingState::error, 0, std::nullopt,
                               QStringLiteral("0 Bytes empfangen (Anwendung beendet)"), RecordingFault::noMedia};
        changed = settleEntry(*task, result, last, nowMs) || changed;
    }
    // A write still on its way would race this one; the next start's
    // clean-up then judges what the marks left.
    if (changed && !m_metaFile.isEmpty() && !WriteQueue::busy(m_metaFile))
        safefile::writeSafeBlocking(m_metaFile, m_index.toText().toUtf8());
}

QCoro::Task<QList<FailedRecording>> RecordingService::failedRecordings()
{
    co_await ensureIndex();
    QList<FailedRecording> out;
    for (const QString &key : m_index.keys())
        if (const auto f = failedFrom(key, m_index.value(key).toObject()))
            out.append(*f);
    std::stable_sort(out.begin(), out.end(),
                     [](const FailedRecording &a, const FailedRecording &b) { return a.start > b.start; });
    co_return out;
}

QCoro::Task<void> RecordingService::removeFailed(QString key)
{
    co_await ensureIndex();
    if (!failedFrom(key, m_index.value(key).toObject()))
        co_return;
    m_index.remove(key);
    try {
        co_await writeIndex();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Aufnahme-Index nicht schreibbar:" << messageOf(e);
    }
    Q_EMIT failedChanged();
}

QCoro::Task<void> RecordingService::writeIndex()
{
    if (m_metaFile.isEmpty())
        co_return;
    const QString text = m_index.toText();
    co_await writeSafe(m_metaFile, text);
}

QCoro::Task<void> RecordingService::cleanUpUnfinished()
{
    co_await ensureIndex();
    if (m_index.isEmpty())
        co_return; // nothing was ever recorded (and the folder is not made for nothing)
    QString folder;
    try {
        folder = co_await recordingsDirectory();
    } catch (const std::exception &) {
        co_return; // no folder: nothing was left there
    }
    // Only files of this folder, judged by their whole path: an entry of a
    // folder elsewhere with the same last name is not this folder's.
    const QString prefix = QFileInfo(folder).fileName() + QLatin1Char('/');
    QStringList doomed; // files to delete once the index no longer names them
    const JsonMap before = m_index;
    bool changed = false;
    for (const QString &key : m_index.keys()) {
        const QJsonObject entry = m_index.value(key).toObject();
        const QJsonValue whole = entry.value(QLatin1String(PathKey));
        QString path;
        if (whole.isString())
            path = QDir::cleanPath(whole.toString());
        else if (key.startsWith(prefix))
            path = QDir(folder).filePath(key.mid(prefix.size()));
        if (path.isEmpty() || recording::metaKey(path) != key || !recording::liesInside(folder, path))
            continue;
        const QFileInfo info(path);
        // An entry without its whole path may be of another folder of this
        // name: without a file here it is left alone.
        if (!info.exists() && !whole.isString())
            continue;
        // A running recording, of this instance or another on the same data
        // folder, is not touched.
        bool inUse = false;
        for (const auto &t : m_tasks)
            inUse = inUse || (t->isRunning() && t->file() == path);
        if (inUse || RecordingHold::isHeld(path))
            continue;
        if (!info.exists()) {
            if (entry.contains(QLatin1String(IncompleteKey)))
                changed = m_index.remove(key) || changed; // its recording never wrote a file
        } else if (info.isFile() && !info.isSymLink() && info.size() == 0) {
            changed = m_index.remove(key) || changed;
            doomed.append(path);
        }
    }
    if (!changed)
        co_return;
    // The index first: a kill before the files go leaves an empty file
    // without an entry, never an entry without its file.
    try {
        co_await writeIndex();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Aufnahme-Index nicht schreibbar:" << messageOf(e);
        m_index = before; // nothing was cleared
        co_return;
    }
    for (const QString &path : doomed)
        QFile::remove(path);
}

RecordingService::SectionEnd::SectionEnd(qint64 b) : bytes(b) {}

QCoro::Task<RecordingService::SectionEnd> RecordingService::runLiveSection(RecordingTaskPtr task, QString streamUrl,
                                                                           bool append, qint64 bytes)
{
    if (task->cancelled())
        co_return SectionEnd{bytes}; // stopped before the section began: no transfer to cancel
    auto file = std::make_shared<QFile>(task->file());
    if (!file->open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        co_return SectionEnd{bytes};
    auto count = std::make_shared<qint64>(bytes);
    auto sinceReport = std::make_shared<qint64>(0);
    // The first bytes are held until they show whether the answer is the
    // media or a playlist of segments, which is never written as it is.
    auto probe = std::make_shared<QByteArray>();
    auto probing = std::make_shared<bool>(true);
    auto playlist = std::make_shared<bool>(false);
    const QString playlistMark = QStringLiteral("Wiedergabeliste statt Videostrom");
    auto put = [file, count, sinceReport, task](const char *data, qint64 size) -> QString {
        if (file->write(data, size) != size)
            return QStringLiteral("Schreiben fehlgeschlagen: %1").arg(file->fileName());
        *count += size;
        *sinceReport += size;
        // A plain stream tells no media time: what it delivered is measured.
        task->m_mediaKnown = false;
        task->m_delivery.arrived(Clock::instance().nowMs());
        if (*sinceReport >= LiveReportBytes) {
            *sinceReport = 0;
            task->publish({RecordingState::running, *count, std::nullopt, std::nullopt});
        }
        return {};
    };
    HttpStreamSink sink;
    // A page in place of the stream (an expired account, a portal) is
    // never written into the recording.
    sink.onHead = [playlist, playlistMark](const HttpResponse &head) -> QString {
        const QByteArray type = head.header("content-type");
        if (recording::isPlaylistType(type)) {
            *playlist = true;
            return playlistMark;
        }
        if (recording::isNotVideo(type))
            return QStringLiteral("Sender lieferte keinen Videostrom (%1)").arg(QString::fromLatin1(type));
        return {};
    };
    sink.onChunk = [put, probe, probing, playlist, playlistMark](const char *data, qint64 size) -> QString {
        if (!*probing)
            return put(data, size);
        probe->append(data, size);
        if (probe->size() < recording::PlaylistProbeBytes)
            return {};
        *probing = false;
        if (recording::startsAsPlaylist(*probe)) {
            *playlist = true;
            return playlistMark;
        }
        return put(probe->constData(), probe->size());
    };
    const HttpResponse r = co_await m_http.getStreamed(streamUrl, std::move(sink), {}, -1, task->cancelHandle());
    if (*probing && !probe->isEmpty()) { // a body shorter than the probe
        if (recording::startsAsPlaylist(*probe))
            *playlist = true;
        else
            put(probe->constData(), probe->size());
    }
    file->flush();
    file->close();
    SectionEnd end{*count};
    end.playlist = *playlist;
    co_return end;
}

QCoro::Task<RecordingService::SectionEnd>
RecordingService::runMediaSection(RecordingTaskPtr task, QString streamUrl, bool append, qint64 bytes,
                                  std::shared_ptr<MediaRecordMemory> memory)
{
    if (task->cancelled())
        co_return SectionEnd{bytes};
    if (!append) {
        QFile file(task->file());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return SectionEnd{bytes};
    }
    const std::shared_ptr<LiveMediaRecorder> recorder = m_mediaRecorder;
    qint64 count = bytes;
    qint64 sinceReport = 0;
    task->m_mediaRunOpen = true;
    const MediaRecordEnd end = co_await recorder->record(
        streamUrl, task->file(), task->cancelHandle(),
        [&, bytes](qint64 written) {
            if (bytes + written > count)
                task->m_delivery.arrived(Clock::instance().nowMs());
            sinceReport += bytes + written - count;
            count = bytes + written;
            if (sinceReport >= LiveReportBytes && task->isRunning()) {
                sinceReport = 0;
                task->publish({RecordingState::running, count, std::nullopt, std::nullopt});
            }
        },
        memory);
    // The file holds what the media libraries wrote, their last bytes too.
    const QFileInfo info(task->file());
    SectionEnd result{info.exists() ? std::max(count, info.size()) : count};
    task->m_mediaRunOpen = false;
    if (end.mediaMs >= 0)
        task->m_mediaMs += end.mediaMs;
    else if (result.bytes > bytes)
        task->m_mediaKnown = false; // the run wrote media of unknown length
    result.failure = Redact::text(end.failure);
    if (!result.failure.isEmpty())
        qWarning().noquote() << "Aufnahme" << task->title() << result.failure;
    co_return result;
}

// ---- downloads ---------------------------------------------------------------

namespace {
// Reads a download's head (status, size) and refuses what is not a video,
// or a file that cannot be written; else opens the file.
std::function<QString(const HttpResponse &)> downloadHead(std::shared_ptr<QFile> file,
                                                           std::shared_ptr<std::optional<qint64>> size,
                                                           std::shared_ptr<int> status)
{
    return [file, size, status](const HttpResponse &head) -> QString {
        *status = head.status;
        const QByteArray type = head.header("content-type");
        const QByteArray range = head.header("content-range");
        bool hasRange = false;
        for (const auto &h : head.headers)
            hasRange = hasRange || h.first.compare("content-range", Qt::CaseInsensitive) == 0;
        *size = recording::downloadSize(range, head.header("content-length"), hasRange);
        if (recording::isNotVideo(type))
            return QStringLiteral("Server lieferte keine Videodatei (HTTP %1, %2)")
                .arg(head.status)
                .arg(QString::fromLatin1(type));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(file->fileName(), file->errorString());
        return {};
    };
}
} // namespace

QCoro::Task<void> RecordingService::runDownload(RecordingTaskPtr task, QString streamUrl)
{
    // Written beside the target and renamed over it only when complete: an
    // earlier download of the title stays whole until then.
    const QString target = task->file();
    const QString part = target + QStringLiteral(".part");
    if (task->cancelled()) { // stopped before the transfer began
        task->publish({RecordingState::cancelled, 0, std::nullopt, std::nullopt});
        syncKeepAlive();
        co_return;
    }
    auto file = std::make_shared<QFile>(part);
    auto received = std::make_shared<qint64>(0);
    auto sinceReport = std::make_shared<qint64>(0);
    auto size = std::make_shared<std::optional<qint64>>();
    auto status = std::make_shared<int>(0);

    HttpStreamSink sink;
    sink.onHead = downloadHead(file, size, status);
    sink.onChunk = [file, received, sinceReport, size, task](const char *data, qint64 n) -> QString {
        if (file->write(data, n) != n)
            return QStringLiteral("Schreiben fehlgeschlagen: %1 (%2)").arg(file->fileName(), file->errorString());
        *received += n;
        *sinceReport += n;
        if (*sinceReport >= DownloadReportBytes) {
            *sinceReport = 0;
            task->publish({RecordingState::running, *received, *size, std::nullopt});
        }
        return {};
    };

    const HttpResponse r = co_await m_http.getStreamed(streamUrl, std::move(sink),
                                                       {{QByteArrayLiteral("Range"), QByteArrayLiteral("bytes=0-")}}, 5,
                                                       task->cancelHandle());
    if (r.status > 0)
        *status = r.status;
    bool flushed = true;
    if (file->isOpen()) {
        flushed = file->flush();
        file->close();
    }
    const qint64 length = QFileInfo(part).exists() ? QFileInfo(part).size() : 0;

    if (r.ok() && flushed && !task->cancelled()) {
        if (length == 0) {
            QFile::remove(part);
            task->publish(
                {RecordingState::error, 0, std::nullopt, QStringLiteral("0 Bytes empfangen (HTTP %1)").arg(*status)});
        } else if (*size && length != **size) {
            // The answer ended before (or after) the size the server named:
            // not the whole film. It stays a ".part"; an earlier whole copy
            // stays in place.
            task->publish({RecordingState::error, length, *size,
                           QStringLiteral("Download unvollständig: %1 von %2 Bytes (HTTP %3)")
                               .arg(length)
                               .arg(**size)
                               .arg(*status)});
        } else if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
            task->publish(
                {RecordingState::error, length, *size, QStringLiteral("Umbenennen fehlgeschlagen: %1").arg(target)});
        } else {
            task->publish({RecordingState::done, length, *size, std::nullopt});
        }
    } else if (task->cancelled()) {
        QFile::remove(part);
        task->publish({RecordingState::cancelled, length, std::nullopt, std::nullopt});
    } else {
        // A partly received file stays as ".part"; one without data goes.
        if (*received == 0)
            QFile::remove(part);
        const QString text =
            !r.ok() ? r.errorText : QStringLiteral("Schreiben fehlgeschlagen: %1 (%2)").arg(part, file->errorString());
        task->publish({RecordingState::error, *received == 0 ? 0 : length, std::nullopt, Redact::text(text)});
    }
    syncKeepAlive();
}

} // namespace vyl
