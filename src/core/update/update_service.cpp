/*
 * Finds, announces and installs updates of the application. check() fetches the version file and
 * has it judged on a worker, then publish() turns the verdict into an available or a pending
 * update and signals the change. downloadAndInstall() streams the package into a locked private
 * folder and compares the SHA-256 of the file on disk with the published one before UpdateHandOff
 * gets it. A package left for the user is noted in a marker file, which keptPackage() later checks
 * against the bytes that lie there. removeLeftDownloads() uses the same folder lock to tell a
 * running download from a dead one. Members may change across a co_await, so some are read again
 * afterwards.
 */
#include "core/update/update_service.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/device_id.h"
#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/net/http_client.h"
#include "core/net/user_agent.h"
#include "core/notifications/local_notifications.h"
#include "core/settings/settings_rules.h"
#include "core/storage/safe_file.h"
#include "core/update/update_hand_off.h"
#include "core/update/version_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLockFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace vyl {

namespace {

qint64 integer(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint64(std::trunc(v.toDouble())) : 0;
}

} // namespace

UpdateService &UpdateService::instance()
{
    // Created at the first call and never deleted, so no destructor runs at exit while a coroutine
    // may still refer to it.
    static UpdateService *s = new UpdateService();
    return *s;
}

// The section named by the branding wins over the platform's own. It is trimmed first, so one of
// blanks only counts as not set.
QString UpdateService::section()
{
    const QString own = Branding::instance().updateSection.trimmed();
    if (!own.isEmpty())
        return own;
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

// Used for the published address, again before the download, and for each redirect target. Plain
// http passes only when both this address and the configured backend are loopback http, so a build
// with an https backend takes https alone.
bool UpdateService::safeAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return ServiceConfig::isLoopbackHttp(url) && ServiceConfig::isLoopbackHttp(ServiceConfig::current().backendUrl);
}

// Spreads devices evenly over the rollout, and the same key and version code give the same place
// each time. With 24 hours and x = 32768 the wait is 86400 * 32768 / 65535, rounded to 43201
// seconds; x = 0 waits not at all and x = 65535 the full 24 hours.
qint64 UpdateService::waitSeconds(const QString &deviceKey, int versionCode, int rolloutHours)
{
    const QByteArray digest = QCryptographicHash::hash(
        (deviceKey + QLatin1Char('|') + QString::number(versionCode)).toUtf8(), QCryptographicHash::Sha256);
    // char may be signed: without the casts a byte from 0x80 up would turn negative and spoil x,
    // which must stay within 0..65535.
    const int x = (quint8(digest.at(0)) << 8) | quint8(digest.at(1));
    return qint64(std::llround(double(rolloutHours) * 3600.0 * double(x) / 65535.0));
}

QCoro::Task<bool> UpdateService::check(bool force)
{
    // Counts calls, including those that end below without a request.
    ++m_checks;
    const Branding &branding = Branding::instance();
    // A reseller build without a section of its own stops here, since section() would otherwise
    // fall back to the general platform section and offer that package.
    if (branding.resellerId > 0 && branding.updateSection.trimmed().isEmpty())
        co_return false;
    const qint64 now = Clock::instance().nowMs();
    if (!force && now - m_lastCheckMs < CheckSpacingMs)
        co_return true;
    // Set before the first co_await, so an unforced call that comes while the request still runs
    // returns at once. A failed request uses up the spacing too; only force gets past it.
    m_lastCheckMs = now;

    QByteArray body;
    try {
        co_await ServiceConfig::load();
        const BackendClient backend(ServiceConfig::current());
        if (!backend.configured())
            co_return false;
        QUrlQuery query;
        // The time makes the address differ from check to check, so a cache that goes by address
        // has no older answer for it.
        query.addQueryItem(QStringLiteral("t"), QString::number(now));
        body = co_await backend.getBody(QStringLiteral("/version.json"), query);
    } catch (const std::exception &) {
        co_return false;
    }
    // A version file of megabytes takes its time to parse: it is read on a
    // worker, with this build's section and the beta setting as they are now.
    const VersionFileVerdict verdict = co_await BackendClient::readOffThread<VersionFileVerdict>(
        std::move(body), [section = section(), beta = AppSettings::instance().betaUpdates](const QByteArray &b) {
            return version_file::read(b, section, beta, settings_rules::VersionCode);
        });
    co_return co_await publish(verdict);
}

