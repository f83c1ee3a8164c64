#pragma once

#include "core/models/live_channel.h"

#include <QList>
#include <QString>

namespace vyl {

// The variants of one station, best first: never empty, at most one channel
// per quality label and level. A plain value; nobody changes it after bundling.
class ChannelBundle {
public:
    explicit ChannelBundle(LiveChannelList variants) : m_variants(std::move(variants)) {}

    const LiveChannelList &variants() const { return m_variants; }
    // The first variant's name without quality words.
    QString displayName() const;
    // The lowest variant that is not an unmeasured RAW channel (the last
    // variant when there is no other).
    LiveChannelPtr lowest() const;
    // The variants' labels joined by " · " ("FHD · HD · SD").
    QString qualitySummary() const;

private:
    LiveChannelList m_variants;
};

// Reads picture quality out of channel and movie names and bundles
// same-named channels. Quality words are matched between ASCII word
// boundaries (letters, digits, underscore) after the small capitals that
// providers use have been replaced by Latin letters.
class QualityVariants {
public:
    // Levels: 2160, 1080, 720, 480, 0 (nothing recognised).
    static QString translit(const QString &text);
    static bool isRaw(const QString &name);
    // The category name lets a movie take the quality of its category.
    static int rank(const QString &name, const QString &categoryName = {});
    static QString labelFor(const QString &name);
    // The label of a quality level: "4K", "FHD", "HD", "SD", else "Standard".
    static QString levelLabel(int level);
    // The measured picture height, else -1 for a RAW name, else rank(name).
    static int autoRank(const QString &name, int streamId);
    static QString baseKey(const QString &name);
    static QString cleanName(const QString &name);
    // One bundle per grouping key, in the order the keys first occur.
    static QList<ChannelBundle> bundle(const LiveChannelList &channels);

    // Keeps the first channel of every label and level of a sorted list.
    static LiveChannelList _uniqueByLevel(const LiveChannelList &sorted);

private:
    QualityVariants() = delete;
};

} // namespace vyl
