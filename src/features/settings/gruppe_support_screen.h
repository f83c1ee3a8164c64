#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

// The support group: problem report, performance test, the update check
// with the switch for early test versions, and the memory tile. It does not
// wait for the pages it opens.
class GruppeSupportScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit GruppeSupportScreen(QWidget *parent = nullptr);

    bool checking() const { return m_checking; }
    // Runs the update check (as the entry does).
    void checkForUpdates();
    // Opens the performance test.
    void openBenchmark();

protected:
    void build(SettingsList *list) override;

private:
    bool m_checking = false;
};

} // namespace vyl
