/*
 * Shows the picture scale choices as a radio list and stores the one picked. The page keeps no
 * copy of the value: build reads it from AppSettings each time, and settings_rules supplies the
 * options and every text about them. A click goes to choose, which saves and then rebuilds the
 * page, so the marks and rate lines come from the settings again.
 */
#include "features/settings/video_scale_screen.h"

#include "core/config/app_settings.h"
#include "core/settings/settings_rules.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QLabel>

namespace vyl {

VideoScaleScreen::VideoScaleScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("videoscale"), &L::setVideoScaleTitle, parent)
{
    setObjectName(QStringLiteral("VideoScaleScreen"));
    rebuild();
}

QString VideoScaleScreen::label(const L &tx, double value)
{
    return settings_rules::videoScaleLabel(value, tx);
}

void VideoScaleScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    auto *intro = plainLabel(tx->setVideoScaleIntro(), list->body());
    intro->setWordWrap(true);
    intro->setContentsMargins(4, 4, 4, 8);
    list->addWidget(intro);
    const QStringList rates =
        settings_rules::videoScaleRateLines(s.videoScale, s.learnedPixelRateFor(QStringLiteral("copy")),
                                            s.learnedPixelRateFor(QStringLiteral("direct")), *tx);
    // With no rate lines the block is left out altogether, so no empty label with margins stands
    // above the options.
    if (!rates.isEmpty()) {
        auto *block = plainLabel(rates.join(QLatin1Char('\n')), list->body());
        block->setObjectName(QStringLiteral("rates"));
        block->setWordWrap(true);
        block->setContentsMargins(4, 0, 4, 8);
        // In the accent colour (the style sheet would win over a palette).
        block->setStyleSheet(QStringLiteral("color: %1;").arg(palette().color(QPalette::Highlight).name()));
        list->addWidget(block);
    }
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    int i = 0;
    for (const settings_rules::VideoScaleOption &o : settings_rules::videoScaleOptions(*tx)) {
        // This is an exact comparison of doubles. A tile is marked only when the stored value
        // equals its option's value bit for bit in meaning; a value between two options marks
        // none.
        const bool selected = s.videoScale == o.value;
        auto *card = new SettingsTile(selected ? QStringLiteral("radio_button_checked")
                                               : QStringLiteral("radio_button_unchecked"),
                                      o.title, o.subtitle);
        card->setObjectName(QStringLiteral("option-%1").arg(i++));
        card->setProperty("vylSelected", selected);
        card->setChevron(false);
        card->setIconColor(selected ? accent : muted);
        // The lambda runs long after the loop has ended, so it takes a copy of the value and not
        // the reference o.
        const double value = o.value;
        connect(card, &QPushButton::clicked, this, [this, value] { choose(value); });
        list->addRow(card);
    }
}

void VideoScaleScreen::choose(double value)
{
    // The page and the value are parameters, not captures. A coroutine keeps its parameters across
    // co_await, while captures would go with this temporary lambda.
    [](QPointer<VideoScaleScreen> self, double value) -> QCoro::Task<void> {
        co_await AppSettings::instance().saveVideoScale(value);
        // The page may be closed while the save runs. The save has finished by then; only the
        // redraw and the notice are skipped.
        if (!self)
            co_return;
        self->rebuild();
        SnackBar::clear(self);
        SnackBar::show(self, L::of(self)->setAppliesNextPicture(), 3000);
    }(QPointer<VideoScaleScreen>(this), value);
}

} // namespace vyl
