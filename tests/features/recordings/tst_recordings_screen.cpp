#include "app/iptv_app.h"
#include "core/catalogue/live_channel_library.h"
#include "core/recording/recording_listing.h"
#include "core/recording/recording_service.h"
#include "core/recording/saved_recordings_model.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/ui_rules/presentation_rules.h"
#include "core/xtream/xtream_client.h"
#include "features/recordings/file_player_screen.h"
#include "features/recordings/recording_tile.h"
#include "features/recordings/recordings_screen.h"
#include "features/recordings/series_recordings_screen.h"
#include "features/shared/directional_focus.h"
#include "features/shared/page_load.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/recording_navigator.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTcpSocket>
#include <QTest>

using namespace vyl;
using test::FakeHttpServer;

namespace {

void touch(const QString &path, qint64 bytes = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(bytes), 'x'));
}

QStringList names(const SavedRecordingsModel *model)
{
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        out.append(model->index(i).data(SavedRecordingsModel::NameRole).toString());
    return out;
}

void key(int k)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, Qt::Key(k));
}

// The provider's access data become the app's; its live channels as the
// app reads them.
LiveChannelList useProvider(test::FakeProvider &provider)
{
    auto &settings = AppSettings::instance();
    settings.sourceKind = SourceKind::xtream;
    settings.xtreamHost = provider.baseUrl();
    settings.xtreamUsername = provider.username();
    settings.xtreamPassword = provider.password();
    return test::await(XtreamClient(settings.xtreamConfig()).getLiveStreams());
}

} // namespace

class TestRecordingsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    QString m_rec;

    void useProfile(const QString &id)
    {
        auto &pm = ProfileManager::instance();
        Profile kid("kid", "Kid");
        kid.isKids = true;
        pm.profiles = {Profile("mum", "Mum"), kid};
        pm.activeId = id;
    }

    std::unique_ptr<RecordingsScreen> openScreen()
    {
        auto screen = std::make_unique<RecordingsScreen>();
        screen->resize(1280, 720);
        screen->show();
        [&] { QTRY_VERIFY(!screen->savedLoader()->running()); }();
        return screen;
    }

    // The page in a window of its own, as in the app's shell, with the
    // keyboard's focus in it.
    std::unique_ptr<RecordingsScreen> openScreenIn(QWidget &window)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto screen = openScreen();
        layout->addWidget(screen.get());
        window.resize(1280, 720);
        window.show();
        window.activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(&window)); }();
        return screen;
    }

    // A live stream below path that sends without end.
    static void routeEndlessStream(FakeHttpServer &server, const QString &path)
    {
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route(path, [stream](const FakeHttpServer::Request &) {
            auto r = FakeHttpServer::Reply::streamed(stream, -1, -1, 50, 64 * 1024);
            r.contentType = "video/mp2t";
            return r;
        });
    }
