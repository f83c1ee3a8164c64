/*
 * Runs one set of local fake servers for all pictures and gives each picture a freshly reset
 * application that uses them. ShotWorld::start() has to succeed before a ShotState is made,
 * because the state takes its addresses and login from the running servers. The scenes then ask
 * the world for records to open pages with; most of these are put together here from the fake
 * catalogue, while movies come through the application's own library and so need a live ShotState.
 */
#include "shot_world.h"

#include "../../features/home/shell_fixture.h"
#include "core/config/service_config.h"
#include "core/library/private_library.h"
#include "core/profiles/profile_manager.h"
#include "player/mpv_player_controller.h"
#include "support/fake_backend.h"
#include "support/fake_catalogue.h"
#include "support/fake_library_share.h"
#include "support/fake_provider.h"
#include "support/fake_radio.h"
#include "support/fake_tmdb.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDir>
#include <QFile>

namespace vyl::shots {

ShotWorld::ShotWorld() = default;
// Defined here, where the fakes are complete types: the unique_ptr members cannot delete classes
// the header only declares.
ShotWorld::~ShotWorld() = default;

// Expects a non-null error. After a failure, servers already created stay with this object and go
// with it.
bool ShotWorld::start(QString *error)
{
    // The media come first, since the demo share below is filled from the clip. The second
    // preparation is skipped if the first fails, so its reason stays in *error.
    if (!test::FakeProvider::prepareMedia(error) || !test::FakeIcyStreams::prepareMedia(error))
        return false;
    m_provider = std::make_unique<test::FakeProvider>();
    m_tmdb = std::make_unique<test::FakeTmdb>();
    // The backend accepts the app token of the test configuration.
    m_backend = std::make_unique<test::FakeBackend>(m_backendDir.path(),
                                                    test::SyncInstallations::testConfig(QString()).appToken);
    m_streams = std::make_unique<test::FakeIcyStreams>();
    m_share = std::make_unique<test::FakeLibraryShare>();
    m_share->fillDemo(test::FakeProvider::clipPath());
    if (!m_provider->listen() || !m_tmdb->listen() || !m_backend->listen() || !m_streams->listen() ||
        !m_share->listen()) {
        *error = QStringLiteral("a fake server found no free port on 127.0.0.1");
        return false;
    }
    // The directory is given the streams' address, so it can be made only once they listen.
    m_radio = std::make_unique<test::FakeRadioDirectory>(m_streams->baseUrl());
    if (!m_radio->listen()) {
        *error = QStringLiteral("the fake radio directory found no free port on 127.0.0.1");
        return false;
    }
    // Read once, at the first metadata request.
    qputenv("VYL_TMDB_HOST", m_tmdb->baseUrl().toUtf8());
    // No sound device and no GPU decoding probes on a build machine.
    MpvPlayerController::setEngineOverrides({{QStringLiteral("ao"), QStringLiteral("null")},
                                             {QStringLiteral("hwdec"), QStringLiteral("no")}});
    return true;
}

LiveChannelList ShotWorld::channels(int count) const
{
    const test::FakeCatalogue &c = m_provider->catalogue();
    LiveChannelList out;
    // The id and the logo follow from the index, and all channels share one category. The last
    // field is true for every fourth channel: with a count of 12, for indexes 0, 4 and 8. A count
    // of 0 gives an empty list.
    for (int i = 0; i < count; ++i) {
        const int id = test::FakeCatalogue::channelId(i);
        out.append(LiveChannel::make({id, c.channelName(i),
                                      m_provider->baseUrl() + QStringLiteral("/live/%1/%2/%3.ts")
                                                                  .arg(m_provider->username(), m_provider->password())
                                                                  .arg(id),
                                      c.imageBase() + QStringLiteral("logos/%1.png").arg(id),
                                      test::FakeCatalogue::liveCategoryId(0), i % 4 == 0}));
    }
    return out;
}

VodItemPtr ShotWorld::movie(int index) const
{
    // Blocks until the application's library has answered, from the source that the current
    // ShotState has set.
    const VodItemList all = test::await(VodLibrary::instance().get());
    const int id = test::FakeCatalogue::movieId(index);
    for (const VodItemPtr &m : all)
        if (m->streamId == id)
            return m;
    // An unknown id falls back to the first movie; null comes back only when the library is empty.
    return all.isEmpty() ? nullptr : all.first();
}

// Built by hand without asking the library. Id, title and cover depend on the index, while year
// and plot are the same for every series.
SeriesItemPtr ShotWorld::series(int index) const
{
    SeriesItem s;
    s.seriesId = test::FakeCatalogue::seriesId(index);
    s.name = m_provider->catalogue().seriesTitle(index);
    s.year = 2018;
    s.plot = QStringLiteral("Two families share a lighthouse on a stormy coast, and one winter changes everything.");
    s.cover = m_provider->catalogue().imageBase() + QStringLiteral("covers/%1.jpg").arg(s.seriesId);
    return SeriesItem::make(s);
}

PersonPtr ShotWorld::person() const
{
    return Person::make({1, QStringLiteral("Anna Berger"), QStringLiteral("Kommissarin"), {}});
}

QList<RadioStation> ShotWorld::stations() const
{
    QList<RadioStation> out;
    const QStringList names{QStringLiteral("Radio Eins"), QStringLiteral("Klassik am Morgen"),
                            QStringLiteral("Jazz Nacht")};
    // Counts from 1 for the ids and stream addresses but from 0 in the names, hence n - 1:
    // "uuid-1" is "Radio Eins". The radio-groups scene relies on getting three stations.
    for (int n = 1; n <= names.size(); ++n) {
        RadioStation s;
        s.stationuuid = QStringLiteral("uuid-%1").arg(n);
        s.name = names.at(n - 1);
        s.url = m_streams->stationUrl(n);
        s.bitrate = 128;
        s.codec = QStringLiteral("mp3");
        out.append(s);
    }
    return out;
}

// The folder is made in the initialiser list, so it is in place before the body resets and starts
// the services.
ShotState::ShotState(const ShotWorld &world, bool tv) : m_folder(std::make_unique<test::TempAppFolder>())
{
    test::resetUiServices(tv);
    test::await(ProfileManager::instance().init());
    test::await(CrashLog::init());
    AppSettings &s = AppSettings::instance();
    s.xtreamHost = world.m_provider->baseUrl();
    s.xtreamUsername = world.m_provider->username();
    s.xtreamPassword = world.m_provider->password();
    s.tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Starts from the test configuration, then replaces the radio directory and the chat
    // information; setForTest gets it once it is complete.
    ServiceConfig config = test::SyncInstallations::testConfig(world.m_backend->baseUrl());
    config.radioDirectory = world.m_radio->bases();
    config.chatInfo = ServiceConfig::defaults().chatInfo;
    ServiceConfig::setForTest(config);
    // With an empty handler, a request to quit from the shell has no effect on the run.
    HomeShell::quitHandler() = [] {};
    // One recording in the recordings folder.
    const QString folder = QDir(m_folder->root()).filePath(QStringLiteral("rec"));
    // QFile::copy creates no folders and does not overwrite, so the folder is made first; being
    // fresh, it holds no older copy.
    QDir().mkpath(folder);
    s.recordingsPath = folder;
    m_recording = QDir(folder).filePath(QStringLiteral("Das Erste - Tatort_2024-05-01_20-05.ts"));
    QFile::copy(test::FakeProvider::clipPath(), m_recording);
    PrivateLibrary &library = PrivateLibrary::instance();
    test::await(library.init());
    // The category comes before the source, which is attached by the category's id.
    const PrivateCategory films = test::await(library.addCategory(false, PrivateKind::Video, QStringLiteral("Filme")));
    test::await(library.addNetworkSource(films.id, world.m_share->folderUrl(QStringLiteral("filme")), {}, {}));
}

// The body runs before the members are destroyed, so dialogs, guide requests and services end
// while the data folder still exists. The last frames let events still queued run in that time
// too.
ShotState::~ShotState()
{
    test::closeOpenDialogs();
    test::endGuideRequests();
    test::resetUiServices();
    test::frames(10);
}

QString ShotState::root() const
{
    return m_folder->root();
}

} // namespace vyl::shots
