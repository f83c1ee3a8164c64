#include "core/support/support_service.h"

#include <stdexcept>

namespace vyl {

SupportService &SupportService::instance()
{
    static SupportService *s = new SupportService();
    return *s;
}

QCoro::Task<void> SupportService::checkUnread() { co_return; }                                // placeholder
QCoro::Task<void> SupportService::reportExpiry(std::optional<QDateTime>, QString) { co_return; } // placeholder


void SupportService::setUnread(int count)
{
    if (m_unread == count)
        return;
    m_unread = count;
    Q_EMIT unreadChanged(count);
}

QCoro::Task<QList<ChatMessage>> SupportService::fetch(int sinceId)
{
    ++m_fetches;
    if (m_fetchFails)
        throw std::runtime_error("Support nicht erreichbar"); // placeholder
    QList<ChatMessage> out;
    for (const ChatMessage &m : m_messages)
        if (m.id > sinceId)
            out.append(m);
    co_return out;
}

QCoro::Task<void> SupportService::markSeen()
{
    setUnread(0);
    co_return;
}

void SupportService::resetForTest()
{
    m_unread = 0;
    m_messages.clear();
    m_fetchFails = false;
    m_fetches = 0;
}

} // namespace vyl
