/*
 * Offers a one-time dialog about setting up a TMDB key and leads on to the TMDB settings page.
 * maybeShow() is a coroutine that waits for the flag to be written, for the dialog's answer and
 * for the opened page. The context widget can vanish during a wait, so it is held in a QPointer
 * and tested before it is used again. The QR code and the text line in codeCard() come from the
 * same address, so they cannot drift apart.
 */
#include "features/settings/tmdb_hint.h"

#include "core/config/app_settings.h"
#include "core/settings/settings_rules.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/qr_image.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

namespace vyl {

namespace {

constexpr int kSetUpNow = 1;
constexpr int kCodeSize = 132;
constexpr int kCodeMargin = 10;

QWidget *titleRow(const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *icon = new QLabel(row);
    icon->setPixmap(appPixmap(u"movie", row->palette().color(QPalette::Highlight), 26, row->devicePixelRatioF()));
    h->addWidget(icon);
    auto *text = plainLabel(title, row);
    QFont f = text->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    text->setFont(f);
    h->addWidget(text, 1);
    return row;
}

} // namespace

QWidget *TmdbHint::codeCard(QWidget *parent)
{
    const QString url = settings_rules::tmdbAddresses().apiSettings;
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("codeCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto *qr = new QLabel(card);
    qr->setObjectName(QStringLiteral("qr"));
    const qreal dpr = card->devicePixelRatioF();
    // Scaled in device pixels and then marked with the ratio: at 1.5 the image is 198 pixels wide
    // and still covers 132 logical ones. The fast transformation keeps the edges of the modules
    // hard; smoothing would blur them.
    QPixmap pm = QPixmap::fromImage(
        qrImage(url).scaled(QSize(kCodeSize, kCodeSize) * dpr, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    pm.setDevicePixelRatio(dpr);
    qr->setPixmap(pm);
    // 132 + 2 * 10 gives a label of 152. The white border this leaves around the code keeps it
    // readable for scanners on a dark theme.
    qr->setFixedSize(kCodeSize + 2 * kCodeMargin, kCodeSize + 2 * kCodeMargin);
    qr->setAlignment(Qt::AlignCenter);
    qr->setStyleSheet(QStringLiteral("background:white; border-radius:12px;"));
    v->addWidget(qr, 0, Qt::AlignHCenter);
    // Only the printed line loses the scheme; the QR code carries the full URL, which a phone
    // needs to recognise a link.
    auto *address = plainLabel(settings_rules::withoutScheme(url), card);
    address->setObjectName(QStringLiteral("address"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = address->font();
    f.setWeight(QFont::DemiBold);
    address->setFont(f);
    address->setAlignment(Qt::AlignHCenter);
    v->addWidget(address);
    return card;
}

QCoro::Task<void> TmdbHint::maybeShow(QWidget *context)
{
    AppSettings &s = AppSettings::instance();
    if (s.tmdbKeyConfigured() || s.tmdbHintShown)
        co_return;
    // Taken before the first suspension, since the raw pointer may dangle after it.
    QPointer<QWidget> ctx(context);
    try {
        co_await s.saveTmdbHintShown();
    } catch (const std::exception &) {
        // The flag holds for this run; a failed write offers it once more.
    }
    if (!ctx)
        co_return;
    const auto tx = L::of(ctx);
    auto *dialog = new AppDialog(ctx);
    dialog->setObjectName(QStringLiteral("tmdbHint"));
    dialog->setTitleWidget(titleRow(tx->setTmdbHintTitle(), dialog));
    dialog->setMinimumWidth(460);
    for (const QString &text : {tx->setTmdbHintWhy(), tx->setTmdbHintHow()}) {
        auto *l = plainLabel(text, dialog);
        l->setWordWrap(true);
        dialog->addContent(l);
        dialog->addContentSpacing(8);
    }
    dialog->addContentSpacing(6);
    dialog->addContent(codeCard(dialog));
    dialog->addAction(tx->shLater(), 0);
    dialog->addAction(tx->setTmdbHintSetupNow(), kSetUpNow, true, true);
    const std::optional<int> answer = co_await dialog->run();
    // An empty answer also differs from kSetUpNow, so a dialog closed without a choice ends here
    // just like "later" with its 0.
    if (!ctx || answer != kSetUpNow)
        co_return;
    if (!AppSettings::instance().tvMode)
        QDesktopServices::openUrl(QUrl(settings_rules::tmdbAddresses().apiSettings)); // a failure is ignored
    if (!ctx)
        co_return;
    // Through the route table, so a kids profile meets the adult PIN here too.
    co_await openSettingsPage(ctx, routes::settings(routes::Settings::Tmdb));
}

} // namespace vyl
