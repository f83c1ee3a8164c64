#pragma once

#include <memory>

namespace vyl {

class LivePlayerEngine;
class MpvPlayerController;
class PlayerController;
class PlayerPreviewEngine;
class RadioPlayerEngine;

// How the application makes its players: every playing page gets its
// player, and the engine its session drives, from here, each with the flags
// of its kind. Pages receive the application's one factory through the route
// table (routes::players()); tests hand in their own.
class PlayerFactory {
public:
    virtual ~PlayerFactory();

    // The full-screen live player: live, on the safe picture path when
    // AppSettings::safeLiveDecoder says so.
    virtual std::unique_ptr<MpvPlayerController> livePlayer();
    // The live session's engine calls, served by player (which must outlive
    // the engine's use; calls after it is gone do nothing).
    virtual std::unique_ptr<LivePlayerEngine> liveEngine(MpvPlayerController *player);

    // The radio player: live, watching the stream title, not counted as a
    // running playback for background work.
    virtual std::unique_ptr<MpvPlayerController> radioPlayer();
    virtual std::unique_ptr<RadioPlayerEngine> radioEngine(MpvPlayerController *player);

    // The live preview's engine around a plain player (no flags), released
    // later than the page that made it.
    virtual std::shared_ptr<PlayerPreviewEngine> previewEngine();

    // The player of a film page, a recording or a library file
    // (PlayerController::fuerFilm).
    virtual std::unique_ptr<PlayerController> filmPlayer();

    // The performance test's measuring player: live, on the safe picture
    // path when reliableDecode.
    virtual std::unique_ptr<MpvPlayerController> benchmarkPlayer(bool reliableDecode);
};

} // namespace vyl
