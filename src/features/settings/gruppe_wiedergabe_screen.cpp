/*
 * Builds the playback rows, whose subtitles sum up the current AppSettings values. Nothing is
 * updated in place: a sub-page that closes or a decoder switch that has been saved leads to a
 * rebuild, which reads the settings again. Both paths are coroutines started from a click and left
 * to run, so they check through a QPointer that the page still exists.
 */
#include "features/settings/gruppe_wiedergabe_screen.h"

#include "core/config/app_settings.h"
#include "core/settings/settings_rules.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

namespace vyl {

GruppeWiedergabeScreen::GruppeWiedergabeScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("gruppe-wiedergabe"), &L::setPlayback, parent)
{
    setObjectName(QStringLiteral("GruppeWiedergabeScreen"));
    rebuild();
}

void GruppeWiedergabeScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const AppSettings &s = AppSettings::instance();
    // Capturing by reference is fine for this helper, as it runs only during build(). The click
    // handler stays behind and therefore copies make.
    auto tile = [&](const char *name, const char *icon, const QString &title, const QString &subtitle,
                    std::function<QWidget *()> make) {
        auto *t = list->addRow(new SettingsTile(QString::fromLatin1(icon), title, subtitle));
        t->setObjectName(QString::fromLatin1(name));
        // make() runs at each click, so every opening gets a page widget of its own.
        connect(t, &QPushButton::clicked, this, [this, make] { open(make()); });
    };
    tile("controls", "settings_remote", tx->setControls(), settings_rules::controlsSummary(s.tvMode, *tx),
         [] { return routes::settings(routes::Settings::Controls); });
    tile("videoScale", "aspect_ratio", tx->setVideoScaleTitle(), settings_rules::videoScaleLabel(s.videoScale, *tx),
         [] { return routes::settings(routes::Settings::VideoScale); });
    // Subtitle and switch position come from the same value; after a toggle the text is only right
    // again once the page is rebuilt.
    auto *film = list->addRow(new SettingsSwitch(
        QStringLiteral("movie"), tx->setMoviesSafePath(),
        s.safeFilmDecoder ? tx->setMoviesSafePathOn() : tx->setMoviesSafePathOff(), s.safeFilmDecoder));
    film->setObjectName(QStringLiteral("safeFilm"));
    // The first argument picks the decoder: false stores the film setting, true the live one.
    connect(film, &QPushButton::toggled, this, [this](bool on) { storeDecoder(false, on); });
    auto *live = list->addRow(new SettingsSwitch(QStringLiteral("memory"), tx->setLiveSafePath(),
                                                 s.safeLiveDecoder ? tx->setLiveSafePathOn() : tx->setLiveSafePathOff(),
                                                 s.safeLiveDecoder));
    live->setObjectName(QStringLiteral("safeLive"));
    connect(live, &QPushButton::toggled, this, [this](bool on) { storeDecoder(true, on); });
    tile("buffer", "speed", tx->setBufferTitle(), settings_rules::bufferSummary(s.bufferAuto, s.bufferSecs, *tx),
         [] { return routes::settings(routes::Settings::Buffer); });
    tile("start", "power_settings_new", tx->setStart(),
         settings_rules::startSummary(s.autoStartOnBoot, s.autoStartOnWake, *tx),
         [] { return routes::settings(routes::Settings::Autostart); });
}

void GruppeWiedergabeScreen::open(QWidget *page)
{
    // Page and widget are parameters because they must survive the wait inside the coroutine
    // frame.
    [](QPointer<GruppeWiedergabeScreen> self, QWidget *page) -> QCoro::Task<void> {
        co_await openSettingsPage(self, page);
        if (self)
            self->rebuildSoon();
    }(QPointer<GruppeWiedergabeScreen>(this), page);
}

void GruppeWiedergabeScreen::storeDecoder(bool live, bool on)
{
    [](QPointer<GruppeWiedergabeScreen> self, bool live, bool on) -> QCoro::Task<void> {
        // This refers to the settings instance and not to the page, so the save does not depend on
        // self.
        AppSettings &s = AppSettings::instance();
        if (live)
            co_await s.saveSafeLiveDecoder(on);
        else
            co_await s.saveSafeFilmDecoder(on);
        // The value is saved by now; only the display is skipped when the page has closed.
        if (!self)
            co_return;
        self->rebuild();
        SnackBar::clear(self);
        SnackBar::show(self, L::of(self)->setAppliesNextChannel(), 3000);
    }(QPointer<GruppeWiedergabeScreen>(this), live, on);
}

} // namespace vyl
