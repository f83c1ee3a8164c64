/*
 * Shares the full movie list by forwarding to one RevisionLoad.
 */
#include "core/catalogue/vod_library.h"

#include "core/config/app_settings.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

VodLibrary &VodLibrary::instance()
{
    // Never deleted: a running load's settle keeps a raw pointer to m_load and uses it on failure.
    static VodLibrary *self = new VodLibrary;
    return *self;
}

VodLibrary::VodLibrary()
    : m_load([] { return XtreamClient(AppSettings::instance().xtreamConfig()).getVodStreams(); })
{
}

QCoro::Task<VodItemList> VodLibrary::get()
{
    return m_load.get();
}

void VodLibrary::refresh()
{
    m_load.refresh();
}

void VodLibrary::resetForTest()
{
    instance().m_load.reset();
}

} // namespace vyl
