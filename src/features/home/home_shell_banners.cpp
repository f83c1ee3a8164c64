// The home shell's banners (remote help, account expiry) and the prompts it
// raises for updates and support messages.

#include "features/home/home_shell.h"

#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/update/update_service.h"
#include "core/utils/clock.h"
#include "core/xtream/account_status.h"
#include "features/home/home_shell_parts.h"
#include "features/shared/app_dialog.h"
#include "features/shared/directional_focus.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/update_prompt.h"
#include "features/shared/routes.h"
#include "features/shared/remote_help_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

using shellparts::tx;

// Shows what the remote, account, update and support services report, as two strips in the shell's
// column and as prompts over it. The strips are built once and later only shown, hidden or
// relabelled from the current service state, so their update methods can run on every rebuild. The
// update offer and the support message are coroutines that hold the shell through a QPointer,
// because it may be destroyed while they wait. Gates, a dialog flag and the last message id, all
// kept in the shell, limit how often the same notice is raised.
void HomeShell::buildRemoteBanner(QVBoxLayout *column)
{
    auto *banner = new RemoteHelpBanner(this);
    // After "End" the remote goes on from the rail.
    connect(banner, &RemoteHelpBanner::hiddenWithFocus, this, [this] { showAndFocusRail(); });
    m_remoteBanner = banner;
    column->addWidget(m_remoteBanner);
}

