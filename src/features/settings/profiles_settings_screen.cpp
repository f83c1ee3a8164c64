/*
 * Lists the viewer profiles as cards and lets the viewer open, add, delete and synchronise them.
 * build() reads its content from ProfileManager and m_busy, so the actions do not patch the page's
 * widgets: they change the manager or the flag and rebuild the page. The actions that wait run as
 * coroutines with a QPointer to the page, tested again after a wait, because the page can close
 * meanwhile. A synchronisation uploads first, looks for profiles to take over, lets the viewer
 * tick some in a dialog, imports those and uploads again. The rows of that dialog share one
 * FoundChoice, which outlives each refill.
 */
#include "features/settings/profiles_settings_screen.h"

#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_guard.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/profile_rules.h"
#include "features/settings/profile_actions.h"
#include "features/settings/profile_detail_screen.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/focus_ring.h"
#include "features/shared/online_gate.h"
#include "features/shared/plain_text.h"
#include "features/shared/profile_avatar.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <algorithm>
#include <QToolButton>
#include <memory>

namespace vyl {

namespace {

QToolButton *deleteButton(const QString &name, QWidget *parent)
{
    auto *del = new QToolButton(parent);
    del->setObjectName(name);
    del->setIcon(appIcon(QStringLiteral("delete"), parent->palette().color(QPalette::WindowText), 26));
    del->setIconSize(QSize(26, 26));
    del->setToolTip(L::of(parent)->actionDelete());
    del->setAccessibleName(L::of(parent)->actionDelete());
    // The policy also matters to cardRow, which puts a FocusRing only around trailing controls
    // that can take the focus.
    del->setFocusPolicy(Qt::StrongFocus);
    del->setAutoRaise(true);
    del->setMinimumSize(52, 52);
    return del;
}

// A row of a focusable card and, behind it, further controls.
QWidget *cardRow(QWidget *parent, QWidget *card, const QList<QWidget *> &trailing)
{
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(new FocusRing(card, 12, box), 1);
    for (QWidget *w : trailing)
        h->addWidget(w->focusPolicy() == Qt::NoFocus ? w : new FocusRing(w, 26, box));
    return box;
}

// The state of one found-profiles dialog.
struct FoundChoice {
    QList<FoundProfile> found;
    // Keyed by id, not by row, so the ticks stay with their profiles when a deletion moves later
    // rows up.
    QMap<QString, bool> ticked;
};

} // namespace

ProfilesSettingsScreen::ProfilesSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("profile"), &L::profiles, parent)
{
    setObjectName(QStringLiteral("ProfilesSettingsScreen"));
    // A synchronisation pull or import reloads the list under the page.
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, [this] { rebuildSoon(); });
    // Shows the profiles already held here at once, without waiting for the pull below.
    rebuild();
    // Fetches what the other devices changed; the list redraws through
    // profilesChanged when the store reloads.
    runPageAction<bool>(
        [](QObject *) -> QCoro::Task<bool> {
            co_await SyncService::instance().pullAfterSetup();
            co_return true;
        },
        [this](bool) { rebuild(); });
}

void ProfilesSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    ProfileManager &pm = ProfileManager::instance();
    // Worked out once for the whole list: the cards either all carry a delete button or none does.
    const bool deletable = profile_rules::canDelete(pm.profiles);
    for (int i = 0; i < pm.profiles.size(); ++i)
        list->addWidget(profileCard(list, pm.profiles[i], i, deletable));

    list->addSpacing(8);
    auto *add = list->addRow(new SettingsTile(QStringLiteral("person_add"), tx->profileAdd(), QString()));
    add->setObjectName(QStringLiteral("add"));
    add->setChevron(false);
    connect(add, &QPushButton::clicked, this, &ProfilesSettingsScreen::addProfile);

    list->addSpacing(8);
    auto *sync = list->addRow(new SettingsTile(QStringLiteral("sync"),
                                               tx->syncNow(), tx->syncNowHint()));
    sync->setObjectName(QStringLiteral("sync"));
    sync->setChevron(false);
    // While busy the card stays focusable but does not react.
    sync->setProperty("vylBusy", m_busy);
    if (m_busy) {
        auto *spinner = new BusySpinner;
        spinner->setObjectName(QStringLiteral("syncBusy"));
        spinner->setFixedSize(24, 24);
        sync->setLeading(spinner);
    }
    // The click stays connected while a run is going; syncNow() itself returns early on m_busy.
    connect(sync, &QPushButton::clicked, this, &ProfilesSettingsScreen::syncNow);
}

