#pragma once

#include "core/utils/clock.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BackendClient;

// Remote help: while the support chat is open the device shows a code that
// changes every 30 s; a supporter who has it connects on the service
// backend. The device asks for commands every 10 s until 900 s after the
// chat was last opened, carries them out one after the other and
// acknowledges each ("ok" true or false).
//
// Commands: "set_credentials" (user, pass, host), "set_domain" (host),
// "clear_cache", "reload_lists". A host is taken only as an http:// or
// https:// address, and never while the branding locks the domain; such a
// command changes nothing and is acknowledged with false. Every change is
// announced in message(), which the remote-help banner shows.
class RemoteService : public QObject {
    Q_OBJECT
public:
    static RemoteService &instance();

    static constexpr qint64 CodeEveryMs = 30'000;
    static constexpr qint64 PollEveryMs = 10'000;
    static constexpr qint64 DeadlineMs = 900'000;

    // The current six-character code (empty: none).
    QString code() const { return m_code; }
    bool active() const { return m_active; }
    // The notice of the last change made by support (empty: none).
    QString message() const { return m_message; }
    bool polling() const { return m_pollTimer.isActive(); }

    void startCodeRotation();
    void stopCodeRotation();
    // Ends the session from the device side: active becomes false at once.
    QCoro::Task<void> cancelSession();

    // Publishes active (what a poll answer does).
    void setActive(bool on);

    // One poll (what the timer runs); exposed for tests.
    QCoro::Task<void> poll();
    // Carries out one command; the result is its "ok".
    QCoro::Task<bool> execute(QJsonObject command);

    void resetForTest();

Q_SIGNALS:
    void codeChanged(const QString &code);
    void activeChanged(bool active);
    void messageChanged(const QString &message);

private:
    RemoteService() = default;
    BackendClient client() const;
    QString accountKey() const;
    QCoro::Task<void> fetchCode();
    void scheduleCode();
    void schedulePoll();
    void setCode(const QString &code);
    void setMessage(const QString &message);

    QString m_code;
    bool m_active = false;
    QString m_message;
    ClockTimer m_codeTimer;
    ClockTimer m_pollTimer;
    std::optional<qint64> m_deadlineMs;
    bool m_pollRunning = false;
};

} // namespace vyl
