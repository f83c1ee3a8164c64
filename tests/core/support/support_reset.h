#pragma once

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/support/chat_crypto.h"
#include "core/config/device_id.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"

namespace vyl::test {

// The support services, the settings and the service configuration in
// their start state.
inline void resetSupport()
{
    RemoteService::instance().resetForTest();
    SupportService::instance().resetForTest();
    ChatCrypto::instance().resetForTest();
    DeviceId::resetForTest();
    ServiceConfig::resetForTest();
    Branding::resetForTest();
    AppSettings::resetForTest(SecretBox::randomInMemory());
}

} // namespace vyl::test
