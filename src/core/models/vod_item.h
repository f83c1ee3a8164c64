#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vyl {

// One movie of the catalogue; immutable and shared by pointer (see
// LiveChannel). Absent texts are null QStrings, absent date-times are null
// QDateTimes (in local time when present).
struct VodItem {
    int streamId = 0;
    QString name; // the title as listed (Xtream: without a trailing "(year)")
    QString url;  // stream address or pseudo-address
    std::optional<int> year;
    std::optional<int> tmdbId;
    QString plot;
    QString icon;
    QString categoryId;
    QDateTime added;
    QDateTime releaseDate;
    std::optional<double> rating;
    QString genre;
    std::optional<int> durationSecs;
    bool isAdult = false;

    using Ptr = std::shared_ptr<const VodItem>;
    static Ptr make(VodItem value) { return std::make_shared<const VodItem>(std::move(value)); }

    // The values copyWith may complete; an absent (null) value keeps the
    // record's field, so copyWith never clears anything. Use designated
    // initialisers: item->copyWith({.genre = g, .year = y}).
    struct Changes {
        std::optional<int> durationSecs;
        QString genre;
        QString plot;
        QDateTime releaseDate;
        std::optional<int> tmdbId;
        std::optional<int> year;
    };
    // A new record (a distinct object) with the given values applied.
    Ptr copyWith(const Changes &changes = {}) const;
};

using VodItemPtr = VodItem::Ptr;
using VodItemList = QList<VodItemPtr>;

} // namespace vyl
