#pragma once

#include "core/settings/settings_rules.h"
#include "core/shell/setup_form.h"
#include "core/source/catalogue_source.h"
#include "features/shared/settings_widgets.h"

#include <optional>

class QLabel;
class QVBoxLayout;

namespace vyl {

class BusySpinner;
class TvTextField;

// The access data page: the stored playlists (switch, add, rename, delete),
// the status of the provider account behind the active access data, the
// access fields of the active playlist's kind with Save (server, user name
// and password of an Xtream source; address and MAC of a portal; the list
// address of an M3U list; none for the broadcaster library), and the pairing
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
    TvTextField *urlField() const { return m_url; }
    SetupKind shownKind() const { return m_kind; }
    QPushButton *saveButton() const { return m_save; }
    BusySpinner *saveSpinner() const { return m_saveSpinner; }
    QString messageFor(TvTextField *field) const;
    QWidget *playlistsCard() const { return m_playlistsCard; }

protected:
    void build(SettingsList *list) override;

private:
    void loadAccount();
    void fillFromActive();
    QWidget *buildPlaylistsCard(QWidget *body);
    void buildAccessFields(SettingsList *list);
    void showKindFields();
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
    TvTextField *m_url = nullptr;
    QLabel *m_serverMsg = nullptr;
    QLabel *m_userMsg = nullptr;
    QLabel *m_passMsg = nullptr;
    QLabel *m_urlMsg = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_serverLabel = nullptr;
    QLabel *m_userLabel = nullptr;
    QLabel *m_ardNote = nullptr;
    QWidget *m_serverBox = nullptr;
    QWidget *m_userBox = nullptr;
    QWidget *m_passBox = nullptr;
    QWidget *m_urlBox = nullptr;
    SetupKind m_kind = SetupKind::xtream;
    QPushButton *m_eye = nullptr;
    QPushButton *m_save = nullptr;
    BusySpinner *m_saveSpinner = nullptr;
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
