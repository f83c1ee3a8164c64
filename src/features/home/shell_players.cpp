// Kept apart from the shell: the player registry's header declares its own
// lifecycle enumeration, which must not meet the application's lifecycle
// registry in one translation unit.
#include "features/home/shell_context.h"
#include "player/player_registry.h"

namespace vyl::shellctx {

void stopAllPlayers() { PlayerRegistry::alleStoppen(); }

} // namespace vyl::shellctx
