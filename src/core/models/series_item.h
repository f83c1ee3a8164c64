#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vyl {

// One series of the catalogue; immutable and shared by pointer (see LiveChannel).
struct SeriesItem {
    int seriesId = 0;
    QString name;
    std::optional<int> year;
    QString cover;      // null when absent
    QString plot;       // null when absent
    QString categoryId; // null when absent
    std::optional<double> rating;
    QString lastModified; // the provider's mark as text; empty when the source has none

    using Ptr = std::shared_ptr<const SeriesItem>;
    static Ptr make(SeriesItem value) { return std::make_shared<const SeriesItem>(std::move(value)); }
};

using SeriesItemPtr = SeriesItem::Ptr;
using SeriesItemList = QList<SeriesItemPtr>;

} // namespace vyl
