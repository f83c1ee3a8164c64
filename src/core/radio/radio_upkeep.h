#pragma once


#include "core/radio/station_probe.h"
#include "core/storage/store_write.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class JsonMap;

// The result of the last station check ("radio.json"): when it ran and
// the stations that did not answer, in probing order. dazu and weg are
// carried through the file unread; a check writes them empty.
struct RadioBefund {
    std::optional<QDateTime> geprueftAm;
    QStringList tot;
    QMap<QString, qint64> dazu;
    QMap<QString, qint64> weg;

    // Throws JsonTypeError for a value of the wrong kind; anything but an
    // object gives the empty result.
    static RadioBefund fromJson(const QJsonValue &value);
    JsonMap toJson() const;
    bool operator==(const RadioBefund &) const = default;
};

// Contacts every station of the users' lists about every 30 days and
// records which did not answer; nothing is ever removed. The automatic
// check waits 120 s after start-up and for the workload gate; the radio
// page starts one on demand. Probes run one after the other.
class RadioUpkeep : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FileName = "radio.json";
    static constexpr qint64 DueAfterMs = qint64(30) * 24 * 3600 * 1000;
    static constexpr qint64 StartDelayMs = 120000;
    static constexpr int ConnectTimeoutMs = 8000;
    static constexpr int FirstChunkMs = 6000;

    static RadioUpkeep &instance();

    // Reads the last check's result.
    QCoro::Task<void> init();
    const RadioBefund &befund() const { return m_befund; }
    // No check yet, or the last one at least 30 days ago (one in the
    // future is not due).
    bool faellig() const;
    // Once per process: when due, waits 120 s and for the workload gate,
    // then checks.
    QCoro::Task<void> vielleichtPruefen();
    // Checks now; completes when the result is stored. A check during which
    // no probe reached any server ran without a network: it marks nothing
    // and records nothing (the check stays due).
    QCoro::Task<void> pruefe();
    // Whether a stream answers: a 2xx answer (also an "ICY 200" one) whose
    // first piece of body arrives within 6 s (the stream is not read any
    // further).
    static QCoro::Task<bool> antwortet(QString url);

    void resetForTest();
    // Test hook: other waits for the probes (default-constructed: the normal ones).
    static void setProbeLimitsForTest(StationProbe::Limits limits);
    // Test hook: the probe of one stream address (empty: the real probe).
    using Probe = std::function<QCoro::Task<StationProbe::Outcome>(QString url)>;
    static void setProbeForTest(Probe probe);

Q_SIGNALS:
    void befundChanged();

private:
    RadioUpkeep() = default;
    QString file() const;
    [[nodiscard]] QCoro::Task<StoreWrite> sichern();
    QCoro::Task<void> afterTheWait(quint64 generation);

    RadioBefund m_befund;
    bool m_autoConsidered = false;
    ClockTimer m_startDelay;
    quint64 m_generation = 0;
};

} // namespace vyl
