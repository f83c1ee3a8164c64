/*
 * Builds the rows of the support page and runs the manual update check. Each build reads
 * AppSettings and m_checking afresh, so a handler changes that state first and then calls
 * rebuild() instead of altering a tile in place. Saving the beta switch and checking for updates
 * are coroutines that can outlast the page; they hold it through a QPointer and test that before
 * touching it again. Chat, problem report and update check pass onlineServiceReady() first, while
 * the benchmark opens without it.
 */
#include "features/settings/gruppe_support_screen.h"

#include "core/config/app_settings.h"
#include "core/settings/settings_rules.h"
#include "core/update/update_service.h"
#include "features/settings/memory_tile.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/update_prompt.h"
#include "l10n/app_localizations.h"
#include "features/shared/online_gate.h"

#include <QLabel>

namespace vyl {

GruppeSupportScreen::GruppeSupportScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("gruppe-support"), &L::setSupport, parent)
{
    setObjectName(QStringLiteral("GruppeSupportScreen"));
    rebuild();
}

void GruppeSupportScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    // The row is added at once, but the click handler lives on after build() returns, so it copies
    // page. Readiness is asked at the click and not when the row is built.
    auto placeholder = [this, list](const char *name, const char *icon, const QString &title, const QString &subtitle,
                                    routes::Settings page) {
        auto *t = list->addRow(new SettingsTile(QString::fromLatin1(icon), title, subtitle));
        t->setObjectName(QString::fromLatin1(name));
        connect(t, &QPushButton::clicked, this, [this, page] {
            if (onlineServiceReady(this))
                openSettingsPage(this, routes::settings(page));
        });
    };
    auto *chat = list->addRow(new SettingsTile(QStringLiteral("chat"), tx->setSupportChat(), tx->setSupportChatHint()));
    chat->setObjectName(QStringLiteral("supportChat"));
    connect(chat, &QPushButton::clicked, this, [this] {
        if (onlineServiceReady(this))
            openSettingsPage(this, routes::supportChat());
    });
    placeholder("report", "bug_report", tx->setBugReport(), tx->setBugReportHint(), routes::Settings::ProblemReport);
    auto *bench = list->addRow(new SettingsTile(QStringLiteral("speed"), tx->setBenchmark(), tx->setBenchmarkHint()));
    bench->setObjectName(QStringLiteral("benchmark"));
    connect(bench, &QPushButton::clicked, this, &GruppeSupportScreen::openBenchmark);
    auto *update =
        list->addRow(new SettingsTile(QStringLiteral("system_update"), tx->setCheckUpdates(),
                                      settings_rules::installedVersionLine()));
    update->setObjectName(QStringLiteral("checkUpdates"));
    // The tile is a new object after each rebuild, so its busy state has to come from m_checking.
    update->setBusy(m_checking);
    connect(update, &QPushButton::clicked, this, &GruppeSupportScreen::checkForUpdates);
    // The stored value goes in through the constructor, before toggled is connected, so building
    // the row cannot start a save.
    auto *beta = list->addRow(new SettingsSwitch(QStringLiteral("science"), tx->setBetaUpdates(),
                                                 tx->setBetaUpdatesHint(), AppSettings::instance().betaUpdates));
    beta->setObjectName(QStringLiteral("betaUpdates"));
    connect(beta, &QPushButton::toggled, this, [this](bool on) {
        // The lambda captures nothing. Parameters are copied into the coroutine frame, while
        // captures would die with the temporary lambda at the first wait.
        [](QPointer<GruppeSupportScreen> self, bool on) -> QCoro::Task<void> {
            co_await AppSettings::instance().saveBetaUpdates(on);
            if (self)
                self->rebuild();
        }(QPointer<GruppeSupportScreen>(this), on);
    });
    list->addSpacing(8);
    list->addWidget(new MemoryTile);
}

void GruppeSupportScreen::openBenchmark()
{
    // The group does not wait for the pages it opens.
    openSettingsPage(this, routes::settings(routes::Settings::Benchmark));
}

void GruppeSupportScreen::checkForUpdates()
{
    // One check runs at a time; a call during a running check does nothing.
    if (m_checking || !onlineServiceReady(this))
        return;
    // Set before rebuild(), because build() reads the flag for the busy tile.
    m_checking = true;
    rebuild();
    [](QPointer<GruppeSupportScreen> self) -> QCoro::Task<void> {
        const bool ok = co_await UpdateService::instance().check(true);
        if (!self)
            co_return; // the page closed: the result is dropped
        self->m_checking = false;
        self->rebuild();
        if (ok) {
            // A successful check with nothing to install falls through to the messages below.
            if (const std::optional<UpdateInfo> info = UpdateService::instance().available()) {
                co_await promptUpdateInstall(self, *info);
                co_return;
            }
        }
        const auto tx = L::of(self);
        SnackBar::clear(self);
        // A newer version that waits for this device's rollout turn is no
        // reason to call this one the newest.
        if (const std::optional<PendingUpdate> waiting = UpdateService::instance().pending(); ok && waiting) {
            SnackBar::show(self, tx->shUpdateWaitingTurn(waiting->info.version));
            co_return;
        }
        // With ok false this reports the unreachable server, even if pending() still holds a
        // version.
        SnackBar::show(self, ok ? tx->setVersionIsNewest() : tx->setUpdateServerUnreachable());
    }(QPointer<GruppeSupportScreen>(this));
}

} // namespace vyl
