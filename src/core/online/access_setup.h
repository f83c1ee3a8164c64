#pragma once

#include "core/online/pair_service.h"
#include "core/shell/setup_form.h"

#include <optional>

namespace vyl {

// Saving access data and then pulling the synchronised profiles, the one
// way the first setup, the access data page and pairing do it: submitSetup
// with these operations (the settings operation of the kind, then
// SyncService::pullAfterSetup).
SetupBackend appSetupBackend();

// What pairing stores of the data it received: an m3u address, else complete
// Xtream access data (server, user and password); none otherwise.
std::optional<SetupSave> setupSaveFromPair(const PairData &data);

} // namespace vyl
