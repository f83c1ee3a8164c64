#pragma once

// Shared set-up of the movie and series list tests: a temporary data folder,
// the services in their start state, one profile and a fake provider whose
// account is stored as the active source.

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "features/shared/page_load.h"
#include "features/shared/catalogue_grid_page.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QFile>
#include <QTest>
#include <memory>

namespace vyl::test {

struct ListEnv {
    TempAppFolder folder;
    std::unique_ptr<FakeProvider> provider;

    explicit ListEnv(CatalogueSizes sizes = {}, bool tv = false)
    {
        resetUiServices(tv);
        await(ProfileManager::instance().init());
        await(CrashLog::init());
        provider = std::make_unique<FakeProvider>(sizes);
        provider->listen();
        await(AppSettings::instance().saveAccess(provider->baseUrl(), provider->password(), provider->username()));
        // The stock and library forget their lists on the next request after
        // a settings change; start from nothing in any case.
        KategorieBestand::resetForTest();
        VodLibrary::resetForTest();
    }
    ~ListEnv()
    {
        closeOpenDialogs();
        LocaleController::instance().setValue(std::nullopt);
    }
    QString crashLog() const { return crashLogText(); }
};

// Shows the page and waits until its first load ended.
template <typename Page>
std::unique_ptr<Page> openPage(QSize size = QSize(1280, 720))
{
    auto page = std::make_unique<Page>();
    page->resize(size);
    page->show();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(page->loader()->view()->state() != LoadView::State::Loading, 20000); }();
    return page;
}

inline AppDialog *openDialog(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

} // namespace vyl::test
