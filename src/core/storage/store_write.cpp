/*
 * Turns the way a save ended into a value. of() awaits the task and passes a thrown exception to
 * failedBy(), which classifies an IoError by its number through problemOf().
 */
#include "core/storage/store_write.h"

#include "core/storage/safe_file.h"

#include <cerrno>

namespace vyl {

WriteProblem StoreWrite::problemOf(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return WriteProblem::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteProblem::NoAccess;
    default:
        return WriteProblem::Other;
    }
}

StoreWrite StoreWrite::failedBy(const std::exception &e)
{
    const QString detail = QString::fromUtf8(e.what());
    if (const auto *io = dynamic_cast<const IoError *>(&e))
        return failed(problemOf(io->code()), detail);
    return failed(WriteProblem::Other, detail);
}

QCoro::Task<StoreWrite> StoreWrite::of(QCoro::Task<void> save)
{
    // An exception not derived from std::exception is not caught here and reaches the awaiter.
    try {
        co_await std::move(save);
    } catch (const std::exception &e) {
        co_return failedBy(e);
    }
    co_return written();
}

StoreWrite StoreWrite::and_(const StoreWrite &next) const
{
    if (!ok())
        return *this;
    if (!next.ok())
        return next;
    // No failure is left at this point, so unchanged remains only when neither side wrote.
    return wasWritten() || next.wasWritten() ? written() : unchanged();
}

} // namespace vyl
