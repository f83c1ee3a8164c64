/*
 * Builds the players behind the PlayerController port and the engines that sessions call. Live,
 * radio and film engines are made second, around the raw pointer of a player the caller already
 * holds, while previewEngine makes its own player and shares ownership of it with the engine.
 * Flags not named in an initializer keep the defaults of MpvPlayerFlags.
 */
#include "player/player_factory.h"

#include "core/config/app_settings.h"
#include "player/film_player_engine.h"
#include "player/live_player_engine.h"
#include "player/mpv_benchmark_engine.h"
#include "player/mpv_player_controller.h"
#include "player/player_preview_engine.h"
#include "player/radio_player_engine.h"

namespace vyl {

PlayerFactory::~PlayerFactory() = default;

std::unique_ptr<PlayerController> PlayerFactory::livePlayer()
{
    // The setting is read on each call, so a change reaches the next live player made.
    return std::make_unique<MpvPlayerController>(
        MpvPlayerFlags{.live = true, .reliableDecode = AppSettings::instance().safeLiveDecoder});
}

std::unique_ptr<LivePlayerEngine> PlayerFactory::liveEngine(PlayerController *player)
{
    return std::make_unique<ControllerLiveEngine>(player);
}

std::unique_ptr<PlayerController> PlayerFactory::radioPlayer()
{
    return std::make_unique<MpvPlayerController>(
        MpvPlayerFlags{.live = true, .titelBeobachten = true, .holdsGate = false});
}

std::unique_ptr<RadioPlayerEngine> PlayerFactory::radioEngine(PlayerController *player)
{
    return std::make_unique<ControllerRadioEngine>(player);
}

// Releasing the last reference only schedules the deletion through deleteLater, so a player let go
// inside one of its own signals is destroyed later by the event loop, not under the running call.
std::shared_ptr<PlayerPreviewEngine> PlayerFactory::previewEngine()
{
    // A plain player: not a live one, no safe decoding, no title watching.
    std::shared_ptr<PlayerController> player(new MpvPlayerController(), [](PlayerController *p) { p->deleteLater(); });
    return std::make_shared<PlayerPreviewEngine>(std::move(player));
}

std::unique_ptr<PlayerController> PlayerFactory::filmPlayer() { return PlayerController::fuerFilm(); }

std::unique_ptr<FilmPlayerEngine> PlayerFactory::filmEngine(PlayerController *player)
{
    return std::make_unique<ControllerFilmEngine>(player);
}

std::unique_ptr<PlayerController> PlayerFactory::benchmarkPlayer(bool reliableDecode)
{
    return std::make_unique<MpvPlayerController>(MpvPlayerFlags{.live = true, .reliableDecode = reliableDecode});
}

std::unique_ptr<MpvBenchmarkEngine> PlayerFactory::benchmarkEngine() { return std::make_unique<MpvBenchmarkEngine>(*this); }

} // namespace vyl
