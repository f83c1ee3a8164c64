#pragma once

#include "features/shared/settings_widgets.h"

#include <functional>
#include <optional>

namespace vyl {

// Where recordings and downloads are written: the current folder, a folder
// chosen with the folder browser, and the way back to the default.
class RecordingsSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit RecordingsSettingsScreen(QWidget *parent = nullptr);

    // Opens the folder browser and stores what it returns.
    void chooseFolder();
    // Returns to the default folder.
    void resetToDefault();

protected:
    void build(SettingsList *list) override;

private:
    std::optional<QString> m_chosen;
};

// Whether the application starts by itself after the box is switched on or
// wakes. The choices are stored and handed to the native side, which this
// platform does not have.
class AutoStartSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit AutoStartSettingsScreen(QWidget *parent = nullptr);

    // The message "set" with both values to the native side; throws only for
    // errors other than a missing native side. Tests replace it.
    using Channel = std::function<QCoro::Task<void>(bool onBoot, bool onWake)>;
    static void setChannelForTest(Channel channel);

protected:
    void build(SettingsList *list) override;

private:
    void change(bool onBoot, bool onWake);
};

} // namespace vyl