// Returning false means the answer was not usable, and what was published before stays in place.
// True means it was understood, even when it offers nothing to install.
QCoro::Task<bool> UpdateService::publish(VersionFileVerdict verdict)
{
    using Kind = VersionFileVerdict::Kind;
    if (verdict.beta)
        m_beta = *verdict.beta;
    switch (verdict.kind) {
    case Kind::NotAnObject:
    case Kind::Unusable:
        co_return false;
    case Kind::NoEntry:
        setAvailable(std::nullopt);
        co_return true;
    default:
        break;
    }
    // Tested before the remaining kinds, so an entry with an unsafe address changes neither the
    // available nor the pending update.
    if (!safeAddress(QUrl(verdict.info.url)))
        co_return false;
    if (verdict.kind == Kind::NoDigest) {
        qDebug().noquote() << "Update: Eintrag ohne gueltige sha256 \u2014 ignoriert.";
        setAvailable(std::nullopt);
        co_return true;
    }
    if (verdict.kind == Kind::NotNewer) {
        setAvailable(std::nullopt);
        setPending(std::nullopt);
        co_return true;
    }
    const UpdateInfo info = verdict.info;
    const std::optional<QDateTime> due = co_await dueAt(info, verdict.rolloutStart, verdict.rolloutHours);
    if (!due) {
        // Read before setPending() clears it: only an update that was waiting for its turn is
        // announced, not one that is available at first sight.
        const bool wasPending = m_pending.has_value();
        setPending(std::nullopt);
        setAvailable(info);
        if (wasPending)
            co_await announceTurn(info);
    } else {
        setPending(PendingUpdate{*due, info});
        setAvailable(std::nullopt);
    }
    co_return true;
}

// start counts seconds since the epoch, hours is the length of the rollout. A start of 1700000000
// and a wait of 43201 seconds give the turn 1700043201000 ms. Mandatory updates, and entries
// without a start or a length, skip the rollout and need no device key.
QCoro::Task<std::optional<QDateTime>> UpdateService::dueAt(UpdateInfo info, qint64 start, qint64 hours)
{
    if (info.mandatory)
        co_return std::nullopt;
    if (start <= 0 || hours <= 0)
        co_return std::nullopt;
    const QString key = co_await deviceKey();
    const qint64 turnMs = start * 1000 + waitSeconds(key, info.versionCode, int(hours)) * 1000;
    if (Clock::instance().nowMs() < turnMs)
        co_return QDateTime::fromMSecsSinceEpoch(turnMs);
    co_return std::nullopt;
}

QCoro::Task<QString> UpdateService::deviceKey()
{
    // The key is fetched once and then kept until resetForTest().
    if (!m_deviceKey)
        m_deviceKey = co_await DeviceId::get();
    co_return QString(*m_deviceKey);
}

QCoro::Task<void> UpdateService::announceTurn(UpdateInfo info)
{
    // The new state is already published at this point. An exception let out here would pass
    // through publish() and out of check(), whose try block ends before that call.
    try {
        co_await LocalNotifications::instance().showUpdateTurn(info.version);
    } catch (...) {
        // A notification that cannot be shown changes nothing.
    }
}

// The value is stored before the signal, so a slot that reads available() sees the new one. The
// signal goes out on every call, even when nothing changed; the two setters below work alike.
void UpdateService::setAvailable(std::optional<UpdateInfo> info)
{
    m_available = std::move(info);
    Q_EMIT availableChanged();
}

void UpdateService::setPending(std::optional<PendingUpdate> pending)
{
    m_pending = std::move(pending);
    Q_EMIT pendingChanged();
}

void UpdateService::setProgress(std::optional<double> p)
{
    m_progress = p;
    Q_EMIT progressChanged();
}

QCoro::Task<bool> UpdateService::canInstall() { co_return m_canInstall; }

