/*
 * Shows a red notice bar with a fixed text, the latest message and an end button, and keeps it in
 * step with RemoteService. Both signals of the service lead to one method that reads the whole
 * state afresh, so it does not matter which of them arrives first. The end button only asks the
 * service to cancel; the bar itself hides when the service is found inactive.
 */
#include "features/shared/remote_help_banner.h"

#include "core/support/remote_service.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

RemoteHelpBanner::RemoteHelpBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("remoteBanner"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and the
    // white text would lose its red ground.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#remoteBanner{background:#B3261E;}"
                                 "#remoteBanner QLabel{color:white;font-weight:600;}"
                                 "#remoteBanner QPushButton{background:white;color:#B3261E;"
                                 "border:none;border-radius:14px;padding:6px 14px;}"));
    const auto tx = L::of(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    auto *icon = new QLabel(this);
    icon->setPixmap(appPixmap(AppIcon::SupportAgent, Qt::white, 20, devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *text = plainLabel(tx->liveRemoteSupportActive(), this);
    text->setWordWrap(true);
    texts->addWidget(text);
    // What support changed in its last round of commands, one line each.
    m_change = plainLabel(QString(), this);
    m_change->setObjectName(QStringLiteral("remoteChange"));
    m_change->setWordWrap(true);
    m_change->setStyleSheet(QStringLiteral("font-weight:400;"));
    texts->addWidget(m_change);
    row->addLayout(texts, 1);
    m_end = new QPushButton(tx->liveEndSession(), this);
    m_end->setObjectName(QStringLiteral("remoteEnd"));
    // Inside a dialog, an auto-default button could be pressed by an Enter meant for another
    // control, which would end the session.
    m_end->setAutoDefault(false);
    m_end->setFocusPolicy(Qt::StrongFocus);
    connect(m_end, &QPushButton::clicked, this, [] { RemoteService::instance().cancelSession(); });
    row->addWidget(new FocusRing(m_end, 17, this));

    RemoteService &remote = RemoteService::instance();
    connect(&remote, &RemoteService::activeChanged, this, &RemoteHelpBanner::follow);
    connect(&remote, &RemoteService::messageChanged, this, &RemoteHelpBanner::follow);
    // The signals tell only of later changes, so the state at construction is read here.
    follow();
}

void RemoteHelpBanner::follow()
{
    const RemoteService &remote = RemoteService::instance();
    setPlainText(m_change, remote.message());
    m_change->setVisible(!remote.message().isEmpty());
    // Has to be read before setVisible, because hiding a widget takes the focus out of it. While
    // the bar is hidden this is false, so further updates do not raise the signal again.
    const bool hadFocus = isVisible() && DirectionalFocus::focusInside(this);
    setVisible(remote.active());
    // Raised last, when the bar is already hidden and can no longer take the focus the page is
    // about to place.
    if (hadFocus && !remote.active())
        Q_EMIT hiddenWithFocus();
}

} // namespace vyl
