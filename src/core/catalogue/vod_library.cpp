#include "core/catalogue/vod_library.h"

#include "core/config/app_settings.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

VodLibrary &VodLibrary::instance()
{
    static VodLibrary *self = new VodLibrary;
    return *self;
}

QCoro::Task<VodItemList> VodLibrary::settle(quint64 ticket, QCoro::Task<VodItemList> load)
{
    try {
        co_return co_await std::move(load);
    } catch (...) {
        // The library lives for the whole process; only its own load is dropped.
        VodLibrary &self = instance();
        if (self.m_loadTicket == ticket) {
            self.m_load = {};
            self.m_loadTicket = 0;
        }
        throw;
    }
}

QCoro::Task<VodItemList> VodLibrary::get()
{
    const int revision = AppSettings::instance().revision();
    if (m_load.isNull() || m_revisionSeen != revision) {
        m_revisionSeen = revision;
        const quint64 ticket = ++m_lastTicket;
        m_loadTicket = ticket;
        m_load = {};
        const SharedLoad<VodItemList> load(
            settle(ticket, XtreamClient(AppSettings::instance().xtreamConfig()).getVodStreams()));
        if (m_loadTicket == ticket) // not failed at once
            m_load = load;
        co_return co_await load.result();
    }
    const SharedLoad<VodItemList> held = m_load;
    co_return co_await held.result();
}

void VodLibrary::refresh()
{
    m_load = {};
    m_loadTicket = 0;
}

void VodLibrary::resetForTest()
{
    VodLibrary &self = instance();
    self.refresh();
    self.m_revisionSeen = -1;
}

} // namespace vyl
