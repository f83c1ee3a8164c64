#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vyl {

// One episode of a series; immutable and shared by pointer (see LiveChannel).
struct Episode {
    int id = 0;
    QString title;
    int season = 1; // 1 where the source knows no seasons
    int episodeNum = 0;
    QString url;             // stream address or pseudo-address
    QDateTime releaseDate;   // null when absent
    std::optional<int> durationSecs;

    using Ptr = std::shared_ptr<const Episode>;
    static Ptr make(Episode value) { return std::make_shared<const Episode>(std::move(value)); }
};

using EpisodePtr = Episode::Ptr;
using EpisodeList = QList<EpisodePtr>;

} // namespace vyl
