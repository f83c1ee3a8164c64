#include "core/diagnostics/crash_log.h"

#include "core/diagnostics/resident_memory.h"

#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/redact.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VYL_SANITIZED 1
#endif
#endif

namespace vyl {

namespace crashlog_detail {

namespace {

// Writes value as decimal with at least width digits at out; returns the
// number of characters written. No allocation, no locale.
size_t putNumber(char *out, long long value, int width)
{
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[count++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && count < 20);
    while (count < width && count < 20)
        digits[count++] = '0';
    size_t pos = 0;
    if (negative)
        out[pos++] = '-';
    while (count > 0)
        out[pos++] = digits[--count];
    return pos;
}

} // namespace

size_t formatSignalHead(char *buf, size_t size, qint64 epochSecs, int millis, long utcOffsetSecs, int sig)
{
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const qint64 local = epochSecs + utcOffsetSecs;
    qint64 days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const qint64 secOfDay = local - days * 86400;
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    char tmp[128];
    size_t p = 0;
    auto put = [&](const char *text) {
        while (*text)
            tmp[p++] = *text++;
    };
    tmp[p++] = '[';
    p += putNumber(tmp + p, year, 4);
    tmp[p++] = '-';
    p += putNumber(tmp + p, month, 2);
    tmp[p++] = '-';
    p += putNumber(tmp + p, day, 2);
    tmp[p++] = 'T';
    p += putNumber(tmp + p, secOfDay / 3600, 2);
    tmp[p++] = ':';
    p += putNumber(tmp + p, secOfDay / 60 % 60, 2);
    tmp[p++] = ':';
    p += putNumber(tmp + p, secOfDay % 60, 2);
    tmp[p++] = '.';
    p += putNumber(tmp + p, millis < 0 ? 0 : millis % 1000, 3);
    put("] ");
    put(CrashLog::PlatformSource);
    put(": Signal ");
    p += putNumber(tmp + p, sig, 1);
    tmp[p++] = '\n';
    const size_t n = p < size ? p : size;
    for (size_t i = 0; i < n; ++i)
        buf[i] = tmp[i];
    return n;
}

} // namespace crashlog_detail

namespace {

struct State {
    std::optional<QString> path;
    QList<QPair<QString, QString>> queue; // (time text, note text)
    ClockTimer timer;
    bool flushing = false;
    int flushedLines = 0;
    std::function<std::optional<qint64>()> memoryReader;
    bool routed = false;
};

State &st()
{
    // The system clock that runs the flush timer must outlive the state:
    // statics are destroyed in the reverse order of their construction.
    [[maybe_unused]] static Clock &clock = Clock::instance();
    static State s;
    return s;
}

// Signal handlers may only use what was prepared beforehand.
int g_signalFd = -1;
QtMessageHandler g_previousHandler = nullptr;
// Messages come on every thread: whether init() has taken them over.
std::atomic<bool> g_messagesToLog{false};
std::terminate_handler g_previousTerminate = nullptr;

QString memoryText()
{
    const auto bytes = st().memoryReader ? st().memoryReader() : ResidentMemory::bytes();
    if (!bytes)
        return QStringLiteral("?");
    return QString::number(*bytes / 1048576) + QStringLiteral("MB");
}

QString timeText(qint64 ms)
{
    // Local time, ISO 8601 extended, milliseconds, no zone designator.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// The notes are masked again as they are written: one queued before the
// settings named the accounts was masked without them.
QByteArray noteLines(const QList<QPair<QString, QString>> &entries, const QString &memory)
{
    QByteArray out;
    for (const auto &e : entries)
        out += (QStringLiteral("[") + e.first + QStringLiteral("] MARKE ") + memory + QStringLiteral(" · ")
                + Redact::text(e.second) + QLatin1Char('\n'))
                   .toUtf8();
    return out;
}

bool appendBytes(const QString &path, const QByteArray &bytes, bool sync)
{
    // The log may quote personal data: created for the owner only, whatever
    // the umask says.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    ::fchmod(f.handle(), S_IRUSR | S_IWUSR);
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    if (sync)
        ::fsync(f.handle());
    return ok;
}

// Cuts the log to its last TrimKeepChars characters. The kept tail goes to
// a new file that replaces the log in one step (written, flushed, renamed):
// a kill or power loss at any moment leaves the old log or the cut one,
// never an empty or half-written file.
void trimFile(const QString &path)
{
    QFile f(path);
    if (!f.exists() || f.size() <= CrashLog::TrimAboveBytes)
        return;
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    f.close();
    const QString text = QString::fromUtf8(bytes);
    if (text.size() < CrashLog::TrimKeepChars)
        return;
    QByteArray kept = text.right(CrashLog::TrimKeepChars).toUtf8();
    // Lines the watchdog appended since the read come along.
    QFile again(path);
    if (again.open(QIODevice::ReadOnly) && again.size() > bytes.size() && again.seek(bytes.size()))
        kept += again.readAll();
    again.close();
    try {
        safefile::writeAtomicBlocking(path, kept);
    } catch (const IoError &) {
        return; // the log stays as it was
    }
    // The crash handler's descriptor still points at the replaced file.
    if (g_signalFd >= 0) {
        const int fresh = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fresh >= 0) {
            ::dup3(fresh, g_signalFd, O_CLOEXEC); // one step: the handler never sees it closed
            ::close(fresh);
        }
    }
}

void scheduleFlush()
{
    if (!st().timer.isActive())
        st().timer.start(1000, [] { CrashLog::flush(); });
}

void messageHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    // The console gets what the log gets: the toolkit's own messages quote
    // addresses as they were handed over, access data included.
    if (g_previousHandler)
        g_previousHandler(type, ctx, Redact::text(msg));
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_messagesToLog.load())
        CrashLog::write(QString::fromLatin1(CrashLog::ToolkitSource), msg, CrashLog::currentStack());
}