QCoro::Task<bool> UpdateService::openInstallPermission() { co_return false; }

namespace {

// Zero or less means the real limit. These belong to the process and not to the service object,
// and resetForTest() leaves them as they are.
int g_testMaxPackageBytes = 0;
int g_testDownloadDeadlineMs = 0;

// The SHA-256 of a file as it lies on disk, read in pieces on a worker.
QCoro::Task<QString> digestOfFile(QString path)
{
    const std::optional<QString> digest = co_await QtConcurrent::run([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // One buffer of 1 MiB serves every read, so a large package never lies in memory as a
        // whole. It may stay uninitialized because only the bytes just read are hashed.
        QByteArray piece(qint64(1) << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(piece.data(), piece.size());
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            hash.addData(QByteArrayView(piece.constData(), got));
        }
        return QString::fromLatin1(hash.result().toHex());
    });
    // The worker reports failure by an empty result, and the exception is thrown here in the
    // coroutine, where downloadAndInstall() catches it.
    if (!digest)
        throw std::runtime_error("cannot read back " + path.toStdString());
    co_return *digest;
}

} // namespace

qint64 UpdateService::maxPackageBytes() { return g_testMaxPackageBytes > 0 ? g_testMaxPackageBytes : MaxPackageBytes; }

int UpdateService::downloadDeadlineMs()
{
    return g_testDownloadDeadlineMs > 0 ? g_testDownloadDeadlineMs : DownloadDeadlineMs;
}

void UpdateService::setDownloadLimitsForTest(int maxBytes, int deadlineMs)
{
    g_testMaxPackageBytes = maxBytes;
    g_testDownloadDeadlineMs = deadlineMs;
}

QCoro::Task<QString> UpdateService::download(QUrl url, QString path)
{
    // Shared with the chunk callback below, so the file object lives as long as either side still
    // uses it.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    HttpOptions options;
    options.receiveTimeoutMs = DownloadTimeoutMs;
    options.deadlineMs = downloadDeadlineMs();
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    // Redirects only to addresses as safe as the first one.
    options.allowRedirect = [](const QUrl &, const QUrl &to) { return UpdateService::safeAddress(to); };
    const HttpClient http(options);

    const qint64 cap = maxPackageBytes();
    const QString tooLarge = QStringLiteral("package larger than %1").arg(HttpClient::sizeText(cap));
    struct Count {
        qint64 received = 0;
        qint64 total = 0;
    };
    auto count = std::make_shared<Count>();
    QPointer<UpdateService> self(this);
    HttpStreamSink sink;
    // Refuses a package by its declared length before any of it is written. Without a readable
    // Content-Length the total stays 0, and the chunks then report no progress.
    sink.onHead = [count, cap, tooLarge](const HttpResponse &head) {
        bool known = false;
        const qint64 declared = head.header(QByteArrayLiteral("Content-Length")).toLongLong(&known);
        if (known && declared > cap)
            return tooLarge;
        count->total = known ? declared : 0;
        return QString();
    };
    // The cap is tested again on the bytes that really arrive, since the length may be missing or
    // wrong. With a cap of 100 and 90 received, a chunk of 20 makes 110 and is refused before it
    // is written.
    sink.onChunk = [count, cap, tooLarge, file, self](const char *data, qint64 size) {
        count->received += size;
        if (count->received > cap)
            return tooLarge;
        if (file->write(data, size) != size)
            return QStringLiteral("write failed: %1").arg(file->errorString());
        if (self && count->total > 0)
            self->setProgress(double(count->received) / double(count->total));
        return QString();
    };
    const HttpResponse r = co_await http.getStreamed(url.toString(), std::move(sink), {}, MaxRedirects);
    // What was written must be on disk as a whole: a failed flush or close
    // (a full disk) fails the download instead of leaving a short file.
    const bool flushed = file->flush();
    // close() ignores errors of its own flush, which is why the flush above is done separately and
    // its result kept.
    file->close();
    // On the disk before anything names it (update_kept.json after the move).
    const bool written =
        flushed && file->error() == QFileDevice::NoError && (!r.ok() || safefile::syncToDisk(path));
    // The transfer's own error takes precedence over a write error in the message. Either way the
    // partial file is removed before the throw.
    if (!r.ok() || !written) {
        const QString why = !r.ok() ? r.errorText : QStringLiteral("write failed: %1").arg(file->errorString());
        file->remove();
        throw std::runtime_error(why.toStdString());
    }
    // Hashed from the file and not from the stream, so the digest covers what was really stored.
    co_return co_await digestOfFile(path);
}

