/*
 * Keeps decoded images in a list ordered by use, with a hash that points into it, so that a
 * lookup, a move to the front and a removal need no search. Each insertion or removal must be
 * matched in the hash and in the byte sum, because evict() goes by that sum when it drops entries
 * from the back.
 */
#include "core/images/image_cache.h"

#include <algorithm>

namespace vyl {

ImageCache &ImageCache::instance()
{
    static ImageCache *c = new ImageCache();
    return *c;
}

void ImageCache::resetForTest()
{
    ImageCache &c = instance();
    c.clear();
    c.m_maxBytes = DefaultMaxBytes;
    c.m_maxImages = DefaultMaxImages;
}

void ImageCache::setLimits(qint64 maxBytes, int maxImages)
{
    m_maxBytes = std::max<qint64>(0, maxBytes);
    m_maxImages = std::max(0, maxImages);
    evict();
}

std::optional<QImage> ImageCache::get(const QString &key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return std::nullopt;
    // splice relinks the node without copying it, so the iterator stored in the hash stays valid.
    m_lru.splice(m_lru.begin(), m_lru, it.value());
    return m_lru.front().image;
}

void ImageCache::put(const QString &key, const QImage &image)
{
    // The old entry goes first, so a replacement that is null or too large leaves nothing under
    // the key.
    remove(key);
    const qint64 bytes = image.sizeInBytes();
    if (image.isNull() || bytes > m_maxBytes || m_maxImages == 0)
        return;
    m_lru.push_front(Entry{key, image, bytes});
    m_index.insert(key, m_lru.begin());
    m_bytes += bytes;
    evict();
}

void ImageCache::remove(const QString &key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    m_bytes -= it.value()->bytes;
    m_lru.erase(it.value());
    m_index.erase(it);
}

void ImageCache::clear()
{
    m_lru.clear();
    m_index.clear();
    m_bytes = 0;
}

void ImageCache::clearUnused()
{
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        // Detached means that the cache holds the sole reference to the pixels.
        if (it->image.isDetached()) {
            m_bytes -= it->bytes;
            m_index.remove(it->key);
            it = m_lru.erase(it);
        } else {
            ++it;
        }
    }
}

int ImageCache::liveCount() const
{
    return int(std::count_if(m_lru.begin(), m_lru.end(), [](const Entry &e) { return !e.image.isDetached(); }));
}

void ImageCache::evict()
{
    while (!m_lru.empty() && (m_bytes > m_maxBytes || int(m_lru.size()) > m_maxImages)) {
        m_bytes -= m_lru.back().bytes;
        m_index.remove(m_lru.back().key);
        m_lru.pop_back();
    }
}

} // namespace vyl
