#include "features/settings/profile_detail_screen.h"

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
using Change = profile_rules::ProfileChange;

const QColor DeleteRed(0xEF, 0x53, 0x50);
const QColor ActiveGreen(0x66, 0xBB, 0x6A);

QCoro::Task<bool> edit(QString id, ProfileManager::Edit change)
{
    co_return co_await ProfileManager::instance().editProfile(std::move(id), std::move(change));
}

std::optional<Profile> stored(const QString &id)
{
    if (const Profile *p = ProfileManager::instance().profileById(id))
        return *p;
    return std::nullopt;
}

// The PINs of a change of the shown profile (profile_actions::changeGranted).
QCoro::Task<bool> granted(QWidget *page, Change change, QString id)
{
    co_return co_await profile_actions::changeGranted(page, change, stored(id));
}

void appliesNextStart(QWidget *page)
{
    SnackBar::clear(page);
    SnackBar::show(page, L::of(page)->setAppliesNextAppStart(), 3000);
}

} // namespace

ProfileDetailScreen::ProfileDetailScreen(QString profileId, QWidget *parent)
    : SettingsPage(QStringLiteral("profil"), QString(), parent), m_id(std::move(profileId))
{
    setObjectName(QStringLiteral("ProfileDetailScreen"));
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, [this] { rebuildSoon(); });
    rebuild();
}

void ProfileDetailScreen::build(SettingsList *list)
{
    const Profile *found = ProfileManager::instance().profileById(m_id);
    if (!found) {
        // Deleted elsewhere (another device, a synchronisation pull).
        QMetaObject::invokeMethod(this, [this] { routes::close(this); }, Qt::QueuedConnection);
        return;
    }
    const Profile p = *found;
    if (QPushButton *bar = appBarButton())
        bar->setText(p.name);
    buildHeader(list, p);
    buildLookRows(list, p);
    addDivider(list);
    if (p.isKids)
        buildKidsRows(list, p);
    else
        buildPinRows(list, p);
    if (profile_rules::canDelete(ProfileManager::instance().profiles)) {
        addDivider(list);
        auto *del = list->addRow(new SettingsTile(QStringLiteral("delete"), L::of(this)->setbDeleteProfile(), QString()));
        del->setObjectName(QStringLiteral("delete"));
        del->setChevron(false);
        del->setIconColor(DeleteRed);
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
    connect(start, &QPushButton::toggled, this, &ProfileDetailScreen::setStartPage);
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
    const QList<std::pair<QString, QString>> sections{{QStringLiteral("live"), tx->navLive()},
                                                      {QStringLiteral("vod"), tx->navMovies()},
                                                      {QStringLiteral("series"), tx->navSeries()}};
    for (const auto &[section, label] : sections) {
        auto *row = list->addRow(
            new SettingsTile(QStringLiteral("checklist"), tx->setbAllowedCategories(label), QString()));
        row->setObjectName(QStringLiteral("allowed-") + section);
        connect(row, &QPushButton::clicked, this, [this, section, label] { openAllowed(section, label); });
    }
}

void ProfileDetailScreen::buildPinRows(SettingsList *list, const Profile &p)
{
    const auto tx = L::of(this);
    const bool has = p.pin.has_value();
    auto *pin = list->addRow(new SettingsTile(QStringLiteral("pin"), has ? tx->setbChangePin() : tx->setbSetPin(),
                                              has ? tx->profilePinProtected() : tx->setbNoPinHint()));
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
    [](Self self, Profile p) -> QCoro::Task<void> {
        if (!co_await verifyProfilePin(self, p))
            co_return;
        co_await ProfileManager::instance().switchTo(p.id);
        if (self)
            self->rebuild(QStringLiteral("active"));
    }(Self(this), *p);
}

void ProfileDetailScreen::rename()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, QString id, QString name) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Rename, id) || !self)
            co_return;
        const auto tx = L::of(self);
        auto *dialog = new AppDialog(self);
        dialog->setObjectName(QStringLiteral("renameDialog"));
        dialog->setTitle(tx->setbRenameProfile());
        auto *field = new TvTextField(dialog);
        field->setObjectName(QStringLiteral("name"));
        followPageDirection(field->lineEdit());
        field->setText(name);
        field->lineEdit()->setPlaceholderText(tx->profileName());
        field->lineEdit()->setAccessibleName(tx->profileName());
        field->setMinimumWidth(360);
        field->setOnSubmitted([dialog](const QString &) { dialog->closeWith(1); });
        dialog->addContent(field);
        dialog->addAction(tx->actionCancel(), 0);
        dialog->addAction(tx->actionSave(), 1, true);
        dialog->setInitialFocus(field);
        QPointer<TvTextField> guard(field);
        const std::optional<int> answer = co_await dialog->run();
        if (!answer || *answer != 1 || !guard)
            co_return;
        const QString text = guard->text().trimmed();
        if (text.isEmpty())
            co_return;
        co_await edit(id, {.name = text});
    }(Self(this), m_id, p->name);
}

void ProfileDetailScreen::pickAvatar()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, QString id, int current) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Avatar, id) || !self)
            co_return;
        const std::optional<int> chosen = co_await showAvatarPicker(self, current);
        if (chosen)
            co_await edit(id, {.avatarIndex = *chosen});
    }(Self(this), m_id, p->avatarIndex);
}

void ProfileDetailScreen::pickDesign()
{
    [](Self self, QString id) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Look, id) || !self)
            co_return;
        co_await profile_look_sheets::design(self, id, [self] {
            if (self)
                self->rebuildSoon();
        });
        // The row that opened the sheet was rebuilt meanwhile.
        if (self)
            self->rebuildFocusing(QStringLiteral("design"));
    }(Self(this), m_id);
}

