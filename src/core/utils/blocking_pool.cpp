#include "core/utils/blocking_pool.h"

#include <QThreadPool>
#include <array>
#include <memory>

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
    // Made on first use; at the process's end each waits for its work, as
    // the shared pool does, so an engine still shutting down ends first.
    struct Pools {
        std::array<std::unique_ptr<QThreadPool>, 3> pools;
        Pools()
        {
            for (size_t i = 0; i < pools.size(); ++i) {
                pools[i] = std::make_unique<QThreadPool>();
                pools[i]->setMaxThreadCount(blockingPoolBound(BlockingWork(i)));
            }
        }
    };
    static Pools all;
    return *all.pools.at(size_t(kind));
}

} // namespace vyl