QWidget *ProfilesSettingsScreen::profileCard(SettingsList *list, const Profile &profile, int index, bool deletable)
{
    const auto tx = L::of(this);
    const bool active = profile.id == ProfileManager::instance().activeId;
    auto *card = new SettingsTile(QString(), profile.name, profile_rules::cardSubtitle(profile, active, *tx));
    card->setObjectName(QStringLiteral("profile-%1").arg(index));
    card->setLeading(new ProfileAvatar(profile.avatarIndex, 22));
    // The handlers keep a copy of the id, since a reload can replace the list that profile refers
    // to. The index only names the widgets and is not used to find the profile.
    const QString id = profile.id;
    connect(card, &QPushButton::clicked, this, [this, id] { openDetail(id); });
    QList<QWidget *> trailing;
    if (deletable) {
        auto *del = deleteButton(QStringLiteral("delete-%1").arg(index), list->body());
        connect(del, &QToolButton::clicked, this, [this, id] { deleteProfile(id); });
        trailing << del;
    }
    return cardRow(list->body(), card, trailing);
}

void ProfilesSettingsScreen::setBusy(bool on)
{
    // The flag is set before the rebuild because build() reads it to choose between the icon and
    // the spinner; "sync" is the name build() gives that row.
    m_busy = on;
    rebuild(QStringLiteral("sync"));
}

