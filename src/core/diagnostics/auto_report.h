#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The session lines and the automatic error report.
//
// PARTLY A PLACEHOLDER: sitzungEnde() is complete; pruefeUndMelde() only
// notes the start line, without the last exit, the memory line or a report.
// The issue that builds the diagnostics completes it.
class AutoReport {
public:
    static QCoro::Task<void> pruefeUndMelde();
    // Notes "SITZUNG ENDE sauber".
    static void sitzungEnde();

private:
    AutoReport() = delete;
};

} // namespace vyl
