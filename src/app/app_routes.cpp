// The definitions of the route table (features/shared/routes.h): the one
// place, besides the shell's section factory, that includes screens.
#include "features/shared/routes.h"
#include "features/shared/route_guard.h"

#include "core/catalogue/movie_category_names.h"
#include "core/profiles/profile_guard.h"
#include "features/home/home_shell.h"
#include "features/library/image_viewer_screen.h"
#include "features/live/epg_guide_screen.h"
#include "features/live/live_player_screen.h"
#include "features/pairing/pair_receive_screen.h"
#include "features/pairing/pair_send_screen.h"
#include "features/radio/radio_add_screen.h"
#include "features/radio/radio_player_screen.h"
#include "features/recordings/file_player_screen.h"
#include "features/recordings/series_recordings_screen.h"
#include "features/series/series_detail_screen.h"
#include "features/settings/access_settings_screen.h"
#include "features/settings/benchmark_screen.h"
#include "features/settings/buffer_settings_screen.h"
#include "features/settings/categories_settings_screen.h"
#include "features/settings/controls_settings_screen.h"
#include "features/settings/extra_inhalte_screen.h"
#include "features/settings/file_browser_screen.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/settings/gruppe_wiedergabe_screen.h"
#include "features/settings/gruppe_support_screen.h"
#include "features/settings/hilfe_screen.h"
#include "features/settings/licence_text_screen.h"
#include "features/settings/licences_screen.h"
#include "features/settings/profiles_settings_screen.h"
#include "features/settings/recordings_settings_screen.h"
#include "features/settings/report_screen.h"
#include "features/shared/settings_widgets.h"
#include "features/settings/tmdb_settings_screen.h"
#include "features/settings/video_scale_screen.h"
#include "features/settings/vpn_settings_screen.h"
#include "features/shared/trailer_screen.h"
#include "features/startup/profile_picker_screen.h"
#include "features/startup/setup_screen.h"
#include "features/support/support_chat_screen.h"
#include "features/vod/person_movies_screen.h"
#include "features/vod/vod_detail_screen.h"
#include "l10n/app_localizations.h"
#include "player/player_factory.h"

