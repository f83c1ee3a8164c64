/*
 * Builds the page of one profile from the stored record and carries out the changes started from
 * its rows. The page keeps only the profile's id; each build reads the record anew, and a change
 * in the profile list triggers another build. Most actions pass through guardedEdit, which asks
 * the PINs, reads the profile again, runs the action's own step and then redraws as the row
 * demands. Switching to the profile and deleting it run their own coroutines. The page can close
 * during any wait, so the coroutines hold it by QPointer and test it before using it again.
 */
#include "features/settings/profile_detail_screen.h"

#include "core/profiles/profile_guard.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/profile_rules.h"
#include "features/settings/kids_categories_screen.h"
#include "features/settings/profile_actions.h"
#include "features/settings/profile_look_sheets.h"
#include "features/settings/start_settings_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/focus_ring.h"
#include "features/shared/pin_dialog.h"
#include "features/shared/profile_avatar.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

namespace vyl {

namespace {

using Self = QPointer<ProfileDetailScreen>;
using Change = profile_guard::ProfileChange;

const QColor DeleteRed(0xEF, 0x53, 0x50);
const QColor ActiveGreen(0x66, 0xBB, 0x6A);

// Writes a change of the shown profile. A change that was not stored is
// taken back by the store and said here; the page shows what is stored.
QCoro::Task<void> edit(QWidget *page, QString id, ProfileManager::Edit change)
{
    // The page may be closed while the write is under way; the pointer then turns null instead of
    // dangling.
    QPointer<QWidget> where(page);
    const StoreWrite write = co_await ProfileManager::instance().editProfile(std::move(id), std::move(change));
    storedOrSaid(where, write, UnstoredChange::TakenBack);
}

// Returns a copy, since callers keep the profile across co_await, while the list behind
// profileById may change. No value means the profile no longer exists.
std::optional<Profile> stored(const QString &id)
{
    if (const Profile *p = ProfileManager::instance().profileById(id))
        return *p;
    return std::nullopt;
}

// The PINs of a change of the shown profile (profile_actions::changeGranted).
QCoro::Task<bool> granted(QWidget *page, Change change, QString id)
{
    // The target is read at the moment of asking, so a PIN set or removed since the page was built
    // is taken into account.
    co_return co_await profile_actions::changeGranted(page, change, stored(id));
}

void appliesNextStart(QWidget *page)
{
    // Clearing first lets the notice of the latest change replace one still showing, as when
    // several look settings are changed in a row.
    SnackBar::clear(page);
    SnackBar::show(page, L::of(page)->setAppliesNextAppStart(), 3000);
}

// Writes a look change; "applies from the next start" only once it is stored.
QCoro::Task<void> editLook(QWidget *page, QString id, ProfileManager::LookChange change, bool nextStart)
{
    QPointer<QWidget> where(page);
    const StoreWrite write = co_await ProfileManager::instance().saveProfileLook(std::move(id), std::move(change));
    // The result is reported even when the page is gone. The notice needs all three: a stored
    // change, a living page and a setting that takes effect at the next start.
    if (storedOrSaid(where, write, UnstoredChange::TakenBack) && where && nextStart)
        appliesNextStart(where);
}

// The new name of a profile (trimmed; none when cancelled or blank).
QCoro::Task<std::optional<QString>> askName(QWidget *page, QString name)
{
    const auto tx = L::of(page);
    auto *dialog = new AppDialog(page);
    dialog->setObjectName(QStringLiteral("renameDialog"));
    dialog->setTitle(tx->setbRenameProfile());
    auto *field = new TvTextField(dialog);
    field->setObjectName(QStringLiteral("name"));
    followPageDirection(field->lineEdit());
    field->setText(name);
    field->lineEdit()->setPlaceholderText(tx->profileName());
    field->lineEdit()->setAccessibleName(tx->profileName());
    field->setMinimumWidth(360);
    // Submitting the field closes the dialog with the same answer as Save, so both ways share the
    // checks below.
    field->setOnSubmitted([dialog](const QString &) { dialog->closeWith(1); });
    dialog->addContent(field);
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->actionSave(), 1, true);
    dialog->setInitialFocus(field);
    // The field belongs to the dialog, which may be destroyed by the time run returns. A vanished
    // field is treated as a cancelled dialog.
    QPointer<TvTextField> guard(field);
    const std::optional<int> answer = co_await dialog->run();
    if (!answer || *answer != 1 || !guard)
        co_return std::nullopt;
    const QString text = guard->text().trimmed();
    // "  Mia " becomes "Mia", while a name of nothing but spaces yields no value, so the caller
    // leaves the old name alone.
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

// The age limit picked for a kids profile (none when cancelled).
QCoro::Task<std::optional<int>> askAgeLimit(QWidget *page, Profile p)
{
    const auto tx = L::of(page);
    auto *dialog = new AppDialog(page);
    dialog->setObjectName(QStringLiteral("ageDialog"));
    dialog->setTitle(tx->setbMaxFskFor(p.name));
    auto *list = new SettingsList(dialog);
    list->setFixedWidth(420);
    list->setMinimumHeight(4 * 72 + 24);
    const QList<int> ages = profile_rules::ageLimits();
    for (int i = 0; i < ages.size(); ++i) {
        const bool current = ages[i] == p.maxFsk;
        auto *row = list->addRow(new SettingsTile(current ? QStringLiteral("radio_button_checked")
                                                          : QStringLiteral("radio_button_unchecked"),
                                                  tx->setbFskValue(ages[i]), QString()));
        row->setObjectName(QStringLiteral("age-%1").arg(ages[i]));
        row->setChevron(false);
        row->setProperty("vylSelected", current);
        // The dialog answers with the row's index, not with the age; the index is turned back into
        // an age after run. A click on the third row closes with 2 and gives ages[2].
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
        // The first row is set as a fallback and the current one replaces it when the loop gets
        // there. A stored limit that is not among the choices thus leaves the focus on the first
        // row.
        if (current || i == 0)
            dialog->setInitialFocus(row);
    }
    dialog->addContent(list);
    const std::optional<int> answer = co_await dialog->run();
    // Guards the lookup below: a missing answer or one outside the list counts as cancelled.
    if (!answer || *answer < 0 || *answer >= ages.size())
        co_return std::nullopt;
    co_return ages[*answer];
}

} // namespace

ProfileDetailScreen::ProfileDetailScreen(QString profileId, QWidget *parent)
    : SettingsPage(QStringLiteral("profil"), QString(), parent), m_id(std::move(profileId))
{
    setObjectName(QStringLiteral("ProfileDetailScreen"));
    // Having this page as the context object ends the connection with the page. It also brings in
    // changes made elsewhere, such as by another page or a synchronisation.
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, [this] { rebuildSoon(); });
    rebuild();
}

