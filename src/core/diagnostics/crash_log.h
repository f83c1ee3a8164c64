#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The diagnostic log "crash.log" in the application-support folder.
// note() queues a line that is appended within a second; write() appends an
// error block at once. Every text passes through Redact first, and a note
// again when it is written (the accounts may have been named meanwhile).
class CrashLog {
public:
    // Sets the path, trims an oversized file and routes Qt's fatal messages,
    // uncaught exceptions and fatal signals into the log. Never throws.
    static QCoro::Task<void> init();
    // Passes every message of the toolkit through Redact to the handler
    // that was there before (the console). The first thing the process
    // does, before anything can log; once init() has opened the log, its
    // critical and fatal messages are written into the log too. Only the
    // first call installs.
    static void installMessageHandler();
    static void note(const QString &text);
    // Inside a catch block: notes "<what>: <message of the caught error>"
    // for a failure the caller handles by going on without the result.
    static void noteCaught(const QString &what);
    static void write(const QString &source, const QString &error, const QString &stack);
    static QCoro::Task<std::optional<QString>> tail(int maxChars = 20000);
    static std::optional<QString> path();

    // Appends the queued notes now (the 1-second timer's action).
    static void flush();

    // Source words of the two error hooks (the start-up zone uses "Zone").
    static constexpr const char *ToolkitSource = "Qt";
    static constexpr const char *PlatformSource = "Plattform";

    static constexpr qint64 TrimAboveBytes = 512000;
    static constexpr int TrimKeepChars = 204800;
    static constexpr int TrimEveryLines = 500;

    // The stack of the calling thread as text (best effort).
    static QString currentStack();

    // Test hooks.
    static void resetForTest();
    static void setMemoryReaderForTest(std::function<std::optional<qint64>()> reader);
    static int pendingCount();

private:
    CrashLog() = delete;
};

namespace crashlog_detail {
// The crash handler's first line, "[<local time>] <platform source>: Signal
// <n>" and a line feed, written into buf (at most size bytes) with
// async-signal-safe means only; returns its length.
size_t formatSignalHead(char *buf, size_t size, qint64 epochSecs, int millis, long utcOffsetSecs, int sig);
} // namespace crashlog_detail

} // namespace vyl
