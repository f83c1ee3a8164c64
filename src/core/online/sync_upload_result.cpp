/*
 * Turns what an upload came to into the sentence for the user, in the language L::of gives, or
 * into nothing when it stored.
 */
#include "core/online/sync_upload_result.h"

#include "l10n/app_localizations.h"

namespace vyl {

std::optional<QString> syncUploadFailureText(const SyncUploadResult &result)
{
    const auto tx = L::of();
    switch (result.outcome) {
    case SyncUploadOutcome::Stored:
        return std::nullopt;
    case SyncUploadOutcome::Off:
        return tx->setbSyncOffForSource();
    // Under neither outcome does the account hold these files, so both share one text.
    case SyncUploadOutcome::Busy:
    case SyncUploadOutcome::Stale:
        return tx->setbSyncNotStoredStale();
    case SyncUploadOutcome::DamagedList:
        return tx->setbSyncNotSentDamaged();
    case SyncUploadOutcome::NoFiles:
    case SyncUploadOutcome::LocalError:
        return tx->setbSyncNotSentLocal();
    case SyncUploadOutcome::Refused:
        return tx->setbSyncNotStoredRefused(result.status);
    case SyncUploadOutcome::Unreachable:
        return tx->setbSyncFailed();
    }
    // Reached only by a value outside the enumerators.
    return tx->setbSyncFailed();
}

} // namespace vyl
