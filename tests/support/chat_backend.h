#pragma once

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "support/await.h"
#include "support/fake_backend.h"

#include <QTemporaryDir>
#include <memory>

namespace vyl::test {

// The fake service backend on loopback with the application pointed at it,
// for the support chat and remote help tests. With access, an Xtream
// account is stored first (the current access data).
struct ChatBackend {
    QTemporaryDir dir;
    std::unique_ptr<FakeBackend> backend;

    explicit ChatBackend(bool access = true)
        : backend(std::make_unique<FakeBackend>(dir.path()))
    {
        backend->listen();
        ServiceConfig c = ServiceConfig::defaults();
        c.backendUrl = QUrl(backend->baseUrl());
        ServiceConfig::setForTest(c);
        if (access)
            await(AppSettings::instance().saveAccess(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("pw"),
                                                     QStringLiteral("kunde")));
    }
    FakeBackend *operator->() const { return backend.get(); }
};

} // namespace vyl::test
