#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <optional>

namespace vyl {

// The process-wide cache of decoded images (posters, logos, backdrops),
// least recently used first out, bounded by total bytes and by count.
// Start-up sets 120 MiB and 400 images; the memory janitor resizes or empties
// it later. A screen that must keep the images it shows beyond that keeps a
// smaller one of its own. UI thread only.
class ImageCache {
public:
    static ImageCache &instance();
    // A cache of its own with these limits (not the process-wide one).
    ImageCache(qint64 maxBytes, int maxImages) : m_maxBytes(maxBytes), m_maxImages(maxImages) {}

    static constexpr qint64 DefaultMaxBytes = 125829120; // 120 MiB
    static constexpr int DefaultMaxImages = 400;

    // New limits; evicts at once what no longer fits. 0 turns caching off.
    void setLimits(qint64 maxBytes, int maxImages);
    qint64 maxBytes() const { return m_maxBytes; }
    int maxImages() const { return m_maxImages; }

    // The image under key, which becomes the most recently used.
    std::optional<QImage> get(const QString &key);
    bool contains(const QString &key) const { return m_index.contains(key); }
    // Stores (or replaces) an image. An image larger than the whole byte
    // limit is not kept.
    void put(const QString &key, const QImage &image);
    void remove(const QString &key);
    // Empties the cache. Images that screens hold stay valid (shared copies).
    void clear();
    // Empties the cache except for the live images: dropping those frees
    // nothing while a screen still shows them.
    void clearUnused();

    qint64 currentBytes() const { return m_bytes; }
    int count() const { return int(m_index.size()); }
    // Entries in use on screen right now (a screen holds a copy).
    int liveCount() const;

    // Test hook: empty, default limits.
    static void resetForTest();

private:
    ImageCache() = default;
    struct Entry {
        QString key;
        QImage image;
        qint64 bytes;
    };
    void evict();

    std::list<Entry> m_lru; // front: most recently used
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
    qint64 m_maxBytes = DefaultMaxBytes;
    int m_maxImages = DefaultMaxImages;
};

} // namespace vyl
