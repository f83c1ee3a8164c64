/*
 * Holds what players share: registering the signal types, leaving the registry on destruction, the
 * default read-ahead and the making of film players.
 */
#include "player/player_controller.h"

#include "core/config/app_settings.h"
#include "core/player/buffer_tuner.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"

#include <QPointer>

namespace vyl {

PlayerStateError::PlayerStateError() : std::logic_error(PlayerController::NotInitialisedMessage) {}

PlayerController::PlayerController(QObject *parent) : QObject(parent)
{
    // The static initialiser runs once per process, with the first player; queued signals need
    // these types registered.
    static const int registered = [] {
        qRegisterMetaType<vyl::PlayerTracks>();
        qRegisterMetaType<vyl::MediaTrackInfo>();
        return 1;
    }();
    Q_UNUSED(registered);
}

PlayerController::~PlayerController() { PlayerRegistry::abmelden(this); }

int PlayerController::bufferSecs() { return AppSettings::instance().effectiveBufferSecs(isLive()); }

std::unique_ptr<PlayerController> PlayerController::fuerFilm(QObject *parent)
{
    // The decoder setting is read here, so a later change reaches only film players made
    // afterwards.
    MpvPlayerController::Flags flags;
    flags.reliableDecode = AppSettings::instance().safeFilmDecoder;
    flags.startsWithShownFrame = true;
    return std::make_unique<MpvPlayerController>(flags, parent);
}

} // namespace vyl
