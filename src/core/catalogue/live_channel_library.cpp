/*
 * Hands each request for the live channel list to one RevisionLoad, which joins, holds or restarts
 * the load.
 */
#include "core/catalogue/live_channel_library.h"

#include "core/config/app_settings.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

LiveChannelLibrary &LiveChannelLibrary::instance()
{
    static LiveChannelLibrary *self = new LiveChannelLibrary;
    return *self;
}

// The configuration is read when a load starts, so a reload follows the current source.
LiveChannelLibrary::LiveChannelLibrary()
    : m_load([] { return XtreamClient(AppSettings::instance().xtreamConfig()).getLiveStreams(); })
{
}

QCoro::Task<LiveChannelList> LiveChannelLibrary::get()
{
    return m_load.get();
}

void LiveChannelLibrary::refresh()
{
    m_load.refresh();
}

void LiveChannelLibrary::resetForTest()
{
    instance().m_load.reset();
}

} // namespace vyl
