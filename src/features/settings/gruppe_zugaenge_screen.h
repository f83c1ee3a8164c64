#pragma once

#include "features/shared/settings_widgets.h"

#include <QImage>

namespace vyl {

// The access group: TMDB, VPN, every stored playlist with its own support
// entry, the access data page and the pointer to freely receivable public
// playlists. The summaries are read again when a page it opened closes.
class GruppeZugaengeScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit GruppeZugaengeScreen(QWidget *parent = nullptr);

    // Shows the dialog with the address of the public lists and its QR code.
    void showLegalPlaylists();

protected:
    void build(SettingsList *list) override;

private:
    void open(QWidget *page);
    void openSupport(const QString &accountKey, const QString &label);
};

} // namespace vyl
