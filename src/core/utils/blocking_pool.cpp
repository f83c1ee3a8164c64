#include "core/utils/blocking_pool.h"

#include <QThreadPool>
#include <array>

namespace vyl {

int blockingPoolBound(BlockingWork kind)
{
    switch (kind) {
    case BlockingWork::FtpTransfer:
        return 4; // the series folders a scan reads at once
    case BlockingWork::StationProbe:
        return 2;
    case BlockingWork::EngineShutdown:
        return 4;
    }
    return 1;
}

QThreadPool &blockingPool(BlockingWork kind)
{
    // Made once and kept for the process, as the shared pool is.
    static const std::array<QThreadPool *, 3> pools = [] {
        std::array<QThreadPool *, 3> made{};
        for (int i = 0; i < int(made.size()); ++i) {
            made[i] = new QThreadPool();
            made[i]->setMaxThreadCount(blockingPoolBound(BlockingWork(i)));
        }
        return made;
    }();
    return *pools.at(size_t(kind));
}

} // namespace vyl
