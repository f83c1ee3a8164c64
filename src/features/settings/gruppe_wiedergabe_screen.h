#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

// The playback group: controls, picture size, the two safe picture path
// switches, buffer and start behaviour. The summaries are read again when a
// page it opened closes.
class GruppeWiedergabeScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit GruppeWiedergabeScreen(QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;

private:
    void open(QWidget *page);
    void storeDecoder(bool live, bool on);
};

} // namespace vyl