void ProfilesSettingsScreen::openDetail(const QString &id)
{
    const Profile *p = ProfileManager::instance().profileById(id);
    if (!p)
        return;
    [](QPointer<ProfilesSettingsScreen> self, QString id) -> QCoro::Task<void> {
        co_await openSettingsPage(self, new ProfileDetailScreen(id));
        if (!self)
            co_return;
        // Back on the card of that profile (or the first when it went).
        const QList<Profile> &list = ProfileManager::instance().profiles;
        // The position is searched anew, as the list may have changed while the detail page was
        // open. If the third of three was opened and the first has gone meanwhile, it is now at 1;
        // if the opened one itself was deleted, nothing matches and 0 remains.
        int at = 0;
        for (int i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                at = i;
        self->rebuildFocusing(QStringLiteral("profile-%1").arg(at));
    }(QPointer<ProfilesSettingsScreen>(this), id);
}

void ProfilesSettingsScreen::addProfile()
{
    [](QPointer<ProfilesSettingsScreen> self) -> QCoro::Task<void> {
        // The grant comes before the dialog, so a refusal ends here with nothing typed. self is
        // tested after the wait, which is why it stands second.
        if (!co_await profile_actions::changeGranted(self, profile_guard::ProfileChange::Create) || !self)
            co_return;
        const auto tx = L::of(self);
        auto *dialog = new AppDialog(self);
        dialog->setObjectName(QStringLiteral("addProfileDialog"));
        dialog->setTitle(tx->profileNew());
        // The label stays above the field, also while a name is typed.
        auto *label = plainLabel(tx->setbProfileNameExample(), dialog);
        label->setObjectName(QStringLiteral("nameLabel"));
        dialog->addContent(label);
        auto *field = new TvTextField(dialog);
        field->setObjectName(QStringLiteral("name"));
        followPageDirection(field->lineEdit());
        field->lineEdit()->setAccessibleName(tx->setbProfileNameExample());
        field->setMinimumWidth(360);
        dialog->addContent(field);
        dialog->addContentSpacing(8);
        auto *kids = new SettingsSwitch(QStringLiteral("child_care"), tx->profileKids(), tx->profileKidsHint(), false);
        kids->setObjectName(QStringLiteral("kids"));
        dialog->addContent(new FocusRing(kids, 12, dialog));
        auto *taken = plainLabel(QString(), dialog);
        taken->setObjectName(QStringLiteral("nameTaken"));
        taken->setWordWrap(true);
        taken->setStyleSheet(QStringLiteral("color:#FF8A80;"));
        taken->hide();
        dialog->addContent(taken);
        dialog->addAction(tx->actionCancel(), 0);
        // A name that is taken creates nothing: the dialog stays and says so.
        dialog->addCustomAction(
            tx->libcreate(),
            [dialog, field, taken, tx] {
                // The check runs at each press against the profiles of that moment. On a match the
                // early return leaves the dialog open with the typed name in place; only a free
                // name answers 1.
                if (const auto same = profile_rules::sameName(ProfileManager::instance().profiles, field->text())) {
                    setPlainText(taken, tx->profileNameTaken(same->name));
                    taken->show();
                    return;
                }
                dialog->closeWith(1);
            },
            true, true); // the field does not take the focus first: it is one key away
        // The field and the switch belong to the dialog, so they may be read only while it still
        // exists after run().
        QPointer<AppDialog> guard(dialog);
        const std::optional<int> answer = co_await dialog->run();
        if (!answer || *answer != 1 || !guard)
            co_return;
        // Both values are copied out before the next wait, during which the dialog and its widgets
        // may go.
        const QString name = field->text();
        const bool isKids = kids->isChecked();
        try {
            co_await ProfileManager::instance().createProfile(name, isKids);
        } catch (const NotStored &e) {
            storedOrSaid(self, e.write(), UnstoredChange::KeptForRun);
        }
        if (self)
            self->rebuild(QStringLiteral("add"));
    }(QPointer<ProfilesSettingsScreen>(this));
}

void ProfilesSettingsScreen::deleteProfile(const QString &id)
{
    const Profile *p = ProfileManager::instance().profileById(id);
    if (!p)
        return;
    // The profile is passed as a copy, because the manager's list can be reloaded while the
    // question is open and p could then be left dangling.
    [](QPointer<ProfilesSettingsScreen> self, Profile profile) -> QCoro::Task<void> {
        co_await profile_actions::deleteAsked(self, profile, true);
        if (self)
            self->rebuild(QStringLiteral("profile-0"));
    }(QPointer<ProfilesSettingsScreen>(this), *p);
}

void ProfilesSettingsScreen::syncNow()
{
    if (m_busy || !onlineServiceReady(this))
        return;
    [](QPointer<ProfilesSettingsScreen> self) -> QCoro::Task<void> {
        SyncService &sync = SyncService::instance();
        ProfileManager &pm = ProfileManager::instance();
        self->setBusy(true);
        // "Complete" only once the account holds this device's profiles.
        const SyncUploadResult uploaded = co_await sync.uploadForUser();
        if (!self)
            co_return;
        if (const std::optional<QString> failure = syncUploadFailureText(uploaded)) {
            self->setBusy(false);
            SnackBar::show(self, *failure);
            co_return;
        }
        // Three outcomes: none when the search failed, an empty list when there is nothing to
        // offer, otherwise the profiles for the dialog.
        const std::optional<QList<FoundProfile>> found = co_await sync.findProfilesChecked();
        if (!self)
            co_return;
        self->setBusy(false);
        const auto tx = L::of(self);
        if (!found) {
            SnackBar::show(self, tx->setbSyncFailed());
            co_return;
        }
        if (found->isEmpty()) {
            SnackBar::show(self, tx->setbSyncDoneProfiles(int(pm.profiles.size())));
            co_return;
        }
        const std::optional<QList<FoundProfile>> chosen = co_await chooseFound(self, *found);
        if (!chosen || !self)
            co_return;
        if (!co_await profile_actions::changeGranted(self, profile_guard::ProfileChange::Import) || !self)
            co_return;
        self->setBusy(true);
        const int before = int(pm.profiles.size());
        // The outcomes are collected here and shown only at the end, once the page is known to be
        // alive.
        bool failed = false;
        SyncService::ProfileImport imported;
        StoreWrite tidied;
        std::optional<QString> notStored;
        try {
            imported = co_await sync.importProfiles(*chosen);
            // Comes after the import and before the upload, so the upload starts from the list as
            // it stands after both steps.
            tidied = co_await pm.dropUntouchedPlaceholder();
            // The import's own upload may have met a running one or failed:
            // what the account holds now is what this upload says.
            notStored = syncUploadFailureText(co_await sync.uploadForUser());
        } catch (const std::exception &e) {
            // A throw skips the remaining steps, so the results declared above may still hold
            // their defaults; failed is therefore tested first below.
            CrashLog::note(QStringLiteral("Sync: Profile nicht übernommen: %1").arg(QString::fromUtf8(e.what())));
            failed = true;
        }
        if (!self)
            co_return;
        self->setBusy(false);
        // One message is shown, the first that applies: exception, profile list not written, data
        // not written, placeholder, upload, success. With 2 profiles before and 4 after it reports
        // 2 added and 4 in all; an equal count gets the plain message. Dropping the placeholder
        // can lower the count, which is why the difference is kept at 0 or more in the message
        // about the data.
        const int after = int(pm.profiles.size());
        // Only what was written is reported: the list read back after the
        // import holds exactly the profiles that reached the file.
        if (failed)
            SnackBar::show(self, tx->setbSyncFailed());
        else if (!imported.list.ok())
            storedOrSaid(self, imported.list, UnstoredChange::TakenBack);
        else if (!imported.data.ok())
            SnackBar::showError(self, tx->setbSyncImportNoHistory(std::max(after - before, 0),
                                                                  storeWriteReason(*tx, imported.data.problem())),
                                8000);
        else if (!tidied.ok())
            storedOrSaid(self, tidied, UnstoredChange::KeptForRun);
        else if (notStored)
            SnackBar::show(self, *notStored);
        else if (after > before)
            SnackBar::show(self, tx->setbSyncProfilesAdded(after - before, after));
        else
            SnackBar::show(self, tx->setbSyncDoneProfiles(after));
    }(QPointer<ProfilesSettingsScreen>(this));
}

// ---------------------------------------------------------------------------
// The found-profiles dialog

namespace {

// Declared ahead because the calls form a ring: fillFound builds rows through foundRow, whose
// delete button leads to deleteFound, which fills again.
void fillFound(AppDialog *dialog, SettingsList *list, const std::shared_ptr<FoundChoice> &state);

void deleteFound(QPointer<AppDialog> dialog, QPointer<SettingsList> list, std::shared_ptr<FoundChoice> state,
                 FoundProfile record)
{
    [](QPointer<AppDialog> dialog, QPointer<SettingsList> list, std::shared_ptr<FoundChoice> state,
       FoundProfile record) -> QCoro::Task<void> {
        const QString id = record.profile.id;
        if (!co_await profile_actions::deleteAsked(dialog, record.profile, false))
            co_return;
        // Removed by id: a row index taken before the wait might no longer fit. The shared state
        // is updated even if the dialog has closed; only the refill needs it alive.
        state->found.removeIf([&id](const FoundProfile &f) { return f.profile.id == id; });
        state->ticked.remove(id);
        if (dialog && list)
            fillFound(dialog, list, state);
    }(std::move(dialog), std::move(list), std::move(state), std::move(record));
}

QWidget *foundRow(AppDialog *dialog, SettingsList *list, const std::shared_ptr<FoundChoice> &state, int index)
{
    const auto tx = L::of(dialog);
    const FoundProfile &f = state->found[index];
    // A copy, since f refers into the list that a deletion shortens, and the click comes later.
    const QString id = f.profile.id;
    const bool ticked = state->ticked.value(id, false);
    auto *tile = new SettingsTile(ticked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                                  f.profile.name,
                                  f.existsLocally ? tx->setbFoundHere(f.sourceLabel) : tx->setbFoundNew(f.sourceLabel));
    tile->setObjectName(QStringLiteral("found-%1").arg(index));
    tile->setChevron(false);
    tile->setProperty("vylSelected", ticked);
    // The delete handler waits for an answer and so needs guarded pointers. The tick handler does
    // not wait: it runs with the dialog as its context, and the list is the dialog's child, so
    // plain pointers do.
    QPointer<AppDialog> dialogGuard(dialog);
    QPointer<SettingsList> listGuard(list);
    QObject::connect(tile, &QPushButton::clicked, dialog, [dialog, list, state, id] {
        // Flips the tick and rebuilds every row, as the icon and the selected mark are set only
        // when a row is built.
        state->ticked[id] = !state->ticked.value(id, false);
        fillFound(dialog, list, state);
    });
    QList<QWidget *> trailing{new ProfileAvatar(f.profile.avatarIndex, 18)};
    ProfileManager &pm = ProfileManager::instance();
    // The last live profile here cannot be deleted, so it offers no delete.
    if (!pm.profileById(id) || profile_rules::canDelete(pm.profiles)) {
        auto *del = deleteButton(QStringLiteral("deleteFound-%1").arg(index), list->body());
        const FoundProfile record = f;
        QObject::connect(del, &QToolButton::clicked, dialog, [dialogGuard, listGuard, state, record] {
            deleteFound(dialogGuard, listGuard, state, record);
        });
        trailing << del;
    }
    return cardRow(list->body(), tile, trailing);
}

void fillFound(AppDialog *dialog, SettingsList *list, const std::shared_ptr<FoundChoice> &state)
{
    const auto tx = L::of(dialog);
    dialog->setTitle(tx->setbFoundProfilesTitle(int(state->found.size())));
    QWidget *focused = QApplication::focusWidget();
    const QString focusName = focused && list->isAncestorOf(focused) ? focused->objectName() : QString();
    // Rows are rebuilt in place; the hint stays first.
    const QList<QWidget *> old = list->body()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : old) {
        if (w->objectName() == QLatin1String("foundHint"))
            continue;
        // Out of the list at once, so the new rows are the ones found by name.
        w->hide();
        w->setParent(nullptr);
        // Not a plain delete: this can run inside the clicked signal of a tile in one of these
        // rows, and focused is still tested below.
        w->deleteLater();
    }
    for (int i = 0; i < state->found.size(); ++i)
        list->addWidget(foundRow(dialog, list, state, i));
    // With the focus on deleteFound-2 and only two rows left, no widget has that name and found-0
    // takes over. With no rows at all the target stays null and no focus is set.
    QWidget *target = focusName.isEmpty() ? nullptr : list->body()->findChild<QWidget *>(focusName);
    if (!target)
        target = list->body()->findChild<QWidget *>(QStringLiteral("found-0"));
    // focused is the widget from before the rebuild. A removed row now lies outside the dialog, so
    // its successor gets the focus by the second branch; a focus on the cancel or import button
    // lies inside it and stays.
    if (target && focused && list->isAncestorOf(focused))
        target->setFocus(Qt::OtherFocusReason);
    else if (target && (!focused || !dialog->isAncestorOf(focused)))
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace

QCoro::Task<std::optional<QList<FoundProfile>>> ProfilesSettingsScreen::chooseFound(QWidget *context,
                                                                                    QList<FoundProfile> found)
{
    const auto tx = L::of(context);
    auto state = std::make_shared<FoundChoice>();
    state->found = std::move(found);
    // Every found profile starts ticked, so the viewer unticks what should stay out.
    for (const FoundProfile &f : std::as_const(state->found))
        state->ticked.insert(f.profile.id, true);
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("foundProfilesDialog"));
    auto *list = new SettingsList(dialog);
    list->setObjectName(QStringLiteral("foundList"));
    list->setFixedWidth(560);
    list->setMinimumHeight(320);
    QLabel *hint = list->addNote(tx->setbFoundProfilesHint());
    // fillFound spares only the widget with this name, so it must be set before the first fill.
    hint->setObjectName(QStringLiteral("foundHint"));
    dialog->addContent(list);
    dialog->addAction(tx->actionCancel(), 0);
    QPushButton *import = dialog->addAction(tx->setbImportNow(), 1, true);
    import->setObjectName(QStringLiteral("import"));
    fillFound(dialog, list, state);
    dialog->setInitialFocus(list->body()->findChild<QWidget *>(QStringLiteral("found-0")));
    const std::optional<int> answer = co_await dialog->run();
    if (!answer || *answer != 1)
        co_return std::nullopt;
    // Follows the order of the found list and leaves out profiles deleted in the dialog. With all
    // ticks removed the result is an empty list, unlike the none of a cancel.
    QList<FoundProfile> chosen;
    for (const FoundProfile &f : std::as_const(state->found))
        if (state->ticked.value(f.profile.id, false))
            chosen << f;
    co_return chosen;
}

} // namespace vyl
