#include "core/utils/blocking_pool.h"

#include <QThreadPool>
#include <memory>

namespace vyl {

int blockingPoolBound(BlockingWork kind)
{
    switch (kind) {
    case BlockingWork::StationProbe:
        return 2;
    case BlockingWork::EngineShutdown:
        return 4;
    }
    return 1;
}

namespace {

std::unique_ptr<QThreadPool> made(BlockingWork kind)
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(blockingPoolBound(kind));
    return pool;
}

} // namespace

QThreadPool &blockingPool(BlockingWork kind)
{
    switch (kind) {
    case BlockingWork::StationProbe: {
        // Kept for the process: a probe still running at its end stops
        // with it (each has a deadline of its own).
        static QThreadPool *const pool = made(kind).release();
        return *pool;
    }
    case BlockingWork::EngineShutdown:
        break;
    }
    // At the process's end this one waits for its work, as the shared pool
    // does: an engine still shutting down ends first.
    static const std::unique_ptr<QThreadPool> engines = made(BlockingWork::EngineShutdown);
    return *engines;
}

} // namespace vyl
