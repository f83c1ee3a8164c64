#include "core/diagnostics/codec_inventar.h"

namespace vyl {

QCoro::Task<std::optional<bool>> CodecInventar::exoPlayerEmpfohlen() { co_return std::nullopt; } // placeholder

} // namespace vyl
