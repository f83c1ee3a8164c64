#pragma once

#include "core/profiles/profile_guard.h"
#include "features/shared/settings_widgets.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One viewer profile: switch to it, name, avatar, design, look, language,
// start page, kids mode with its age limit and allowed categories (behind
// the adult PIN), the PIN, and delete. While a kids profile is active every
// change asks the adult PIN first (profile_guard::pinsForChange). Every
// change is stored at once. The page keeps only the profile's id and looks
// the record up before each write, so a reload of the store (a
// synchronisation pull) loses no edit.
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

    // How the page follows a guarded change of one of its rows.
    struct EditRow {
        QString name; // the row's object name: it keeps the focus
        // After a change that was made: left to the store's change
        // (ByStore), at once (Now), or from the event loop with the focus
        // back on the row (Focusing: a sheet or page that comes back).
        enum class Rebuild { ByStore, Now, Focusing } rebuild = Rebuild::ByStore;
        // A switch's value before its toggle: it shows that value while
        // the PINs are asked, and again when they are refused.
        std::optional<bool> switchWas;
    };
    // Asks for the new value of a row (a sheet, a dialog, a page) and
    // stores it; false: the viewer backed out, nothing changed.
    using EditStep = std::function<QCoro::Task<bool>(QPointer<ProfileDetailScreen> page, Profile profile)>;
    // The one shape of every change on the page: the PINs the change asks
    // (a refused PIN changes nothing), then the step with the profile as
    // stored by then, then the rebuild of the row.
    void guardedEdit(profile_guard::ProfileChange change, EditRow row, EditStep step);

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
    void holdWhileAsked(const QString &name, bool old, profile_guard::ProfileChange change);
    void pickAgeLimit();
    void openAllowed(const QString &section, const QString &label);
    void setPin();
    void removePin();
    void deleteProfile();

    QString m_id;
};

} // namespace vyl
