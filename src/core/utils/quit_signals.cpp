#include "core/utils/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vyl {

namespace {

// [0] is read by the event loop, [1] written by the handler.
int g_pipe[2] = {-1, -1};
// The signal being handled, 0 while none is.
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

void quitHandler(int sig)
{
    // Only async-signal-safe calls here.
    int expected = 0;
    if (!g_pending.compare_exchange_strong(expected, sig)) {
        // Asked again before the loop ended the run: end it now.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals &QuitSignals::instance()
{
    static QuitSignals *q = new QuitSignals; // lives as long as the handlers
    return *q;
}

bool QuitSignals::install()
{
    if (m_notifier)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return false;
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = quitHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

void QuitSignals::setAction(std::function<void(int)> action) { m_action = std::move(action); }

void QuitSignals::resetForTest()
{
    instance().m_action = nullptr;
    g_pending.store(0);
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    const int sig = byte;
    emit received(sig);
    if (m_action) {
        m_action(sig);
        g_pending.store(0); // a test action handles it and the run goes on
        return;
    }
    QCoreApplication::quit();
}

} // namespace vyl
