#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

// The components the application ships with and their licences, under the
// product title and version; a row opens the component's licence text.
class LicencesScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit LicencesScreen(QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;
};

} // namespace vyl
