#pragma once

#include "core/utils/clock.h"
#include "features/shared/settings_widgets.h"

class QLabel;

namespace vyl {

// The receiving side of pairing by code: shows a code of its own (and its
// QR text), asks the backend every 3 s whether a sender left access data
// under it and counts 10 minutes down. Received data are stored, the
// synchronised profiles pulled and the page closes with true; when the time
// is up it says that the code expired and closes with false; Back closes it
// without a result. While the backend cannot be reached the status says so.
class PairReceiveScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit PairReceiveScreen(QWidget *parent = nullptr);

    QString code() const { return m_code; }
    qint64 remainingSeconds() const { return m_remaining; }
    bool isApplying() const { return m_applying; }
    // A request to the backend is under way.
    bool isPolling() const { return m_polling; }
    // The last request did not reach the backend.
    bool isOffline() const { return m_offline; }

    static constexpr qint64 WaitSeconds = 600;
    static constexpr qint64 TickSeconds = 3;

protected:
    void build(SettingsList *list) override;

private:
    QWidget *buildQr(QWidget *parent);
    QWidget *buildStatus(QWidget *parent);
    void showStatus();
    void tick();
    void poll();

    QString m_code;
    ClockTimer m_timer;
    qint64 m_remaining = WaitSeconds;
    bool m_done = false;
    bool m_applying = false;
    bool m_polling = false;
    bool m_offline = false;
    QLabel *m_status = nullptr;
};

} // namespace vyl