QCoro::Task<std::optional<QString>> UpdateService::downloadAndInstall(UpdateInfo info)
{
    // An installer set by a test replaces everything below, including the digest and address
    // checks.
    if (m_installer)
        co_return co_await m_installer(std::move(info));
    if (!version_file::looksLikeSha256(info.sha256))
        co_return QString::fromUtf8(NoDigest);
    setProgress(0.0);
    std::unique_ptr<UpdateHandOff> handOff = UpdateHandOff::forThisPlatform();
    try {
        // Checked again because info comes from the caller and need not have passed through
        // publish().
        if (!safeAddress(QUrl(info.url)))
            throw std::runtime_error("unsafe download address");
        // A private folder beside the downloads (same file system, so the
        // verified file moves in one step); it goes with what it still holds.
        const QString downloads = AppPaths::downloadsDir();
        QDir().mkpath(downloads);
        QTemporaryDir privateDir(QDir(downloads).filePath(QLatin1String(PrivateFolderPrefix) + QStringLiteral("XXXXXX")));
        if (!privateDir.isValid())
            throw std::runtime_error("no private download folder");
        // Held while the download runs: a folder whose lock is free belongs
        // to a download that was cut off (see removeLeftDownloads).
        QLockFile busy(privateDir.filePath(QLatin1String(PrivateFolderLock)));
        // Does not wait. The lock object is declared after privateDir and so is destroyed first,
        // which gives up the lock before the folder is removed.
        busy.tryLock(0);
        const QString path = privateDir.filePath(handOff->fileName(info));
        const QString digest = co_await download(QUrl(info.url), path);
        setProgress(std::nullopt);
        // Both sides are lower-case hex: the computed one by toHex(), the published one by the
        // check at the top. A mismatch returns its own text instead of throwing, as the handler
        // below would report it as a failed download.
        if (digest != info.sha256) {
            QFile::remove(path);
            co_return QString::fromUtf8(DigestMismatch);
        }
        const UpdateHandOff::Result result = co_await handOff->take(path, info);
        if (result.error)
            throw std::runtime_error(result.error->toStdString());
        // Becomes none when the hand-off kept no file, so a path from an earlier download does not
        // linger.
        m_savedPackage = result.keptFile;
        if (result.keptFile)
            co_await rememberKept(info, *result.keptFile);
        co_return std::nullopt;
    } catch (const std::exception &e) {
        // Clears the progress for failures that came before the reset above. The details go to the
        // log only; the user gets one general text.
        setProgress(std::nullopt);
        qDebug().noquote() << "Update fehlgeschlagen:" << QString::fromUtf8(e.what());
        co_return QString::fromUtf8(DownloadFailed);
    }
}

namespace {

// A lock file that names no owner was cut off while it was made: its maker
// ended between creating and filling it, and nobody can ever free it. A maker
// that lives fills it at once, so it is looked at again a moment later.
bool lockCutOff(const QLockFile &lock)
{
    // A lock file that has vanished counts as named too: its owner freed it, so it was not cut
    // off.
    const auto named = [&lock] {
        qint64 pid = 0;
        QString host;
        QString app;
        return lock.getLockInfo(&pid, &host, &app) || !QFileInfo::exists(lock.fileName());
    };
    if (named())
        return false;
    // Blocks its thread for half a second, so this belongs on a worker, where
    // removeLeftDownloads() calls it.
    QThread::msleep(500);
    return !named();
}

} // namespace

