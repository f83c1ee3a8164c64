#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

namespace vyl {

// One programme of the guide; immutable and shared by pointer.
struct EpgEntry {
    QString title = QStringLiteral("\u2014"); // an em dash when the provider gives none
    QDateTime start;
    QDateTime stop;
    QString description; // null when absent

    // start <= now < stop, with now from the application clock.
    bool isNow() const;
    bool isNowAt(const QDateTime &t) const { return start <= t && t < stop; }

    using Ptr = std::shared_ptr<const EpgEntry>;
    static Ptr make(EpgEntry value) { return std::make_shared<const EpgEntry>(std::move(value)); }
};

using EpgEntryPtr = EpgEntry::Ptr;
using EpgEntryList = QList<EpgEntryPtr>;

} // namespace vyl
