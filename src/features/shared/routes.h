#pragma once

#include "core/models/catalogue.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {
class PlayerFactory;
class RadioStation;
struct MediaEntry;
}

// The route table: every page that is opened over another page. A feature
// opens a page of another feature (or of its own) only through these
// entries, never by including that screen; the entries are defined in one
// file of the application (app/app_routes.cpp), which with the shell's
// section factory is the only place that includes screens.
//
// Each entry makes the page and hands it to the caller, who opens it with
// one of the verbs at the end:
//
//   routes::open(this, routes::movie(item));
//   co_await routes::openAndWait(this, routes::series(series));
//   routes::replace(this, routes::homeShell());
//
// An entry may answer nullptr where a page does not exist yet and tells the
// caller so (the verbs then do nothing).
namespace vyl::routes {

// --- Start-up and shell -----------------------------------------------------

// The profile picker; the first-run setup; the home shell. Each replaces the
// page it is opened from, so Back never returns to that page.
QWidget *profilePicker();
QWidget *setup();
QWidget *homeShell();

// --- Catalogue --------------------------------------------------------------

// The movie page. Every caller gets the same rule for the quality labels:
// the names of the movie categories that were loaded last for the current
// source (MovieCategoryNames). autoplay: start as soon as the player is ready.
QWidget *movie(VodItemPtr movie, bool autoplay = false);
// The series page; autoResume: continue the episode last watched.
QWidget *series(SeriesItemPtr series, bool autoResume = false);
// The filmography of one person.
QWidget *person(PersonPtr person);
// The trailer of a title (a video id of the video platform).
QWidget *trailer(const QString &title, const QString &videoId);

// --- Players ----------------------------------------------------------------

// The application's player factory: the entries below hand it to the pages
// that play, and the shell to the live section for its preview.
std::shared_ptr<PlayerFactory> players();
// Test hook: another factory for the pages made from now on (nullptr
// restores the application's).
void setPlayers(std::shared_ptr<PlayerFactory> factory);

// --- Live TV ----------------------------------------------------------------

// The full-screen live player over channels, starting at index, with every
// channel of the source for the zap list. It closes with the id of the
// channel it showed last (zapping moves it). With host (the page that opens
// it) the page is built hidden for host's window, its picture output is
// made at once and its channel starts: the output, the page's first show
// and the engine's open of the channel then overlap instead of following
// one another.
QWidget *livePlayer(LiveChannelList channels, int index, LiveChannelList allChannels, QWidget *host = nullptr);
// The same page built ahead and hidden, for host's window: its idle engine
// and its picture output are made while the page waits to be opened
// (nothing plays until it is first shown). Deleted with host unless opened.
QWidget *preparedLivePlayer(LiveChannelList channels, int index, LiveChannelList allChannels, QWidget *host);
// The programme guide over channels, focusing one channel when given.
QWidget *guide(LiveChannelList channels, std::optional<int> focusChannelId = std::nullopt);

// --- Recordings, files, radio, library -------------------------------------

// Plays one local file (a recording or a library file) full screen.
QWidget *filePlayer(const QString &path, std::optional<QString> title = std::nullopt);
// Plays one network address with the caller's request headers.
QWidget *streamPlayer(const QString &url, std::optional<QString> title = std::nullopt,
                      std::optional<QMap<QString, QString>> headers = std::nullopt);
// The recordings of one series folder.
QWidget *recordingsFolder(const QString &folder);
// The radio player over stations, starting at index (previous and next
// step through the list).
QWidget *radioPlayer(const QList<RadioStation> &stations, int index);
// Adding a station from the radio directory.
QWidget *radioAddStation();
// The image viewer of the private library (entry: the picture to show).
QWidget *imageViewer(const MediaEntry &entry);
// Choosing a folder of this device (the file browser in folder mode); its
// result is the chosen folder's path.
QWidget *folderPicker(const QString &title);

// --- Online services --------------------------------------------------------

// The support chat: of the current access data, or of the stored playlist
// with this account key (its label shown in the title).
QWidget *supportChat(const QString &accountKey = {}, const QString &playlistLabel = {});
// Receiving access data from another installation; its result is true when
// data arrived and were stored.
QWidget *pairReceive();
// Sending this installation's access data to another one.
QWidget *pairSend();

// --- Settings ---------------------------------------------------------------

// The pages below the settings menu and its groups.
enum class Settings {
    RecordingsFolder,
    ExtraContent,
    Help,
    Categories,
    AccessGroup,
    Licences,
    Profiles,
    SupportGroup,
    PlaybackGroup,
    Access,
    Controls,
    VideoScale,
    Buffer,
    Autostart,
    Tmdb,
    Vpn,
    ProblemReport,
    Benchmark,
};
QWidget *settings(Settings page);
// The licence text of a component of the licences page (its index there).
QWidget *licenceText(int component);

// --- Verbs ------------------------------------------------------------------

// Pushes page over the page that holds `from` (after the PIN of a guarded
// page, features/shared/route_guard.h). Without a navigator above `from` the page is deleted; a null page
// does nothing.
void open(QWidget *from, QWidget *page);
// The same, completing when the page has left the navigator with the value it
// was closed with (none at once when it could not be opened).
QCoro::Task<std::optional<QVariant>> openAndWait(QWidget *from, QWidget *page);
// How a replacing page appears.
enum class Transition { Cut, Fade };
// Puts page in place of the page that holds `from` (Fade: over 500 ms).
void replace(QWidget *from, QWidget *page, Transition transition = Transition::Cut);
// Closes `page` with a result when it is the navigator's top page; false
// otherwise (it was closed already, or another page lies above it).
bool close(QWidget *page, std::optional<QVariant> result = std::nullopt);
// Asks the page's navigator to go back from the top page (the page's own
// back handling applies); false when there is nothing to go back to.
bool back(QWidget *page);

} // namespace vyl::routes
