#pragma once

#include "core/storage/store_write.h"

#include <QString>

class QWidget;

namespace vyl {

class L;

// What became of a change whose file was not written.
enum class UnstoredChange {
    TakenBack,  // the store went back to what it holds
    KeptForRun, // memory keeps the change until the app ends
};

// The reason of a failed write in the user's words ("disk full").
QString storeWriteReason(const L &tx, WriteProblem problem);
// "Could not save: <reason> — …" for a failed write; what follows the
// reason says what became of the change.
QString notStoredText(const L &tx, const StoreWrite &write, UnstoredChange change);

// True when the change is stored; otherwise shows the failure as an error
// notice in the window of where (when it is still there) and returns false.
bool storedOrSaid(QWidget *where, const StoreWrite &write, UnstoredChange change);

} // namespace vyl
