#pragma once

#include "features/shared/settings_widgets.h"

#include <optional>

namespace vyl {

// The sending side of pairing by code: the code the box shows is typed in
// and the access data of the active source go to the backend, sealed under
// that code. Failures show under the button and may be tried again; after
// success the page says so and Done closes it (no result).
class PairSendScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit PairSendScreen(QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool isDone() const { return m_done; }
    std::optional<QString> error() const { return m_error; }
    // Sends text as the code (nothing while busy or done).
    void sendCode(const QString &text);

protected:
    void build(SettingsList *list) override;

private:
    void buildForm(SettingsList *list);
    void buildDone(SettingsList *list);

    QString m_codeText;
    bool m_busy = false;
    bool m_done = false;
    std::optional<QString> m_error;
};

} // namespace vyl