void ProfileDetailScreen::build(SettingsList *list)
{
    const Profile *found = ProfileManager::instance().profileById(m_id);
    // The close is queued because build also runs from the constructor, by way of rebuild. The
    // page must not be closed while it is still being constructed or filled.
    if (!found) {
        // Deleted elsewhere (another device, a synchronisation pull).
        QMetaObject::invokeMethod(this, [this] { routes::close(this); }, Qt::QueuedConnection);
        return;
    }
    // The rows are built from this copy, so they all show the same state of the profile.
    const Profile p = *found;
    // The constructor passes an empty title; setting the name here means that a rename shows in
    // the bar with the next build.
    if (QPushButton *bar = appBarButton())
        bar->setText(p.name);
    buildHeader(list, p);
    buildLookRows(list, p);
    addDivider(list);
    // The two groups exclude each other: a kids profile gets the age limit and category rows, any
    // other profile the PIN rows. Switching the kids setting therefore needs a full rebuild, not
    // just a new subtitle.
    if (p.isKids)
        buildKidsRows(list, p);
    else
        buildPinRows(list, p);
    // This only decides whether the row is offered. The profile list can change afterwards, so
    // deleteAsked applies the same rule again before it deletes.
    if (profile_rules::canDelete(ProfileManager::instance().profiles)) {
        addDivider(list);
        auto *del = list->addRow(new SettingsTile(QStringLiteral("delete"), L::of(this)->setbDeleteProfile(), QString()));
        del->setObjectName(QStringLiteral("delete"));
        del->setChevron(false);
        del->setIconColor(DeleteRed);
        // QColor::name gives "#ef5350" here, which the style sheet takes as it is. The selector
        // limits the colour to the label named title, leaving other labels in the row alone.
        del->setStyleSheet(QStringLiteral("QLabel#title { color: %1; }").arg(DeleteRed.name()));
        connect(del, &QPushButton::clicked, this, &ProfileDetailScreen::deleteProfile);
    }
}

