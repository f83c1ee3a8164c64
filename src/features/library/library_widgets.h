#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class QLabel;
class QWidget;

namespace vyl {

// The label above a field of the library's dialogs.
QLabel *libraryFieldLabel(const QString &text, QWidget *parent);

// Awaits a change of the private library. When it could not be stored (the
// library took it back) a snack bar on `where` says so. True when stored.
QCoro::Task<bool> libraryChangeStored(QWidget *where, QCoro::Task<void> change);

} // namespace vyl
