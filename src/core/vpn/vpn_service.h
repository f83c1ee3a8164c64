#pragma once

#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_store.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {



// Connects through one of the stored VPN profiles: measures how fast each
// profile's server accepts a TCP connection, then tries the candidates of
// the selected mode one after another. Publishes its progress as status
// texts. This platform has no OpenVPN engine: the engine stays absent and
// connectAuto only reports that.
class VpnService : public QObject {
    Q_OBJECT
public:
    static VpnService &instance();
    // Back to the start state, with the engine factory given (nullptr: the
    // platform's, which yields none here).
    using EngineFactory = std::function<std::unique_ptr<VpnEngine>()>;
    static void resetForTest(EngineFactory factory = nullptr);

    static constexpr int ProbeTimeoutMs = 4000;
    // The sort value of a profile without a measured time (2^30).
    static constexpr int Unmeasured = 1 << 30;

    static QString notReadyText();   // "VPN-Engine nicht bereit …"
    static QString noCandidateText(); // "Kein VPN-Zugang hinterlegt."
    static QString preparingText();   // "Verbindung wird vorbereitet …"
    static QString tryingText(const VpnProfile &profile);
    static QString failedText(const QString &error);

    // Prepares the engine where the platform has one.
    QCoro::Task<void> init();
    // The automatic connection (its callers check enabled / autoConnect).
    QCoro::Task<void> connectAuto();
    // Measures every stored profile in stored order and publishes latencies.
    QCoro::Task<void> measureAll();
    // Stops the chain, forgets the queue and the current profile and tells
    // the engine to disconnect. Stage and status stay.
    void disconnect();
    // Stores the VPN settings given (VpnStore::saveSettings). Switching the
    // VPN on or off ends what runs now, also when nothing is connected;
    // connecting follows at the next start, never here.
    [[nodiscard]] QCoro::Task<StoreWrite> saveSettings(std::optional<bool> enabled = std::nullopt,
                                   std::optional<bool> autoConnect = std::nullopt,
                                   std::optional<VpnMode> mode = std::nullopt,
                                   std::optional<QString> fixedId = std::nullopt);

    // The TCP connection time to the profile's endpoint in ms; -1 without an
    // endpoint or when no connection came within the time-out.
    static QCoro::Task<int> measure(VpnProfile profile, int timeoutMs = ProbeTimeoutMs);
    // The candidates sorted by their measured time (stable; unmeasured and
    // negative last).
    static QList<VpnProfile> sortedByLatency(QList<VpnProfile> candidates, const QHash<QString, int> &latencies);

    bool ready() const { return m_ready; }
    QString stage() const { return m_stage; }
    QString status() const { return m_status; }
    std::optional<VpnProfile> current() const { return m_current; }
    QHash<QString, int> latencies() const { return m_latencies; }

Q_SIGNALS:
    void stageChanged(const QString &stage);
    void statusChanged(const QString &status);
    void currentChanged();
    void latenciesChanged();

private:
    VpnService() = default;
    void setStatus(const QString &text);
    void setStage(const QString &stage);
    void setCurrent(std::optional<VpnProfile> profile);
    QCoro::Task<void> tryNext();
    QCoro::Task<void> connectTo(VpnProfile profile);

    EngineFactory m_factory;
    std::unique_ptr<VpnEngine> m_engine;
    bool m_ready = false;
    QString m_stage = QStringLiteral("disconnected");
    QString m_status;
    std::optional<VpnProfile> m_current;
    QHash<QString, int> m_latencies;
    QList<VpnProfile> m_queue;
    bool m_stopped = false;
};

} // namespace vyl