void ProfileDetailScreen::pickLook()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, QString id, QString current) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Look, id) || !self)
            co_return;
        const std::optional<QString> value = co_await profile_look_sheets::look(self, current);
        if (!value)
            co_return;
        co_await ProfileManager::instance().saveProfileLook(id, {.optik = *value});
        if (!self)
            co_return;
        self->rebuild(QStringLiteral("look"));
        appliesNextStart(self);
    }(Self(this), m_id, p->optik);
}

void ProfileDetailScreen::pickLanguage()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, QString id, QString current) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Look, id) || !self)
            co_return;
        const std::optional<QString> value = co_await profile_look_sheets::language(self, current);
        if (!value)
            co_return;
        co_await ProfileManager::instance().saveProfileLook(id, {.language = *value});
        if (self)
            self->rebuild(QStringLiteral("language"));
    }(Self(this), m_id, p->language);
}

void ProfileDetailScreen::setStartPage(bool on)
{
    holdWhileAsked(QStringLiteral("startPage"), !on, Change::Look);
    [](Self self, QString id, bool on) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Look, id)) {
            if (self)
                self->rebuild(QStringLiteral("startPage")); // the switch shows the old value again
            co_return;
        }
        co_await ProfileManager::instance().saveProfileLook(id, {.startseite = on});
        if (!self)
            co_return;
        self->rebuild(QStringLiteral("startPage"));
        appliesNextStart(self);
    }(Self(this), m_id, on);
}

void ProfileDetailScreen::openStartSettings()
{
    [](Self self, QString id) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::Look, id) || !self)
            co_return;
        co_await openSettingsPage(self, new StartSettingsScreen(id));
        if (self)
            self->rebuildFocusing(QStringLiteral("startSetup"));
    }(Self(this), m_id);
}

void ProfileDetailScreen::holdWhileAsked(const QString &name, bool old, profile_rules::ProfileChange change)
{
    if (!profile_actions::changeAsksPin(change, stored(m_id)))
        return;
    if (auto *toggle = row<SettingsSwitch>(name)) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(old);
    }
}

void ProfileDetailScreen::setKids(bool on)
{
    const Change change = on ? Change::KidsOn : Change::KidsOff;
    holdWhileAsked(QStringLiteral("kids"), !on, change);
    [](Self self, QString id, bool on, Change change) -> QCoro::Task<void> {
        if (!co_await granted(self, change, id)) {
            if (self)
                self->rebuild(QStringLiteral("kids")); // the switch shows the old value again
            co_return;
        }
        co_await edit(id, {.isKids = on});
    }(Self(this), m_id, on, change);
}

void ProfileDetailScreen::pickAgeLimit()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, QString id, QString name) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::AgeLimit, id) || !self)
            co_return;
        // The current value as stored now (the PIN dialog took its time).
        const auto p = stored(id);
        if (!p)
            co_return;
        const auto tx = L::of(self);
        auto *dialog = new AppDialog(self);
        dialog->setObjectName(QStringLiteral("ageDialog"));
        dialog->setTitle(tx->setbMaxFskFor(name));
        auto *list = new SettingsList(dialog);
        list->setFixedWidth(420);
        list->setMinimumHeight(4 * 72 + 24);
        const QList<int> ages = profile_rules::ageLimits();
        for (int i = 0; i < ages.size(); ++i) {
            const bool current = ages[i] == p->maxFsk;
            auto *row = list->addRow(new SettingsTile(current ? QStringLiteral("radio_button_checked")
                                                              : QStringLiteral("radio_button_unchecked"),
                                                      tx->setbFskValue(ages[i]), QString()));
            row->setObjectName(QStringLiteral("age-%1").arg(ages[i]));
            row->setChevron(false);
            row->setProperty("vylSelected", current);
            QObject::connect(row, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
            if (current || i == 0)
                dialog->setInitialFocus(row);
        }
        dialog->addContent(list);
        const std::optional<int> answer = co_await dialog->run();
        if (!answer || *answer < 0 || *answer >= ages.size())
            co_return;
        co_await edit(id, {.maxFsk = ages[*answer]});
    }(Self(this), m_id, p->name);
}

void ProfileDetailScreen::openAllowed(const QString &section, const QString &label)
{
    [](Self self, QString id, QString section, QString label) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::AllowedCategories, id) || !self)
            co_return;
        co_await openSettingsPage(self, new KidsCategoriesScreen(id, section, label, sectionLoader(section)));
        if (self)
            self->rebuildFocusing(QStringLiteral("allowed-") + section);
    }(Self(this), m_id, section, label);
}

void ProfileDetailScreen::setPin()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, Profile p) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::SetPin, p.id))
            co_return;
        if (!self)
            co_return;
        const std::optional<QString> pin =
            co_await promptPin(self, true, L::of(self)->setbNewPinFor(p.name));
        if (pin)
            co_await edit(p.id, {.pin = std::make_optional<std::optional<QString>>(*pin)});
    }(Self(this), *p);
}

void ProfileDetailScreen::removePin()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, Profile p) -> QCoro::Task<void> {
        if (!co_await granted(self, Change::RemovePin, p.id))
            co_return;
        co_await edit(p.id, {.pin = std::make_optional<std::optional<QString>>(std::nullopt)});
        if (self)
            self->rebuild(QStringLiteral("pin"));
    }(Self(this), *p);
}

void ProfileDetailScreen::deleteProfile()
{
    const auto p = stored(m_id);
    if (!p)
        return;
    [](Self self, Profile p) -> QCoro::Task<void> {
        if (co_await profile_actions::deleteAsked(self, p, true) && self)
            routes::close(self);
    }(Self(this), *p);
}

} // namespace vyl
