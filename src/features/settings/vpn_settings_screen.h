#pragma once

#include "core/vpn/vpn_store.h"
#include "features/shared/directional_focus.h"
#include "features/shared/settings_widgets.h"

#include <optional>

class QKeyEvent;
class QLabel;
class QPlainTextEdit;

namespace vyl {

class TvTextField;

// The VPN page: the two switches, the selection mode, up to three account
// cards with their measured latency and the dialog to add or edit one.
// Every change is stored at once.
class VpnSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit VpnSettingsScreen(QWidget *parent = nullptr);

    // The add (none) or edit dialog; stores the profile on Save.
    void addOrEdit(std::optional<VpnProfile> profile);

protected:
    void build(SettingsList *list) override;
    // Up and Down from outside an account card enter it at its first
    // control (the fixed mode's radio button), as a list row would.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildSwitches(SettingsList *list);
    void buildModes(SettingsList *list);
    QWidget *buildCard(const VpnProfile &profile, QWidget *parent);
    void save(std::optional<bool> enabled, std::optional<bool> autoConnect, std::optional<VpnMode> mode,
              std::optional<QString> fixedId, const QString &focus);
};

// The fields of the add/edit dialog; loads a configuration file through the
// file browser.
class VpnProfileForm : public QWidget {
    Q_OBJECT
public:
    VpnProfileForm(const std::optional<VpnProfile> &profile, QWidget *parent = nullptr);

    QString name() const;
    QString config() const;
    QString user() const;
    QString password() const;
    // Reads the file at path into the configuration (and a blank name).
    // A file that cannot be read, or that holds no configuration with a
    // server, changes nothing: the answer is the message that says why
    // (empty when loaded).
    QString loadFile(const QString &path);
    // Shows why Save cannot store the form (empty: hides the line); the
    // line lies below the configuration field.
    void showProblem(const QString &text);
    QString problem() const;
    // Whether the configuration is being edited (the direction keys then
    // move the text cursor).
    bool isEditingConfig() const { return m_editingConfig; }

Q_SIGNALS:
    // The load button was pressed.
    void loadRequested();

protected:
    // The configuration field works like the other fields: the direction
    // keys pass over it; Select, Enter or Space (or typing) start editing,
    // Escape ends it. While editing, Up on the first line and Down on the
    // last leave it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setEditingConfig(bool on);
    bool configKey(QKeyEvent *key);
    void leaveConfig(FocusDirection direction);

    TvTextField *m_name = nullptr;
    QPlainTextEdit *m_config = nullptr;
    QLabel *m_problem = nullptr;
    TvTextField *m_user = nullptr;
    TvTextField *m_password = nullptr;
    bool m_editingConfig = false;
};

} // namespace vyl
