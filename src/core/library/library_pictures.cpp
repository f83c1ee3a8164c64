#include "core/library/library_pictures.h"

#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/library/library_listing.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"

#include <QUrl>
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

} // namespace

QCoro::Task<QImage> LibraryPictures::load(LibImage image, QSize bounds, QPointer<QObject> owner)
{
    if (image.file)
        co_return co_await ImageLoader::instance().load(QUrl::fromLocalFile(*image.file), bounds);
    const auto ftp = ftpPlace(image);
    if (!ftp)
        co_return co_await ImageLoader::instance().load(QUrl(image.url.value_or(QString())), bounds,
                                                         image.headers.value_or(QMap<QString, QString>()));
    FtpLimits limits = LibraryScanner::instance().limits().ftp;
    const bool owned = !owner.isNull();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    limits.stop = stop;
    QMetaObject::Connection ownerGone;
    if (owned)
        ownerGone = QObject::connect(owner, &QObject::destroyed, [stop] { *stop = true; });
    const QImage picture = co_await FtpTransfers::start(
        ftp->first, limits, [place = *ftp, bounds](const FtpLimits &limits) {
            const FtpFile file = FtpLister::fetchBlocking(place.first, place.second, limits);
            return file.ok ? ImageLoader::decodeScaled(file.body, bounds) : QImage();
        });
    QObject::disconnect(ownerGone);
    co_return owned && !owner ? QImage() : picture;
}

} // namespace vyl