private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        test::resetUiServices();
        m_rec = QDir(m_folder->root()).filePath("rec");
        AppSettings::instance().recordingsPath = m_rec;
        // Loose recordings, a series with one episode of the kid's, a
        // series of others and an index with owners.
        touch(m_rec + "/Arte_2026-01-05_20-15.ts", 3 * 1048576);
        touch(m_rec + "/Der Film.mkv");
        touch(m_rec + "/Der Film.mkv.meta.json");
        touch(m_rec + "/Serie A/E1.mp4");
        touch(m_rec + "/Serie A/E2.mp4");
        touch(m_rec + "/Serie B/E1.mp4");
        m_folder->put("recordings_meta.json", R"({
            "rec/Arte_2026-01-05_20-15.ts": {"owner": "kid", "dur": 3725},
            "rec/Der Film.mkv": {"owner": "mum", "fsk": "zwölf", "dur": 5400},
            "Serie A/E1.mp4": {"owner": "mum"},
            "Serie A/E2.mp4": {"owner": "kid"},
            "Serie B/E1.mp4": {"owner": "mum"}})");
    }

    void cleanup()
    {
        test::closeOpenDialogs();
        RecordingService::instance().resetForTest();
        ScheduledRecordingService::instance().resetForTest();
        XtreamClient::setTimeoutsForTest(0, 0);
        XtreamClient::setDeadlinesForTest(0, 0);
        test::settle(50);
    }

    // An adult sees everything, Z to A; a wrong-typed value in an index
    // entry counts as absent, the entry's other details stay. A kids profile sees its own file and the series holding
    // its episode, and there all episodes.
    void adultAndKidsViews()
    {
        useProfile("mum");
        auto screen = openScreen();
        QCOMPARE(names(screen->savedModel()), (QStringList{"Serie B", "Serie A", "Der Film", "Arte_2026-01-05_20-15"}));
        const QModelIndex film = screen->savedModel()->index(2);
        QVERIFY(film.data(SavedRecordingsModel::FskRole).isNull());
        QCOMPARE(film.data(SavedRecordingsModel::DurRole).toInt(), 5400);
        QCOMPARE(screen->savedModel()->index(3).data(SavedRecordingsModel::SizeRole).toLongLong(), 3 * 1048576);
        QVERIFY(screen->plannedSection()->isHidden());
        QVERIFY(screen->runningSection()->isHidden());

        useProfile("kid");
        screen->refreshButton()->click();
        QTRY_VERIFY(!screen->savedLoader()->running());
        QCOMPARE(names(screen->savedModel()), (QStringList{"Serie A", "Arte_2026-01-05_20-15"}));
        QCOMPARE(screen->savedModel()->entryAt(0)->count, 2);

        SeriesRecordingsScreen series(m_rec + "/Serie A");
        QTRY_VERIFY(!series.loader()->running());
        QCOMPARE(names(series.savedModel()), (QStringList{"E1", "E2"}));
    }

    // The file player shows the title the row shows: the recording's own
    // title with its start from the index, not the file's name.
    void thePlayerShowsTheRowsTitle()
    {
        useProfile("mum");
        m_folder->put("recordings_meta.json", R"({
            "rec/Arte_2026-01-05_20-15.ts": {"owner": "mum", "title": "Arte"},
            "Serie A/E1.mp4": {"owner": "mum", "title": "Folge 1"}})");
        test::RecordingNavigator navigator;
        QStringList titles;
        navigator.onPush = [&titles](QWidget *page) {
            if (auto *player = qobject_cast<FilePlayerScreen *>(page))
                titles << player->displayTitle();
        };
        auto screen = openScreen();
        navigator.hold(screen.get());
        const int arte = int(names(screen->savedModel()).indexOf("Arte · 05.01.2026 20:15"));
        QVERIFY2(arte >= 0, qPrintable(names(screen->savedModel()).join(" | ")));
        Q_EMIT screen->savedView()->openRequested(arte);
        QTRY_COMPARE(titles, QStringList{"Arte · 05.01.2026 20:15"});

        SeriesRecordingsScreen series(m_rec + "/Serie A");
        QTRY_VERIFY(!series.loader()->running());
        navigator.hold(&series);
        Q_EMIT series.savedView()->openRequested(0);
        QTRY_COMPARE(titles, (QStringList{"Arte · 05.01.2026 20:15", "Folge 1"}));
    }

    void emptyFolder()
    {
        QDir(m_rec).removeRecursively();
        auto screen = openScreen();
        QCOMPARE(screen->savedModel()->rowCount(), 0);
        QVERIFY(screen->emptyLabel()->isVisible());
    }

    // Delete series by keys: Delete on the row, then the filled button.
    // The unrelated sub-folder and the folder stay; the row count drops.
    void deleteSeriesByKeys()
    {
        touch(m_rec + "/Serie A/Extras/bonus.mp4");
        useProfile("mum");
        auto screen = openScreen();
        RecordingListView *list = screen->savedView();
        list->setFocus();
        list->setCurrentIndex(screen->savedModel()->index(1)); // Serie A
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(AppDialog::openDialogs().size(), 1);
        AppDialog::openDialogs().first()->closeWith(1);
        QTRY_VERIFY(!QFileInfo::exists(m_rec + "/Serie A/E1.mp4"));
        QVERIFY(!QFileInfo::exists(m_rec + "/Serie A/E2.mp4"));
        QVERIFY(QFileInfo::exists(m_rec + "/Serie A/Extras/bonus.mp4"));
        QTRY_COMPARE(names(screen->savedModel()), (QStringList{"Serie B", "Der Film", "Arte_2026-01-05_20-15"}));
    }

    // A planned entry shows to every profile whose channels allow it: a
    // kids profile sees the entries of the channels it may see, whoever
    // planned them, and gets the cancel button for its own only; an
    // adult's entry of a channel it may not see stays planned and hidden.
    void plannedEntries()
    {
        test::FakeProvider provider;
        QVERIFY(provider.listen() != 0);
        const LiveChannelList channels = useProvider(provider);
        auto firstOf = [&channels](const QString &category) {
            for (const auto &c : channels)
                if (c->categoryId == category)
                    return c;
            return LiveChannelPtr();
        };
        const LiveChannelPtr kids = firstOf(test::FakeCatalogue::liveCategoryId(0));
        const LiveChannelPtr night = firstOf(test::FakeCatalogue::liveCategoryId(1));
        QVERIFY(kids && night);

        useProfile("kid");
        ProfileManager::instance().profiles[1].allowed.insert("live", {kids->categoryId});
        auto &plan = ScheduledRecordingService::instance();
        const QDateTime start = QDateTime::currentDateTime().addDays(1);
        auto schedule = [&](const LiveChannelPtr &c, const QString &title) {
            test::await(plan.schedule({c->name, start.addSecs(3600), start, c->url, title}));
        };
        schedule(kids, "Doku");
        ProfileManager::instance().activeId = "mum";
        schedule(night, "Sendung 1072");
        schedule(kids, "Krimi");
        ProfileManager::instance().activeId = "kid";
        auto screen = openScreen();
        auto titles = [&screen] {
            QStringList out;
            for (QLabel *l : screen->plannedSection()->findChildren<QLabel *>())
                if (l->text().contains(" — "))
                    out << l->text().section(" — ", 1);
            return out;
        };
        QTRY_COMPARE(titles(), (QStringList{"Doku", "Krimi"}));
        QVERIFY(screen->plannedSection()->isVisible());
        QCOMPARE(screen->plannedSection()->findChildren<QToolButton *>().size(), 1);
        screen->plannedSection()->findChildren<QToolButton *>().first()->click();
        QTRY_COMPARE(plan.planned().size(), 2);
        QTRY_COMPARE(titles(), QStringList{"Krimi"});
        QCOMPARE(screen->plannedSection()->findChildren<QToolButton *>().size(), 0);

        // The adult sees and may cancel every entry.
        ProfileManager::instance().activeId = "mum";
        screen->refreshButton()->click();
        QTRY_VERIFY(!screen->savedLoader()->running());
        QTRY_COMPARE(titles(), (QStringList{"Sendung 1072", "Krimi"}));
        QCOMPARE(screen->plannedSection()->findChildren<QToolButton *>().size(), 2);
    }

    // A kids profile's page does not wait for the provider: while the
    // channel list is held, the kid's own recordings and the planned entries
    // that keep their channel's category show at once; an entry of an older
    // plan (no category kept) joins when the list arrives. When the list
    // cannot be had, the page says that entries are hidden, and Refresh
    // asks again.
    void kidsPageDoesNotWaitForTheProvider()
    {
        test::FakeProvider provider;
        QVERIFY(provider.listen() != 0);
        const LiveChannelList channels = useProvider(provider);
        const LiveChannelPtr kids = channels.first();
        LiveChannelPtr night;
        for (const auto &c : channels)
            if (c->categoryId != kids->categoryId)
                night = c;
        QVERIFY(night);

        useProfile("mum");
        ProfileManager::instance().profiles[1].allowed.insert("live", {kids->categoryId});
        auto &plan = ScheduledRecordingService::instance();
        const QDateTime start = QDateTime::currentDateTime().addDays(1);
        auto schedule = [&](const LiveChannelPtr &c, const QString &title, std::optional<QString> category) {
            test::await(plan.schedule({c->name, start.addSecs(3600), start, c->url, title, category}));
        };
        schedule(kids, "Doku", kids->categoryId);
        schedule(night, "Sendung 1072", night->categoryId);
        schedule(kids, "Alt", std::nullopt);
        schedule(night, "Alt, gesperrt", std::nullopt);

        const QString Channels = QStringLiteral("get_live_streams");
        provider.holdAnswers(Channels);
        // The held request outlasts every wait below, so a page that waits
        // for the channel list is still loading when a wait runs out.
        const int outlast = 4 * test::waitMs(0);
        XtreamClient::setTimeoutsForTest(0, outlast);
        XtreamClient::setDeadlinesForTest(outlast, 0);
        ProfileManager::instance().activeId = "kid";
        auto screen = std::make_unique<RecordingsScreen>();
        screen->resize(1280, 720);
        screen->show();
        auto titles = [&screen] {
            QStringList out;
            for (QLabel *l : screen->plannedSection()->findChildren<QLabel *>())
                if (l->text().contains(" — "))
                    out << l->text().section(" — ", 1);
            return out;
        };
        QTRY_VERIFY2(!screen->savedLoader()->running(), "the saved list waited for the channel list");
        QCOMPARE(names(screen->savedModel()), (QStringList{"Serie A", "Arte_2026-01-05_20-15"}));
        QTRY_COMPARE(provider.held(Channels), 1);
        QTRY_COMPARE(titles(), QStringList{"Doku"});
        QVERIFY(screen->plannedSection()->isVisible());

        provider.openGate(Channels);
        QTRY_COMPARE(titles(), (QStringList{"Doku", "Alt"}));
        QVERIFY(!screen->plannedSection()->findChild<QLabel *>("planned-channels-missing"));

        // A later visit while the provider fails: the older entry cannot be
        // cleared, and the page says so.
        screen.reset();
        LiveChannelLibrary::resetForTest();
        const int asked = provider.requestCount(Channels);
        provider.setFault(Channels, test::FakeProvider::Fault::Status, 1);
        screen = openScreen();
        QTRY_VERIFY(screen->plannedSection()->findChild<QLabel *>("planned-channels-missing"));
        QTRY_COMPARE(titles(), QStringList{"Doku"});
        QCOMPARE(names(screen->savedModel()), (QStringList{"Serie A", "Arte_2026-01-05_20-15"}));
        screen->refreshButton()->click();
        QTRY_COMPARE(titles(), (QStringList{"Doku", "Alt"}));
        QTRY_VERIFY(!screen->plannedSection()->findChild<QLabel *>("planned-channels-missing"));
        QCOMPARE(provider.requestCount(Channels), asked + 2);
    }

    // A running download shows its progress and hides its saved row; stop
    // ends it.
    void runningDownload()
    {
        useProfile("mum");
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/movie.mp4", [stream](const FakeHttpServer::Request &) {
            auto r = FakeHttpServer::Reply::streamed(stream, 40 * 1048576, 40 * 1048576, 100, 1048576);
            r.contentType = "video/mp4";
            return r;
        });
        auto screen = openScreen();
        auto task = test::await(RecordingService::instance().startVodDownload(std::nullopt, std::nullopt, std::nullopt,
                                                                              server.baseUrl() + "/movie.mp4", "Neu"));
        QTRY_VERIFY(screen->runningSection()->isVisible());
        auto *bytes = screen->runningSection()->findChild<QLabel *>("running-bytes");
        QVERIFY(bytes);
        QTRY_VERIFY(bytes->text().endsWith(" of 40 MB"));
        QVERIFY(screen->runningSection()->findChild<QProgressBar *>("running-progress")->value() > 0);
        QVERIFY(QFileInfo::exists(task->file()) || QFileInfo::exists(task->file() + ".part"));
        QVERIFY(!names(screen->savedModel()).contains("Neu"));
        QVERIFY(!names(screen->savedModel()).contains("Neu.mp4"));

        screen->runningSection()->findChild<QToolButton *>()->click();
        QTRY_VERIFY(!task->isRunning());
        QTRY_VERIFY(!screen->savedLoader()->running());
    }

    // A running row's title takes the row's width: whole when it fits, cut
    // with an ellipsis when the page narrows, whole again when it widens,
    // also while the task reports no progress.
    void runningTitleFollowsItsWidth()
    {
        useProfile("mum");
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/movie.mp4", [stream](const FakeHttpServer::Request &) {
            auto r = FakeHttpServer::Reply::streamed(stream, 40 * 1048576, 40 * 1048576, 600000, 1048576);
            r.contentType = "video/mp4";
            return r;
        });
        auto screen = openScreen();
        const QString title = QStringLiteral("Die lange Nacht der kleinen Sterne über dem Nordmeer (Director's Cut)");
        auto task = test::await(RecordingService::instance().startVodDownload(std::nullopt, std::nullopt, std::nullopt,
                                                                              server.baseUrl() + "/movie.mp4", title));
        QTRY_VERIFY(screen->runningSection()->isVisible());
        const auto name = [&screen] {
            auto *label = screen->runningSection()->findChild<QLabel *>("running-title");
            return label ? label->text() : QStringLiteral("(no title)");
        };
        QTRY_COMPARE(name(), title);
        screen->resize(420, 720);
        QTRY_VERIFY2(name().endsWith(QChar(0x2026)), qPrintable(name()));
        auto *label = screen->runningSection()->findChild<QLabel *>("running-title");
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        screen->resize(1280, 720);
        QTRY_COMPARE(name(), title);

        screen->runningSection()->findChild<QToolButton *>("running-stop")->click();
        QTRY_VERIFY(!task->isRunning());
        QTRY_VERIFY(!screen->savedLoader()->running());
    }

    // Stopping a live recording by keys: the stop is logged when it happens,
    // the row leaves the running section at once and the finished file shows
    // among the saved ones under its title, without a refresh.
    void stoppingALiveRecordingByKeys()
    {
        useProfile("mum");
        DirectionalFocus::installDefaultTraversal();
        FakeHttpServer server;
        QVERIFY(server.listen());
        routeEndlessStream(server, "/live/1.ts");
        QWidget window;
        auto screen = openScreenIn(window);
        QVERIFY(!QTest::currentTestFailed());
        const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
        auto task = test::await(
            RecordingService::instance().startLiveRecording(server.baseUrl() + "/live/1.ts", "Das Erste - Tatort", end));
        QTRY_VERIFY_WITH_TIMEOUT(screen->runningSection()->isVisible(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(task->progress().bytes > 0 || QFileInfo(task->file()).size() > 0,
                                  "the recording wrote nothing", 20000);
        QVERIFY(!names(screen->savedModel()).join('|').contains("Tatort"));

        // Down from the title reaches the stop button (it sits at the right
        // edge, the saved list below spans the page).
        auto *stop = screen->runningSection()->findChild<QToolButton *>("running-stop");
        QVERIFY(stop);
        screen->appBarButton()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), screen->appBarButton());
        key(Qt::Key_Down);
        QTRY_COMPARE(QApplication::focusWidget(), stop);
        QTest::ignoreMessage(QtDebugMsg, "Aufnahme Das Erste - Tatort vom Nutzer gestoppt");
        QTest::keyClick(stop, Qt::Key_Return);
        QCOMPARE(task->cancelled(), true);

        QTRY_VERIFY2_WITH_TIMEOUT(!task->isRunning(), "the recording did not end", 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!screen->runningSection()->isVisible(), "the row stayed under Running", 20000);
        const QString name = "Das Erste - Tatort · " + task->started().toString("dd.MM.yyyy HH:mm");
        QTRY_VERIFY2_WITH_TIMEOUT(names(screen->savedModel()).contains(name),
                                  qPrintable("saved: " + names(screen->savedModel()).join(" | ")), 20000);
        QVERIFY(screen->emptyLabel()->isHidden());
        QVERIFY(QFileInfo(task->file()).size() > 0);
    }

    // A recording of a channel that sends nothing is said as failed, with
    // its time and why, and leaves no saved row; it stays listed after a
    // restart until it is removed. One cut short by its channel is no
    // failure: its saved row shows what came and how much of what was asked.
    void failedRecordingsAreSaid()
    {
        useProfile("mum");
        test::ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        int cut = 0;
        server.route("/live/", [&cut](const FakeHttpServer::Request &req) {
            FakeHttpServer::Reply r;
            const qint64 bytes = req.path.endsWith("/cut.ts") && ++cut == 1 ? 2 * 1048576 : 0;
            r.raw = [bytes](QTcpSocket *s) {
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
                s->write(QByteArray(int(bytes), 't'));
                s->disconnectFromHost();
            };
            return r;
        });
        auto screen = openScreen();
        auto &rec = RecordingService::instance();
        const QDateTime end = clock.now().addDays(1);
        auto nothing = test::await(rec.startLiveRecording(server.baseUrl() + "/live/nothing.ts", "Leer", end));
        auto shortened = test::await(rec.startLiveRecording(server.baseUrl() + "/live/cut.ts", "Abbruch", end));
        QTRY_COMPARE(screen->runningSection()->findChildren<QWidget *>("running-row").size(), 2);
        for (int pause = 0; pause < 12 && (nothing->isRunning() || shortened->isRunning()); ++pause) {
            QTRY_VERIFY2(clock.pendingTimers() == int(nothing->isRunning()) + int(shortened->isRunning()),
                         "a section did not end");
            clock.advance(RecordingService::LivePauseMs);
        }
        QTRY_VERIFY(!nothing->isRunning() && !shortened->isRunning());
        QTRY_VERIFY2(screen->failedSection()->isVisible(), "the failed recordings were not said");
        // Each end rebuilds the page after its own signal handling: the
        // second may come after the first rebuild was done.
        const auto reasons = [&screen] {
            QStringList said;
            for (QLabel *l : screen->failedSection()->findChildren<QLabel *>("failed-reason"))
                said << l->text();
            return said;
        };
        QTRY_COMPARE(reasons(), (QStringList{"Recording failed: the channel sent nothing to record."}));
        const QString time = nothing->started().toString("dd.MM. HH:mm") + " to ";
        QVERIFY(screen->failedSection()->findChild<QLabel *>("failed-time")->text().startsWith(time));
        QTRY_VERIFY(!screen->savedLoader()->running());
        QVERIFY(screen->runningSection()->isHidden());
        QVERIFY(!QFileInfo::exists(nothing->file()));
        const QStringList saved = names(screen->savedModel());
        QVERIFY2(!saved.join('|').contains("Leer"), qPrintable(saved.join(" | ")));
        const int row = int(saved.indexOf("Abbruch · " + shortened->started().toString("dd.MM.yyyy HH:mm")));
        QVERIFY2(row >= 0, qPrintable(saved.join(" | ")));
        QVERIFY(screen->savedModel()->index(row).data(SavedRecordingsModel::IncompleteRole).toBool());
        QVERIFY(screen->savedModel()
                    ->index(row)
                    .data(SavedRecordingsModel::SubtitleRole)
                    .toString()
                    .startsWith(QStringLiteral("2 MB  •  Incomplete: 0 s of 24 h 0 min")));

        // The next start of the application: the failure is still listed,
        // until it is removed.
        screen.reset();
        rec.resetForTest();
        screen = openScreen();
        QTRY_COMPARE(reasons(), (QStringList{"Recording failed: the channel sent nothing to record."}));
        screen->failedSection()->findChild<QToolButton *>("failed-remove")->click();
        QTRY_VERIFY2(screen->failedSection()->isHidden(), "the removed failure is still listed");
        QTRY_VERIFY2(!m_folder->read("recordings_meta.json").contains("\"failed\""), "the removal was not written");
        screen.reset();
        rec.resetForTest();
        QVERIFY2(test::await(rec.failedRecordings()).isEmpty(), "the removed failure came back after a restart");
    }

    // Stopping one of two running recordings by keys: the focus moves to
    // the other one's stop button, not to the page's title.
    void stoppingOneOfTwoKeepsTheFocusOnTheOther()
    {
        useProfile("mum");
        DirectionalFocus::installDefaultTraversal();
        FakeHttpServer server;
        QVERIFY(server.listen());
        routeEndlessStream(server, "/live/");
        QWidget window;
        auto screen = openScreenIn(window);
        QVERIFY(!QTest::currentTestFailed());
        auto &rec = RecordingService::instance();
        const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
        auto older = test::await(rec.startLiveRecording(server.baseUrl() + "/live/1.ts", "Eins", end));
        auto newer = test::await(rec.startLiveRecording(server.baseUrl() + "/live/2.ts", "Zwei", end));
        QTRY_COMPARE(screen->runningSection()->findChildren<QToolButton *>("running-stop").size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(older->file()).size() > 0 && QFileInfo(newer->file()).size() > 0, 20000);
        // The newest comes first.
        QToolButton *first = screen->runningSection()->findChildren<QToolButton *>("running-stop").first();
        first->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::ignoreMessage(QtDebugMsg, "Aufnahme Zwei vom Nutzer gestoppt");
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(!newer->isRunning(), "the recording did not end", 20000);
        // Rows are built anew on each change: the stop button of the one row left.
        auto otherStop = [&screen]() -> QWidget * {
            const auto rows = screen->runningSection()->findChildren<QWidget *>("running-row");
            return rows.size() == 1 ? rows.first()->findChild<QToolButton *>("running-stop") : nullptr;
        };
        QTRY_VERIFY2(otherStop() && QApplication::focusWidget() == otherStop(),
                     "the focus left the running recording's stop button");
        // The saved list is read again after the stop: the focus stays.
        screen->reload();
        QTRY_VERIFY(!screen->savedLoader()->running());
        QTRY_VERIFY2(otherStop() && QApplication::focusWidget() == otherStop(), "the reload took the focus away");
        QTest::ignoreMessage(QtDebugMsg, "Aufnahme Eins vom Nutzer gestoppt");
        QTest::keyClick(otherStop(), Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(!older->isRunning(), "the other recording did not end", 20000);
    }

    // A saved recording shows its age rating in the rating's own colour.
    void ratingBadgeInItsColour_data()
    {
        QTest::addColumn<int>("fsk");
        for (int fsk : {6, 12, 16, 18})
            QTest::newRow(qPrintable(QString::number(fsk))) << fsk;
    }
    void ratingBadgeInItsColour()
    {
        QFETCH(int, fsk);
        SavedRecordingsModel model;
        SavedEntry entry;
        entry.path = m_rec + "/Film.mkv";
        entry.meta.fsk = fsk;
        model.setEntries({entry});
        RecordingListView view(&model);
        view.resize(600, RecordingTile::RowHeight + 8);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage img = view.viewport()->grab().toImage();
        const QColor want = look::fskColours(fsk).background;
        int near = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                near += qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < 24;
            }
        // A badge of 22 px stands on its corner: about 480 pixels of its colour.
        QVERIFY2(near > 200, qPrintable(QString::number(near)));
    }

    // Right to left the card mirrors: the picture at the right, the delete
    // symbol (and where a tap deletes) at the left.
    void mirrorsRightToLeft_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void mirrorsRightToLeft()
    {
        QFETCH(bool, rtl);
        SavedRecordingsModel model;
        SavedEntry entry;
        entry.path = m_rec + "/Film.mkv";
        model.setEntries({entry});
        RecordingListView view(&model);
        view.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        view.resize(600, RecordingTile::RowHeight + 8);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage img = view.viewport()->grab().toImage();
        const QColor placeholder(0x22, 0x22, 0x28);
        auto count = [&](int from, int to) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = from; x < to; ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += qAbs(c.red() - placeholder.red()) + qAbs(c.green() - placeholder.green()) +
                             qAbs(c.blue() - placeholder.blue()) < 6;
                }
            return n;
        };
        const int left = count(0, img.width() / 4);
        const int right = count(img.width() * 3 / 4, img.width());
        QVERIFY2(rtl ? right > 1000 && left < 100 : left > 1000 && right < 100,
                 qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        const QRect row = view.visualRect(model.index(0));
        const QRect del = RecordingTile::deleteRect(row, view.layoutDirection());
        QVERIFY(rtl ? del.right() < row.center().x() : del.left() > row.center().x());
    }
};

QTEST_MAIN(TestRecordingsScreen)
#include "tst_recordings_screen.moc"