void ProfileDetailScreen::addDivider(SettingsList *list)
{
    auto *line = new QFrame(list->body());
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40); border: none;"));
    list->addWidget(line);
}

void ProfileDetailScreen::buildHeader(SettingsList *list, const Profile &p)
{
    const auto tx = L::of(this);
    auto *avatarBox = new QWidget(list->body());
    auto *h = new QHBoxLayout(avatarBox);
    h->setContentsMargins(0, 8, 0, 8);
    auto *avatar = new ProfileAvatar(p.avatarIndex, 44, avatarBox);
    avatar->setObjectName(QStringLiteral("avatar"));
    h->addStretch(1);
    h->addWidget(avatar);
    h->addStretch(1);
    list->addWidget(avatarBox);

    // Exactly one of two rows is built: a mark without an action for the active profile, or a row
    // that switches to this one. They have different object names, which matters to the rebuild
    // after a switch.
    if (p.id == ProfileManager::instance().activeId) {
        auto *mark = list->addRow(new SettingsTile(QStringLiteral("check_circle"), tx->setbActiveProfile(), QString()));
        mark->setObjectName(QStringLiteral("active"));
        mark->setChevron(false);
        mark->setIconColor(ActiveGreen);
    } else {
        auto *go = list->addRow(new SettingsTile(QStringLiteral("login"), tx->setbSwitchToProfile(), QString()));
        go->setObjectName(QStringLiteral("activate"));
        go->setChevron(false);
        connect(go, &QPushButton::clicked, this, &ProfileDetailScreen::activate);
    }
    addDivider(list);
    auto *name = list->addRow(new SettingsTile(QStringLiteral("edit"), tx->setbRenameProfile(), p.name));
    name->setObjectName(QStringLiteral("rename"));
    connect(name, &QPushButton::clicked, this, &ProfileDetailScreen::rename);
    auto *pic = list->addRow(new SettingsTile(QStringLiteral("face"), tx->shPickClipart(), QString()));
    pic->setObjectName(QStringLiteral("avatarRow"));
    connect(pic, &QPushButton::clicked, this, &ProfileDetailScreen::pickAvatar);
}

void ProfileDetailScreen::buildLookRows(SettingsList *list, const Profile &p)
{
    const auto tx = L::of(this);
    auto *design = list->addRow(new SettingsTile(QStringLiteral("palette"), tx->setDesign(),
                                                 profile_rules::designSubtitle(p.accent, p.glass, *tx)));
    design->setObjectName(QStringLiteral("design"));
    connect(design, &QPushButton::clicked, this, &ProfileDetailScreen::pickDesign);
    auto *look = list->addRow(
        new SettingsTile(QStringLiteral("dashboard"), tx->setLook(), profile_rules::lookSubtitle(p.optik, *tx)));
    look->setObjectName(QStringLiteral("look"));
    connect(look, &QPushButton::clicked, this, &ProfileDetailScreen::pickLook);
    auto *lang = list->addRow(new SettingsTile(QStringLiteral("language"), tx->language(),
                                               profile_rules::languageSubtitle(p.language, *tx)));
    lang->setObjectName(QStringLiteral("language"));
    connect(lang, &QPushButton::clicked, this, &ProfileDetailScreen::pickLanguage);
    auto *start = list->addRow(new SettingsSwitch(QStringLiteral("home"), tx->setShowStartPage(),
                                                  p.startseite ? tx->setStartPageOn() : tx->setStartPageOff(),
                                                  p.startseite));
    start->setObjectName(QStringLiteral("startPage"));
    // Connected after the constructor has set the switch to the stored value, so building the page
    // does not itself start an edit. The same holds for the kids switch below.
    connect(start, &QPushButton::toggled, this, &ProfileDetailScreen::setStartPage);
    // The row exists only while the start page is on, so changing that switch must rebuild the
    // page to add or remove it.
    if (p.startseite) {
        auto *setup = list->addRow(
            new SettingsTile(QStringLiteral("tune"), tx->setStartConfig(), tx->setStartConfigSub()));
        setup->setObjectName(QStringLiteral("startSetup"));
        connect(setup, &QPushButton::clicked, this, &ProfileDetailScreen::openStartSettings);
    }
    auto *kids = list->addRow(
        new SettingsSwitch(QStringLiteral("child_care"), tx->profileKids(), tx->setbKidsProfileHintLong(), p.isKids));
    kids->setObjectName(QStringLiteral("kids"));
    connect(kids, &QPushButton::toggled, this, &ProfileDetailScreen::setKids);
}

