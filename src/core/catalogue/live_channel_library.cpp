#include "core/catalogue/live_channel_library.h"

#include "core/config/app_settings.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

LiveChannelLibrary &LiveChannelLibrary::instance()
{
    static LiveChannelLibrary *self = new LiveChannelLibrary;
    return *self;
}

QCoro::Task<LiveChannelList> LiveChannelLibrary::settle(quint64 ticket, QCoro::Task<LiveChannelList> load)
{
    try {
        co_return co_await std::move(load);
    } catch (...) {
        // The library lives for the whole process; only its own load is dropped.
        LiveChannelLibrary &self = instance();
        if (self.m_loadTicket == ticket) {
            self.m_load = {};
            self.m_loadTicket = 0;
        }
        throw;
    }
}

QCoro::Task<LiveChannelList> LiveChannelLibrary::get()
{
    const int revision = AppSettings::instance().revision();
    if (m_load.isNull() || m_revisionSeen != revision) {
        m_revisionSeen = revision;
        const quint64 ticket = ++m_lastTicket;
        m_loadTicket = ticket;
        m_load = {};
        const SharedLoad<LiveChannelList> load(
            settle(ticket, XtreamClient(AppSettings::instance().xtreamConfig()).getLiveStreams()));
        if (m_loadTicket == ticket) // not failed at once
            m_load = load;
        co_return co_await load.result();
    }
    const SharedLoad<LiveChannelList> held = m_load;
    co_return co_await held.result();
}

void LiveChannelLibrary::refresh()
{
    m_load = {};
    m_loadTicket = 0;
}

void LiveChannelLibrary::resetForTest()
{
    LiveChannelLibrary &self = instance();
    self.refresh();
    self.m_revisionSeen = -1;
}

} // namespace vyl
