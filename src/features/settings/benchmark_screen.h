#pragma once

#include "core/diagnostics/box_benchmark.h"
#include "core/player/player_messung.h"
#include "features/shared/settings_widgets.h"
#include "player/mpv_player_controller.h"

#include <QPointer>
#include <QVariantMap>

namespace vyl {


// The performance test of the device: in four steps it reads the memory
// figures, measures arithmetic throughput and the surface's smoothness,
// opens a live channel of the current source and measures how much picture
// gets onto the screen, then grades the device, lists what it lacks and
// offers to send the result as a problem report.
class BenchmarkScreen : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int MaxPolls = 70;
    static constexpr int MinPolls = 9;
    // The least width of the result rows' label column.
    static constexpr int LabelColumnWidth = 130;

    explicit BenchmarkScreen(QWidget *parent = nullptr);
    ~BenchmarkScreen() override;

    // Starts a run (the start buttons); nothing while one runs.
    void starten();

    bool running() const { return m_running; }
    int step() const { return m_step; }
    const std::optional<BenchmarkErgebnis> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    bool sent() const { return m_sent; }
    MpvPlayerController *player() const { return m_player; }
    QPushButton *barStartButton() const { return m_barStart; }
    // The report text of the current result.
    QString reportText() const;

protected:
    void build(SettingsList *list) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<void> run(QPointer<BenchmarkScreen> self);
    static QCoro::Task<std::optional<PlayerMessung>> messeBild(QPointer<BenchmarkScreen> self);
    static QCoro::Task<void> loadFacts(QPointer<BenchmarkScreen> self);
    void setStep(int step, const QString &text);
    void senden();

    void addDeviceCard(SettingsList *list);
    void addProgressOrStart(SettingsList *list);
    void addGradeCard(SettingsList *list);
    void addResultRows(SettingsList *list);
    void addHintsAndCodecs(SettingsList *list);
    void addSendButton(SettingsList *list);
    // The width of the label column: LabelColumnWidth, or the widest word
    // of the labels in their font where that is wider.
    static int labelColumnWidth(const QFont &labelFont, const QStringList &labels);

    QPushButton *m_barStart = nullptr;
    bool m_running = false;
    int m_step = 0;
    QString m_stepText;
    std::optional<BenchmarkErgebnis> m_result;
    QStringList m_codecLines;
    QVariantMap m_figures;
    std::optional<QString> m_error;
    bool m_sent = false;
    QPointer<MpvPlayerController> m_player;
};

} // namespace vyl
