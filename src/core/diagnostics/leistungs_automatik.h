#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The performance automatic: lowers the effort on weak devices.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet. Both operations
// change nothing; the issue that builds the diagnostics replaces them.
class LeistungsAutomatik {
public:
    static void anwenden();
    // Learns from how the previous process ended (its exit line or none).
    static QCoro::Task<void> ausAbsturzLernen(std::optional<QString> exitLine);

private:
    LeistungsAutomatik() = delete;
};

} // namespace vyl
