#pragma once

#include "core/settings/settings_rules.h"
#include "core/shell/setup_form.h"
#include "core/source/catalogue_source.h"
#include "features/shared/settings_widgets.h"

#include <optional>

class QLabel;
class QVBoxLayout;

namespace vyl {

class TvTextField;

// The access data page: the stored playlists (switch, add, rename, delete),
// the status of the provider account behind the active access data, the
// three access fields of an Xtream source with Save, and the pairing
// entries. A branding that locks the provider domain leaves only user name
// and password.
class AccessSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit AccessSettingsScreen(QWidget *parent = nullptr);

    enum class AccountState { None, Loading, Shown, Hidden };
    AccountState accountState() const { return m_accountState; }
    // The account card's lines as shown (empty when not shown).
    QStringList accountLines() const;
    bool accountExpired() const { return m_accountExpired; }
    bool saving() const { return m_saving; }

    // Operations of the page (also used by its controls).
    void save();
    void switchTo(const QString &id);
    void remove(const QString &id);
    void renameDialog(const QString &id, const QString &name);
    void addDialog();

    // Tests.
    TvTextField *serverField() const { return m_server; }
    TvTextField *userField() const { return m_user; }
    TvTextField *passField() const { return m_pass; }
    QPushButton *saveButton() const { return m_save; }
    QString messageFor(TvTextField *field) const;
    QWidget *playlistsCard() const { return m_playlistsCard; }

protected:
    void build(SettingsList *list) override;

private:
    void loadAccount();
    void fillFromActive();
    QWidget *buildPlaylistsCard(QWidget *body);
    void buildAccessFields(SettingsList *list);
    void buildPairing(SettingsList *list);
    void buildPlaylists();
    void showAccount(const std::optional<XtreamAccount> &account);
    void clearAccountCard();
    void fillAccountCard(const settings_rules::AccountCard &card);
    void showErrors(const SetupErrors &errors);
    void setSaving(bool on);

    SetupLock m_lock;
    TvTextField *m_server = nullptr;
    TvTextField *m_user = nullptr;
    TvTextField *m_pass = nullptr;
    QLabel *m_serverMsg = nullptr;
    QLabel *m_userMsg = nullptr;
    QLabel *m_passMsg = nullptr;
    QPushButton *m_eye = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_playlistsCard = nullptr;
    QVBoxLayout *m_playlistRows = nullptr;
    QWidget *m_accountCard = nullptr;
    QVBoxLayout *m_accountColumn = nullptr;
    AccountState m_accountState = AccountState::None;
    bool m_accountExpired = false;
    int m_accountGeneration = 0;
    bool m_showPassword = false;
    bool m_saving = false;
};

} // namespace vyl
