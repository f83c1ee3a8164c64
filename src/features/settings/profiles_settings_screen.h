#pragma once

#include "core/online/sync_service.h"
#include "features/shared/settings_widgets.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The viewer profiles: a card per live profile (opens its detail page, a
// delete button while two or more exist), adding a profile, and "Sync now",
// which uploads, looks for the profiles of the synchronised accounts and
// imports the ones the user ticks.
class ProfilesSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit ProfilesSettingsScreen(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }

    // The found-profiles dialog: every profile ticked at first; a row's
    // delete removes the profile here and from the account. Completes with
    // the ticked ones, or none when cancelled.
    static QCoro::Task<std::optional<QList<FoundProfile>>> chooseFound(QWidget *context, QList<FoundProfile> found);

protected:
    void build(SettingsList *list) override;

private:
    QWidget *profileCard(SettingsList *list, const Profile &profile, int index, bool deletable);
    void addProfile();
    void deleteProfile(const QString &id);
    void openDetail(const QString &id);
    void syncNow();
    void setBusy(bool on);

    bool m_busy = false;
};

} // namespace vyl
