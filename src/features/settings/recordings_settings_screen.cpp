/*
 * Builds two settings pages, one for the recordings folder and one for the two autostart switches.
 * Both work in the same cycle: build() draws the rows from the current values, a click or toggle
 * stores a new value through AppSettings, and a rebuild draws the rows again. The recordings page
 * draws from its own copy, m_chosen, which has to be updated before each rebuild, while the
 * autostart page reads AppSettings directly. Saving runs in coroutines that can outlive the page.
 */
#include "features/settings/recordings_settings_screen.h"

#include "core/config/app_settings.h"
#include "features/settings/file_browser_screen.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr const char *kDefaultFolderName = "IPTV-Aufnahmen";

// This platform has no native side for the autostart channel: the message
// has nowhere to go, which the page ignores.
QCoro::Task<void> noNativeSide(bool, bool) { co_return; }

// A function-local static is built on first use and shared by all instances of the page. It is
// returned by reference so that setChannelForTest can assign to it; a replacement stays in force
// until the next assignment.
AutoStartSettingsScreen::Channel &channel()
{
    static AutoStartSettingsScreen::Channel c = noNativeSide;
    return c;
}

} // namespace

// ---------------------------------------------------------------------------
// RecordingsSettingsScreen

RecordingsSettingsScreen::RecordingsSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("aufnahmeordner"), &L::navRecordings, parent),
      m_chosen(AppSettings::instance().recordingsPath)
{
    setObjectName(QStringLiteral("RecordingsSettingsScreen"));
    // Has to be called from this constructor: during the base constructor a virtual call would not
    // reach this class's build(), and m_chosen would not be set yet.
    rebuild();
}

void RecordingsSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    auto *current = list->addRow(new SettingsTile(
        QStringLiteral("folder"), tx->setRecordingsCurrentPath(),
        m_chosen ? *m_chosen : tx->setRecordingsDefaultPath(QString::fromLatin1(kDefaultFolderName))));
    current->setObjectName(QStringLiteral("current"));
    // No click is connected to this row, it just shows the path, so it gets no chevron.
    current->setChevron(false);
    auto *choose = list->addRow(
        new SettingsTile(QStringLiteral("folder_special"), tx->libchooseFolder(), tx->setRecordingsUsbHint()));
    choose->setObjectName(QStringLiteral("choose"));
    connect(choose, &QPushButton::clicked, this, &RecordingsSettingsScreen::chooseFolder);
    if (m_chosen) {
        auto *reset = list->addRow(new SettingsTile(QStringLiteral("restart_alt"), tx->setResetToDefault(), QString()));
        reset->setObjectName(QStringLiteral("reset"));
        reset->setChevron(false);
        connect(reset, &QPushButton::clicked, this, &RecordingsSettingsScreen::resetToDefault);
    }
    list->addNote(tx->setRecordingsAndroidHint())->setObjectName(QStringLiteral("hint"));
}

void RecordingsSettingsScreen::chooseFolder()
{
    // The page pointer is a parameter and not a capture because the closure is gone once this
    // statement ends, while parameters are kept in the coroutine frame across each co_await.
    [](QPointer<RecordingsSettingsScreen> self) -> QCoro::Task<void> {
        const std::optional<QVariant> picked =
            co_await routes::openAndWait(self, new DirectoryBrowserScreen(self->m_chosen));
        // No result and an empty path are treated alike: the stored folder stays as it is and no
        // rebuild happens.
        if (!picked || picked->toString().isEmpty())
            co_return;
        // Does not touch self, so a picked folder is saved even if the page has been destroyed in
        // the meantime; the check comes after it, before the members are used.
        co_await AppSettings::instance().saveRecordingsDir(picked->toString());
        if (!self)
            co_return;
        self->m_chosen = AppSettings::instance().recordingsPath;
        self->rebuild(QStringLiteral("choose"));
    }(QPointer<RecordingsSettingsScreen>(this));
}

