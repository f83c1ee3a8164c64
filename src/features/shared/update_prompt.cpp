#include "features/shared/update_prompt.h"

#include "core/update/update_hand_off.h"
#include "core/update/update_service.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QUrl>

namespace vyl {

namespace {

// A plain-text label that wraps.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    QLabel *l = plainLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

void bindProgress(QProgressBar *bar)
{
    auto apply = [bar] {
        const auto p = UpdateService::instance().progress();
        if (!p) {
            bar->setRange(0, 0); // indeterminate until the size is known
        } else {
            bar->setRange(0, 1000);
            bar->setValue(int(qBound(0.0, *p, 1.0) * 1000));
        }
    };
    apply();
    QObject::connect(&UpdateService::instance(), &UpdateService::progressChanged, bar, apply);
}

// The offer's note that this is a test version: the flask and the text.
QWidget *betaNote(AppDialog *offer, const QString &text)
{
    auto *row = new QWidget(offer);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto *flask = new QLabel(row);
    flask->setPixmap(
        appPixmap(AppIcon::Flask, offer->palette().color(QPalette::Highlight), 18, offer->devicePixelRatioF()));
    h->addWidget(flask);
    auto *beta = wrapped(text, row);
    QFont bf = beta->font();
    bf.setWeight(QFont::Medium);
    beta->setFont(bf);
    h->addWidget(beta, 1);
    return row;
}

// The download's progress dialog, which only the result closes.
AppDialog *openProgress(QWidget *context, const QString &title)
{
    auto *progress = new AppDialog(context);
    progress->setObjectName(QStringLiteral("updateProgress"));
    progress->setDismissible(false);
    progress->setTitle(title);
    auto *bar = new QProgressBar(progress);
    bar->setTextVisible(false);
    bar->setMinimumWidth(280);
    bindProgress(bar);
    progress->addContent(bar);
    progress->open();
    return progress;
}

// Says where the verified package lies, and opens its folder.
QCoro::Task<void> showKept(QWidget *context, QString kept)
{
    const auto tx = LocaleController::instance().screenTexts();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(kept).absolutePath()));
    auto *saved = new AppDialog(context);
    saved->setObjectName(QStringLiteral("updateSaved"));
    saved->setTitle(tx->liveUpdateSaved());
    saved->addContent(wrapped(tx->liveUpdateSavedIn(QDir::toNativeSeparators(kept)), saved));
    saved->addAction(tx->shUnderstood(), 0, true, true);
    co_await saved->run();
}

// The offer; true when accepted.
QCoro::Task<bool> offer(QWidget *context, UpdateInfo info)
{
    const auto tx = LocaleController::instance().screenTexts();
    auto *offer = new AppDialog(context);
    offer->setObjectName(QStringLiteral("updateOffer"));
    offer->setTitle(tx->liveUpdateToVersion(info.version));
    if (UpdateService::instance().isBeta()) {
        offer->addContent(betaNote(offer, tx->shBetaNotReleased()));
        offer->addContentSpacing(10);
    }
    offer->addContent(wrapped(info.changelog.isEmpty() ? tx->liveUpdateAvailable() : info.changelog, offer));
    offer->addAction(tx->liveLater(), 0);
    // Only where the installer runs does the button promise to install.
    const bool installs = UpdateHandOff::forThisPlatform()->runsInstaller();
    offer->addAction(installs ? tx->liveInstallNow() : tx->liveDownloadAndCheck(), 1, true, true);
    const auto answer = co_await offer->run();
    co_return answer && *answer == 1;
}

// May this device install packages? If not, the way to the setting; true
// when it may.
QCoro::Task<bool> mayInstall(QPointer<QWidget> context)
{
    const bool canInstall = co_await UpdateService::instance().canInstall();
    if (!context || canInstall)
        co_return canInstall;
    const auto tx = LocaleController::instance().screenTexts();
    auto *perm = new AppDialog(context);
    perm->setObjectName(QStringLiteral("updatePermission"));
    perm->setTitle(tx->shInstallPermissionTitle());
    perm->addContent(wrapped(tx->shInstallPermissionBody(), perm));
    perm->addAction(tx->shLater(), 0);
    perm->addAction(tx->shOpenSetting(), 1, true, true);
    const auto answer = co_await perm->run();
    if (answer && *answer == 1)
        co_await UpdateService::instance().openInstallPermission();
    co_return false;
}

// The download, with a progress dialog that only the result closes.
QCoro::Task<bool> download(QPointer<QWidget> context, UpdateInfo info)
{
    const auto tx = LocaleController::instance().screenTexts();
    QPointer<AppDialog> progress = openProgress(context, tx->liveUpdateDownloading());
    const std::optional<QString> error = co_await UpdateService::instance().downloadAndInstall(info);
    if (!context)
        co_return true;
    if (progress)
        progress->closeWith(std::nullopt);
    if (!error) {
        // Where the platform runs no downloaded installer, the verified
        // package waits in the downloads folder: say where and show it.
        if (const std::optional<QString> kept = UpdateService::instance().savedPackage()) {
            co_await showKept(context, *kept);
            co_return false;
        }
        co_return true;
    }
    auto *failed = new AppDialog(context);
    failed->setObjectName(QStringLiteral("updateFailed"));
    failed->setTitle(tx->shUpdateNotInstalled());
    failed->addContent(wrapped(*error, failed));
    failed->addAction(tx->shUnderstood(), 0, true, true);
    co_await failed->run();
    co_return false;
}

QCoro::Task<bool> runPrompt(QPointer<QWidget> context, UpdateInfo info)
{
    UpdateService &updates = UpdateService::instance();
    // A package of this very update already lies verified for the user:
    // say where instead of offering it again.
    if (const std::optional<QString> kept = co_await updates.keptPackage(info)) {
        if (context)
            co_await showKept(context, *kept);
        co_return false;
    }
    if (!context)
        co_return false;
    const bool accepted = co_await offer(context, info);
    if (!accepted || !context)
        co_return false;
    if (const std::optional<QString> kept = co_await updates.keptPackage(info)) {
        if (context)
            co_await showKept(context, *kept);
        co_return false;
    }
    if (!context)
        co_return false;
    if (!co_await mayInstall(context) || !context)
        co_return false;
    co_return co_await download(context, std::move(info));
}

bool g_promptRunning = false;

} // namespace

QCoro::Task<bool> promptUpdateInstall(QWidget *contextWidget, UpdateInfo info)
{
    // One prompt at a time: an offer of the same update that opened while
    // another one ran (the home shell's, when a manual check publishes it)
    // would come back once the first has ended.
    if (g_promptRunning)
        co_return false;
    g_promptRunning = true;
    struct Done {
        ~Done() { g_promptRunning = false; }
    } done;
    co_return co_await runPrompt(QPointer<QWidget>(contextWidget), std::move(info));
}

} // namespace vyl
