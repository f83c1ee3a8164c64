#pragma once

#include "features/shared/settings_widgets.h"

namespace vyl {

class L;

// The picture size of the live player on the safe picture path: automatic,
// full, 75 % or 50 %; with the automatic choice also the pixel rates the
// players learned. A choice is stored at once and applies from the next
// picture.
class VideoScaleScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit VideoScaleScreen(QWidget *parent = nullptr);

    // The short text of a stored value (the playback group's subtitle).
    static QString label(const L &tx, double value);

    void choose(double value);

protected:
    void build(SettingsList *list) override;
};

} // namespace vyl