void ProfileDetailScreen::buildKidsRows(SettingsList *list, const Profile &p)
{
    const auto tx = L::of(this);
    auto *age = list->addRow(new SettingsTile(QStringLiteral("shield"), tx->setbMaxFsk(), tx->setbFskValue(p.maxFsk)));
    age->setObjectName(QStringLiteral("ageLimit"));
    connect(age, &QPushButton::clicked, this, &ProfileDetailScreen::pickAgeLimit);
    // The first text of each pair is the section id passed on to the category page and its loader,
    // and it also forms the row's object name. Only the second is shown and translated.
    const QList<std::pair<QString, QString>> sections{{QStringLiteral("live"), tx->navLive()},
                                                      {QStringLiteral("vod"), tx->navMovies()},
                                                      {QStringLiteral("series"), tx->navSeries()}};
    for (const auto &[section, label] : sections) {
        auto *row = list->addRow(
            new SettingsTile(QStringLiteral("checklist"), tx->setbAllowedCategories(label), QString()));
        row->setObjectName(QStringLiteral("allowed-") + section);
        // Both texts are captured by copy, because the list they come from is gone once this
        // method returns.
        connect(row, &QPushButton::clicked, this, [this, section, label] { openAllowed(section, label); });
    }
}

void ProfileDetailScreen::buildPinRows(SettingsList *list, const Profile &p)
{
    const auto tx = L::of(this);
    const bool has = p.pin.has_value();
    auto *pin = list->addRow(new SettingsTile(QStringLiteral("pin"), has ? tx->setbChangePin() : tx->setbSetPin(),
                                              has ? tx->profilePinProtected() : tx->setbNoPinHint()));
    // This row exists with and without a PIN, so it can take the focus after a removal, when the
    // remove row is no longer there.
    pin->setObjectName(QStringLiteral("pin"));
    connect(pin, &QPushButton::clicked, this, &ProfileDetailScreen::setPin);
    if (has) {
        auto *remove = list->addRow(new SettingsTile(QStringLiteral("lock_open"), tx->setbRemovePin(), QString()));
        remove->setObjectName(QStringLiteral("removePin"));
        remove->setChevron(false);
        connect(remove, &QPushButton::clicked, this, &ProfileDetailScreen::removePin);
    }
}

// ---------------------------------------------------------------------------
// Actions

void ProfileDetailScreen::activate()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    // The lambda has no captures on purpose: parameters are copied into the coroutine's frame,
    // while captures would vanish with the temporary lambda at the first suspension.
    [](Self self, Profile p) -> QCoro::Task<void> {
        if (!co_await verifyProfilePin(self, p))
            co_return;
        // The switch holds for this run also when the list is not written.
        const StoreWrite write = co_await ProfileManager::instance().switchTo(p.id);
        storedOrSaid(self, write, UnstoredChange::KeptForRun);
        // The row that was clicked no longer exists for an active profile, so the rebuild names
        // the mark that takes its place.
        if (self)
            self->rebuild(QStringLiteral("active"));
    }(Self(this), *p);
}

// Common path of the edits on this page. A step returns true when the page should be redrawn and
// false when the user cancelled; it reports failed writes itself. The row says which name to
// redraw at, in which way, and, for a switch, the value it had before the click. Without a stored
// profile nothing is asked or changed.
void ProfileDetailScreen::guardedEdit(Change change, EditRow row, EditStep step)
{
    if (!stored(m_id))
        return;
    // Only switches carry an old value: a click has already flipped them before any PIN was asked,
    // whereas an ordinary row shows nothing new until the edit is done.
    if (row.switchWas)
        holdWhileAsked(row.name, *row.switchWas, change);
    // The step is a parameter of this coroutine and so lives in its frame. Steps that capture
    // values, such as the new switch state, can rely on them until they have finished.
    [](Self self, QString id, Change change, EditRow row, EditStep step) -> QCoro::Task<void> {
        if (!co_await granted(self, change, id)) {
            if (self && row.switchWas)
                self->rebuild(row.name); // the switch shows the old value again
            co_return;
        }
        // The profile as stored now (the PIN dialog took its time).
        const std::optional<Profile> p = stored(id);
        // The order matters: the page and the profile are tested before the step runs, since it
        // uses both, and the page is tested once more because it may close during the step. A
        // cancelled step ends here without a redraw.
        if (!self || !p || !co_await step(self, *p) || !self)
            co_return;
        // Now redraws at once and Focusing goes through rebuildFocusing. Any other value does
        // nothing here and leaves the redraw to the profilesChanged connection made in the
        // constructor.
        if (row.rebuild == EditRow::Rebuild::Now)
            self->rebuild(row.name);
        else if (row.rebuild == EditRow::Rebuild::Focusing)
            self->rebuildFocusing(row.name); // the row that opened a sheet or page was rebuilt meanwhile
    }(Self(this), m_id, change, std::move(row), std::move(step));
}

