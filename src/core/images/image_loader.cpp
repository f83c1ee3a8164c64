/*
 * Turns an image address into a decoded, scaled QImage without blocking the calling thread. A load
 * asks the cache, then the recent failures, then the loads under way, and starts a fetch of its
 * own only when none of them settles the request. The fetch reads from the network or from a file
 * and decodes on a worker. Its outcome is recorded before the waiting callers are released.
 */
#include "core/images/image_loader.h"

#include "core/images/image_cache.h"
#include "core/net/http_client.h"
#include "core/utils/clock.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

ImageLoader &ImageLoader::instance()
{
    static ImageLoader *l = new ImageLoader();
    return *l;
}

ImageLoader::ImageLoader()
{
    HttpOptions o;
    o.receiveTimeoutMs = ReceiveTimeoutMs;
    o.deadlineMs = DeadlineMs;
    o.headers = {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vyl/" VYL_VERSION)}};
    m_http = std::make_shared<HttpClient>(o);
}

void ImageLoader::resetForTest()
{
    ImageLoader &l = instance();
    // A load under way owns its promise and runs on; requests made from now on just no longer find
    // it here.
    l.m_running.clear();
    l.m_failedAt.clear();
}

void ImageLoader::setDeadlineForTest(int ms)
{
    ImageLoader &l = instance();
    l.m_http = std::make_shared<HttpClient>(l.m_http->withDeadline(ms > 0 ? ms : DeadlineMs));
}

QString ImageLoader::keyOf(const QUrl &url, QSize bounds)
{
    // With bounds of 185 by 278 the key ends in "@185x278", so each size of an address is cached
    // apart from the unscaled image, whose key has no suffix.
    QString key = url.toString(QUrl::FullyEncoded);
    if (bounds.isValid() && !bounds.isEmpty())
        key += QStringLiteral("@%1x%2").arg(bounds.width()).arg(bounds.height());
    return key;
}

std::optional<QImage> ImageLoader::cached(const QUrl &url, QSize bounds)
{
    return ImageCache::instance().get(keyOf(url, bounds));
}

QImage ImageLoader::decodeScaled(const QByteArray &bytes, QSize bounds)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is invalid when the format cannot tell it before decoding; the image is then
    // decoded in full and scaled below.
    const QSize original = reader.size();
    if (bounds.isValid() && !bounds.isEmpty() && original.isValid()
        && (original.width() > bounds.width() || original.height() > bounds.height())) {
        // JPEG decoders scale while decoding, which saves most of the work.
        reader.setScaledSize(original.scaled(bounds, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Also needed after a scaled read, because the automatic rotation comes after it: 4000x3000
    // into 300x100 is read as 133x100, a quarter turn makes that 100x133, and this step brings it
    // to 75x100.
    if (bounds.isValid() && !bounds.isEmpty()
        && (image.width() > bounds.width() || image.height() > bounds.height()))
        image = image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Both formats take 4 bytes a pixel, so a 185x278 image counts as 205,720 bytes in the cache.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

QCoro::Task<QImage> ImageLoader::load(QUrl url, QSize bounds, QMap<QString, QString> headers)
{
    if (url.isEmpty() || !url.isValid())
        co_return QImage();
    const QString key = keyOf(url, bounds);
    if (auto hit = ImageCache::instance().get(key))
        co_return *hit;
    const auto failed = m_failedAt.constFind(key);
    // A failure noted at 1,000,000 ms gives a null image up to 1,299,999 ms; from 1,300,000 ms on
    // the address is tried again.
    if (failed != m_failedAt.constEnd() && Clock::instance().nowMs() - failed.value() < FailureRetryMs)
        co_return QImage();

    if (const auto running = m_running.constFind(key); running != m_running.constEnd()) {
        // Another request fetches the same image: wait for its result.
        QFuture<QImage> shared = running.value();
        co_await shared;
        // A future that was cancelled before it got a result has none, and result() must not be
        // called on it.
        co_return shared.resultCount() > 0 ? shared.result() : QImage();
    }

    QPromise<QImage> promise;
    promise.start();
    // Registered before the fetch can suspend, so that a request arriving meanwhile finds it and
    // waits. The fetch uses the headers of the caller that started it.
    m_running.insert(key, promise.future());
    QImage image;
    try {
        image = co_await fetchAndDecode(url, bounds, std::move(headers));
    } catch (...) {
        // An unreachable or broken picture shows the caller's placeholder;
        // pictures fail too often to note each one.
        image = QImage();
    }
    m_running.remove(key);
    // A file on this device costs nothing to read again (and may be there
    // by then); only a server's failure is kept for a while.
    const QString scheme = url.scheme().toLower();
    const bool remote = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (image.isNull() && remote) {
        m_failedAt.insert(key, Clock::instance().nowMs());
    } else if (image.isNull()) {
        m_failedAt.remove(key);
    } else {
        m_failedAt.remove(key);
        ImageCache::instance().put(key, image);
    }
    // Waiters are released only now, when the cache and the failure note are up to date and the
    // key has left m_running, so a new load from one of them cannot join a finished run.
    promise.addResult(image);
    promise.finish();
    co_return image;
}

QCoro::Task<QImage> ImageLoader::fetchAndDecode(QUrl url, QSize bounds, QMap<QString, QString> headers)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // This copy keeps the client alive across the wait even if m_http is replaced meanwhile.
        std::shared_ptr<HttpClient> http = m_http;
        HttpHeaders extra;
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            extra.append({it.key().toUtf8(), it.value().toUtf8()});
        const HttpResponse response = co_await http->get(url.toString(QUrl::FullyEncoded), {}, extra);
        if (!response.ok())
            co_return QImage();
        co_return co_await QtConcurrent::run(&ImageLoader::decodeScaled, response.body, bounds);
    }
    // "qrc:/a.png" becomes ":/a.png", the form QFile opens; an address without a scheme is taken
    // as a plain path.
    QString path;
    if (scheme == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path();
    else if (url.isLocalFile())
        path = url.toLocalFile();
    else if (scheme.isEmpty())
        path = url.path();
    else
        co_return QImage();
    co_return co_await QtConcurrent::run(
        [](QString file, QSize size) -> QImage {
            // Opening and reading happen on the worker as well, so a slow disk does not hold up
            // the caller.
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return {};
            return decodeScaled(f.readAll(), size);
        },
        path, bounds);
}

} // namespace vyl
