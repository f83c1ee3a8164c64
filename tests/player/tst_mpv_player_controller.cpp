/*
 * Exercises the player controller against a real libmpv engine, with local clips, a small HTTP
 * server and a fake provider as sources. A test usually builds a controller, awaits init(),
 * attaches signal spies, awaits open(), waits for playback and ends with dispose(). Results are
 * read from the spies, from the engine's own properties and from the text of the crash log. The
 * mpv functions defined near the top stand in front of libmpv's, so that one test can count
 * blocking calls on the UI thread. Engine overrides, the sound output memory and the settings
 * belong to the process, so a test that changes them has to put them back for those that follow.
 */
#include "core/config/app_settings.h"
#include "core/player/sound_output_memory.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/redact.h"
#include "media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/engine_property.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <dlfcn.h>
#include <mpv/client.h>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

// Counts the engine calls that wait for its core, made on the UI thread
// while counting is on (the engine's own functions below pass every call
// through).
std::atomic<bool> countingWaits{false};
std::atomic<int> waitingCalls{0};

// Records a call only while counting is on and only from the application's own thread; the
// engine's calls made on worker threads are allowed to wait. The instance check comes before
// qApp->thread(), which would otherwise go through a null pointer when no application object
// exists. The name is printed so that a failing count can be traced to its property or command.
void noteWaitingCall(const char *name)
{
    if (countingWaits && QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
        ++waitingCalls;
        qInfo("engine call that waits for the core: %s", name);
    }
}

template<typename F>
F engineFunction(const char *name)
{
    // RTLD_NEXT looks for the symbol in the libraries after this executable and so finds libmpv's
    // function. A lookup that started at the executable would return the wrapper itself, and its
    // call to real() would recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

// Has exactly libmpv's C name and signature, so calls from the controller bind to this definition
// first. The same holds for the four wrappers below: note the call, then hand on the arguments and
// the result unchanged.
int mpv_set_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    // Looked up once, on the first call. C++ makes the initialisation of a local static
    // thread-safe, which matters because engine calls may come from several threads.
    static const auto real = engineFunction<int (*)(mpv_handle *, const char *, mpv_format, void *)>("mpv_set_property");
    noteWaitingCall(name);
    return real(ctx, name, format, data);
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data)
{
    static const auto real = engineFunction<int (*)(mpv_handle *, const char *, const char *)>("mpv_set_property_string");
    noteWaitingCall(name);
    return real(ctx, name, data);
}

int mpv_get_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    static const auto real = engineFunction<int (*)(mpv_handle *, const char *, mpv_format, void *)>("mpv_get_property");
    noteWaitingCall(name);
    return real(ctx, name, format, data);
}

char *mpv_get_property_string(mpv_handle *ctx, const char *name)
{
    static const auto real = engineFunction<char *(*)(mpv_handle *, const char *)>("mpv_get_property_string");
    noteWaitingCall(name);
    return real(ctx, name);
}

int mpv_command(mpv_handle *ctx, const char **args)
{
    static const auto real = engineFunction<int (*)(mpv_handle *, const char **)>("mpv_command");
    // The command's first word serves as its name. A null or empty argument list gets a fixed
    // word, since the name ends up in a %s.
    noteWaitingCall(args && args[0] ? args[0] : "command");
    return real(ctx, args);
}

} // extern "C"

namespace {

// Polls every 20 ms through qWait(), which keeps the event loop running; a plain sleep would hold
// back the events that change the playing state. Returns at once when playback already runs, and
// after ms milliseconds gives whatever the state is then. Tests that expect no playback pass a
// short limit and negate the result.
bool waitPlaying(MpvPlayerController &p, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!p.isPlaying() && t.elapsed() < ms)
        QTest::qWait(20);
    return p.isPlaying();
}

// Awaits the task and turns its outcome into text, so that one QCOMPARE covers both the type of
// the exception and its message. The two fixed answers differ from the expected message, and a
// failing comparison therefore shows which case occurred. It is a template because the
// controller's methods return tasks of different result types.
template<typename T>
QString stateErrorOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (const PlayerStateError &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("other exception");
    }
    return QStringLiteral("no exception");
}

} // namespace

