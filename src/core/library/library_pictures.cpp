#include "core/library/library_pictures.h"

#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/library/ftp_transfers.h"
#include "core/library/library_listing.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Where an FTP picture lies and with which login: the login of the source
// it was found in, else the anonymous one.
std::optional<std::pair<liblisting::FtpTarget, QString>> ftpPlace(const LibImage &image)
{
    const QUrl url(image.url.value_or(QString()));
    if (url.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return std::nullopt;
    LibrarySource source;
    for (const PrivateCategory &c : PrivateLibrary::instance().categories())
        for (const LibrarySource &s : c.sources)
            if (s.id == image.sourceId && source.id.isEmpty())
                source = s;
    // The directory from the address, the login from the source.
    QUrl folder = url;
    folder.setUserInfo(QString());
    folder.setPath(slash >= 0 ? path.left(slash + 1) : QStringLiteral("/"), QUrl::DecodedMode);
    source.type = SourceType::Ftp;
    source.path = folder.toString(QUrl::FullyEncoded);
    const AppSettings &settings = AppSettings::instance();
    auto target =
        liblisting::ftpTarget(source, settings.libraryFtpAnonymousUser, settings.libraryFtpAnonymousPassword);
    if (!target)
        return std::nullopt;
    return std::make_pair(*target, name);
}

// One FTP file's transfer, shared by the loads that want it.
struct SharedFetch {
    QFuture<FtpFile> file;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    int loads = 0; // loads still waiting for it; none left: it stops
};

// The FTP files being fetched and those fetched last (UI thread only).
class FetchedFiles {
public:
    static FetchedFiles &instance()
    {
        static auto *f = new FetchedFiles;
        return *f;
    }

    std::optional<QByteArray> kept(const QString &key)
    {
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            if (m_kept.at(i).first != key)
                continue;
            m_kept.move(i, 0);
            return m_kept.at(0).second;
        }
        return std::nullopt;
    }

    void keep(const QString &key, const QByteArray &body)
    {
        if (body.size() > LibraryPictures::KeptBytes || kept(key))
            return;
        m_kept.prepend({key, body});
        qint64 bytes = 0;
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            bytes += m_kept.at(i).second.size();
            if (bytes > LibraryPictures::KeptBytes) {
                m_kept.resize(i);
                break;
            }
        }
    }

    // The transfer of the file under way, or a new one.
    std::shared_ptr<SharedFetch> fetch(const QString &key, const liblisting::FtpTarget &target, const QString &name,
                                       bool first)
    {
        std::shared_ptr<SharedFetch> &running = m_running[key];
        if (running && !running->stop->load())
            return running;
        running = std::make_shared<SharedFetch>();
        FtpLimits limits = LibraryScanner::instance().limits().ftp;
        limits.stop = running->stop;
        limits.first = first;
        running->file = FtpTransfers::start(target, limits, [target, name](const FtpLimits &limits) {
            return FtpLister::fetchBlocking(target, name, limits);
        });
        return running;
    }

    void done(const QString &key, const std::shared_ptr<SharedFetch> &fetch)
    {
        const auto it = m_running.constFind(key);
        if (it != m_running.constEnd() && *it == fetch)
            m_running.erase(it);
    }

private:
    QHash<QString, std::shared_ptr<SharedFetch>> m_running;
    QList<std::pair<QString, QByteArray>> m_kept; // the newest first
};

} // namespace

QCoro::Task<LibraryPictures::Loaded> LibraryPictures::fetch(LibImage image, QSize bounds, QPointer<QObject> owner,
                                                            bool first)
{
    if (image.file)
        co_return Loaded{co_await ImageLoader::instance().load(QUrl::fromLocalFile(*image.file), bounds)};
    const auto ftp = ftpPlace(image);
    if (!ftp)
        co_return Loaded{co_await ImageLoader::instance().load(QUrl(image.url.value_or(QString())), bounds,
                                                               image.headers.value_or(QMap<QString, QString>()))};
    const auto &[target, name] = *ftp;
    const QString key = FtpTransfers::serverOf(target) + QLatin1Char('\n') + target.user + QLatin1Char('\n')
                        + target.directory + name;
    FetchedFiles &files = FetchedFiles::instance();
    std::optional<QByteArray> body = files.kept(key);
    if (!body) {
        const std::shared_ptr<SharedFetch> shared = files.fetch(key, target, name, first);
        ++shared->loads;
        // This load's part ends once its owner is gone; the transfer ends
        // with the last load that waits for it.
        const bool ownerGiven = !owner.isNull();
        auto counted = std::make_shared<bool>(true);
        const auto leave = [shared, counted] {
            if (!*counted)
                return;
            *counted = false;
            if (--shared->loads == 0 && !shared->file.isFinished())
                *shared->stop = true;
        };
        QMetaObject::Connection ownerGone;
        if (ownerGiven)
            ownerGone = QObject::connect(owner, &QObject::destroyed, leave);
        const FtpFile file = co_await shared->file;
        QObject::disconnect(ownerGone);
        leave();
        files.done(key, shared);
        if (ownerGiven && !owner)
            co_return Loaded{};
        if (!file.ok) {
            const bool again = file.failure == SourceFailure::Busy || file.failure == SourceFailure::Slow;
            co_return Loaded{QImage(), again};
        }
        files.keep(key, file.body);
        body = file.body;
    }
    const bool owned = !owner.isNull();
    QImage picture =
        co_await QtConcurrent::run([bytes = *body, bounds] { return ImageLoader::decodeScaled(bytes, bounds); });
    co_return Loaded{owned && !owner ? QImage() : std::move(picture)};
}

QCoro::Task<QImage> LibraryPictures::load(LibImage image, QSize bounds, QPointer<QObject> owner, bool first)
{
    co_return (co_await fetch(std::move(image), bounds, std::move(owner), first)).image;
}

} // namespace vyl
