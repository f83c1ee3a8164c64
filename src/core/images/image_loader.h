#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class HttpClient;

// The one asynchronous loader of posters, logos and backdrops. It fetches an
// address (http/https through HttpClient, a local file or a ":/" resource),
// decodes and scales it on a worker and keeps the result in ImageCache.
// Several requests for the same image share one download. A failed address
// is not asked again for FailureRetryMs. UI thread only.
//
//   QPointer<QLabel> label = ...;
//   QImage img = co_await ImageLoader::instance().load(url, QSize(185, 278));
//   if (label && !img.isNull()) label->setPixmap(QPixmap::fromImage(img));
class ImageLoader : public QObject {
    Q_OBJECT
public:
    static ImageLoader &instance();

    // The image at url, scaled to fit inside bounds keeping its aspect ratio
    // (never enlarged; an empty bounds keeps the original size). A null image
    // when the address is empty, cannot be fetched or is no image. Never throws.
    // headers go with an http(s) request (a share's login); they are no part
    // of the cache key.
    QCoro::Task<QImage> load(QUrl url, QSize bounds = {}, QMap<QString, QString> headers = {});
    // The decoded image if it is cached now (no fetch).
    std::optional<QImage> cached(const QUrl &url, QSize bounds = {});

    // The cache key of an address at a size.
    static QString keyOf(const QUrl &url, QSize bounds);
    // The worker step: decodes bytes and scales them into bounds. Pure; a null
    // image when the bytes are no image.
    static QImage decodeScaled(const QByteArray &bytes, QSize bounds);

    static constexpr int ReceiveTimeoutMs = 30000;
    // One picture as a whole, however slowly it trickles in.
    static constexpr int DeadlineMs = 60000;
    static constexpr qint64 FailureRetryMs = 5 * 60 * 1000;

    // Test hook: forget failures and running loads.
    static void resetForTest();
    // Test hook: another overall limit per download (0: the normal one).
    static void setDeadlineForTest(int ms);

private:
    ImageLoader();
    QCoro::Task<QImage> fetchAndDecode(QUrl url, QSize bounds, QMap<QString, QString> headers);

    std::shared_ptr<HttpClient> m_http;
    // The running loads; requests for the same image wait for their result.
    QHash<QString, QFuture<QImage>> m_running;
    QHash<QString, qint64> m_failedAt;
};

} // namespace vyl
