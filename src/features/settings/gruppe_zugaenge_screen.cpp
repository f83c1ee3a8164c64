/*
 * Builds the access page from the stored playlists, the TMDB key state and the VPN switch, and
 * shows the dialog for public playlists. Sub-pages go through open(), which waits for them to
 * close and then has the rows built again; support chats take the same way after a check that the
 * online service is ready. A change of the TMDB key state also rebuilds the page, without any
 * click. Click handlers outlive build(), so they carry copies of the playlist data they need.
 */
#include "features/settings/gruppe_zugaenge_screen.h"

#include "core/config/app_settings.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/settings/settings_rules.h"
#include "core/support/support_service.h"
#include "core/vpn/vpn_store.h"
#include "features/shared/app_dialog.h"
#include "features/shared/plain_text.h"
#include "features/shared/qr_image.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "features/shared/online_gate.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace vyl {

GruppeZugaengeScreen::GruppeZugaengeScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("gruppe-zugaenge"), &L::setAccessGroup, parent)
{
    setObjectName(QStringLiteral("GruppeZugaengeScreen"));
    // The TMDB tile follows what TMDB says about the key.
    connect(&TmdbKeyState::instance(), &TmdbKeyState::changed, this, [this] { rebuild(); });
    // Called here and not left to a base constructor, from which a virtual call would not reach
    // this class's build().
    rebuild();
}

void GruppeZugaengeScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    // The order of the tests matters: a missing key is reported as off before the refused state is
    // looked at, and only a key that is present and not refused counts as on.
    auto *tmdb =
        list->addRow(new SettingsTile(QStringLiteral("auto_awesome"), tx->setTmdb(),
                                      !s.tmdbKeyConfigured()                      ? tx->setTmdbSubtitleOff()
                                      : TmdbKeyState::instance().storedKeyRefused() ? tx->setTmdbSubtitleRefused()
                                                                                    : tx->setTmdbSubtitleOn()));
    tmdb->setObjectName(QStringLiteral("tmdb"));
    connect(tmdb, &QPushButton::clicked, this,
            [this] { open(routes::settings(routes::Settings::Tmdb)); });
    auto *vpn = list->addRow(new SettingsTile(QStringLiteral("vpn_lock"), QStringLiteral("VPN"),
                                              VpnStore::instance().enabled() ? tx->setSwitchedOn() : tx->shOff()));
    vpn->setObjectName(QStringLiteral("vpn"));
    connect(vpn, &QPushButton::clicked, this,
            [this] { open(routes::settings(routes::Settings::Vpn)); });

    list->addHeading(tx->setPlaylists());
    const auto entries = settings_rules::accessGroupEntries(s.playlists, s.activePlaylistId, *tx);
    // Without entries the note stands in for the cards, and the loop below does not run.
    if (entries.isEmpty())
        list->addNote(tx->setNoPlaylistYet())->setObjectName(QStringLiteral("noPlaylist"));
    // The index ties three things together: the card, its support row and the record in
    // s.playlists. Entry 0 gives playlist-0 and playlistSupport-0 and uses record 0.
    for (int i = 0; i < entries.size(); ++i) {
        const settings_rules::AccessGroupEntry &e = entries[i];
        auto *card = list->addRow(new SettingsTile(
            e.active ? QStringLiteral("playlist_add_check") : QStringLiteral("playlist_play"), e.title, e.subtitle));
        card->setObjectName(QStringLiteral("playlist-%1").arg(i));
        card->setProperty("vylActive", e.active);
        // The card does not pass on which playlist it stands for; each one opens the same access
        // page as the edit row further down.
        connect(card, &QPushButton::clicked, this, [this] { open(routes::settings(routes::Settings::Access)); });
        auto *support = list->addRow(
            new SettingsTile(QStringLiteral("chat"), tx->setSupport(), tx->setSupportWritesTo(l10n::isolated(*tx, e.supportLabel))), 28);
        support->setObjectName(QStringLiteral("playlistSupport-%1").arg(i));
        support->setMinimumHeight(52);
        const QString label = e.supportLabel;
        // Relies on accessGroupEntries() keeping the order of s.playlists, otherwise a chat would
        // open with another list's key. value() gives a default record for an index that does not
        // exist.
        const PlaylistRecord record = s.playlists.value(i);
        // label and record are captured by value, since entries and e are gone when the click
        // comes. The account key is worked out at the click.
        connect(support, &QPushButton::clicked, this, [this, label, record] {
            openSupport(SupportService::keyFuerListe(record.host, record.user, record.pass), label);
        });
    }
    auto *edit = list->addRow(
        new SettingsTile(QStringLiteral("add_link"), tx->setAddOrEditPlaylist(),
                         s.xtreamHost.isEmpty() ? tx->setNoAccessYet() : settings_rules::displayAddress(s.xtreamHost)));
    edit->setObjectName(QStringLiteral("addOrEdit"));
    connect(edit, &QPushButton::clicked, this, [this] { open(routes::settings(routes::Settings::Access)); });
    auto *legal = list->addRow(new SettingsTile(QStringLiteral("travel_explore"), tx->setFindLegalPlaylists(),
                                                tx->setFindLegalPlaylistsHint()));
    legal->setObjectName(QStringLiteral("legal"));
    connect(legal, &QPushButton::clicked, this, &GruppeZugaengeScreen::showLegalPlaylists);
}

