#pragma once

#include "core/diagnostics/box_benchmark.h"
#include "core/player/player_messung.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// What the performance test needs of the device: the probes and the two
// synthetic measurements (by default the system's own), and one measuring
// live player, which the player layer provides. Tests put a stand-in in.
class BenchmarkEngine {
public:
    virtual ~BenchmarkEngine();

    // DeviceProbe::memory.
    virtual QCoro::Task<QVariantMap> memory();
    // CodecInventar::zusammenfassung.
    virtual QCoro::Task<QStringList> codecLines();
    // BoxBenchmark::rechenLeistung (occupies the thread for a second).
    virtual double rechenLeistung();
    // BoxBenchmark::oberflaeche.
    virtual QCoro::Task<BoxBenchmark::Oberflaeche> oberflaeche();
    // CpuProbe::messen.
    virtual QCoro::Task<std::optional<QString>> cpu();
    // CodecInventar::kannHardware.
    virtual QCoro::Task<std::optional<bool>> kannHardware(QString mime, bool zehnBit);

    // Creates the measuring live player and waits until it is ready.
    virtual QCoro::Task<void> startPlayer(bool reliableDecode) = 0;
    virtual QCoro::Task<void> open(QString url) = 0;
    // The player's last measurement; none before the first one or without
    // a player.
    virtual std::optional<PlayerMessung> messung() const = 0;
    // Stops and disposes of the player; afterwards there is none.
    virtual QCoro::Task<void> stopPlayer() = 0;
    virtual bool hasPlayer() const = 0;
};

// The performance test without its widgets: the device facts shown when the
// page opens, a run of four steps (memory figures; arithmetic; the surface;
// a live channel of the current source measured by the engine's player),
// the grade built from them, and sending the result as a problem report.
// The screen shows the state and rebuilds on changed().
class BenchmarkSession : public QObject {
    Q_OBJECT
public:
    // The live measurement polls once a second, at most MaxPolls times, and
    // takes a measurement from the MinPolls-th poll on.
    static constexpr int MaxPolls = 70;
    static constexpr int MinPolls = 9;
    static constexpr int PollMs = 1000;
    // The pause before the arithmetic loop, so the step shows first.
    static constexpr int StepPaintMs = 50;
    static constexpr int Steps = 4;

    // engine must outlive the session.
    explicit BenchmarkSession(BenchmarkEngine *engine, QObject *parent = nullptr);

    bool running() const { return m_running; }
    // 0 before the first step, then 1 … Steps.
    int step() const { return m_step; }
    const std::optional<BenchmarkErgebnis> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    bool sent() const { return m_sent; }
    const QStringList &codecLines() const { return m_codecLines; }
    const QVariantMap &figures() const { return m_figures; }
    // The report text of the current result (empty without one).
    QString reportText() const;

    // The codec lines, then the device figures, each kept when not empty.
    QCoro::Task<void> loadFacts();
    // Starts a run; nothing while one runs. Completes when the run ends.
    QCoro::Task<void> starten();
    // Sends the result as a problem report ("other", no log); answers the
    // failure text, none when it arrived. Nothing without a result or once
    // sent.
    QCoro::Task<std::optional<QString>> senden();

Q_SIGNALS:
    void changed();
    // A run ended with a result.
    void graded();

private:
    QCoro::Task<void> run();
    QCoro::Task<std::optional<PlayerMessung>> messeBild();
    void setStep(int step);

    BenchmarkEngine *m_engine;
    bool m_running = false;
    int m_step = 0;
    std::optional<BenchmarkErgebnis> m_result;
    std::optional<QString> m_error;
    bool m_sent = false;
    QStringList m_codecLines;
    QVariantMap m_figures;
};

} // namespace vyl
