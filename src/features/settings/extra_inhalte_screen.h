#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

// The extra sections that belong to no playlist: today the radio switch.
class ExtraInhalteScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit ExtraInhalteScreen(QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;
};

} // namespace vyl
