#pragma once

class QThreadPool;

namespace vyl {

// Work that blocks on a peer or an engine: radio station probes through the
// transfer library and the shut-down of a playback engine, which waits for
// its network reads. (FTP transfers have threads of their own:
// FtpTransfers.)
enum class BlockingWork { StationProbe, EngineShutdown };

// The threads of one kind of blocking work. Each kind has a bounded pool of
// its own, so that it never holds the application's shared pool, where
// answers are parsed and pictures decoded, and no kind waits behind another.
QThreadPool &blockingPool(BlockingWork kind);

// How many of one kind run at the same time; the rest wait their turn.
int blockingPoolBound(BlockingWork kind);

} // namespace vyl
