#pragma once

#include "core/diagnostics/box_benchmark.h"
#include "features/shared/settings_widgets.h"

#include <QPointer>
#include <memory>
#include <optional>

class QPropertyAnimation;

namespace vyl {

class BenchmarkSession;
class MpvBenchmarkEngine;
class PlayerController;
class PlayerFactory;

// The performance test of the device (the run itself is BenchmarkSession):
// the page shows the device facts, the steps of a run, the measuring
// player's picture, then the grade, what the device lacks and the button
// that sends the result as a problem report.
class BenchmarkScreen : public SettingsPage {
    Q_OBJECT
public:
    // The least width of the result rows' label column.
    static constexpr int LabelColumnWidth = 130;
    // Up and Down with nothing that way page the list by this much.
    static constexpr int PageStep = 240;
    static constexpr int PageScrollMs = 120;

    // The measuring player comes from players (which must outlive the page).
    explicit BenchmarkScreen(PlayerFactory &players, QWidget *parent = nullptr);
    ~BenchmarkScreen() override;

    // Starts a run (the start buttons); nothing while one runs.
    void starten();

    bool running() const;
    int step() const;
    const std::optional<BenchmarkErgebnis> &result() const;
    const std::optional<QString> &error() const;
    bool sent() const;
    PlayerController *player() const;
    QPushButton *barStartButton() const { return m_barStart; }
    // The report text of the current result.
    QString reportText() const;

protected:
    void build(SettingsList *list) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void senden();
    // Scrolls the list by delta (clamped), gliding; false when it is
    // already at that end.
    bool pageList(int delta);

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
    // The engine outlives the session, which goes first.
    std::unique_ptr<MpvBenchmarkEngine> m_engine;
    std::unique_ptr<BenchmarkSession> m_session;
    QPointer<QPropertyAnimation> m_scroll;
};

} // namespace vyl