class TestMpvPlayerController : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    test::TestMedia m_media;
    // Shared by the test functions: routes stay registered and the request log keeps growing until
    // clearLog(). A test that examines every request has to clear the log first.
    test::FakeHttpServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        AppSettings::resetForTest();
        // No sound card, no GPU here: null audio, software decoding, and a
        // decoded picture even without a surface.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}});
        QVERIFY(m_server.listen());
        // Makes the fixture's files reachable as /media/<name>, so the same clip can be opened as
        // a local path or over HTTP.
        test::serveFolder(m_server, "/media/", m_media.dir());
        // A failed check in initTestCase() makes Qt Test skip the test functions, so a missing
        // clip shows up here once instead of as a row of playback timeouts.
        QVERIFY(QFileInfo::exists(m_media.ts()));
        QVERIFY(QFileInfo::exists(m_media.mkv()));
    }

    void cleanupTestCase() { PlayerRegistry::resetForTest(); }

    // Switching the picture on never waits for the engine's core, which
    // may be busy for a while (decoding a frame, closing a stream): its
    // settings are queued in order, and a file begun without a picture is
    // loaded again without waiting either (the surface tests show the
    // picture that follows).
    void pictureOnDoesNotWaitForTheEngine()
    {
        // Leaves out the vid override that the other tests use, so the file begins without a
        // picture and surfaceAttached() really has something to switch on.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        MpvPlayerController p;
        test::await(p.init());
        test::await(p.open(m_server.baseUrl() + "/media/" + QFileInfo(m_media.ts()).fileName()));
        QVERIFY(waitPlaying(p));
        // Reset only now, because init() and open() may make waiting calls of their own. The flag
        // encloses the one synchronous call under test; no event loop runs in between that could
        // add calls from elsewhere.
        waitingCalls = 0;
        countingWaits = true;
        p.surfaceAttached();
        countingWaits = false;
        // Restored ahead of the comparison, because a failing QCOMPARE leaves the function at once
        // and later tests would then start their engines without these settings.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}});
        QCOMPARE(waitingCalls.load(), 0);
        // Applied all the same, in order: once the later setting is there,
        // so is the earlier one.
        QTRY_COMPARE(test::engineProperty(p, "sub-visibility"), QStringLiteral("yes"));
        QCOMPARE(test::engineProperty(p, "sub-margin-y"), QStringLiteral("24"));
        test::await(p.dispose());
    }

    // Without an engine each control method has to fail with the same message, both before init()
    // and after dispose(). The errors arrive through the awaited task, except for buildVideo(),
    // which throws directly.
    void stateErrorBeforeInitAndAfterDispose()
    {
        const QString expected = QStringLiteral("PlayerController.init() wurde nicht aufgerufen.");
        MpvPlayerController p;
        QCOMPARE(stateErrorOf(p.open(m_media.ts())), expected);
        QCOMPARE(stateErrorOf(p.play()), expected);
        QCOMPARE(stateErrorOf(p.pause()), expected);
        QCOMPARE(stateErrorOf(p.playOrPause()), expected);
        QCOMPARE(stateErrorOf(p.stop()), expected);
        QCOMPARE(stateErrorOf(p.seek(1s)), expected);
        QCOMPARE(stateErrorOf(p.setVolume(50)), expected);
        QCOMPARE(stateErrorOf(p.setAudioTrack("1")), expected);
        QCOMPARE(stateErrorOf(p.setSubtitleTrack(std::nullopt)), expected);
        QCOMPARE(stateErrorOf(p.setBufferSecs(10)), expected);
        QCOMPARE(stateErrorOf(p.setDeinterlace(true)), expected);
        QCOMPARE(stateErrorOf(p.isInterlaced()), expected);
        QCOMPARE(stateErrorOf(p.videoInfo()), expected);
        try {
            // Returns no task, so stateErrorOf() cannot be used. If it does not throw, QFAIL on
            // the next line ends the test.
            p.buildVideo();
            QFAIL("buildVideo before init must fail");
        } catch (const PlayerStateError &e) {
            QCOMPARE(e.message(), expected);
        }
        test::await(p.dispose()); // harmless without engine
        QCOMPARE(PlayerRegistry::count(), 0);

        // The dispose() without an engine must not use up the controller: init() still works
        // afterwards. The registry follows the engine's life, with a count of 1 from init() until
        // dispose().
        test::await(p.init());
        QCOMPARE(PlayerRegistry::count(), 1);
        test::await(p.setVolume(40));
        test::await(p.dispose());
        QCOMPARE(PlayerRegistry::count(), 0);
        QCOMPARE(stateErrorOf(p.play()), expected);
    }

    void bufferSizeAndSeconds()
    {
        // One MiB per second of buffer, kept between 16 and 192 MiB: 3 s would give 3 MiB and is
        // raised to 16, 30 s and 120 s pass unchanged, and 500 s is cut to 192.
        QCOMPARE(MpvPlayerController::bufferBytesFor(3), qint64(16 * 1048576));
        QCOMPARE(MpvPlayerController::bufferBytesFor(30), qint64(30 * 1048576));
        QCOMPARE(MpvPlayerController::bufferBytesFor(120), qint64(120 * 1048576));
        QCOMPARE(MpvPlayerController::bufferBytesFor(500), qint64(192 * 1048576));

        MpvPlayerController p({.live = true});
        test::await(p.init());
        QCOMPARE(p.bufferSecs(), 30); // nothing learned yet
        // 30 s give 30 MiB, that is 31457280 bytes. The share for the past checked next is an
        // eighth of it, 3932160 bytes.
        QCOMPARE(test::engineProperty(p, "demuxer-max-bytes"), QString::number(30 * 1048576));
        // A live stream's past stays small and borrows no forward room.
        QCOMPARE(test::engineProperty(p, "demuxer-max-back-bytes"), QString::number(30 * 1048576 / 8));
        QCOMPARE(test::engineProperty(p, "demuxer-donate-buffer"), QStringLiteral("no"));
        // Compared as a number, because the engine prints times with decimals and a text
        // comparison would depend on their count.
        QCOMPARE(test::engineProperty(p, "demuxer-readahead-secs").toDouble(), 30.0);
        QCOMPARE(test::engineProperty(p, "demuxer-lavf-probesize"), QStringLiteral("600000"));
        QCOMPARE(test::engineProperty(p, "cache-pause-wait").toDouble(), 2.0);
        // The whitelist stays one value and names no local protocols.
        const QString lavf = test::engineProperty(p, "demuxer-lavf-o");
        // The engine may print the list with or without brackets, and both forms are accepted.
        // Commas also separate the options of demuxer-lavf-o, so the nine names must appear as one
        // unbroken run to prove that the list was not split into separate options.
        QVERIFY2(lavf.contains("protocol_whitelist=[udp,rtp,tcp,tls,data,http,https,crypto,ftp]") ||
                     lavf.contains("protocol_whitelist=udp,rtp,tcp,tls,data,http,https,crypto,ftp"),
                 qPrintable(lavf));
        QVERIFY(lavf.contains("allowed_extensions=ALL"));
        // Searches the whole option text, not just the whitelist. The comma before fd ties the
        // match to the start of a list entry.
        QVERIFY(!lavf.contains("file") && !lavf.contains("content") && !lavf.contains(",fd"));

        // Seconds are held between 3 and 120: 1 becomes 3, 500 becomes 120 and 45 stays. The
        // engine is already running, so this also shows that a change takes effect without a new
        // init(), and that read-ahead and cache length move together.
        for (auto [in, out] : {std::pair{1, 3}, {500, 120}, {45, 45}}) {
            test::await(p.setBufferSecs(in));
            QCOMPARE(test::engineProperty(p, "demuxer-readahead-secs").toDouble(), double(out));
            QCOMPARE(test::engineProperty(p, "cache-secs").toDouble(), double(out));
        }
        test::await(p.dispose());

        // A film keeps as much past as it reads ahead.
        MpvPlayerController film;
        test::await(film.init());
        QCOMPARE(test::engineProperty(film, "demuxer-max-bytes"), QString::number(30 * 1048576));
        QCOMPARE(test::engineProperty(film, "demuxer-max-back-bytes"), QString::number(30 * 1048576));
        QCOMPARE(test::engineProperty(film, "demuxer-donate-buffer"), QStringLiteral("yes"));
        test::await(film.dispose());
    }

    // The decoder's threads are bounded whatever the machine's cores: each
    // keeps pictures of its own while the viewer watches.
    void decoderThreadsAreBounded()
    {
        MpvPlayerController p({.live = true});
        test::await(p.init());
        const int threads = test::engineProperty(p, "vd-lavc-threads").toInt();
        // Zero is refused because it leaves the number to the decoder. An unreadable property
        // fails here too, since toInt() then gives 0.
        QVERIFY2(threads >= 1 && threads <= MpvPlayerController::MaxDecoderThreads,
                 qPrintable(QStringLiteral("the engine decodes with %1 threads (0: one per core)").arg(threads)));
        // One thread more than the machine has cores, up to the cap: 4 cores give 5 threads unless
        // MaxDecoderThreads is lower.
        QCOMPARE(threads, std::min(QThread::idealThreadCount() + 1, MpvPlayerController::MaxDecoderThreads));
        test::await(p.dispose());
    }

    // The engine runs no scripts: none from the disk, and neither the
    // built-in statistics nor the console (each would start a script thread
    // at every engine start).
    void engineRunsNoScripts()
    {
        MpvPlayerController p;
        test::await(p.init());
        for (const char *script : {"stats", "console"}) {
            // script-message-to fails with a negative code when no client of that name exists, so
            // an error here proves that the script is not loaded. The closing nullptr marks the
            // end of the arguments for mpv_command().
            const char *args[] = {"script-message-to", script, "ping", nullptr};
            QVERIFY2(mpv_command(p.engine(), args) < 0, script);
        }
        test::await(p.dispose());
    }

    void playsLocalFileWithTracksPositionAndDuration()
    {
        MpvPlayerController p;
        test::await(p.init());
        // The spies are attached before open(), otherwise the first changes could be missed and
        // the exact count of one playing signal would mean nothing.
        QSignalSpy playing(&p, &PlayerController::playingChanged);
        QSignalSpy duration(&p, &PlayerController::durationChanged);
        QSignalSpy position(&p, &PlayerController::positionChanged);
        QSignalSpy tracks(&p, &PlayerController::tracksChanged);
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        test::await(p.open(m_media.mkv()));
        QVERIFY(waitPlaying(p));
        QCOMPARE(playing.size(), 1); // no value before the first frame
        QCOMPARE(playing.first().first().toBool(), true);
        QTRY_VERIFY(!duration.isEmpty());
        // Durations and positions are in milliseconds. The clip lasts 5 s, and 200 ms of tolerance
        // allow for the container's rounding.
        QVERIFY(qAbs(duration.last().first().toLongLong() - 5000) < 200);
        QTRY_VERIFY_WITH_TIMEOUT(position.size() >= 3, 5000);
        QVERIFY(position.last().first().toLongLong() > 0);
        // Throttled: a few updates per second, not one per frame.
        const int before = position.size();
        QTest::qWait(1000);
        QVERIFY2(position.size() - before <= 6, qPrintable(QString::number(position.size() - before)));

        QTRY_VERIFY(!tracks.isEmpty());
        PlayerTracks t = p.tracks();
        QCOMPARE(t.audio.size(), 2);
        QCOMPARE(t.subtitles.size(), 1);
        // Track ids are text and are counted separately for each kind: the first audio track and
        // the only subtitle track are both "1" in this test.
        QCOMPARE(t.audio[0].id, QStringLiteral("1"));
        QCOMPARE(t.audio[0].language, QStringLiteral("ger"));
        QCOMPARE(t.audio[0].codec, QStringLiteral("ac3"));
        QCOMPARE(t.audio[0].channelsCount, 6);
        QCOMPARE(t.audio[0].label(), QStringLiteral("Deutsch · Dolby Digital 5.1"));
        QCOMPARE(t.audio[1].label(), QStringLiteral("English · AAC Stereo · Kommentar"));
        QCOMPARE(t.subtitles[0].language, QStringLiteral("eng"));
        QVERIFY(!t.subtitles[0].codec); // subtitles carry no audio facts
        QCOMPARE(t.currentAudio, QStringLiteral("1"));

        // Remembered so that the check further down can show that the track changes were
        // themselves published, not merely visible through tracks().
        const int published = tracks.size();
        test::await(p.setAudioTrack("2"));
        QTRY_COMPARE(p.tracks().currentAudio, QStringLiteral("2"));
        test::await(p.setAudioTrack("9")); // not listed: nothing happens
        test::await(p.setSubtitleTrack(QStringLiteral("1")));
        QTRY_COMPARE(p.tracks().currentSubtitle, QStringLiteral("1"));
        // An empty optional turns subtitles off. The audio choice must survive this as well as the
        // unlisted "9" above, which is why currentAudio is compared once more below.
        test::await(p.setSubtitleTrack(std::nullopt));
        QTRY_VERIFY(!p.tracks().currentSubtitle);
        QCOMPARE(p.tracks().currentAudio, QStringLiteral("2"));
        QVERIFY(tracks.size() > published);
        // Nothing changed: nothing is published.
        QTest::qWait(300);
        const int settled = tracks.size();
        // Chooses the track that is already current. The pause before settled was read lets late
        // publications arrive first, so a higher count afterwards can only come from this call.
        test::await(p.setAudioTrack("2"));
        QTest::qWait(300);
        QCOMPARE(tracks.size(), settled);

        // The end of the media is reported once.
        QSignalSpy completed(&p, &PlayerController::completedChanged);
        // Jumps to half a second before the end of the 5 s clip, so the test needs not sit through
        // the whole of it.
        test::await(p.seek(4500ms));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().first().toBool(), 5000);
        QTRY_VERIFY(!p.isPlaying());
        QCOMPARE(errors.size(), 0);
        test::await(p.dispose());
    }

    // A sound output that cannot open is a warning: playback goes on without
    // sound, also while the picture is not yet attached (no video chain yet).
    void failingSoundOutputKeepsPlaying_data()
    {
        // Qt Test runs the function of the same name without _data once for each row, so film and
        // live mode go through identical steps.
        QTest::addColumn<bool>("live");
        QTest::newRow("film") << false;
        QTest::newRow("live") << true;
    }
    void failingSoundOutputKeepsPlaying()
    {
        QFETCH(bool, live);
        // Names an ALSA device that does not exist to force the failure, and switches video off so
        // that neither sound nor picture output is there to drive playback.
        MpvPlayerController::setEngineOverrides(
            {{"ao", "alsa"}, {"audio-device", "alsa/vyl-no-such-device"}, {"hwdec", "no"}, {"vid", "no"}});
        // The overrides are static and outlive this controller. The guard puts them back even when
        // a failing check leaves the function early.
        auto restore = qScopeGuard(
            [] { MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}}); });
        MpvPlayerController p({.live = live});
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        QSignalSpy position(&p, &PlayerController::positionChanged);
        test::await(p.open(m_media.ts()));
        QVERIFY2(waitPlaying(p, 20000), qPrintable(errors.isEmpty() ? "not playing" : errors.first().first().toString()));
        // A position beyond 500 ms shows that time really advances; the playing state alone could
        // be set while playback stands still.
        QTRY_VERIFY_WITH_TIMEOUT(!position.isEmpty() && position.last().first().toLongLong() > 500, 20000);
        QVERIFY(p.isPlaying());
        QTest::qWait(1500); // longer than the error grace
        // The message tests for an empty list first, because first() must not be called on one.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
        test::await(p.dispose());
    }

    // The first engine that plays sound teaches the process its output;
    // later engines start with it, and one whose known output no longer
    // opens goes on through the usual order and teaches the new answer.
    void soundOutputLearnedOnceServesLaterEngines()
    {
        // No ao override here: the engine has to choose an output by itself, or there would be
        // nothing to learn.
        MpvPlayerController::setEngineOverrides({{"hwdec", "no"}, {"vid", "no"}});
        auto restore = qScopeGuard([] {
            MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}});
            SoundOutputMemory::instance().forget();
        });
        auto &memory = SoundOutputMemory::instance();
        // The memory is one object for the whole process and may hold an answer from earlier
        // engines. Without this the wait for a known output could pass before the first engine had
        // taught anything.
        memory.forget();
        const auto playOnce = [this](MpvPlayerController &p) {
            test::await(p.init());
            test::await(p.open(m_media.ts()));
            return waitPlaying(p, 20000);
        };
        MpvPlayerController first;
        QVERIFY2(playOnce(first), "first engine not playing");
        QTRY_VERIFY_WITH_TIMEOUT(!memory.known().isEmpty(), 20000);
        QCOMPARE(test::engineProperty(first, "current-ao"), memory.known());
        test::await(first.dispose());

        MpvPlayerController second;
        test::await(second.init());
        // Read after init() alone, with no file opened: the learned output has to be among the
        // start options, not set later. The option is computed for the current time, as optionAt()
        // takes a moment as its argument.
        QCOMPARE(test::engineProperty(second, "ao"), memory.optionAt(Clock::instance().nowMs()));
        test::await(second.dispose());

        // An output that does not open here (no such server): the engine
        // still finds sound (or none) and the memory follows it.
        memory.learn(QStringLiteral("jack"), Clock::instance().nowMs());
        MpvPlayerController third;
        QVERIFY2(playOnce(third), "engine with a failing known output not playing");
        QTRY_VERIFY_WITH_TIMEOUT(memory.known() != QLatin1String("jack"), 20000);
        // Whatever output took over, the memory must name the one the engine really uses. The test
        // does not name it, since that depends on the machine.
        QCOMPARE(test::engineProperty(third, "current-ao"), memory.known());
        test::await(third.dispose());
    }

    void liveAndFilmPlayFromTheFakeProvider()
    {
        QString why;
        QVERIFY2(test::FakeProvider::prepareMedia(&why), qPrintable(why));
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        // %1 takes the kind of stream and %2 the file, so "live" and "101.ts" give
        // /live/<user>/<password>/101.ts below the base address.
        const QString base = provider.baseUrl() + "/%1/" + provider.username() + "/" + provider.password() + "/%2";

        // A live channel, sent like a provider sends it (paced, endless
        // connection), with a caller header that carries a comma.
        MpvPlayerController live({.live = true});
        test::await(live.init());
        QSignalSpy liveTracks(&live, &PlayerController::tracksChanged);
        test::await(live.open(base.arg("live", "101.ts"), PlayerController::Headers{{"X-Token", "a,b;c"}}));
        QVERIFY(waitPlaying(live));
        QCOMPARE(provider.lastHeader("/live/", "User-Agent"), QByteArray("Vyl/1.19.213"));
        QCOMPARE(provider.lastHeader("/live/", "X-Token"), QByteArray("a,b;c"));
        QTRY_VERIFY(!liveTracks.isEmpty());
        QCOMPARE(live.tracks().audio.size(), 1);
        QCOMPARE(live.tracks().audio[0].codec, QStringLiteral("aac"));
        auto info = test::await(live.videoInfo());
        QVERIFY(info);
        QCOMPARE(info->width, 320);
        QCOMPARE(info->height, 240);
        // A definite false, which differs from an empty optional: the engine has looked at the
        // picture and found it progressive.
        QCOMPARE(test::await(live.isInterlaced()), std::optional<bool>(false));
        live.measureNow();
        QVERIFY(test::crashLogText().contains(" 320x240 format="));

        // A film with byte ranges; a caller's agent replaces ours.
        MpvPlayerController film;
        test::await(film.init());
        QSignalSpy duration(&film, &PlayerController::durationChanged);
        // Written in lower case on purpose of the check: header names are matched without regard
        // to case, so this replaces the default agent instead of adding a second one.
        test::await(film.open(base.arg("movie", "202.ts"), PlayerController::Headers{{"user-agent", "Box/2"}}));
        QVERIFY(waitPlaying(film));
        QCOMPARE(provider.lastHeader("/movie/", "User-Agent"), QByteArray("Box/2"));
        QVERIFY(provider.lastHeader("/movie/", "X-Token").isEmpty()); // headers belong to one open
        QTRY_VERIFY(!duration.isEmpty());
        QVERIFY(qAbs(duration.last().first().toLongLong() - 3000) < 300);
        // The live channel must still run while the film plays: two engines work side by side in
        // one process.
        QVERIFY(live.isPlaying());
        test::await(film.dispose());
        test::await(live.dispose());
    }

    void loopbackHlsPlays()
    {
        QVERIFY(QFileInfo::exists(m_media.hls()));
        MpvPlayerController p({.live = true});
        test::await(p.init());
        // The loop below inspects every logged request, so those of earlier tests have to go
        // first.
        m_server.clearLog();
        test::await(p.open(m_server.baseUrl() + "/media/hls/index.m3u8"));
        QVERIFY(waitPlaying(p));
        // Asking for the playlist alone would not prove playback over HLS; at least the first
        // segment must have been fetched. The loop then checks the agent on playlist and segment
        // requests alike.
        QVERIFY(m_server.count("/media/hls/seg000.ts") >= 1);
        for (const auto &r : m_server.requests())
            QCOMPARE(r.header("User-Agent"), QByteArray("Vyl/1.19.213"));
        test::await(p.dispose());
    }

    void remotePlaylistCannotReachLocalFiles()
    {
        // A provider's playlist that points at a file on this machine.
        const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                    "#EXTINF:5.0,\nfile://" + m_media.ts().toUtf8() + "\n#EXT-X-ENDLIST\n";
        // The playlist is captured by value because the route stays in m_server after this
        // function has returned.
        m_server.route("/evil/index.m3u8", [playlist](const test::FakeHttpServer::Request &) {
            return test::FakeHttpServer::Reply::text(playlist, 200, "application/vnd.apple.mpegurl");
        });
        MpvPlayerController p({.live = true});
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        test::await(p.open(m_server.baseUrl() + "/evil/index.m3u8"));
        // The same clip plays when opened directly in other tests, so it is the way through a
        // remote playlist that must be refused here, and an error must follow.
        QVERIFY(!waitPlaying(p, 4000));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 6000);
        test::await(p.dispose());
    }

    void startAtSeeksOnlyFromOneMicrosecond()
    {
        MpvPlayerController p;
        test::await(p.init());
        QSignalSpy position(&p, &PlayerController::positionChanged);
        test::await(p.open(m_media.ts(), std::nullopt, 2s));
        QVERIFY(waitPlaying(p));
        QTRY_VERIFY(!position.isEmpty());
        // The start was asked for at 2000 ms; 100 ms of tolerance allow for a first frame slightly
        // before it.
        QVERIFY2(position.last().first().toLongLong() >= 1900, qPrintable(position.last().first().toString()));

        // Drops the positions of the first opening, so that first() below belongs to the second
        // one. With a start of zero the film must begin within its first second.
        position.clear();
        test::await(p.open(m_media.ts(), std::nullopt, 0us));
        QVERIFY(waitPlaying(p));
        QTRY_VERIFY(!position.isEmpty());
        QVERIFY(position.first().first().toLongLong() < 1000);
        test::await(p.dispose());
    }

    void deadAddressGivesOneErrorAfterTheGrace()
    {
        MpvPlayerController p({.live = true});
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        QElapsedTimer t;
        t.start();
        test::await(p.open(test::FakeProvider::refusingBaseUrl() + "/live/kunde/geheim/7.ts"));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 6000);
        const qint64 after = t.elapsed();
        // Errors are held back for 1.2 s. The lower bound of 1150 ms leaves 50 ms for timer
        // inaccuracy, and the upper one catches a report delayed by several rounds.
        QVERIFY2(after >= 1150 && after < 3000, qPrintable(QString::number(after)));
        // Long enough for follow-up messages or another attempt to produce a second report, which
        // the count of one rules out.
        QTest::qWait(3000);
        QCOMPARE(errors.size(), 1);
        const QString text = errors.first().first().toString();
        QVERIFY(!text.isEmpty());
        // The address carries a user name and a password in its path, and the engine's messages
        // may quote it. The text that reaches the user must contain neither.
        QVERIFY2(!text.contains("geheim") && !text.contains("kunde"), qPrintable(text));
        QVERIFY(!p.isPlaying());
        test::await(p.dispose());
    }

    void errorsWhilePlayingAreDroppedButNotWhilePaused()
    {
        MpvPlayerController p;
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        test::await(p.open(m_media.mkv()));
        QVERIFY(waitPlaying(p));
        // An engine error while the picture plays on is not fatal ...
        const char *cmd[] = {"sub-add", "/nonexistent/extra.srt", nullptr};
        // Adding a subtitle file that does not exist makes the engine log errors without
        // disturbing playback, which gives a harmless failure at a chosen moment.
        mpv_command(p.engine(), cmd);
        QTest::qWait(4000); // three messages, examined one after another
        QCOMPARE(errors.size(), 0);
        // ... while paused it is reported, 1.2 s late.
        test::await(p.pause());
        QElapsedTimer t;
        t.start();
        mpv_command(p.engine(), cmd);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 4000);
        QVERIFY2(t.elapsed() >= 1150, qPrintable(QString::number(t.elapsed())));
        QVERIFY(errors.first().first().toString().contains("extra.srt"));
        // The follow-up messages of the same failure are not reported again.
        QTest::qWait(3000);
        QCOMPARE(errors.size(), 1);
        test::await(p.dispose());
    }

    // A message followed by a picture that starts (the first frame after a
    // failed hardware decoder, or after a seek) was survived: it is not
    // reported when it is looked at later, when the file has ended or is
    // paused.
    void errorFollowedByAPictureIsDropped()
    {
        // With this clock the waiting time before a report passes only through advance(). Declared
        // before the controller, it is also destroyed after it.
        test::ManualClock clock;
        MpvPlayerController p;
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        test::await(p.open(m_media.mkv()));
        QVERIFY(waitPlaying(p));
        test::await(p.pause());
        QTRY_VERIFY(!p.isPlaying());
        const char *cmd[] = {"sub-add", "/nonexistent/extra.srt", nullptr};
        mpv_command(p.engine(), cmd);
        QTest::qWait(500); // the messages arrive; the clock stands still
        // A seek while paused still draws the frame at the new place. That picture comes after the
        // messages and is what makes them count as survived.
        test::await(p.seek(std::chrono::milliseconds(500)));
        QTest::qWait(1000); // the picture at the new place starts, still paused
        // Each step moves the clock by the full 1.2 s and then lets the event loop run, so
        // messages examined one after another each get their turn: 4.8 s in all.
        for (int i = 0; i < 4; ++i) {
            clock.advance(1200);
            QTest::qWait(50);
        }
        QCOMPARE(errors.size(), 0);
        QVERIFY(!p.isPlaying());
        test::await(p.dispose());
    }

    // A film that played to its end has no error: neither a message that
    // came while it played and is looked at after the end, nor one at the
    // end itself.
    void theEndOfAFilmIsNoError()
    {
        test::ManualClock clock;
        MpvPlayerController p;
        test::await(p.init());
        QSignalSpy errors(&p, &PlayerController::errorOccurred);
        QSignalSpy completed(&p, &PlayerController::completedChanged);
        test::await(p.open(m_media.counter()));
        QVERIFY(waitPlaying(p));
        const char *cmd[] = {"sub-add", "/nonexistent/extra.srt", nullptr};
        // The first command fails while the film plays, the second one right after its end. Both
        // sets of messages are still unexamined when the clock starts to move.
        mpv_command(p.engine(), cmd);
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().first().toBool(), 15000);
        mpv_command(p.engine(), cmd);
        QCoreApplication::processEvents();
        // Eight steps make 9.6 s of clock time, enough for the messages of both commands to be
        // examined one by one.
        for (int i = 0; i < 8; ++i) {
            clock.advance(1200);
            QCoreApplication::processEvents();
        }
        QCOMPARE(errors.size(), 0);
        test::await(p.dispose());
    }

    void interlacedClipIsRecognised()
    {
        const QString clip = m_media.interlaced();
        QVERIFY(QFileInfo::exists(clip));
        MpvPlayerController p;
        test::await(p.init());
        test::await(p.open(clip));
        QVERIFY(waitPlaying(p));
        // Asked repeatedly, because the answer depends on a decoded frame and may not be there as
        // soon as playback starts.
        QTRY_COMPARE(test::await(p.isInterlaced()), std::optional<bool>(true));
        test::await(p.setDeinterlace(true));
        QCOMPARE(test::engineProperty(p, "deinterlace"), QStringLiteral("yes"));
        test::await(p.setDeinterlace(false));
        QCOMPARE(test::engineProperty(p, "deinterlace"), QStringLiteral("no"));
        test::await(p.dispose());
    }

    void measurementNotesThePicture()
    {
        MpvPlayerController p({.reliableDecode = true});
        test::await(p.init());
        test::await(p.open(m_media.ts()));
        QVERIFY(waitPlaying(p));
        QVERIFY(p.measuring());
        QTest::qWait(300);
        p.measureNow();
        const QString log = test::crashLogText();
        QVERIFY2(log.contains("PLAYER stufe=1.0 (Automatik) hwdec=no"), qPrintable(log.right(600)));
        QVERIFY2(log.contains("codec=h264") && log.contains(" 320x240 format=yuv444p"), qPrintable(log.right(600)));
        QVERIFY(log.contains(" fps soll=25"));
        // The load is width times height times frame rate, here 320 * 240 * 25 = 1920000. Doubles
        // hold this value exactly, so comparing with == is sound.
        QVERIFY(MpvPlayerController::lastLoad() == 320.0 * 240 * 25);
        // The first measurement only takes the drop-count baseline.
        QVERIFY(!p.messung());
        test::await(p.pause());
        // Measuring stops with the playing state, which changes only after the engine has reported
        // the pause; hence the wait.
        QTRY_VERIFY(!p.measuring());
        test::await(p.dispose());
    }

    void measurementCycleThinsOut()
    {
        test::ManualClock clock;
        auto lines = [] { return test::crashLogText().count("PLAYER stufe="); };
        MpvPlayerController p;
        test::await(p.init());
        test::await(p.open(m_media.mkv()));
        QVERIFY(waitPlaying(p));
        // The log may already hold lines from earlier tests, so the counts below are relative to
        // this one.
        const int base = lines();
        clock.advance(4999);
        QCOMPARE(lines(), base);
        clock.advance(1); // 5 s after playing began
        QCOMPARE(lines(), base + 1);
        // The passes fall at 5, 65, 125 and 185 s after playing began. One jump of the clock has
        // to run the three due passes, not merge them into one.
        clock.advance(3 * 60000); // three 60 s passes
        QCOMPARE(lines(), base + 4);
        clock.advance(60000); // from now on every 300 s
        QCOMPARE(lines(), base + 4);
        // 60 s of the 300 s step are already over; these 240 s complete it, and the fifth pass
        // falls at 485 s.
        clock.advance(240000);
        QCOMPARE(lines(), base + 5);
        QCOMPARE(p.measurePasses(), 5);

        test::await(p.pause());
        QTRY_VERIFY(!p.measuring());
        // Ten minutes of pause would be enough for two more passes if the timer had not been
        // stopped.
        clock.advance(600000);
        QCOMPARE(lines(), base + 5);
        test::await(p.play()); // a new start begins with the 5 s step again
        QTRY_VERIFY(p.measuring());
        clock.advance(5000);
        QCOMPARE(lines(), base + 6);
        test::await(p.dispose()); // before the clock goes
        QVERIFY(!p.measuring());
    }

    void nowPlayingTitleOfAnIcyStream()
    {
        const QString aac = m_media.aac();
        QFile f(aac);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray audio = f.readAll();
        m_server.route("/radio", [audio](const test::FakeHttpServer::Request &) {
            test::FakeHttpServer::Reply r;
            // Writes the answer by hand, since an ICY stream mixes title blocks into the audio,
            // which an ordinary reply with a body does not express.
            r.raw = [audio](QTcpSocket *s) {
                // Must equal the icy-metaint value in the header below: the client counts that
                // many audio bytes before it reads a title block.
                const int metaint = 8000;
                QByteArray out = "HTTP/1.0 200 OK\r\nContent-Type: audio/aac\r\nicy-metaint: 8000\r\n\r\n";
                for (qsizetype pos = 0; pos < audio.size(); pos += metaint) {
                    out += audio.mid(pos, metaint);
                    // Blocks that start below byte 40000 carry song 1, later ones song 2, so the
                    // same title is sent several times in a row before it changes.
                    QByteArray meta = "StreamTitle='Band - Lied " + QByteArray::number(pos < 40000 ? 1 : 2) + "';";
                    // Title blocks are filled with zero bytes to a multiple of 16, and the length
                    // byte counts units of 16. The 28 characters for song 1 get 4 zero bytes and
                    // the length byte 2. The outer % 16 adds nothing when the size already fits.
                    meta.append(QByteArray((16 - meta.size() % 16) % 16, '\0'));
                    out += char(meta.size() / 16);
                    out += meta;
                }
                s->write(out);
                // Closes only after the queued bytes are written. The header gives no content
                // length, so the close marks the end of the stream.
                s->disconnectFromHost();
            };
            return r;
        });
        MpvPlayerController p({.titelBeobachten = true});
        test::await(p.init());
        QSignalSpy titles(&p, &PlayerController::nowPlayingChanged);
        test::await(p.open(m_server.baseUrl() + "/radio"));
        QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty() && titles.last().first().toString().startsWith("Band - Lied"), 10000);
        // Equal titles are published once.
        QStringList seen;
        for (const auto &s : titles)
            seen << s.first().toString();
        // Removes repeats wherever they stand in the list, so equal sizes mean that no title was
        // published twice, although the server repeats each one.
        seen.removeDuplicates();
        QCOMPARE(seen.size(), titles.size());
        test::await(p.dispose());
    }

    void filmFactoryFollowsTheSafePicturePath()
    {
        // Set before fuerFilm() is called, because the factory takes the setting over into the
        // controller it creates.
        AppSettings::instance().safeFilmDecoder = true;
        auto film = PlayerController::fuerFilm();
        auto *mpv = qobject_cast<MpvPlayerController *>(film.get());
        QVERIFY(mpv);
        QVERIFY(mpv->reliableDecode());
        QVERIFY(!mpv->isLive());
        AppSettings::instance().safeFilmDecoder = false;
        // The temporary that owns the controller lives until the end of the full expression, so
        // the cast pointer is still valid for this one call.
        QVERIFY(!qobject_cast<MpvPlayerController *>(PlayerController::fuerFilm().get())->reliableDecode());
    }
};

QTEST_MAIN(TestMpvPlayerController)
#include "tst_mpv_player_controller.moc"
