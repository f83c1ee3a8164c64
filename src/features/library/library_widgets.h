#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vyl {

// The label above a field of the library's dialogs.
QLabel *libraryFieldLabel(const QString &text, QWidget *parent);

} // namespace vyl
