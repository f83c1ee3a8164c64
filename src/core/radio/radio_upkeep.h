#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The monthly check of the user's radio stations ("radio.json").
//
// PLACEHOLDER: the radio subsystem is not built yet. Both operations complete
// at once; the issue that builds the radio replaces them.
class RadioUpkeep {
public:
    static RadioUpkeep &instance();

    // Reads the last check's result.
    QCoro::Task<void> init();
    // When a check is due (30 days after the last), waits 120 s and for the
    // workload gate, then checks.
    QCoro::Task<void> vielleichtPruefen();

private:
    RadioUpkeep() = default;
};

} // namespace vyl
