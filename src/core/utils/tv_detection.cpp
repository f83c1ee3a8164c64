#include "core/utils/tv_detection.h"

namespace vyl {

QCoro::Task<std::optional<bool>> isAndroidTv()
{
    co_return false;
}

} // namespace vyl
