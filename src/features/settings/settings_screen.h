#pragma once

#include "features/shared/settings_widgets.h"

#include <functional>

namespace vyl {

// The settings menu, the shell's settings section: nine rows that open the
// group pages and settings pages, each with a one-line summary, the notice
// that the application brings no content, and the version footer. The
// summaries are read again whenever a page it opened closes; the support row
// follows the unread count while the menu is shown.
class SettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    // onBack leaves the settings (the shell selects its last content section).
    explicit SettingsScreen(std::function<void()> onBack, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // Leaves the settings through the shell's back callback.
    void leave();
    // The row that the remote-control focus enters first ("settings-first").
    QWidget *firstRow() const;
    // The rows in order (tests).
    QList<SettingsTile *> rows() const;

protected:
    void build(SettingsList *list) override;
    void goBack() override { leave(); }

private:
    void open(QWidget *page);
    void updateSupportRow();

    std::function<void()> m_onBack;
    QPointer<SettingsTile> m_first;
    QPointer<SettingsTile> m_support;
    QList<QPointer<SettingsTile>> m_rows;
};

} // namespace vyl
