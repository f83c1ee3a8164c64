#pragma once

#include "../home/shell_fixture.h"

#include "core/catalogue/vod_library.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"

#include <QScreen>
#include <memory>

namespace vyl::test {

// The movies of the fake catalogue were added from 1'600'000'000 s on, one
// every 37 s: one hour after the last one, all of them are new within a day.
inline qint64 afterCatalogueAdded(int movies)
{
    return (1'600'000'000LL + qint64(movies) * 37 + 3600) * 1000;
}

// Settings, one profile and a fake provider as the active Xtream source,
// with a manual clock; the new-items tracker and the age-rating cache start
// empty.
struct StartEnv {
    ShellEnv shell;
    ManualClock clock;
    FakeProvider provider;

    explicit StartEnv(bool tv = false, CatalogueSizes sizes = {})
        : shell(tv, true), clock(afterCatalogueAdded(sizes.movies)), provider(sizes)
    {
        NewItemsTracker::instance().resetForTest();
        FskCache::instance().resetForTest();
        provider.listen();
        await(AppSettings::instance().saveAccess(provider.baseUrl(), provider.password(), provider.username()));
        VodLibrary::resetForTest();
    }
    ~StartEnv()
    {
        NewItemsTracker::instance().resetForTest();
        FskCache::instance().resetForTest();
    }
    Profile &profile() { return ProfileManager::instance().profiles.first(); }

    // The tracker as the catalogue sync leaves it (the tile page does not
    // sync by itself).
    void syncTracker()
    {
        const VodItemList movies = await(VodLibrary::instance().get());
        QHash<int, std::optional<QDateTime>> added;
        for (const VodItemPtr &m : movies)
            added.insert(m->streamId, m->added.isValid() ? std::optional<QDateTime>(m->added) : std::nullopt);
        await(NewItemsTracker::instance().syncVod(added, QStringLiteral("acct")));
    }
};

} // namespace vyl::test
