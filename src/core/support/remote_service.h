#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace vyl {

// Remote help: support connected to this device.
//
// PLACEHOLDER: the remote-help connection is not built yet. active stays
// false unless set through setActive (what the finished service does when a
// session starts); cancelSession clears it and sends nothing. The issue that
// builds remote help replaces the inside and keeps this interface.
class RemoteService : public QObject {
    Q_OBJECT
public:
    static RemoteService &instance();

    bool active() const { return m_active; }
    void setActive(bool on);
    // Ends the session: active becomes false at once.
    QCoro::Task<void> cancelSession();

Q_SIGNALS:
    void activeChanged(bool active);

private:
    RemoteService() = default;
    bool m_active = false;
};

} // namespace vyl