void ProfileDetailScreen::rename()
{
    guardedEdit(Change::Rename, {QStringLiteral("rename")}, [](Self self, Profile p) -> QCoro::Task<bool> {
        const std::optional<QString> name = co_await askName(self, p.name);
        if (!name)
            co_return false;
        // Just the name is given in this edit; the other fields keep their default of no value.
        // The same pattern serves the picture, kids, age limit and PIN edits.
        co_await edit(self, p.id, {.name = *name});
        co_return true;
    });
}

void ProfileDetailScreen::pickAvatar()
{
    guardedEdit(Change::Avatar, {QStringLiteral("avatarRow")}, [](Self self, Profile p) -> QCoro::Task<bool> {
        const std::optional<int> chosen = co_await showAvatarPicker(self, p.avatarIndex);
        if (!chosen)
            co_return false;
        co_await edit(self, p.id, {.avatarIndex = *chosen});
        co_return true;
    });
}

void ProfileDetailScreen::pickDesign()
{
    guardedEdit(Change::Look, {QStringLiteral("design"), EditRow::Rebuild::Focusing},
                [](Self self, Profile p) -> QCoro::Task<bool> {
                    // The sheet stores each choice at once.
                    co_await profile_look_sheets::design(self, p.id, [self] {
                        // The sheet can outlast the page, so its callback tests the pointer.
                        // Redrawing during the sheet keeps the row's subtitle in step with each
                        // choice.
                        if (self)
                            self->rebuildSoon();
                    });
                    // True even if nothing was picked, because the sheet does not report back; the
                    // rebuild is harmless then and returns to the row.
                    co_return true;
                });
}

void ProfileDetailScreen::pickLook()
{
    guardedEdit(Change::Look, {QStringLiteral("look"), EditRow::Rebuild::Now},
                [](Self self, Profile p) -> QCoro::Task<bool> {
                    const std::optional<QString> value = co_await profile_look_sheets::look(self, p.optik);
                    if (!value)
                        co_return false;
                    // The last argument asks for the notice that the look applies from the next
                    // start. It appears only after a successful write.
                    co_await editLook(self, p.id, {.optik = *value}, true);
                    co_return true;
                });
}

void ProfileDetailScreen::pickLanguage()
{
    guardedEdit(Change::Look, {QStringLiteral("language"), EditRow::Rebuild::Now},
                [](Self self, Profile p) -> QCoro::Task<bool> {
                    const std::optional<QString> value = co_await profile_look_sheets::language(self, p.language);
                    if (!value)
                        co_return false;
                    // Passes false, so unlike the look and the start page, a new language brings
                    // no notice about the next start.
                    co_await editLook(self, p.id, {.language = *value}, false);
                    co_return true;
                });
}

void ProfileDetailScreen::setStartPage(bool on)
{
    // The signal arrives after the switch has flipped, so the old value is the opposite of the new
    // one: turning it on gives on = true and an old value of false.
    guardedEdit(Change::Look, {QStringLiteral("startPage"), EditRow::Rebuild::Now, !on},
                [on](Self self, Profile p) -> QCoro::Task<bool> {
                    co_await editLook(self, p.id, {.startseite = on}, true);
                    // Also true when the write failed. The rebuild then reads the stored value and
                    // puts the switch back.
                    co_return true;
                });
}