void terminateHandler()
{
    QString what = QStringLiteral("Unbehandelte Ausnahme");
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            // Not an exception class: the block keeps the general text.
        }
    }
    CrashLog::write(QString::fromLatin1(CrashLog::PlatformSource), what, CrashLog::currentStack());
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

void writeRaw(const char *s, size_t n)
{
    while (g_signalFd >= 0 && n > 0) {
        const ssize_t w = ::write(g_signalFd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

// The local time's offset from UTC in seconds, kept up to date outside the
// crash handler (which cannot ask for the time zone).
std::atomic<long> g_utcOffset{0};
static_assert(std::atomic<long>::is_always_lock_free);

void refreshUtcOffset()
{
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local))
        g_utcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void signalHandler(int sig)
{
    // Only async-signal-safe calls: the crash may have happened inside the
    // allocator or while a lock was held.
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    char head[96];
    const size_t n = crashlog_detail::formatSignalHead(head, sizeof head, qint64(ts.tv_sec), int(ts.tv_nsec / 1000000),
                                                       g_utcOffset.load(std::memory_order_relaxed), sig);
    writeRaw(head, n);
    void *frames[64];
    const int depth = backtrace(frames, 64); // loaded beforehand, allocates nothing now
    if (g_signalFd >= 0)
        backtrace_symbols_fd(frames, depth, g_signalFd);
    writeRaw("---\n", 4);
    signal(sig, SIG_DFL);
    raise(sig);
}

void routeErrors(const QString &path)
{
    // Also after a test's reset: the handlers below stay installed once.
    g_messagesToLog.store(true);
    if (st().routed)
        return;
    st().routed = true;
    CrashLog::installMessageHandler();
    g_previousTerminate = std::set_terminate(terminateHandler);
#ifndef VYL_SANITIZED
    refreshUtcOffset();
    {
        // The first backtrace loads the unwinder, which allocates: done
        // here, never first inside the crash handler.
        void *frames[2];
        backtrace(frames, 2);
    }
    g_signalFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        signal(sig, signalHandler);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

QCoro::Task<void> CrashLog::init()
{
    try {
        const QString path = AppPaths::supportFile(QStringLiteral("crash.log"));
        st().path = path;
        co_await QtConcurrent::run([path] {
            safefile::restrictToOwner(path);
            trimFile(path);
        });
        routeErrors(path);
    } catch (...) {
        // The log cannot report on itself: without its file it keeps the
        // notes queued in memory, and start-up goes on.
    }
    if (!st().queue.isEmpty())
        scheduleFlush();
}

void CrashLog::installMessageHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousHandler = qInstallMessageHandler(messageHandler); });
}

