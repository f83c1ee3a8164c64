#pragma once

#include <QString>
#include <optional>

namespace vyl {

// What one upload of this installation's profile files came to. Only
// Stored means that the account holds what was sent; every other outcome
// sent nothing, or sent it without the account taking it.
enum class SyncUploadOutcome {
    Stored,      // the account took the files as sent
    Off,         // synchronisation is off for this source: nothing sent
    Busy,        // another upload was running: this one sent nothing
    DamagedList, // the profile list cannot be read: nothing sent
    NoFiles,     // no profile file could be read: nothing sent
    Refused,     // the backend answered with an error status
    Unreachable, // no connection, or no answer in time
    Stale,       // another installation changed the account meanwhile, also after the retry
    LocalError,  // the files could not be read or sealed
};

struct [[nodiscard]] SyncUploadResult {
    SyncUploadOutcome outcome = SyncUploadOutcome::Stored;
    int status = 0; // Refused: the HTTP status of the answer
    bool stored() const { return outcome == SyncUploadOutcome::Stored; }
    bool operator==(const SyncUploadResult &) const = default;
};

// What the user is told of an upload that did not store (in the current
// language, with its reason); none for Stored.
std::optional<QString> syncUploadFailureText(const SyncUploadResult &result);

} // namespace vyl
