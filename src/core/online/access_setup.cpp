/*
 * Supplies the store and pull operations for a setup and turns received pairing data into the
 * SetupSave they work on.
 */
#include "core/online/access_setup.h"

#include "core/online/sync_service.h"

namespace vyl {

SetupBackend appSetupBackend()
{
    return SetupBackend{
        [](SetupSave save) -> QCoro::Task<void> { co_await storeSetup(std::move(save)); },
        []() -> QCoro::Task<void> { co_await SyncService::instance().pullAfterSetup(); },
    };
}

std::optional<SetupSave> setupSaveFromPair(const PairData &data)
{
    SetupSave save;
    // An m3u address wins over access data, because payloadOf also sends the Xtream fields when
    // the source is a playlist.
    if (!data.m3u.isEmpty()) {
        save.kind = SetupKind::m3u;
        save.url = data.m3u;
        return save;
    }
    if (data.host.isEmpty() || data.user.isEmpty() || data.pass.isEmpty())
        return std::nullopt;
    save.kind = SetupKind::xtream;
    save.host = data.host;
    save.user = data.user;
    save.pass = data.pass;
    return save;
}

} // namespace vyl