void CrashLog::note(const QString &text)
{
    st().queue.append({timeText(Clock::instance().nowMs()), Redact::text(text)});
    scheduleFlush();
}

void CrashLog::noteCaught(const QString &what)
{
    QString message = QStringLiteral("unbekannter Fehler");
    if (std::exception_ptr caught = std::current_exception()) {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            // Not an exception class: the note keeps the general text.
        }
    }
    note(what + QStringLiteral(": ") + message);
}

void CrashLog::flush()
{
    State &s = st();
    s.timer.stop();
    refreshUtcOffset(); // follows daylight saving for the crash handler
    if (!s.flushing && !s.queue.isEmpty()) {
        s.flushing = true;
        if (s.path) {
            const auto entries = std::exchange(s.queue, {});
            try {
                if (appendBytes(*s.path, noteLines(entries, memoryText()), false)) {
                    s.flushedLines += int(entries.size());
                    if (s.flushedLines >= TrimEveryLines) {
                        s.flushedLines = 0;
                        trimFile(*s.path);
                    }
                }
            } catch (...) {
                // A full or unwritable disk: the log has nowhere to report
                // that, and the lines of this flush are given up.
            }
        }
        s.flushing = false;
    }
    if (!s.queue.isEmpty())
        scheduleFlush();
}

void CrashLog::write(const QString &source, const QString &error, const QString &stack)
{
    try {
        State &s = st();
        const QString memory = memoryText();
        QByteArray bytes = noteLines(std::exchange(s.queue, {}), memory);
        s.timer.stop();
        if (!s.path)
            return;
        bytes += (QStringLiteral("[") + timeText(Clock::instance().nowMs()) + QStringLiteral("] ") + Redact::text(source)
                  + QStringLiteral(": ") + Redact::text(error) + QLatin1Char('\n') + Redact::text(stack)
                  + QStringLiteral("\n---\n"))
                     .toUtf8();
        appendBytes(*s.path, bytes, true);
    } catch (...) {
        // The error hooks call this: it must not throw, and the log has
        // nowhere else to report its own failure.
    }
}

QCoro::Task<std::optional<QString>> CrashLog::tail(int maxChars)
{
    if (!st().path)
        co_return std::nullopt;
    const QString path = *st().path;
    co_return co_await QtConcurrent::run([path, maxChars]() -> std::optional<QString> {
        QFile f(path);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QString text = QString::fromUtf8(f.readAll());
        if (text.size() > maxChars)
            return text.right(maxChars);
        return text;
    });
}

std::optional<QString> CrashLog::path() { return st().path; }

QString CrashLog::currentStack()
{
    void *frames[48];
    const int n = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, n);
    QString out;
    for (int i = 1; symbols && i < n; ++i)
        out += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    free(symbols);
    return out.trimmed();
}

void CrashLog::resetForTest()
{
    State &s = st();
    s.timer.stop();
    s.path.reset();
    s.queue.clear();
    s.flushing = false;
    s.flushedLines = 0;
    s.memoryReader = nullptr;
    // As before the first init: the toolkit's messages reach the console
    // only, until the next init routes them to the log again.
    g_messagesToLog.store(false);
}

void CrashLog::setMemoryReaderForTest(std::function<std::optional<qint64>()> reader)
{
    st().memoryReader = std::move(reader);
}

int CrashLog::pendingCount() { return int(st().queue.size()); }

} // namespace vyl
