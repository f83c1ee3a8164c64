/*
 * Turns a failed store write into a sentence for the user and shows it as an error notice, so that
 * callers can save and report in one step.
 */
#include "features/shared/store_write_notice.h"

#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QWidget>

namespace vyl {

QString storeWriteReason(const L &tx, WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::DiskFull:
        return tx.storeReasonDiskFull();
    case WriteProblem::NoAccess:
        return tx.storeReasonNoAccess();
    case WriteProblem::Damaged:
        return tx.storeReasonDamaged();
    case WriteProblem::SessionKey:
        return tx.storeReasonSessionKey();
    // None and Other both end in the general reason, so there is a text for every value.
    case WriteProblem::None:
    case WriteProblem::Other:
        break;
    }
    return tx.storeReasonOther();
}

QString notStoredText(const L &tx, const StoreWrite &write, UnstoredChange change)
{
    const QString reason = storeWriteReason(tx, write.problem());
    return change == UnstoredChange::TakenBack ? tx.storeNotSavedUndone(reason) : tx.storeNotSavedKept(reason);
}

bool storedOrSaid(QWidget *where, const StoreWrite &write, UnstoredChange change)
{
    if (write.ok())
        return true;
    // Without a widget the failure goes unshown, but the caller still gets false. The notice stays
    // for 8 seconds, twice the default.
    if (where)
        SnackBar::showError(where, notStoredText(*L::of(where), write, change), 8000);
    return false;
}

} // namespace vyl