void GruppeZugaengeScreen::open(QWidget *page)
{
    // The rebuild waits until the sub-page has closed, because only then can its changes show in
    // the subtitles. self is tested again, as this page may have gone in the meantime.
    [](QPointer<GruppeZugaengeScreen> self, QWidget *page) -> QCoro::Task<void> {
        co_await openSettingsPage(self, page);
        if (self)
            self->rebuildSoon();
    }(QPointer<GruppeZugaengeScreen>(this), page);
}

void GruppeZugaengeScreen::openSupport(const QString &accountKey, const QString &label)
{
    // Tested before the chat page is created, so a refusal leaves no unused widget behind.
    if (!onlineServiceReady(this))
        return;
    open(routes::supportChat(accountKey, label));
}

void GruppeZugaengeScreen::showLegalPlaylists()
{
    const auto tx = L::of(this);
    // The QR code, the visible address and the browser button all use this one string, so they
    // cannot differ.
    const QString url = QString::fromLatin1(settings_rules::LegalPlaylistsUrl);
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(QStringLiteral("legalPlaylists"));
    dialog->setTitle(tx->setLegalPlaylistsTitle());
    auto *body = plainLabel(tx->setLegalPlaylistsBody(), dialog);
    body->setWordWrap(true);
    dialog->addContent(body);
    dialog->addContentSpacing(16);
    auto *qr = new QLabel(dialog);
    qr->setObjectName(QStringLiteral("qr"));
    const QImage code = qrImage(url);
    const qreal dpr = devicePixelRatioF();
    // Scaled in device pixels: at a ratio of 2 the image becomes 320 by 320 and, with the ratio
    // set on the pixmap, still takes up 160 by 160 on the page. Fast transformation keeps the
    // edges of the modules hard, where smoothing would blur them.
    QPixmap pm = QPixmap::fromImage(code.scaled(QSize(160, 160) * dpr, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    pm.setDevicePixelRatio(dpr);
    qr->setPixmap(pm);
    // The label is 16 px larger than the code, which leaves 8 px of white on each side when
    // centred.
    qr->setFixedSize(176, 176);
    qr->setAlignment(Qt::AlignCenter);
    // The fixed white keeps the border light in a dark theme too; scanners need it to find the
    // code.
    qr->setStyleSheet(QStringLiteral("background:white;"));
    dialog->addContent(qr);
    dialog->contentLayout()->setAlignment(qr, Qt::AlignHCenter);
    dialog->addContentSpacing(10);
    auto *address = plainLabel(url, dialog);
    address->setObjectName(QStringLiteral("address"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    address->setFont(mono);
    address->setAlignment(Qt::AlignHCenter);
    dialog->addContent(address);
    dialog->addCustomAction(tx->setOpenInBrowser(), [url] {
        // A failure to open leaves the dialog as it is.
        QDesktopServices::openUrl(QUrl(url));
    });
    dialog->addAction(tx->actionClose(), 0, true, true);
    dialog->run();
}

} // namespace vyl
