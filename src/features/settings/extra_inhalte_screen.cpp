/*
 * Builds the page with the radio switch; a toggle saves the setting and then rebuilds the page, so
 * the row is made afresh from AppSettings.
 */
#include "features/settings/extra_inhalte_screen.h"

#include "core/config/app_settings.h"
#include "l10n/app_localizations.h"

namespace vyl {

ExtraInhalteScreen::ExtraInhalteScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("extra-inhalte"), &L::setExtraContent, parent)
{
    setObjectName(QStringLiteral("ExtraInhalteScreen"));
    rebuild();
}

void ExtraInhalteScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const bool radio = AppSettings::instance().radio;
    list->addNote(tx->setExtraContentIntro());
    list->addSpacing(12);
    auto *sw = list->addRow(new SettingsSwitch(QStringLiteral("radio"), QStringLiteral("Radio"),
                                               radio ? tx->setExtraRadioOn() : tx->setExtraHidden(), radio));
    sw->setObjectName(QStringLiteral("radio"));
    connect(sw, &QPushButton::toggled, this, [this](bool on) {
        [](QPointer<ExtraInhalteScreen> self, bool on) -> QCoro::Task<void> {
            // The subtitle is fixed when the row is built, so it changes only through a rebuild
            // after the save. The page may have been closed by then.
            co_await AppSettings::instance().saveRadio(on);
            if (self)
                self->rebuild();
        }(QPointer<ExtraInhalteScreen>(this), on);
    });
}

} // namespace vyl