namespace vyl::routes {

using profile_guard::PageHolds;

// The page is created without a parent, so it belongs to the caller until NavigationStack's push
// or replace adds it; from then on the stack deletes it once it leaves.
QWidget *profilePicker() { return new ProfilePickerScreen; }

QWidget *setup() { return new SetupScreen; }

QWidget *homeShell() { return new HomeShell; }

// Without a movie there is no page: the result is nullptr, which NavigationStack's push and
// replace ignore, so the screen that asked simply stays on top.
QWidget *movie(VodItemPtr movie, bool autoplay)
{
    if (!movie)
        return nullptr;
    // The category names are looked up at the moment the page is opened, not when the route is set
    // up.
    return new VodDetailScreen(std::move(movie), autoplay, MovieCategoryNames::instance().current(), *players());
}

QWidget *series(SeriesItemPtr series, bool autoResume)
{
    if (!series)
        return nullptr;
    return new SeriesDetailScreen(std::move(series), autoResume, *players());
}

QWidget *person(PersonPtr person)
{
    if (!person)
        return nullptr;
    return new PersonMoviesScreen(std::move(person));
}

QWidget *trailer(const QString &title, const QString &videoId) { return new TrailerScreen(title, videoId); }

namespace {
// Holds the one factory that the player pages share. It is built on first use and handed out by
// reference, so that setPlayers can swap it in place. It is never null, which is why the routes
// can dereference players() without a check.
std::shared_ptr<PlayerFactory> &playersSlot()
{
    static std::shared_ptr<PlayerFactory> factory = std::make_shared<PlayerFactory>();
    return factory;
}
} // namespace

// Returns a copy of the shared pointer, so a caller that keeps it still has a live factory after
// setPlayers has put another in the slot.
std::shared_ptr<PlayerFactory> players() { return playersSlot(); }

// Affects pages opened from now on. Passing nullptr does not empty the slot but puts a new default
// factory there.
void setPlayers(std::shared_ptr<PlayerFactory> factory)
{
    playersSlot() = factory ? std::move(factory) : std::make_shared<PlayerFactory>();
}

// With no host the page is built directly. With a host it goes through prepare and is started
// before the caller gets it.
QWidget *livePlayer(LiveChannelList channels, int index, LiveChannelList allChannels, QWidget *host)
{
    if (!host)
        return new LivePlayerScreen(std::move(channels), index, std::move(allChannels), *players());
    auto *page = LivePlayerScreen::prepare(std::move(channels), index, std::move(allChannels), *players(), host);
    // Has to run before the return, because the caller may push the page at once and pushing makes
    // it visible.
    page->startBeforeShow();
    return page;
}

// Takes the same path as livePlayer with a host, but leaves out startBeforeShow. A null host is
// handed on as it is and does not switch to the plain constructor.
QWidget *preparedLivePlayer(LiveChannelList channels, int index, LiveChannelList allChannels, QWidget *host)
{
    return LivePlayerScreen::prepare(std::move(channels), index, std::move(allChannels), *players(), host);
}

QWidget *guide(LiveChannelList channels, std::optional<int> focusChannelId)
{
    return new EpgGuideScreen(std::move(channels), focusChannelId);
}

QWidget *filePlayer(const QString &path, std::optional<QString> title)
{
    // The screen takes a path and a URL as separate optionals. This route fills only the path,
    // streamPlayer only the URL.
    return new FilePlayerScreen(path, std::nullopt, *players(), std::move(title));
}

QWidget *streamPlayer(const QString &url, std::optional<QString> title, std::optional<QMap<QString, QString>> headers)
{
    // Request headers accompany only a URL, so filePlayer has no parameter for them.
    return new FilePlayerScreen(std::nullopt, url, *players(), std::move(title), std::move(headers));
}

QWidget *recordingsFolder(const QString &folder) { return new SeriesRecordingsScreen(folder); }

QWidget *radioPlayer(const QList<RadioStation> &stations, int index)
{
    // An empty list has no station that index could name, so no page is made. The index itself is
    // passed on as given.
    if (stations.isEmpty())
        return nullptr;
    return new RadioPlayerScreen(stations, index, *players());
}

QWidget *radioAddStation() { return new RadioAddScreen; }

QWidget *imageViewer(const MediaEntry &entry)
{
    // The entry becomes a list of one, so 0 is the only index that fits.
    return new ImageViewerScreen({LibImage::fromEntry(entry)}, 0, false);
}

// The library's folder picker lists the media files of each folder (greyed
// out, as files are in folder mode), so a folder of videos shows them rather
// than reading as empty.
QWidget *folderPicker(const QString &title) { return new FileBrowserScreen(libfiles::mediaExtensions(), title, true); }

QWidget *supportChat(const QString &accountKey, const QString &playlistLabel)
{
    // guarded receives a function that builds the page, not a finished page. Both strings are
    // captured by value, so the function stays usable even after this route has returned.
    return guarded(PageHolds::Backend, [=] { return new SupportChatScreen(accountKey, playlistLabel); });
}

QWidget *pairReceive() { return guarded(PageHolds::AccessData, [] { return new PairReceiveScreen; }); }

QWidget *pairSend() { return guarded(PageHolds::AccessData, [] { return new PairSendScreen; }); }

QWidget *licenceText(int component) { return new LicenceTextScreen(component); }

QWidget *settings(Settings page)
{
    const auto tx = L::of();
    // Whether a page is guarded is decided here, case by case, and the caller cannot tell from the
    // returned QWidget. A new page that shows protected data therefore needs its own guarded call
    // with the matching PageHolds value. There is no default case, so compilers can warn when an
    // enumerator is left out.
    switch (page) {
    case Settings::RecordingsFolder:
        return new RecordingsSettingsScreen;
    case Settings::ExtraContent:
        return new ExtraInhalteScreen;
    case Settings::Help:
        return new HilfeScreen;
    case Settings::Categories:
        return guarded(PageHolds::Categories, [] { return new CategoriesSettingsScreen; });
    case Settings::AccessGroup:
        return guarded(PageHolds::AccessData, [] { return new GruppeZugaengeScreen; });
    case Settings::Licences:
        return new LicencesScreen;
    case Settings::Profiles:
        return guarded(PageHolds::Profiles, [] { return new ProfilesSettingsScreen; });
    case Settings::SupportGroup:
        return new GruppeSupportScreen;
    case Settings::PlaybackGroup:
        return new GruppeWiedergabeScreen;
    case Settings::Access:
        return guarded(PageHolds::AccessData, [] { return new AccessSettingsScreen; });
    case Settings::Controls:
        return new ControlsSettingsScreen;
    case Settings::VideoScale:
        return new VideoScaleScreen;
    case Settings::Buffer:
        return new BufferSettingsScreen;
    case Settings::Autostart:
        return new AutoStartSettingsScreen;
    case Settings::Tmdb:
        return guarded(PageHolds::AccessData, [] { return new TmdbSettingsScreen; });
    case Settings::Vpn:
        return guarded(PageHolds::Vpn, [] { return new VpnSettingsScreen; });
    case Settings::ProblemReport:
        return new ReportScreen;
    case Settings::Benchmark:
        // The only settings page that needs the player factory.
        return new BenchmarkScreen(*players());
    }
    // Reached only when page holds a value that no case names; the caller then gets no page, as
    // with a missing movie.
    return nullptr;
}

} // namespace vyl::routes
