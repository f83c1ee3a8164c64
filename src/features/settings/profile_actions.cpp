/*
 * Holds the guarded steps shared by the profile pages: asking PINs, deleting a profile and loading
 * a section's categories. A delete runs through the PINs, the confirmation, the local list and
 * last the synchronised account, and stops at the first step that fails. Dialogs and writes
 * suspend these coroutines, so widgets are held by QPointer and the profile list is checked again
 * after waiting.
 */
#include "features/settings/profile_actions.h"

#include "core/config/app_settings.h"
#include "core/online/sync_service.h"
#include "core/profiles/profile_guard.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/profile_rules.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_dialog.h"
#include "features/shared/plain_text.h"
#include "features/shared/pin_dialog.h"
#include "features/shared/store_write_notice.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPointer>

namespace vyl::profile_actions {

namespace {

QCoro::Task<bool> confirmDelete(QWidget *context, QString name, bool withBody)
{
    const auto tx = L::of(context);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("deleteProfileDialog"));
    dialog->setTitle(tx->setbDeleteProfileTitle(name));
    if (withBody) {
        auto *body = plainLabel(tx->setbDeleteProfileBody(), dialog);
        body->setWordWrap(true);
        dialog->addContent(body);
        dialog->addContentSpacing(8);
    }
    auto *everywhere = plainLabel(tx->setbDeleteProfileEverywhere(), dialog);
    everywhere->setWordWrap(true);
    everywhere->setProperty("vylRole", QStringLiteral("subtle"));
    QFont f = everywhere->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    everywhere->setFont(f);
    dialog->addContent(everywhere);
    dialog->addAction(tx->actionCancel(), 0, false, true);
    dialog->addAction(tx->actionDelete(), 1, true);
    // A dialog closed without a button gives no value, which counts as a refusal just like Cancel
    // with 0.
    const std::optional<int> answer = co_await dialog->run();
    co_return answer && *answer == 1;
}

} // namespace

QCoro::Task<bool> deleteAsked(QWidget *contextWidget, Profile profile, bool withBody)
{
    QPointer<QWidget> context(contextWidget);
    ProfileManager &pm = ProfileManager::instance();
    // A profile that is not in the local list skips the last-profile rule and goes on with the
    // caller's copy.
    if (const Profile *live = pm.profileById(profile.id)) {
        if (!profile_rules::canDelete(pm.profiles))
            co_return false;
        // The PIN check and the name in the dialog then use the stored record, not a copy that may
        // be out of date.
        profile = *live;
    }
    if (!co_await changeGranted(contextWidget, profile_guard::ProfileChange::Delete, profile) || !context)
        co_return false;
    if (!co_await confirmDelete(context, profile.name, withBody))
        co_return false;
    // The list may have changed while the dialogs were open.
    if (pm.profileById(profile.id) && !profile_rules::canDelete(pm.profiles))
        co_return false;
    // The profile is gone for this run also when the list is not written.
    const StoreWrite write = co_await pm.deleteProfile(profile.id);
    storedOrSaid(context, write, UnstoredChange::KeptForRun);
    // The account is touched only after the local list is written. The id is looked up again
    // because the list can change during the write.
    if (!write.ok() || !profile_rules::mayPurge(pm.profiles, profile.id))
        co_return false;
    co_await SyncService::instance().purgeProfile(profile.id);
    co_return true;
}

namespace {

// Both asking for PINs and telling whether any are needed go through here, so the two answers
// follow the same rule.
QList<Profile> pinsFor(profile_guard::ProfileChange change, const std::optional<Profile> &target)
{
    const ProfileManager &pm = ProfileManager::instance();
    return profile_guard::pinsForChange(change, target, pm.active(), pm.profiles);
}

} // namespace

QCoro::Task<bool> changeGranted(QWidget *contextWidget, profile_guard::ProfileChange change,
                                std::optional<Profile> target)
{
    QPointer<QWidget> context(contextWidget);
    // The list is fixed before the first dialog opens. One refusal, or the page closing between
    // two dialogs, ends the whole check with false; an empty list grants at once.
    for (const Profile &asked : pinsFor(change, target))
        if (!context || !co_await verifyProfilePin(context, asked))
            co_return false;
    co_return true;
}

bool changeAsksPin(profile_guard::ProfileChange change, const std::optional<Profile> &target)
{
    return !pinsFor(change, target).isEmpty();
}

QCoro::Task<VodCategoryList> loadSection(QString section, QObject *owner)
{
    // The client lives in the coroutine's frame, so awaiting the request here keeps it alive until
    // the answer is in.
    XtreamClient client(AppSettings::instance().xtreamConfig(), owner);
    if (section == QLatin1String("live"))
        co_return co_await client.getLiveCategories();
    if (section == QLatin1String("series"))
        co_return co_await client.getSeriesCategories();
    // Any section other than "live" and "series" ends up here, not just "vod".
    co_return co_await client.getVodCategories();
}

} // namespace vyl::profile_actions
