/*
 * Runs a VPN connection as a chain of attempts over the stored profiles and reports its progress
 * through signals. init has to finish first, as connectAuto just reports "not ready" until an
 * engine has prepared. connectAuto fills m_queue; tryNext takes one profile from it and connectTo
 * hands that to the engine. A connect that throws starts the next attempt, one that returns ends
 * the chain. disconnect breaks the chain through m_stopped and the emptied queue.
 */
#include "core/vpn/vpn_service.h"

#include "core/vpn/vpn_engine.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <exception>
#include <qcoro/qcoroabstractsocket.h>

namespace vyl {

namespace {

// This platform offers no OpenVPN client; the service reports so.
std::unique_ptr<VpnEngine> platformEngine() { return nullptr; }

} // namespace

VpnService &VpnService::instance()
{
    static VpnService *s = new VpnService();
    return *s;
}

void VpnService::resetForTest(EngineFactory factory)
{
    // Members are set directly, so no signal tells of the reset. init has to run again before
    // connectAuto gets past its ready check.
    VpnService &s = instance();
    s.m_factory = std::move(factory);
    s.m_engine.reset();
    s.m_ready = false;
    s.m_stage = QStringLiteral("disconnected");
    s.m_status.clear();
    s.m_current.reset();
    s.m_latencies.clear();
    s.m_queue.clear();
    s.m_stopped = false;
}

QString VpnService::notReadyText() { return QStringLiteral("VPN-Engine nicht bereit (nur auf Android/TV verfügbar)."); }
QString VpnService::noCandidateText() { return QStringLiteral("Kein VPN-Zugang hinterlegt."); }
QString VpnService::preparingText() { return QStringLiteral("Verbindung wird vorbereitet \u2026"); }

QString VpnService::tryingText(const VpnProfile &profile)
{
    QString text = QStringLiteral("Verbinde mit ") + profile.name;
    // The name Home and the line "remote host1 443" give "Verbinde mit Home (host1) …"; without an
    // endpoint the brackets are left out.
    if (const std::optional<VpnEndpoint> e = profile.endpoint())
        text += QStringLiteral(" (") + e->host + QLatin1Char(')');
    return text + QStringLiteral(" \u2026");
}

QString VpnService::failedText(const QString &error) { return QStringLiteral("Fehler beim Verbinden: ") + error; }

void VpnService::setStatus(const QString &text)
{
    // Stored before the signal, so a slot that calls status() reads the new text.
    m_status = text;
    Q_EMIT statusChanged(text);
}

void VpnService::setStage(const QString &stage)
{
    m_stage = stage;
    Q_EMIT stageChanged(stage);
}

void VpnService::setCurrent(std::optional<VpnProfile> profile)
{
    m_current = std::move(profile);
    Q_EMIT currentChanged();
}

QCoro::Task<void> VpnService::init()
{
    m_engine = m_factory ? m_factory() : platformEngine();
    if (!m_engine)
        co_return;
    bool ready = false;
    try {
        ready = co_await m_engine->prepare();
    } catch (const std::exception &) {
        ready = false;
    }
    m_ready = ready;
}

QCoro::Task<void> VpnService::connectAuto()
{
    if (!m_ready) {
        setStatus(notReadyText());
        co_return;
    }
    QList<VpnProfile> candidates = VpnStore::instance().orderedCandidates();
    if (candidates.isEmpty()) {
        setStatus(noCandidateText());
        co_return;
    }
    setStatus(preparingText());
    if (VpnStore::instance().mode() == VpnMode::fastest) {
        co_await measureAll();
        // The candidates were copied before the measuring, so this sorts the list as it was when
        // connectAuto began.
        candidates = sortedByLatency(candidates, m_latencies);
    }
    m_queue = candidates;
    // A previous disconnect leaves this set, and tryNext would then return at once.
    m_stopped = false;
    co_await tryNext();
}

QCoro::Task<void> VpnService::measureAll()
{
    // A copy, because the store's list may change while a measurement is suspended.
    const QList<VpnProfile> profiles = VpnStore::instance().profiles();
    QHash<QString, int> results;
    for (const VpnProfile &p : profiles)
        results.insert(p.id, co_await measure(p));
    m_latencies = results;
    Q_EMIT latenciesChanged();
}

QCoro::Task<int> VpnService::measure(VpnProfile profile, int timeoutMs)
{
    const std::optional<VpnEndpoint> e = profile.endpoint();
    // The port comes unchecked from the configuration; without this test the cast to quint16 would
    // turn 70000 into 4464.
    if (!e || e->port <= 0 || e->port > 65535)
        co_return -1;
    QTcpSocket socket;
    QElapsedTimer watch;
    watch.start();
    const bool connected = co_await qCoro(socket).connectToHost(e->host, quint16(e->port), QIODevice::ReadWrite,
                                                                QAbstractSocket::AnyIPProtocol,
                                                                std::chrono::milliseconds(timeoutMs));
    const int elapsed = int(watch.elapsed());
    socket.abort();
    co_return connected ? elapsed : -1;
}

QList<VpnProfile> VpnService::sortedByLatency(QList<VpnProfile> candidates, const QHash<QString, int> &latencies)
{
    const auto key = [&latencies](const VpnProfile &p) {
        // With A at 80 ms, B at -1 and C missing, the keys are 80, 2^30 and 2^30: A leads, and B
        // and C keep their order.
        const int ms = latencies.value(p.id, -1);
        return ms < 0 ? Unmeasured : ms;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&key](const VpnProfile &a, const VpnProfile &b) { return key(a) < key(b); });
    return candidates;
}

QCoro::Task<void> VpnService::tryNext()
{
    if (m_queue.isEmpty() || m_stopped)
        co_return;
    const VpnProfile next = m_queue.takeFirst();
    setCurrent(next);
    co_await connectTo(next);
}

QCoro::Task<void> VpnService::connectTo(VpnProfile profile)
{
    setStatus(tryingText(profile));
    QString error;
    try {
        // Thrown rather than returned, so a missing engine takes the same path as a failed
        // connect.
        if (!m_engine || !m_ready)
            throw VpnEngineError(notReadyText().toStdString());
        co_await m_engine->connect(profile.ovpn, profile.name,
                                   profile.username.isEmpty() ? std::nullopt : std::optional<QString>(profile.username),
                                   profile.password.isEmpty() ? std::nullopt : std::optional<QString>(profile.password));
        co_return;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // QCoro tasks start at once: with a candidate left, its trying text replaces this one right
    // away. With an empty queue, this text and the error stage stay.
    setStatus(failedText(error));
    setStage(QStringLiteral("error"));
    // The next candidate follows without the caller waiting for it.
    [](VpnService *self) -> QCoro::Task<void> { co_await self->tryNext(); }(this);
}

void VpnService::disconnect()
{
    // Set before the engine is told, so an attempt that fails because of the disconnect finds no
    // next candidate.
    m_stopped = true;
    m_queue.clear();
    setCurrent(std::nullopt);
    if (m_engine)
        m_engine->disconnect();
}

QCoro::Task<StoreWrite> VpnService::saveSettings(std::optional<bool> enabled, std::optional<bool> autoConnect,
                                                 std::optional<VpnMode> mode, std::optional<QString> fixedId)
{
    const StoreWrite write = co_await VpnStore::instance().saveSettings(enabled, autoConnect, mode, std::move(fixedId));
    // Tests whether a value was given, not which one: false gets here as well as true.
    if (enabled)
        disconnect();
    co_return write;
}

} // namespace vyl
