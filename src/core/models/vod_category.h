#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vyl {

// A category of live channels, movies or series (also built by screens for
// virtual categories of their own). Immutable and shared by pointer.
struct VodCategory {
    QString id;
    QString name; // never empty
    std::optional<int> count; // absent when the source gives no number
    bool isAdult = false;

    using Ptr = std::shared_ptr<const VodCategory>;
    static Ptr make(VodCategory value) { return std::make_shared<const VodCategory>(std::move(value)); }
};

using VodCategoryPtr = VodCategory::Ptr;
using VodCategoryList = QList<VodCategoryPtr>;

} // namespace vyl
