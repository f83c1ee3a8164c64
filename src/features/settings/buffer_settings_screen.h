#pragma once

#include "features/shared/settings_widgets.h"
#include "features/shared/player_controls.h"

class QLabel;

namespace vyl {

// The fixed-amount slider: Left and Right move it, Up and Down leave it.
// committed() reports a finished change: the end of a drag, the release of
// a key (not while it repeats) or of a click beside the handle, or the
// focus leaving it.
class BufferSlider : public VolumeSlider {
    Q_OBJECT
public:
    explicit BufferSlider(QWidget *parent = nullptr);
    void setCommitted(int value) { m_committed = value; }

Q_SIGNALS:
    void committed(int value);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void commit();

    int m_committed = -1;
};

// The buffer page: the automatic tuning switch with what it learned, or a
// fixed read-ahead picked with a slider (stored when released) or a preset.
// Every choice is stored at once.
class BufferSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit BufferSettingsScreen(QWidget *parent = nullptr);

    bool automatic() const { return m_auto; }
    double seconds() const { return m_secs; }

protected:
    void build(SettingsList *list) override;

private:
    void buildLearnedCard(SettingsList *list);
    void buildFixed(SettingsList *list);
    QWidget *buildChips(QWidget *parent);
    // Shows the amount and hint of the current seconds (the slider moves).
    void showAmount();
    void choosePreset(int seconds);
    void store();
    void discardLearned();

    bool m_auto = true;
    double m_secs = 30;
    QLabel *m_amount = nullptr;
    QLabel *m_hint = nullptr;
    BufferSlider *m_slider = nullptr;
    QList<QPushButton *> m_chips;
};

} // namespace vyl
