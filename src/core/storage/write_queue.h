#pragma once

#include <QString>
#include <qcoro/qcorotask.h>
#include <functional>

namespace vyl {

// Serialises the writes of each file: a write of one path starts only after
// the previous one has finished. The job is called when its turn comes, so a
// job that encodes the owner's state writes the state as it is then. When
// several writes of the same path wait, only the newest runs and the older
// callers complete with it (last write wins); they see its outcome.
class WriteQueue {
public:
    using Job = std::function<QCoro::Task<void>()>;

    static QCoro::Task<void> run(const QString &path, Job job);

    // Completes once no write of path runs or waits, without taking a turn
    // of its own (so no waiting write is superseded by it).
    static QCoro::Task<void> idle(const QString &path);

    // True while a write of path is running or waiting.
    static bool busy(const QString &path);
    // True while a write of any file inside folder is running or waiting.
    static bool busyUnder(const QString &folder);

private:
    WriteQueue() = delete;
};

} // namespace vyl
