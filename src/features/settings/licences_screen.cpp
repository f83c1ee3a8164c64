#include "features/settings/licences_screen.h"

#include "core/settings/settings_rules.h"
#include "l10n/app_localizations.h"

namespace vyl {

QList<LicencesScreen::Component> LicencesScreen::components()
{
    return {
        {"Qt 6", "LGPL-3.0"},
        {"QCoro", "MIT"},
        {"libmpv / mpv", "LGPL-2.1-or-later"},
        {"FFmpeg", "LGPL-2.1-or-later"},
        {"simdjson", "Apache-2.0"},
        {"OpenSSL", "Apache-2.0"},
        {"libcurl", "curl"},
        {"ICU", "Unicode-3.0"},
        {"QtKeychain", "BSD-3-Clause"},
        {"libqrencode", "LGPL-2.1-or-later"},
        {"Material Design Icons", "Apache-2.0"},
    };
}

LicencesScreen::LicencesScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("lizenzen"), &L::setOssLicenses, parent)
{
    setObjectName(QStringLiteral("LicencesScreen"));
    rebuild();
}

void LicencesScreen::build(SettingsList *list)
{
    list->addHeading(settings_rules::productTitle());
    list->addNote(QStringLiteral("Version ") + QString::fromLatin1(settings_rules::VersionName));
    const QList<Component> all = components();
    for (int i = 0; i < all.size(); ++i) {
        const Component &c = all[i];
        auto *row = list->addRow(
            new SettingsTile(QStringLiteral("description"), QString::fromUtf8(c.name), QString::fromUtf8(c.licence)));
        row->setObjectName(QStringLiteral("licence-%1").arg(i));
        row->setChevron(false);
    }
}

} // namespace vyl
