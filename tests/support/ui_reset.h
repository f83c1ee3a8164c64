#pragma once

// For tests of screens (they link the UI layer): one call that puts every
// process-wide service a screen may meet back into its start state, so a
// fixture neither lists them one by one nor forgets one that a later
// screen starts to use. Header-only: the support library itself links only
// the core layer.

#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/vod_library.h"
#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/category_order_store.h"
#include "core/config/service_config.h"
#include "core/epg/epg_repository.h"
#include "core/images/image_cache.h"
#include "core/metadata/metadata_bootstrap.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/workload_gate.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/active_section.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/online/sync_service.h"
#include "core/update/update_service.h"
#include "core/utils/app_lifecycle.h"
#include "core/xtream/account_status.h"
#include "features/home/home_shell.h"
#include "features/shared/app_dialog.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/locale_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>

namespace vyl::test {

// Closes every open dialog (their awaiting callers complete) and lets the
// deferred deletions run.
inline void closeOpenDialogs()
{
    for (AppDialog *d : AppDialog::openDialogs())
        d->closeWith(std::nullopt);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The start state of every process-wide service of the UI: settings (TV
// mode as given), branding, the image cache, profiles (none loaded),
// category order, active section,
// the services of updates, support, synchronisation, remote help and the
// account status, the category stock, the movie library, the preload amount
// and the programme guide, the workload gate, the metadata workers and their
// start, the lifecycle observers, the focus registry, the shell's
// rail hooks and quit handler, and the language (English, so texts are
// predictable). Open dialogs are closed first.
inline void resetUiServices(bool tvMode = false)
{
    closeOpenDialogs();
    AppSettings::resetForTest();
    AppSettings::instance().tvMode = tvMode;
    Branding::resetForTest();
    ImageCache::resetForTest();
    ProfileManager::instance().resetForTest();
    CategoryOrderStore::instance().resetForTest();
    ActiveSection::resetForTest();
    UpdateService::instance().resetForTest();
    SupportService::instance().resetForTest();
    SyncService::instance().resetForTest();
    ServiceConfig::resetForTest();
    RemoteService::instance().setActive(false);
    AccountStatus::resetForTest();
    KategorieBestand::resetForTest();
    VodLibrary::resetForTest();
    VorladeMenge::resetForTest();
    EpgRepository::resetForTest();
    WorkloadGate::resetForTest();
    ReleaseDateWorker::instance().resetForTest();
    SeriesFskWorker::instance().resetForTest();
    MetadataBootstrap::resetForTest();
    AppLifecycle::resetForTest();
    TvFocusRegistry::resetForTest();
    showAndFocusRailHook = nullptr;
    showAndFocusRailTopHook = nullptr;
    HomeShell::quitHandler() = nullptr;
    LocaleController::instance().setValue(QStringLiteral("en"));
}

} // namespace vyl::test
