#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// A connection attempt the engine could not start; what() is shown to the
// user after "Fehler beim Verbinden: ".
class VpnEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's OpenVPN client. The service only hands it a profile's
// configuration text and service credentials; it never starts a program
// itself.
class VpnEngine {
public:
    virtual ~VpnEngine() = default;

    // Prepares the engine; false when it cannot be used.
    virtual QCoro::Task<bool> prepare() = 0;
    // Starts a connection; throws VpnEngineError when it cannot be started.
    virtual QCoro::Task<void> connect(QString config, QString name, std::optional<QString> username,
                                      std::optional<QString> password) = 0;
    virtual void disconnect() = 0;
};

} // namespace vyl
