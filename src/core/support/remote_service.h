#pragma once

#include "core/utils/clock.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BackendClient;

// Remote help: while the support chat is open the device shows a code that
// changes every 30 s; a supporter who has it connects on the service
// backend. The device asks for commands every 10 s while the chat is open
// and until 900 s after it was last opened or closed (never a code that
// nothing listens for), carries them out one after the other and
// acknowledges each ("ok" true or false). A command runs only when the same
// poll answer says the session is active and, where the answer names the
// open session ("session"), only when the command was made in that session
// (its own "session"): what a supporter queued for an earlier session is
// never carried out in a later one. Where the answer names the code the
// session was opened with ("code"), the session counts only when the device
// has shown that code since the chat was last opened: a code of an earlier
// opening, of before "End" or of before a restart opens nothing (the
// session is not active on the device and its commands are refused).
// Refused commands are acknowledged with false and change nothing. Ending
// the session on the device stops the polling and the code at once, retires
// every code shown before it (the backend's cancel does the same there);
// nothing of a poll that was under way then is carried out, and the chat
// says that remote help has ended (ended()) until it starts remote help
// again.
//
// Commands: "set_credentials" (user, pass, host), "set_domain" (host),
// "clear_cache", "reload_lists" (announced and acknowledged once the lists
// have loaded again, or with its failure). A host is taken only as an http:// or
// https:// address, and never while the branding locks the domain; such a
// command changes nothing and is acknowledged with false. Every change is
// announced in message(), which the remote-help banner shows: the notices of
// all changes of the last poll, one line each.
class RemoteService : public QObject {
    Q_OBJECT
public:
    static RemoteService &instance();

    static constexpr qint64 CodeEveryMs = 30'000;
    static constexpr qint64 PollEveryMs = 10'000;
    static constexpr qint64 DeadlineMs = 900'000;
    // The codes shown since the chat was opened that are remembered: one
    // day of codes; older ones open nothing any more.
    static constexpr int MaxShownCodes = 2880;

    // The current six-character code (empty: none).
    QString code() const { return m_code; }
    bool active() const { return m_active; }
    // The notices of the changes support made in the last poll that made
    // any, one line each (empty: none).
    QString message() const { return m_message; }
    bool polling() const { return m_pollTimer.isActive(); }
    // A poll's request is under way (a tick then starts none).
    bool pollInFlight() const { return m_pollRunning; }

    void startCodeRotation();
    void stopCodeRotation();
    // Ends the session from the device side: active becomes false, the
    // polling and the code stop at once; the chat's next opening starts
    // remote help again.
    QCoro::Task<void> cancelSession();
    // Remote help was ended on this device and not started again since.
    bool ended() const { return m_ended; }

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
    void endedChanged(bool ended);

private:
    RemoteService() = default;
    BackendClient client() const;
    QString accountKey() const;
    QCoro::Task<void> fetchCode();
    // Drops the catalogue lists, has the pages load them again and waits for
    // the load; false (and the failure announced) when it fails.
    QCoro::Task<bool> reloadLists();
    void scheduleCode();
    void schedulePoll();
    void setCode(const QString &code);
    void setMessage(const QString &message);
    // Adds the notice of one change to those of the running poll.
    void announce(const QString &notice);
    void setEnded(bool ended);

    QString m_code;
    bool m_active = false;
    bool m_ended = false;
    QString m_message;
    QStringList m_pollNotices; // of the running poll
    bool m_inPoll = false;
    ClockTimer m_codeTimer;
    ClockTimer m_pollTimer;
    std::optional<qint64> m_deadlineMs;
    bool m_pollRunning = false;
    // Raised by cancelSession: a poll begun before it carries out nothing.
    quint64 m_session = 0;
    // The codes shown since the chat was last opened (oldest first); held in
    // memory only, so a restart starts without any.
    QStringList m_shownCodes;
    // Raised whenever the code rotation starts or stops: a code answer of
    // an earlier rotation is never shown.
    quint64 m_codeRound = 0;
    // The account key of the poll that first found the supporter connected:
    // the session's name on the backend, which "End" must use.
    QString m_sessionKey;
};

} // namespace vyl
