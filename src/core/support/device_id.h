#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

// The installation's id, kept as text in "device.id" of the
// application-support folder. The first caller that finds no readable,
// non-empty file creates one (a random UUID without braces) and writes it;
// it never changes afterwards. Empty when it can be neither read nor written.
class DeviceId {
public:
    static constexpr const char *FileName = "device.id";
    static QCoro::Task<QString> get();
    static void resetForTest();
};

} // namespace vyl
