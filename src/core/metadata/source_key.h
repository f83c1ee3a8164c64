#pragma once

#include "core/config/source_kind.h"

#include <QString>

namespace vyl {

// The identity of the provider whose ids a metadata entry belongs to: kind
// and address (and user for the kinds that have one). Two sources with the
// same identity share their stream ids.
QString metadataSourceKey(const XtreamConfig &config);

// The account key of the new-items tracker: "host|user" for the kinds with
// a server and a user, the trimmed playlist address for m3u (as a digest:
// the address carries the access data), a fixed word for the broadcaster.
QString newItemsAccountKey(const XtreamConfig &config);

// A fixed-length digest of a key, as the cache files store it (the key
// itself may carry access data).
QString sourceDigest(const QString &key);

// The current source of the settings, as digest.
QString currentSourceDigest();

} // namespace vyl
