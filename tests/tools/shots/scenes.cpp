/*
 * Builds the table of pictures and holds the steps that bring the application to each one. A scene
 * brings its own first page, a drive function, or both. Drive functions select a section of the
 * home shell or open a page over it, then press keys; the helpers print a reason before they
 * return false, and the drive function passes that false on. Whatever needs loaded data waits in
 * settle() first, because focus and keys work on the widgets that exist at that moment.
 */
#include "scenes.h"

#include "controls_gallery.h"
#include "shot_world.h"

#include "../../features/home/shell_fixture.h"
#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "features/radio/radio_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/section_page.h"
#include "features/shared/tv_focus_registry.h"
#include "features/shared/tv_text_field.h"
#include "features/settings/tmdb_hint.h"
#include "support/fake_catalogue.h"

#include <QDeadlineTimer>
#include <QTest>
#include <cstdio>

namespace vyl::shots {

namespace {

using test::frames;

void say(const QString &text)
{
    // The temporary byte array behind qPrintable lives until the end of this statement, which is
    // long enough for fprintf.
    std::fprintf(stderr, "  %s\n", qPrintable(text));
}

// Null while another page covers the shell or the window began with a page of its own. section()
// checks for that; code that runs after a successful section() uses the result unchecked.
HomeShell *shellOf(IptvApp &app)
{
    return qobject_cast<HomeShell *>(app.navigation()->top());
}

// Presses and releases the keys one after another on the focused widget
// (some controls act on the release), letting each take effect.
void keys(IptvApp &app, std::initializer_list<int> list)
{
    for (int k : list) {
        // Looked up again for each key, since the key before may have moved the focus or opened a
        // page. Without a focused widget the application window gets the key.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &app, Qt::Key(k));
        // Each key costs three frames and at least 120 ms, so a scene that presses three keys
        // spends 360 ms or more here.
        frames(3);
        QTest::qWait(120);
    }
}

// What section() does after the section is shown. None returns without waiting for loads; the
// other two settle first and then enter the page.
enum class Focus { None, Content, Categories };

// A section the rail and the bar do not list is reached as a user reaches
// it: by OK on its entry of the more page, which hands the focus to it.
bool chooseOnMorePage(SceneRun &run, Section s)
{
    // Not checked for null: section() has done so before it calls this.
    HomeShell *shell = shellOf(run.app);
    shell->select(Section::Weitere);
    frames(5);
    QWidget *more = shell->pageAt(Section::Weitere);
    // Entries are found by object name, which is built from the section's index: index 7 would be
    // "weitere-7".
    auto *entry = more ? more->findChild<QWidget *>(QStringLiteral("weitere-%1").arg(sectionIndex(s))) : nullptr;
    if (!entry) {
        say(QStringLiteral("the more page lists no entry for section %1").arg(sectionIndex(s)));
        return false;
    }
    // The focus is set straight on the entry instead of walking to it, because keys() sends Return
    // to whatever widget has the focus.
    entry->setFocus(Qt::OtherFocusReason);
    keys(run.app, {Qt::Key_Return});
    // A key press reports no result, so the shell's index tells whether the entry really opened
    // its section.
    if (shell->index() != sectionIndex(s)) {
        say(QStringLiteral("OK on the more page did not open section %1").arg(sectionIndex(s)));
        return false;
    }
    return true;
}

// Shows a section of the home shell; moves the focus into its content or
// its category list when asked.
bool section(SceneRun &run, Section s, Focus focus = Focus::None)
{
    HomeShell *shell = shellOf(run.app);
    if (!shell) {
        say(QStringLiteral("the home shell is not the top page"));
        return false;
    }
    // select() alone is enough for sections the rail or bar lists; the others take the detour over
    // the more page, which can fail.
    if (!reachedThroughMore(s)) {
        shell->select(s);
    } else if (!chooseOnMorePage(run, s)) {
        return false;
    }
    frames(5);
    if (focus == Focus::None)
        return true;
    // Entering needs the loaded content. The result is ignored on purpose of the next step: even
    // after a timeout, whether the focus can enter decides the outcome.
    settle(&run.app);
    // Null when the section's page is no SectionPage. That counts as not entered, like a page that
    // refuses the focus.
    auto *page = qobject_cast<SectionPage *>(shell->pageAt(s));
    const bool entered = page && (focus == Focus::Content ? page->enterContent() : page->enterCategories());
    // Outside TV mode a section may keep its categories in a menu that keys
    // do not enter: the picture then shows the section as it is.
    if (!entered && focus == Focus::Categories && !AppSettings::instance().tvMode)
        return true;
    if (!entered)
        say(QStringLiteral("the focus did not enter the section's %1")
                .arg(focus == Focus::Content ? QStringLiteral("content") : QStringLiteral("categories")));
    return entered;
}

// Opens a page of the route table over the top page.
bool open(SceneRun &run, QWidget *page)
{
    // Checked first, so that neither routes::open nor setFocus gets a null page.
    if (!page) {
        say(QStringLiteral("the route gave no page"));
        return false;
    }
    routes::open(run.app.navigation()->top(), page);
    frames(5);
    // Compared by pointer after five frames: the scene goes on only if this very page is on top,
    // not the shell or a dialog in its place.
    if (run.app.navigation()->top() != page) {
        say(QStringLiteral("the page did not become the top page"));
        return false;
    }
    // keys() follows the focus widget, so the page takes the focus before the scene presses
    // anything.
    page->setFocus();
    return true;
}

// Turns a function that makes a page into a drive function. The page is made when the scene runs,
// not when the table is built, so it can use the run's world and state. The function is captured
// by value because the scene outlives this call.
std::function<bool(SceneRun &)> opens(std::function<QWidget *(SceneRun &)> page)
{
    return [page](SceneRun &run) { return open(run, page(run)); };
}

// Makes a scene for a section without a first page of its own, so it starts in the home shell.
// With a focus other than None the keys begin where the page put the focus; with None they go to
// whatever has it.
Scene shellScene(const QString &name, Section s, bool gl = false, Focus focus = Focus::None,
                 std::initializer_list<int> pressed = {})
{
    // An initializer_list does not own its elements: they are gone after the call, long before the
    // scene runs. The copy in a QList is what the lambda keeps.
    const QList<int> list(pressed);
    return {name, gl, {}, [s, focus, list](SceneRun &run) {
                if (!section(run, s, focus))
                    return false;
                // One call per key, since keys() takes an initializer_list, which cannot be made
                // from a list at run time. The waits are the same as for one call with several
                // keys.
                for (int k : list)
                    keys(run.app, {k});
                return true;
            }};
}

// The pages below the settings menu, each over the shell.
QList<Scene> settingsScenes()
{
    using routes::Settings;
    const QList<std::pair<const char *, Settings>> pages{
        {"recordings-folder", Settings::RecordingsFolder},
        {"extra-content", Settings::ExtraContent},
        {"help", Settings::Help},
        {"categories", Settings::Categories},
        {"access-group", Settings::AccessGroup},
        {"licences", Settings::Licences},
        {"profiles", Settings::Profiles},
        {"support-group", Settings::SupportGroup},
        {"playback-group", Settings::PlaybackGroup},
        {"access", Settings::Access},
        {"controls", Settings::Controls},
        {"video-scale", Settings::VideoScale},
        {"buffer", Settings::Buffer},
        {"autostart", Settings::Autostart},
        {"tmdb", Settings::Tmdb},
        {"vpn", Settings::Vpn},
        {"problem-report", Settings::ProblemReport},
        {"benchmark", Settings::Benchmark},
    };
    QList<Scene> out;
    // Each pair becomes one scene: "vpn" gives "settings-vpn", which opens Settings::Vpn over the
    // shell. Benchmark is the one entry marked as drawing with OpenGL.
    for (const auto &[name, page] : pages)
        out.append({QStringLiteral("settings-") + QLatin1String(name), page == Settings::Benchmark, {},
                    opens([page](SceneRun &) { return routes::settings(page); })});
    return out;
}

// Only stores names, flags and functions. Pages, profiles and stations come into being when a
// scene's function is called, so building the table needs no window and no running fakes.
QList<Scene> makeTable()
{
    // Shared by the start scenes, which differ only in their language.
    const auto start = [](SceneRun &run) { return section(run, Section::Start); };
    const auto livePreview = [](SceneRun &run) {
        if (!section(run, Section::Live, Focus::Content))
            return false;
        // Pressed after section() has settled and entered the content, so that Down moves within
        // the loaded section and Return acts on an item there.
        keys(run.app, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        QTest::qWait(1500); // the preview starts playing
        return true;
    };
    QList<Scene> t{
        // Start-up.
        {QStringLiteral("setup"), false, [] { return routes::setup(); }, {}},
        {QStringLiteral("profile-picker"), false,
         [] {
             // Each profile is awaited, so both exist before the picker is built. They come on top
             // of the profile the state starts with.
             test::await(ProfileManager::instance().createProfile(QStringLiteral("Papa"), false));
             test::await(ProfileManager::instance().createProfile(QStringLiteral("Mia"), true));
             return routes::profilePicker();
         },
         {}},
        // The sections of the home shell.
        {QStringLiteral("start"), false, {}, start, {}, true},
        {QStringLiteral("start-fr"), false, {}, start, QStringLiteral("fr"), true},
        {QStringLiteral("start-ar"), false, {}, start, QStringLiteral("ar"), true},
        {QStringLiteral("start-zh"), false, {}, start, QStringLiteral("zh"), true},
        {QStringLiteral("pin-dialog"), false,
         [] {
             // The PIN has to be set before the picker is built and before Return is pressed.
             // first() needs a profile in the list, which the state's start provides.
             ProfileManager::instance().profiles.first().setPin(QStringLiteral("4711"));
             return routes::profilePicker();
         },
         [](SceneRun &run) {
             keys(run.app, {Qt::Key_Return});
             return true;
         }},
        shellScene(QStringLiteral("live"), Section::Live, true),
        {QStringLiteral("live-preview"), true, {}, livePreview},
        {QStringLiteral("live-preview-ar"), true, {}, livePreview, QStringLiteral("ar")},
        shellScene(QStringLiteral("live-categories"), Section::Live, true, Focus::Categories,
                   {Qt::Key_Down, Qt::Key_Down}),
        shellScene(QStringLiteral("movies"), Section::Vod),
        shellScene(QStringLiteral("movies-categories"), Section::Vod, false, Focus::Categories,
                   {Qt::Key_Down, Qt::Key_Down}),
        {QStringLiteral("movies-focus"), false, {},
         [](SceneRun &run) {
             // Entering the content also waits for the loads, so the arrow keys find the movies in
             // place.
             if (!section(run, Section::Vod, Focus::Content))
                 return false;
             keys(run.app, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down});
             return true;
         }},
        shellScene(QStringLiteral("series"), Section::Series),
        {QStringLiteral("search"), false, {},
         [](SceneRun &run) {
             if (!section(run, Section::Search))
                 return false;
             // section() without a focus returns before the loads end, so the wait is done here
             // before the field is looked up.
             settle(&run.app);
             auto *field = shellOf(run.app)->pageAt(Section::Search)->findChild<TvTextField *>();
             if (!field) {
                 say(QStringLiteral("the search page has no text field"));
                 return false;
             }
             field->setFocus();
             // The focus widget is asked for again with each letter, because starting to edit may
             // hand the focus to another widget.
             for (const QChar c : QStringLiteral("meer")) // the first letter starts editing
                 QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
             QTest::qWait(800); // the search starts after a pause in typing
             return true;
         }},
        shellScene(QStringLiteral("recordings"), Section::Recordings),
        shellScene(QStringLiteral("recordings-delete"), Section::Recordings, false, Focus::Content,
                   {Qt::Key_Delete}),
        shellScene(QStringLiteral("radio"), Section::Radio),
        {QStringLiteral("radio-groups"), false, {},
         [](SceneRun &run) {
             // Two stations in a group and one without: the group list shows
             // (beside the stations in TV mode, in the opened drawer otherwise).
             auto &mine = MyRadioStations::instance();
             const QString profile = ProfileManager::instance().active().id;
             // Holds three stations: mid(0, 2) puts the first two into "Pop", and at(2) adds the
             // third without a group. A shorter list would break at(2).
             const QList<RadioStation> list = run.world.stations();
             // The store is loaded and filled, step by step, before the section opens, so that the
             // page finds the groups when it is shown.
             test::await(mine.init());
             test::await(mine.uebernehmen(profile, list.mid(0, 2), QStringLiteral("Pop")));
             test::await(mine.hinzufuegen(profile, list.at(2)));
             if (!section(run, Section::Radio, Focus::Content))
                 return false;
             auto *page = qobject_cast<RadioScreen *>(shellOf(run.app)->pageAt(Section::Radio));
             if (!page) {
                 say(QStringLiteral("the radio section shows no radio page"));
                 return false;
             }
             if (!AppSettings::instance().tvMode)
                 page->openDrawer();
             settle(&run.app);
             return true;
         }},
        shellScene(QStringLiteral("library"), Section::Library),
        shellScene(QStringLiteral("settings"), Section::Settings),
        shellScene(QStringLiteral("more"), Section::Weitere),
        // Pages over the shell.
        {QStringLiteral("live-player"), true, {},
         opens([](SceneRun &run) { return routes::livePlayer(run.world.channels(3), 0, run.world.channels(12)); })},
        {QStringLiteral("live-player-bar"), true, {},
         [](SceneRun &run) {
             if (!open(run, routes::livePlayer(run.world.channels(3), 0, run.world.channels(12))))
                 return false;
             // The player gets 1.5 s to start before Return is pressed; keys() itself would wait
             // only after the key.
             QTest::qWait(1500);
             keys(run.app, {Qt::Key_Return});
             return true;
         }},
        {QStringLiteral("guide"), false, {},
         opens([](SceneRun &run) {
             // channels() numbers its records with channelId(0) upwards, so channelId(2) names the
             // third of the 30 channels handed over.
             return routes::guide(run.world.channels(30), test::FakeCatalogue::channelId(2));
         })},
        {QStringLiteral("guide-ar"), false, {},
         opens([](SceneRun &run) {
             return routes::guide(run.world.channels(30), test::FakeCatalogue::channelId(2));
         }),
         QStringLiteral("ar")},
        {QStringLiteral("guide-programme"), false, {},
         [](SceneRun &run) {
             if (!open(run, routes::guide(run.world.channels(30), test::FakeCatalogue::channelId(2))))
                 return false;
             settle(&run.app);
             // Steps down until the grid has the focus, so the scene does not depend on how many
             // stops lie above it: with the grid as third stop, three presses do. Twelve presses
             // are the limit, which keeps a focus that is stuck from looping forever.
             for (int i = 0; i < 12 && test::focusName() != QLatin1String("epg-grid"); ++i)
                 keys(run.app, {Qt::Key_Down});
             if (test::focusName() != QLatin1String("epg-grid")) {
                 say(QStringLiteral("the focus did not reach the guide's grid"));
                 return false;
             }
             // Right moves within the grid, and Return then acts on the programme reached there.
             keys(run.app, {Qt::Key_Right, Qt::Key_Return});
             return true;
         }},
        {QStringLiteral("movie"), false, {}, opens([](SceneRun &run) { return routes::movie(run.world.movie(3)); })},
        {QStringLiteral("film-player"), true, {},
         [](SceneRun &run) {
             // Takes the same movie as the "movie" scene; the second argument makes the film start
             // without a key press.
             if (!open(run, routes::movie(run.world.movie(3), true)))
                 return false;
             QTest::qWait(2500); // the film starts
             return true;
         }},
        {QStringLiteral("series-page"), true, {},
         opens([](SceneRun &run) { return routes::series(run.world.series(1)); })},
        {QStringLiteral("person"), false, {}, opens([](SceneRun &run) { return routes::person(run.world.person()); })},
        {QStringLiteral("trailer"), false, {},
         opens([](SceneRun &) {
             return routes::trailer(QStringLiteral("Der Berg"), QStringLiteral("good"));
         })},
        {QStringLiteral("file-player"), true, {},
         [](SceneRun &run) {
             // The recording is a file in this state's own data folder, so it exists only as long
             // as the state does.
             if (!open(run, routes::filePlayer(run.state.recording())))
                 return false;
             QTest::qWait(1500);
             return true;
         }},
        {QStringLiteral("radio-player"), true, {},
         [](SceneRun &run) {
             if (!open(run, routes::radioPlayer(run.world.stations(), 0)))
                 return false;
             QTest::qWait(1500);
             return true;
         }},
        {QStringLiteral("radio-add-station"), false, {}, opens([](SceneRun &) { return routes::radioAddStation(); })},
        {QStringLiteral("folder-picker"), false, {},
         opens([](SceneRun &) { return routes::folderPicker(QStringLiteral("Recordings folder")); })},
        {QStringLiteral("tmdb-hint"), false, {},
         [](SceneRun &run) {
             // The hint is offered while no key is set.
             AppSettings::instance().tmdbApiKey.clear();
             // Both values matter: the state starts with a key set, and a hint already marked as
             // shown would not come again.
             AppSettings::instance().tmdbHintShown = false;
             TmdbHint::maybeShow(run.app.navigation()->top());
             frames(10);
             return true;
         }},
        {QStringLiteral("support-chat"), false, {}, opens([](SceneRun &) { return routes::supportChat(); })},
        {QStringLiteral("pair-send"), false, {}, opens([](SceneRun &) { return routes::pairSend(); })},
        {QStringLiteral("pair-receive"), false, {}, opens([](SceneRun &) { return routes::pairReceive(); })},
    };
    t += settingsScenes();
    // The shared controls on their own.
    t.append({QStringLiteral("controls-gallery"), false, [] { return controlsGallery(); },
              [](SceneRun &run) {
                  // The gallery is the window's first page and there is no home shell, so
                  // section() cannot be used; the focus registry enters the column registered as
                  // "vod" instead.
                  if (!TvFocusRegistry::enterCategory(QStringLiteral("vod"))) {
                      say(QStringLiteral("the category column took no focus"));
                      return false;
                  }
                  keys(run.app, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
                  return true;
              }});
    return t;
}

} // namespace

const QList<Scene> &sceneTable()
{
    // Built at the first call and kept until the program ends, so references to the table and its
    // scenes stay valid.
    static const QList<Scene> table = makeTable();
    return table;
}

// Takes at least 1.2 s even when nothing loads, since the wait for pictures is unconditional. The
// 30 s limit covers the loads alone.
bool settle(QWidget *window)
{
    QDeadlineTimer deadline(30000);
    // The loaders are collected anew at each check, because pages can create and delete them while
    // events run; a list kept from before could hold dangling pointers.
    auto busy = [window] {
        const QList<PageLoader *> loaders = window->findChildren<PageLoader *>();
        return std::any_of(loaders.begin(), loaders.end(), [](PageLoader *l) { return l->running(); });
    };
    // A page just opened may start its loads only once events run. Without these frames the first
    // check could find nothing busy and end the wait too early.
    frames(5);
    while (busy() && !deadline.hasExpired())
        QTest::qWait(50);
    // Taken before the wait for pictures, so a load that starts during those 1.2 s does not change
    // the result.
    const bool idle = !busy();
    // Pictures, focus frames and fades arrive after the data.
    QTest::qWait(1200);
    frames(5);
    return idle;
}

} // namespace vyl::shots
