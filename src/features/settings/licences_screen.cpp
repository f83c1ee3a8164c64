/*
 * Lists the shipped components as rows below the product title and version, each opening its
 * licence text by index.
 */
#include "features/settings/licences_screen.h"

#include "core/settings/licence_texts.h"
#include "core/settings/settings_rules.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

namespace vyl {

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
    const QList<licences::Component> all = licences::components();
    for (int i = 0; i < all.size(); ++i) {
        const licences::Component &c = all[i];
        auto *row = list->addRow(new SettingsTile(QStringLiteral("description"), c.name, c.licence));
        row->setObjectName(QStringLiteral("licence-%1").arg(i));
        // The row hands on its position, not the component, so the licence page must look it up in
        // a list of the same order. The index is captured by value because the loop variable is
        // gone when the click comes.
        connect(row, &QPushButton::clicked, this, [this, i] { routes::open(this, routes::licenceText(i)); });
    }
}

} // namespace vyl
