#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

// The per-installation device id: text in "device.id" of the
// application-support folder. The first caller that finds no readable,
// non-empty file makes one (32 lower-case hex digits) and writes it; it
// never changes afterwards. When it cannot be written, the id made for this
// run is used and kept in memory only.
class DeviceId {
public:
    static QCoro::Task<QString> get();
    static constexpr const char *FileName = "device.id";
    static void resetForTest();

private:
    DeviceId() = delete;
};

} // namespace vyl
