#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace vyl {

// One live channel of the catalogue. Records are immutable once built and
// shared by pointer: a catalogue of 200,000 channels is handed from screen to
// screen without copying a single record. Two records are "the same" only
// when they are the same object (compare the pointers, or the ids).
// Text fields that may be absent are null QStrings (isNull()).
struct LiveChannel {
    int id = 0;          // Xtream stream id, portal id or stableId
    QString name;        // display name
    QString url;         // stream address or pseudo-address (stalker://, ard://)
    QString logo;        // null when absent
    QString categoryId;  // null when absent
    bool tvArchive = false;

    using Ptr = std::shared_ptr<const LiveChannel>;
    static Ptr make(LiveChannel value) { return std::make_shared<const LiveChannel>(std::move(value)); }
};

using LiveChannelPtr = LiveChannel::Ptr;
using LiveChannelList = QList<LiveChannelPtr>;

} // namespace vyl
