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

#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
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

QByteArray noteLines(const QList<QPair<QString, QString>> &entries, const QString &memory)
{
    QByteArray out;
    for (const auto &e : entries)
        out += (QStringLiteral("[") + e.first + QStringLiteral("] MARKE ") + memory + QStringLiteral(" · ") + e.second
                + QLatin1Char('\n'))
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

void trimFile(const QString &path)
{
    QFile f(path);
    if (!f.exists() || f.size() <= CrashLog::TrimAboveBytes)
        return;
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    if (text.size() < CrashLog::TrimKeepChars)
        return;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(text.right(CrashLog::TrimKeepChars).toUtf8());
}

void scheduleFlush()
{
    if (!st().timer.isActive())
        st().timer.start(1000, [] { CrashLog::flush(); });
}

void messageHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
    if (type == QtCriticalMsg || type == QtFatalMsg)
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

void writeRaw(const char *s)
{
    if (g_signalFd >= 0)
        (void)!::write(g_signalFd, s, std::strlen(s));
}

void signalHandler(int sig)
{
    char head[128];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char when[40];
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000", &tmv);
    snprintf(head, sizeof head, "[%s] %s: Signal %d\n", when, CrashLog::PlatformSource, sig);
    writeRaw(head);
    void *frames[64];
    const int n = backtrace(frames, 64);
    if (g_signalFd >= 0)
        backtrace_symbols_fd(frames, n, g_signalFd);
    writeRaw("---\n");
    signal(sig, SIG_DFL);
    raise(sig);
}

void routeErrors(const QString &path)
{
    if (st().routed)
        return;
    st().routed = true;
    g_previousHandler = qInstallMessageHandler(messageHandler);
    g_previousTerminate = std::set_terminate(terminateHandler);
#ifndef VYL_SANITIZED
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
}

void CrashLog::setMemoryReaderForTest(std::function<std::optional<qint64>()> reader)
{
    st().memoryReader = std::move(reader);
}

int CrashLog::pendingCount() { return int(st().queue.size()); }

} // namespace vyl