void ProfileDetailScreen::openStartSettings()
{
    guardedEdit(Change::Look, {QStringLiteral("startSetup"), EditRow::Rebuild::Focusing},
                [](Self self, Profile p) -> QCoro::Task<bool> {
                    // The step waits for the opened page, so the rebuild comes after it. The page
                    // gets the id, not this copy of the profile, which could be outdated by then.
                    co_await openSettingsPage(self, new StartSettingsScreen(p.id));
                    co_return true;
                });
}

// Keeps a switch from showing a value that has not been granted yet. With a PIN to ask, turning it
// on puts it back to off until the rebuild after the answer shows the stored state. With no PIN to
// ask, it is left alone and does not flicker.
void ProfileDetailScreen::holdWhileAsked(const QString &name, bool old, profile_guard::ProfileChange change)
{
    if (!profile_actions::changeAsksPin(change, stored(m_id)))
        return;
    if (auto *toggle = row<SettingsSwitch>(name)) {
        // setChecked emits toggled, which is connected to the very handler that led here. Without
        // the blocker, putting the switch back would start a second edit with the opposite value.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(old);
    }
}

void ProfileDetailScreen::setKids(bool on)
{
    // On and off are separate kinds of change, so the PIN rules can treat them differently.
    // ByStore fits because the write changes the profile list, and the page already rebuilds on
    // that signal.
    guardedEdit(on ? Change::KidsOn : Change::KidsOff, {QStringLiteral("kids"), EditRow::Rebuild::ByStore, !on},
                [on](Self self, Profile p) -> QCoro::Task<bool> {
                    co_await edit(self, p.id, {.isKids = on});
                    co_return true;
                });
}

void ProfileDetailScreen::pickAgeLimit()
{
    guardedEdit(Change::AgeLimit, {QStringLiteral("ageLimit")}, [](Self self, Profile p) -> QCoro::Task<bool> {
        const std::optional<int> age = co_await askAgeLimit(self, p);
        // Only a cancelled dialog skips the write; picking the limit that is already set is
        // written like any other choice.
        if (!age)
            co_return false;
        co_await edit(self, p.id, {.maxFsk = *age});
        co_return true;
    });
}

void ProfileDetailScreen::openAllowed(const QString &section, const QString &label)
{
    // The name must match the one given in buildKidsRows, "allowed-live" for the live section, or
    // the rebuild could not find the row again.
    guardedEdit(Change::AllowedCategories, {QStringLiteral("allowed-") + section, EditRow::Rebuild::Focusing},
                [section, label](Self self, Profile p) -> QCoro::Task<bool> {
                    co_await openSettingsPage(self,
                                              new KidsCategoriesScreen(p.id, section, label, sectionLoader(section)));
                    co_return true;
                });
}

void ProfileDetailScreen::setPin()
{
    guardedEdit(Change::SetPin, {QStringLiteral("pin")}, [](Self self, Profile p) -> QCoro::Task<bool> {
        const std::optional<QString> pin = co_await promptPin(self, true, L::of(self)->setbNewPinFor(p.name));
        if (!pin)
            co_return false;
        // The PIN is an optional inside an optional. The outer one says that the edit touches the
        // PIN, the inner one holds its new value, here the digits just entered.
        co_await edit(self, p.id, {.pin = std::make_optional<std::optional<QString>>(*pin)});
        co_return true;
    });
}

void ProfileDetailScreen::removePin()
{
    // The rebuild names the pin row, not the remove row that was clicked, because that one
    // disappears together with the PIN.
    guardedEdit(Change::RemovePin, {QStringLiteral("pin"), EditRow::Rebuild::Now},
                [](Self self, Profile p) -> QCoro::Task<bool> {
                    // The outer optional is set and the inner one empty, which means "change it to
                    // none". A plain nullopt would leave the outer one empty, the same as an edit
                    // that does not mention the PIN.
                    co_await edit(self, p.id, {.pin = std::make_optional<std::optional<QString>>(std::nullopt)});
                    co_return true;
                });
}

void ProfileDetailScreen::deleteProfile()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    // deleteAsked asks the PINs and the confirmation itself, so this does not go through
    // guardedEdit, which would ask twice.
    [](Self self, Profile p) -> QCoro::Task<void> {
        // The page is tested after the wait, as it may have closed by then. On false it stays open
        // here; if the profile is missing from the list all the same, the next build closes it.
        if (co_await profile_actions::deleteAsked(self, p, true) && self)
            routes::close(self);
    }(Self(this), *p);
}

} // namespace vyl
