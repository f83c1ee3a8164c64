/*
 * Shows the main settings menu and opens the page behind each entry. build() turns a local table
 * into tiles, each holding a function that creates its page when clicked. A click passes the
 * online check where the entry asks for it, then open() waits for the page and requests a rebuild,
 * so that subtitles reflect changed settings. The support entry is also updated between rebuilds,
 * whenever the unread signal arrives.
 */
#include "features/settings/settings_screen.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/settings_rules.h"
#include "core/support/support_service.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "features/shared/online_gate.h"

#include <QLabel>

namespace vyl {

namespace {
const QString kKey = QStringLiteral("settings");
}

SettingsScreen::SettingsScreen(std::function<void()> back, QWidget *parent)
    : SettingsPage(kKey, &L::setTitle, parent), m_onBack(std::move(back))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    // Passing this as the context ends the connection when the screen is destroyed, so the lambda
    // cannot run on a dead object.
    connect(&SupportService::instance(), &SupportService::unreadChanged, this, [this] { updateSupportRow(); });
    rebuild();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::leave()
{
    if (m_onBack)
        m_onBack();
}

QWidget *SettingsScreen::firstRow() const
{
    return m_first;
}

// The guarded pointers turn null when a tile is deleted; those are left out, so the result can be
// shorter than m_rows.
QList<SettingsTile *> SettingsScreen::rows() const
{
    QList<SettingsTile *> out;
    for (const QPointer<SettingsTile> &t : m_rows)
        if (t)
            out.append(t);
    return out;
}

void SettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    const ProfileManager &pm = ProfileManager::instance();
    struct Row {
        const char *icon;
        QString title;
        QString subtitle;
        std::function<QWidget *()> page;
        bool online = false; // the page lives on the service backend
    };
    // The order counts: the position gives a tile its object name, and the support entry is found
    // by its index below. Entries without a fifth value get online = false.
    const QList<Row> rows = {
        {"folder", tx->navRecordings(), settings_rules::recordingsSummary(s.recordingsPath, *tx),
         [] { return routes::settings(routes::Settings::RecordingsFolder); }},
        {"interests", tx->setExtraContent(), settings_rules::extraContentSummary(s.radio),
         [] { return routes::settings(routes::Settings::ExtraContent); }},
        {"help", tx->hilfeTitle(), tx->hilfeSettingsSubtitle(),
         [] { return routes::settings(routes::Settings::Help); }, true},
        {"category", tx->categories(), tx->setCategoriesSubtitle(),
         [] { return routes::settings(routes::Settings::Categories); }},
        {"key", tx->setAccessGroup(), tx->setAccessGroupSubtitle(), [] { return routes::settings(routes::Settings::AccessGroup); }},
        {"description", tx->setOssLicenses(), tx->setOssLicensesSubtitle(), [] { return routes::settings(routes::Settings::Licences); }},
        {"people", tx->profiles(), tx->setProfilesSubtitle(pm.active().name, int(pm.profiles.size())),
         [] { return routes::settings(routes::Settings::Profiles); }},
        {"support", tx->setSupport(), tx->setSupportGroupSubtitle(), [] { return routes::settings(routes::Settings::SupportGroup); }},
        {"play_arrow", tx->setPlayback(), tx->setPlaybackSubtitle(), [] { return routes::settings(routes::Settings::PlaybackGroup); }},
    };
    m_rows.clear();
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        auto *tile = list->addRow(new SettingsTile(QString::fromLatin1(r.icon), r.title, r.subtitle));
        // Names count from one after the first: index 1 becomes settings-2 and index 8 settings-9.
        tile->setObjectName(i == 0 ? QStringLiteral("settings-first") : QStringLiteral("settings-%1").arg(i + 1));
        tile->setSingleLine(true);
        // Copied because r refers to the local table, which is gone by the time a click arrives.
        const auto make = r.page;
        const bool online = r.online;
        connect(tile, &QPushButton::clicked, this, [this, make, online] {
            // The page is created after the check has passed, so a refused click leaves no unused
            // widget behind.
            if (!online || onlineServiceReady(this))
                open(make());
        });
        m_rows.append(tile);
        if (i == 0)
            m_first = tile;
        // Index 7 is the support entry in the table above; adding or moving entries before it
        // means changing this number too.
        if (i == 7)
            m_support = tile;
    }
    setFirstCategory(m_first);
    // Needs m_support from the loop. The table gives that tile its plain icon and subtitle, which
    // this replaces if messages are unread.
    updateSupportRow();
    list->addSpacing(12);
    list->addNote(tx->quellenHinweis(), Qt::AlignHCenter)->setObjectName(QStringLiteral("quellenHinweis"));
    list->addNote(
            tx->setVersionFooter(settings_rules::productTitle(), QString::fromLatin1(settings_rules::VersionName)),
            Qt::AlignHCenter)
        ->setObjectName(QStringLiteral("versionFooter"));
}

void SettingsScreen::updateSupportRow()
{
    // The signal is connected before the first build, so this can be reached without a tile.
    if (!m_support)
        return;
    const auto tx = L::of(this);
    // Both outcomes set icon and subtitle, so the row also returns to its normal look when the
    // count drops to 0.
    const bool unread = SupportService::instance().unread() >= 1;
    m_support->setIconName(unread ? QStringLiteral("mark_unread_chat_alt") : QStringLiteral("support"));
    m_support->setSubtitle(unread ? tx->setSupportUnread() : tx->setSupportGroupSubtitle());
}

void SettingsScreen::open(QWidget *page)
{
    [](QPointer<SettingsScreen> self, QWidget *page) -> QCoro::Task<void> {
        // The screen may be destroyed during the wait, hence the check before the rebuild.
        co_await openSettingsPage(self, page);
        if (self)
            self->rebuildSoon();
    }(QPointer<SettingsScreen>(this), page);
}

} // namespace vyl