void RecordingsSettingsScreen::resetToDefault()
{
    [](QPointer<RecordingsSettingsScreen> self) -> QCoro::Task<void> {
        co_await AppSettings::instance().saveRecordingsDir(std::nullopt);
        if (!self)
            co_return;
        self->m_chosen.reset();
        // With m_chosen empty, build() leaves out the reset row that was just clicked, so the
        // rebuild is given the name of the choose row, which exists in both states.
        self->rebuild(QStringLiteral("choose"));
    }(QPointer<RecordingsSettingsScreen>(this));
}

// ---------------------------------------------------------------------------
// AutoStartSettingsScreen

AutoStartSettingsScreen::AutoStartSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("autostart"), &L::setStart, parent)
{
    setObjectName(QStringLiteral("AutoStartSettingsScreen"));
    rebuild();
}

// An empty function is swapped for noNativeSide, because calling an empty std::function throws;
// change() can therefore call the channel without a check.
void AutoStartSettingsScreen::setChannelForTest(Channel c) { channel() = c ? std::move(c) : Channel(noNativeSide); }

void AutoStartSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    auto *intro = plainLabel(tx->setAutoStartIntro(), list->body());
    intro->setWordWrap(true);
    intro->setContentsMargins(4, 4, 4, 8);
    intro->setProperty("vylRole", QStringLiteral("subtle"));
    list->addWidget(intro);
    auto *boot = list->addRow(new SettingsSwitch(QStringLiteral("power_settings_new"), tx->setAutoStartOnBoot(),
                                                 tx->setAutoStartOnBootHint(), s.autoStartOnBoot));
    boot->setObjectName(QStringLiteral("onBoot"));
    // Each switch passes its own new state and the stored state of the other. Turning this one on
    // while wake is off calls change(true, false).
    connect(boot, &QPushButton::toggled, this,
            [this](bool on) { change(on, AppSettings::instance().autoStartOnWake); });
    auto *wake = list->addRow(new SettingsSwitch(QStringLiteral("schedule"), tx->setAutoStartOnWake(),
                                                 tx->setAutoStartOnWakeHint(), s.autoStartOnWake));
    wake->setObjectName(QStringLiteral("onWake"));
    connect(wake, &QPushButton::toggled, this,
            [this](bool on) { change(AppSettings::instance().autoStartOnBoot, on); });

    auto *box = new QFrame(list->body());
    box->setObjectName(QStringLiteral("failBox"));
    box->setProperty("vylRole", QStringLiteral("tinted"));
    box->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(14, 12, 14, 12);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(box);
    icon->setPixmap(appIcon(QStringLiteral("info"), palette().color(QPalette::WindowText), 22).pixmap(22, 22));
    head->addWidget(icon);
    auto *title = plainLabel(tx->setAutoStartFailTitle(), box);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    head->addWidget(title, 1);
    v->addLayout(head);
    auto *hint = plainLabel(tx->setAutoStartFailHint(), box);
    hint->setWordWrap(true);
    v->addWidget(hint);
    auto *unsupported = plainLabel(tx->setAutoStartUnsupported(), box);
    unsupported->setObjectName(QStringLiteral("unsupported"));
    unsupported->setWordWrap(true);
    unsupported->setStyleSheet(QStringLiteral("color: #e5484d;"));
    v->addWidget(unsupported);
    list->addWidget(box);
}

void AutoStartSettingsScreen::change(bool onBoot, bool onWake)
{
    // Both values are set in memory before the rebuild is requested, since build() takes the
    // switch positions from here and not from the saved data.
    AppSettings &s = AppSettings::instance();
    s.autoStartOnBoot = onBoot;
    s.autoStartOnWake = onWake;
    // (From the event loop: the switch that reports the change is rebuilt.)
    rebuildSoon();
    // Holds no pointer to the page, so the save and the message after it do not depend on the page
    // staying open. The channel is called once the save has completed.
    [](bool onBoot, bool onWake) -> QCoro::Task<void> {
        co_await AppSettings::instance().saveAutoStart();
        co_await channel()(onBoot, onWake);
    }(onBoot, onWake);
}

} // namespace vyl
