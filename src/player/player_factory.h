#pragma once

#include <memory>

namespace vyl {

class FilmPlayerEngine;
class LivePlayerEngine;
class MpvBenchmarkEngine;
class PlayerController;
class PlayerPreviewEngine;
class RadioPlayerEngine;

// How the application makes its players: every playing page gets its
// player, and the engine its session drives, from here, each with the flags
// of its kind and as its port type, so a test hands in its own. Pages
// receive the application's one factory through the route table
// (routes::players()).
class PlayerFactory {
public:
    virtual ~PlayerFactory();

    // The full-screen live player: live, on the safe picture path when
    // AppSettings::safeLiveDecoder says so.
    virtual std::unique_ptr<PlayerController> livePlayer();
    // The live session's engine calls, served by player (which must outlive
    // the engine's use; calls after it is gone do nothing).
    virtual std::unique_ptr<LivePlayerEngine> liveEngine(PlayerController *player);

    // The radio player: live, watching the stream title, not counted as a
    // running playback for background work.
    virtual std::unique_ptr<PlayerController> radioPlayer();
    virtual std::unique_ptr<RadioPlayerEngine> radioEngine(PlayerController *player);

    // The live preview's engine around a plain player (no flags), released
    // later than the page that made it.
    virtual std::shared_ptr<PlayerPreviewEngine> previewEngine();

    // The player of a film page, a recording or a library file
    // (PlayerController::fuerFilm), and its session's engine calls.
    virtual std::unique_ptr<PlayerController> filmPlayer();
    virtual std::unique_ptr<FilmPlayerEngine> filmEngine(PlayerController *player);

    // The performance test's measuring player: live, on the safe picture
    // path when reliableDecode; and the test's engine, which makes one such
    // player from this factory for every run (the factory outlives it).
    virtual std::unique_ptr<PlayerController> benchmarkPlayer(bool reliableDecode);
    virtual std::unique_ptr<MpvBenchmarkEngine> benchmarkEngine();
};

} // namespace vyl