QCoro::Task<void> UpdateService::removeLeftDownloads()
{
    const QString downloads = AppPaths::downloadsDir();
    co_await QtConcurrent::run([downloads] {
        const QDir dir(downloads);
        // The prefix begins with a dot, so hidden entries must be asked for. Links are left out,
        // so the recursive removal does not start from a link that leads elsewhere.
        const QStringList left = dir.entryList({QLatin1String(PrivateFolderPrefix) + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString &name : left) {
            QDir folder(dir.filePath(name));
            // Only the process that made it holds its lock; a download that
            // runs in another window keeps its folder however long it takes.
            QLockFile busy(folder.filePath(QLatin1String(PrivateFolderLock)));
            // By default QLockFile takes a lock older than 30 seconds for stale. Zero turns the
            // age test off, and what counts is whether the owning process still runs.
            busy.setStaleLockTime(0);
            if (!busy.tryLock(0) && !lockCutOff(busy))
                continue;
            // Released before the removal, since Windows does not delete a file that is still
            // open.
            busy.unlock();
            folder.removeRecursively();
        }
    });
}

QCoro::Task<void> UpdateService::rememberKept(UpdateInfo info, QString file)
{
    JsonMap kept;
    kept.insert(QStringLiteral("versionCode"), info.versionCode);
    kept.insert(QStringLiteral("sha256"), info.sha256);
    kept.insert(QStringLiteral("file"), file);
    // A marker that cannot be written does not fail the download: the package is in place, and the
    // update is merely offered again after a restart.
    try {
        co_await writeSafe(AppPaths::supportFile(QString::fromLatin1(KeptFile)), kept.toText());
    } catch (const std::exception &e) {
        qDebug().noquote() << "Update: Ablage nicht vermerkt:" << QString::fromUtf8(e.what());
    }
}

namespace {

// The SHA-256 (hex) of a file, read in pieces; empty when it cannot be read.
QString fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

std::optional<QString> UpdateService::keptFileOf(const UpdateInfo &info) const
{
    QFile marker(AppPaths::supportFile(QString::fromLatin1(KeptFile)));
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A marker longer than 4096 bytes is cut off and no longer parses. That gives an empty object,
    // whose version code 0 and missing file name count as nothing kept.
    const QJsonObject kept = QJsonDocument::fromJson(marker.read(4096)).object();
    const QString file = kept.value(QLatin1String("file")).toString();
    // Code and hash must both match, so a package published anew under the same version code is
    // not mistaken for the kept one. A file the user has moved or deleted counts as not kept.
    if (integer(kept, "versionCode") != info.versionCode || kept.value(QLatin1String("sha256")).toString() != info.sha256
        || file.isEmpty() || !QFile::exists(file))
        return std::nullopt;
    return file;
}

QCoro::Task<std::optional<QString>> UpdateService::keptPackage(UpdateInfo info)
{
    const std::optional<QString> file = keptFileOf(info);
    if (!file)
        co_return std::nullopt;
    // "Checked" holds only for the bytes that lie there now.
    const QString digest = co_await QtConcurrent::run([path = *file] { return fileDigest(path); });
    if (digest == info.sha256)
        co_return file;
    qDebug().noquote() << "Update: abgelegtes Paket veraendert — wird neu angeboten.";
    // Forgotten (the file itself is the user's to keep or remove): the
    // update is offered and downloaded again.
    if (keptFileOf(info) == file)
        QFile::remove(AppPaths::supportFile(QString::fromLatin1(KeptFile)));
    // Hashing took a while, and another download may have finished meanwhile. As with the marker
    // above, the path is cleared only if it is still the one that was hashed.
    if (m_savedPackage == file)
        m_savedPackage.reset();
    co_return std::nullopt;
}

QCoro::Task<bool> UpdateService::alreadyKept(UpdateInfo info)
{
    // Hashes the whole package on each call, so the cost grows with its size.
    co_return (co_await keptPackage(std::move(info))).has_value();
}

// Sets the members directly and emits no signals. With the last check back at 0, the next unforced
// check() goes through.
void UpdateService::resetForTest()
{
    m_available.reset();
    m_pending.reset();
    m_progress.reset();
    m_savedPackage.reset();
    m_deviceKey.reset();
    m_beta = false;
    m_canInstall = true;
    m_checks = 0;
    m_lastCheckMs = 0;
    m_installer = nullptr;
}

} // namespace vyl
