#pragma once

#include "core/settings/profile_rules.h"
#include "features/shared/settings_widgets.h"

namespace vyl {

class Profile;

// One viewer profile: switch to it, name, avatar, design, look, language,
// start page, kids mode with its age limit and allowed categories (behind
// the adult PIN), the PIN, and delete. While a kids profile is active every
// change asks the adult PIN first (profile_rules::pinsForChange). Every change is stored at once. The
// page keeps only the profile's id and looks the record up before each
// write, so a reload of the store (a synchronisation pull) loses no edit.
class ProfileDetailScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit ProfileDetailScreen(QString profileId, QWidget *parent = nullptr);

    QString profileId() const { return m_id; }

protected:
    void build(SettingsList *list) override;

private:
    void buildHeader(SettingsList *list, const Profile &p);
    void buildLookRows(SettingsList *list, const Profile &p);
    void buildKidsRows(SettingsList *list, const Profile &p);
    void buildPinRows(SettingsList *list, const Profile &p);
    void addDivider(SettingsList *list);

    void activate();
    void rename();
    void pickAvatar();
    void pickDesign();
    void pickLook();
    void pickLanguage();
    void setStartPage(bool on);
    void openStartSettings();
    void setKids(bool on);
    // A switch keeps showing its old value while the PINs of its change are
    // asked.
    void holdWhileAsked(const QString &name, bool old, profile_rules::ProfileChange change);
    void pickAgeLimit();
    void openAllowed(const QString &section, const QString &label);
    void setPin();
    void removePin();
    void deleteProfile();

    QString m_id;
};

} // namespace vyl
