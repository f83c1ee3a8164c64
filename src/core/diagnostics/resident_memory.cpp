/*
 * Measures the process's resident memory, through a test's reader if one is set, and steers how
 * glibc's allocator gives freed memory back. The allocator calls are compiled in only with glibc
 * and without AddressSanitizer; elsewhere those two methods do nothing.
 */
#include "core/diagnostics/resident_memory.h"

#include <QFile>
#include <QList>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vyl {

namespace {

std::function<std::optional<qint64>()> &testReader()
{
    static std::function<std::optional<qint64>()> reader;
    return reader;
}

std::optional<qint64> readStatm()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const qint64 pages = parts.at(1).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The second field counts resident pages: 25600 pages of 4096 bytes give 104857600 bytes,
    // which mb() reports as 100.
    return pages * qint64(sysconf(_SC_PAGESIZE));
}

} // namespace

std::optional<qint64> ResidentMemory::bytes() { return testReader() ? testReader()() : readStatm(); }

int ResidentMemory::mb()
{
    const std::optional<qint64> b = bytes();
    return b && *b >= 0 ? int(*b / 1048576) : -1;
}

// A sanitizer's allocator owns the allocations: glibc's arena settings and
// trimming then act on arenas nobody uses and upset its thread bookkeeping.
#if defined(__SANITIZE_ADDRESS__)
#define VYL_GLIBC_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYL_GLIBC_ALLOCATOR 0
#endif
#endif
#if !defined(VYL_GLIBC_ALLOCATOR) && defined(__GLIBC__)
#define VYL_GLIBC_ALLOCATOR 1
#endif

void ResidentMemory::returnFreed()
{
#if VYL_GLIBC_ALLOCATOR
    malloc_trim(0);
#endif
}

void ResidentMemory::keepLittleFreed()
{
#if VYL_GLIBC_ALLOCATOR
    // Setting either threshold also switches off glibc's own adjustment, which would otherwise
    // raise them again at run time.
    mallopt(M_MMAP_THRESHOLD, ReleasedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, KeptArenaEndBytes);
#endif
}

void ResidentMemory::setReaderForTest(std::function<std::optional<qint64>()> reader)
{
    testReader() = std::move(reader);
}

} // namespace vyl
