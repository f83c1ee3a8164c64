#include "features/settings/settings_screen.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/settings_rules.h"
#include "core/support/support_service.h"
#include "features/settings/extra_content_screen.h"
#include "features/settings/group_access_screen.h"
#include "features/settings/group_playback_screen.h"
#include "features/settings/group_support_screen.h"
#include "features/settings/licences_screen.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/app_localizations.h"

#include <QLabel>

namespace vyl {

namespace {
const QString kKey = QStringLiteral("settings");
}

SettingsScreen::SettingsScreen(std::function<void()> back, QWidget *parent)
    : SettingsPage(kKey, L::of()->setTitle(), parent), m_onBack(std::move(back))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    connect(&SupportService::instance(), &SupportService::unreadChanged, this, [this] { updateSupportRow(); });
    rebuild();
}

SettingsScreen::~SettingsScreen()
{
    if (m_first)
        TvFocusRegistry::unregisterCategory(kKey, m_first);
}

void SettingsScreen::leave()
{
    if (m_onBack)
        m_onBack();
}

QWidget *SettingsScreen::firstRow() const
{
    return m_first;
}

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
    };
    const QList<Row> rows = {
        {"folder", tx->navRecordings(), settings_rules::recordingsSummary(s.recordingsPath, *tx),
         [tx] { return new SettingsPlaceholderPage(QStringLiteral("aufnahmeordner"), tx->navRecordings()); }},
        {"interests", tx->setExtraContent(), settings_rules::extraContentSummary(s.radio),
         [] { return new ExtraInhalteScreen; }},
        {"help", tx->hilfeTitle(), tx->hilfeSettingsSubtitle(),
         [tx] { return new SettingsPlaceholderPage(QStringLiteral("hilfe"), tx->hilfeTitle()); }},
        {"category", tx->categories(), tx->setCategoriesSubtitle(),
         [tx] { return new SettingsPlaceholderPage(QStringLiteral("kategorien"), tx->categories()); }},
        {"key", tx->setAccessGroup(), tx->setAccessGroupSubtitle(), [] { return new GruppeZugaengeScreen; }},
        {"description", tx->setOssLicenses(), tx->setOssLicensesSubtitle(), [] { return new LicencesScreen; }},
        {"people", tx->profiles(), tx->setProfilesSubtitle(pm.active().name, int(pm.profiles.size())),
         [tx] { return new SettingsPlaceholderPage(QStringLiteral("profile"), tx->profiles()); }},
        {"support", tx->setSupport(), tx->setSupportGroupSubtitle(), [] { return new GruppeSupportScreen; }},
        {"play_arrow", tx->setPlayback(), tx->setPlaybackSubtitle(), [] { return new GruppeWiedergabeScreen; }},
    };
    if (m_first)
        TvFocusRegistry::unregisterCategory(kKey, m_first);
    m_rows.clear();
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        auto *tile = list->addRow(new SettingsTile(QString::fromLatin1(r.icon), r.title, r.subtitle));
        tile->setObjectName(i == 0 ? QStringLiteral("settings-first") : QStringLiteral("settings-%1").arg(i + 1));
        tile->setSingleLine(true);
        tile->setLeftOpensRail(true);
        const auto make = r.page;
        connect(tile, &QPushButton::clicked, this, [this, make] { open(make()); });
        m_rows.append(tile);
        if (i == 0)
            m_first = tile;
        if (i == 7)
            m_support = tile;
    }
    TvFocusRegistry::registerCategory(kKey, m_first);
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
    if (!m_support)
        return;
    const auto tx = L::of(this);
    const bool unread = SupportService::instance().unread() >= 1;
    m_support->setIconName(unread ? QStringLiteral("mark_unread_chat_alt") : QStringLiteral("support"));
    m_support->setSubtitle(unread ? tx->setSupportUnread() : tx->setSupportGroupSubtitle());
}

void SettingsScreen::open(QWidget *page)
{
    [](QPointer<SettingsScreen> self, QWidget *page) -> QCoro::Task<void> {
        co_await openSettingsPage(self, page);
        if (self)
            self->rebuildSoon();
    }(QPointer<SettingsScreen>(this), page);
}

} // namespace vyl