void HomeShell::buildExpiryBanner(QVBoxLayout *column)
{
    m_expiryBanner = new QWidget(this);
    m_expiryBanner->setObjectName(QStringLiteral("expiryBanner"));
    // Lets this plain widget paint the background that updateExpiryBanner() sets through a style
    // sheet.
    m_expiryBanner->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_expiryBanner);
    row->setContentsMargins(12, 6, 4, 6);
    row->setSpacing(0);
    auto *icon = new QLabel(m_expiryBanner);
    icon->setPixmap(appPixmap(AppIcon::Warning, Qt::white, 20, devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(8);
    m_expiryLabel = plainLabel(QString(), m_expiryBanner);
    m_expiryLabel->setWordWrap(true);
    row->addWidget(m_expiryLabel, 1);
    auto *close = new QToolButton(m_expiryBanner);
    close->setObjectName(QStringLiteral("expiryClose"));
    close->setIcon(appIcon(AppIcon::Close, Qt::white, 20));
    close->setIconSize(QSize(20, 20));
    close->setAutoRaise(true);
    close->setToolTip(tx()->liveDismiss());
    // The dismissal is kept in the shell and not in the widget, so later rebuilds and account
    // changes still pass it to expiryBannerFor().
    connect(close, &QToolButton::clicked, this, [this] {
        m_bannerDismissed = true;
        updateExpiryBanner();
    });
    row->addWidget(close);
    column->addWidget(m_expiryBanner);
}

void HomeShell::updateRemoteBanner()
{
    m_remoteBanner->setVisible(RemoteService::instance().active());
}

void HomeShell::updateExpiryBanner()
{
    const auto days = AccountStatus::instance().daysLeft();
    const ExpiryBanner kind = expiryBannerFor(days, m_bannerDismissed);
    if (kind == ExpiryBanner::None) {
        m_expiryBanner->hide();
        return;
    }
    const auto t = tx();
    QString text;
    // Orange serves both kinds of coming expiry; only the expired case below swaps it for dark
    // red.
    QString colour = QStringLiteral("#E65100");
    switch (kind) {
    case ExpiryBanner::Expired:
        text = t->liveAccessExpired();
        colour = QStringLiteral("#B71C1C");
        break;
    case ExpiryBanner::Today:
        text = t->liveAccessExpiresToday();
        break;
    default:
        // Reading the day count relies on expiryBannerFor() returning None when the count is
        // empty. A new banner kind that can occur without a count needs its own case above.
        text = t->liveAccessExpiresInDays(*days);
        break;
    }
    setPlainText(m_expiryLabel, text);
    m_expiryBanner->setProperty("bannerColour", colour);
    m_expiryBanner->setStyleSheet(
        QStringLiteral("#expiryBanner{background:%1;} #expiryBanner QLabel{color:white;}").arg(colour));
    m_expiryBanner->show();
}

QString HomeShell::expiryText() const
{
    // isHidden() looks at the banner's own hidden state, so the text is returned even while the
    // shell's window isn't on screen yet; isVisible() would give an empty string then.
    return m_expiryBanner->isHidden() ? QString() : m_expiryLabel->text();
}

void HomeShell::onUpdateAvailable()
{
    const auto info = UpdateService::instance().available();
    if (!info)
        return;
    // The lambda captures nothing on purpose: the temporary closure is gone after the first
    // suspension, while parameters are copied into the coroutine and stay valid.
    [](QPointer<HomeShell> self, UpdateInfo info) -> QCoro::Task<void> {
        // A package that still lies verified needs no offer; one whose bytes
        // changed is offered again.
        if (co_await UpdateService::instance().alreadyKept(info) || !self)
            co_return;
        // Asked only once the package is known not to be kept, so a kept one never reaches the
        // gate.
        if (!self->m_updateGate.shouldPrompt(info.versionCode, Clock::instance().nowMs()))
            co_return;
        co_await promptUpdateInstall(self, info);
    }(QPointer<HomeShell>(this), *info);
}

void HomeShell::onUpdatePending()
{
    const auto pending = UpdateService::instance().pending();
    if (!pending)
        return;
    // Further pendingChanged signals for a version code the gate already knows end here.
    if (!m_pendingGate.firstTime(pending->info.versionCode))
        return;
    const QString version = pending->info.version;
    // The version is captured by value because the pending record is local and gone by the next
    // frame.
    afterNextFrame(this, [this, version] { SnackBar::show(this, tx()->shUpdateWaitingTurn(version), 8000); });
}

namespace {

// The dialog with the supporter's last message; 1: open the support chat.
AppDialog *supportDialog(QWidget *parent, const QString &body)
{
    auto *dialog = new AppDialog(parent);
    dialog->setObjectName(QStringLiteral("supportDialog"));
    auto *title = new QWidget(dialog);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(title);
    icon->setPixmap(
        appPixmap(AppIcon::ChatUnread, dialog->palette().color(QPalette::Highlight), 24, dialog->devicePixelRatioF()));
    row->addWidget(icon);
    auto *text = plainLabel(tx()->setSupportUnread(), title);
    QFont f = text->font();
    // Scales the title from the label's own font, so 10 points become 14 and a larger base size
    // carries through.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    text->setFont(f);
    row->addWidget(text, 1);
    dialog->setTitleWidget(title);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    auto *label = plainLabel(body);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(label);
    // Caps the height so that a long message scrolls instead of stretching the dialog.
    scroll->setMaximumHeight(320);
    dialog->addContent(scroll);
    dialog->addAction(tx()->setSupport(), 1);
    dialog->addAction(tx()->actionOk(), 0, true, true);
    return dialog;
}

} // namespace

// The shell's state is read and written only through the guarded pointer,
// after checking it at every step that follows an await.
QCoro::Task<void> showSupportMessage(QPointer<HomeShell> shell)
{
    std::optional<QList<ChatMessage>> messages;
    try {
        messages = co_await SupportService::instance().fetch();
    } catch (...) {
        // Quietly: the unread count stays, and its next change tries again.
        co_return;
    }
    if (!shell || !messages)
        co_return;
    // Takes the last supporter message in list order and skips the viewer's own. With supporter 4,
    // viewer 5, supporter 7, viewer 8, it ends on 7.
    std::optional<ChatMessage> last;
    for (const ChatMessage &m : *messages)
        if (m.fromSupporter)
            last = m;
    // Checked again after the fetch because several calls can be waiting at once. If two of them
    // both bring message 7, the first stores 7 and the second stops at 7 <= 7.
    if (!last || last->id <= shell->m_lastSupportId || shell->m_supportDialogOpen)
        co_return;
    // Id and flag are set before the dialog is awaited; set afterwards, a signal arriving
    // meanwhile could open a second dialog for the same message.
    shell->m_lastSupportId = last->id;
    shell->m_supportDialogOpen = true;
    const auto answer = co_await supportDialog(shell, last->body)->run();
    if (shell)
        shell->m_supportDialogOpen = false;
    // Runs whichever button was chosen, and even if the shell has gone, as it needs only the
    // service. The shell is checked once more below because this too is an await.
    co_await SupportService::instance().markSeen();
    if (shell && answer && *answer == 1)
        co_await routes::openAndWait(shell, routes::supportChat());
}

void HomeShell::onSupportUnread()
{
    // Stops before any fetch when there is nothing unread or a dialog is open. The returned task
    // isn't awaited: a QCoro task starts at once and runs on after its handle is dropped.
    if (m_supportDialogOpen || SupportService::instance().unread() <= 0)
        return;
    showSupportMessage(QPointer<HomeShell>(this));
}

} // namespace vyl
