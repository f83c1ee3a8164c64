#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

// The components the application ships with and their licences, under the
// product title and version.
class LicencesScreen : public SettingsPage {
    Q_OBJECT
public:
    struct Component {
        const char *name;
        const char *licence;
    };
    static QList<Component> components();

    explicit LicencesScreen(QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;
};

} // namespace vyl
