#include "app/navigation_stack.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/tmdb_client.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_service.h"
#include "features/shared/app_dialog.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/directional_focus.h"
#include "features/shared/fake_film_controller.h"
#include "features/shared/film_player_view.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/vod/person_movies_screen.h"
#include "features/vod/vod_detail_screen.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <optional>

using namespace vyl;
using test::FakeFilmController;

namespace {

constexpr qint64 Hundred = 6'000'000; // a 100-minute movie

// The provider's details of movie i, with the TMDB id the fake TMDB knows.
QByteArray vodInfo(const test::FakeCatalogue &catalogue, int i)
{
    return catalogue.vodInfo(test::FakeCatalogue::movieId(i));
}

int tmdbRequests(test::FakeTmdb &tmdb)
{
    return int(tmdb.http().requests().size());
}

// The page in a window of its own at the TV size, active.
bool showActive(QWidget &page)
{
    page.resize(1280, 720);
    page.show();
    page.activateWindow();
    return QTest::qWaitForWindowActive(&page, 30000);
}

} // namespace

class TestVodDetailScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;
    std::unique_ptr<test::FakeTmdb> m_tmdb;

    // The movie as the list shows it; its details (asked next) carry the id
    // the fake TMDB knows.
    VodItemPtr listed(int i)
    {
        m_provider->setBody("get_vod_info", vodInfo(m_provider->catalogue(), i), 1);
        const VodItemList library = test::await(VodLibrary::instance().get());
        for (const VodItemPtr &m : library)
            if (m->streamId == test::FakeCatalogue::movieId(i))
                return m;
        return nullptr;
    }

    FakeFilmController *fake() { return FakeFilmController::latest().data(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::installFakeFilmPlayers();
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_tmdb = std::make_unique<test::FakeTmdb>();
        QVERIFY(m_tmdb->listen());
        m_tmdb->install();
    }

    void init()
    {
        test::resetUiServices();
        m_provider->clearFaults();
        m_provider->http().clearLog();
        m_tmdb->http().clearLog();
        AppSettings &s = AppSettings::instance();
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
        s.tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    }

    void cleanupTestCase() { routes::setPlayers(nullptr); }

    void cleanup() { test::closeOpenDialogs(); }

    // Details appear at once; TMDB is asked only 2 s after the page opened,
    // and the age rating lands in the cache and on the badge.
    void detailsThenMetadataAfterTwoSeconds()
    {
        test::ManualClock clock;
        VodDetailScreen page(listed(2), false, {}, *routes::players());
        page.resize(1280, 720);
        QCOMPARE(page.detailsLoader()->view()->state(), LoadView::State::Loading);
        QTRY_VERIFY(page.detailsEnded());
        QCOMPARE(page.detailsLoader()->view()->state(), LoadView::State::Content);
        QVERIFY(page.details());
        QCOMPARE(page.details()->durationSecs, 5405);
        QVERIFY(page.findChild<QLabel *>("vodDetailRuntime")->text() == "1 Std. 30 Min.");
        QTest::qWait(50);
        QCOMPARE(tmdbRequests(*m_tmdb), 0);
        clock.advance(1999);
        QTest::qWait(50);
        QCOMPARE(tmdbRequests(*m_tmdb), 0);
        clock.advance(1);
        QTRY_VERIFY(FskCache::instance().hasMovie(page.item()->streamId));
        QCOMPARE(FskCache::instance().movieFsk(page.item()->streamId), test::FakeTmdb::fskOf(2));
        QTRY_COMPARE(page.fskBadge()->fsk(), test::FakeTmdb::fskOf(2));
        QTRY_VERIFY(page.trailerKey().has_value());
        QVERIFY(!page.trailerButton()->isHidden());
        QTRY_COMPARE(page.castStrip()->state(), CastStrip::State::Filled);

        // A second visit does not ask for the age rating again.
        m_tmdb->http().clearLog();
        VodDetailScreen again(listed(2), false, {}, *routes::players());
        clock.advance(2000);
        QTRY_VERIFY(tmdbRequests(*m_tmdb) > 0);
        QTest::qWait(200);
        for (const auto &r : m_tmdb->http().requests())
            QVERIFY2(!r.path.endsWith("/release_dates"), qPrintable(r.path));
    }

    // With autoplay the lookups wait for the first playing report plus 3 s,
    // at most 20 s plus 3 s.
    void autoplayDefersMetadata()
    {
        test::ManualClock clock;
        VodDetailScreen page(listed(0), true, {}, *routes::players());
        QSignalSpy started(&page, &VodDetailScreen::metadataWorkStarted);
        QTRY_VERIFY(fake() && !fake()->opens.isEmpty()); // playback began at once
        QVERIFY(page.player()->isFullscreen());
        clock.advance(5000);
        QCOMPARE(started.count(), 0);
        fake()->setPlaying(true);
        clock.advance(2999);
        QCOMPARE(started.count(), 0);
        clock.advance(1);
        QTRY_VERIFY(started.count() >= 2); // cast and trailer (and the age rating)

        VodDetailScreen never(listed(1), true, {}, *routes::players());
        QSignalSpy later(&never, &VodDetailScreen::metadataWorkStarted);
        clock.advance(22'999);
        QCOMPARE(later.count(), 0);
        clock.advance(1);
        QTRY_VERIFY(later.count() >= 2);
    }

    void resumeOnlyAboveThirtySeconds_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("startAt"); // -1: from the beginning
        QTest::newRow("30 s starts at 0") << qint64(30'000) << qint64(-1);
        QTest::newRow("30.001 s resumes") << qint64(30'001) << qint64(30'001);
    }
    void resumeOnlyAboveThirtySeconds()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, startAt);
        const VodItemPtr movie = listed(1);
        ProfileManager::instance().saveMovieProgress(movie->streamId, std::chrono::milliseconds(stored),
                                                     std::chrono::milliseconds(Hundred), movie->name, movie->year);
        VodDetailScreen page(movie, false, {}, *routes::players());
        QTRY_VERIFY(page.playButton()->isEnabled());
        // Even 30 s is labelled as a resume point.
        QCOMPARE(page.playButton()->text(), L::of()->vsResumeAt("00:30"));
        page.playButton()->click();
        QTRY_COMPARE(fake()->opens.size(), 1);
        QCOMPARE(fake()->opens.first().url, movie->url);
        QCOMPARE(fake()->opens.first().startAtMs.value_or(-1), startAt);
        // A resume point at or beyond the length goes back to 0.
        if (startAt > 0) {
            fake()->report(0, 20'000);
            QCOMPARE(fake()->seeks, QList<qint64>{0});
        }
    }

    // Progress reaches the profile at most every 5 s; near the end the movie
    // is saved as watched; stopping below 30 s saves nothing; leaving the
    // page saves the position.
    void progressSaving()
    {
        const VodItemPtr movie = listed(1);
        auto progress = [&] {
            return ProfileManager::instance().movieProgressFor(movie->streamId, movie->name, movie->year);
        };
        {
            VodDetailScreen page(movie, false, {}, *routes::players());
            QTRY_VERIFY(page.playButton()->isEnabled());
            page.startPlayback();
            fake()->report(29'000, Hundred);
            test::await(page.player()->stop());
            QVERIFY(!progress());
            page.startPlayback();
            fake()->report(40'000, Hundred);
            QCOMPARE(progress()->pos, 40'000);
            fake()->report(44'999, Hundred);
            QCOMPARE(progress()->pos, 40'000);
            fake()->report(45'000, Hundred);
            QCOMPARE(progress()->pos, 45'000);
            fake()->report(Hundred - 90'000, Hundred); // 1:30 left of 100 minutes
            QVERIFY(!progress());                      // finished entries count as none
            QVERIFY(ProfileManager::instance().movies.find(movie->streamId)->isFinished());
            fake()->report(600'000, Hundred); // seeking back: ordinary progress again
            QCOMPARE(progress()->pos, 600'000);
            fake()->report(602'000, Hundred);
        }
        // The page went at 602 s: that position is kept.
        QCOMPARE(progress()->pos, 602'000);
    }

    // At the end of a movie of a collection the next part is offered; yes
    // replaces the page by the next part, which starts at once. (Movies 6
    // and 7 form a collection; 7 is listed without a year, so it matches.)
    void nextPartOffered()
    {
        NavigationStack stack;
        stack.resize(1280, 720);
        auto *page = new VodDetailScreen(listed(6), false, {}, *routes::players());
        stack.push(new QWidget);
        stack.push(page);
        QTRY_VERIFY(page->playButton()->isEnabled());
        page->startPlayback();
        fake()->report(Hundred - 1000, Hundred);
        fake()->complete();
        QTRY_COMPARE(AppDialog::openDialogs().size(), 1);
        AppDialog *dialog = AppDialog::openDialogs().first();
        QCOMPARE(dialog->objectName(), "vodNextPart");
        dialog->closeWith(1);
        QTRY_VERIFY(qobject_cast<VodDetailScreen *>(stack.top()) && stack.top() != page);
        auto *next = qobject_cast<VodDetailScreen *>(stack.top());
        QCOMPARE(next->item()->streamId, test::FakeCatalogue::movieId(7));
        QCOMPARE(stack.depth(), 2);
        QTRY_VERIFY(next->player()->isStarted());
    }

    // Stepped seek grows 1 s, 10 s, 60 s and ends with the fourth press; a
    // tick repeats every second from the reported position.
    void steppedSeek()
    {
        test::ManualClock clock;
        VodDetailScreen page(listed(1), false, {}, *routes::players());
        QTRY_VERIFY(page.playButton()->isEnabled());
        page.startPlayback();
        FilmPlayerView *player = page.player();
        fake()->report(100'000, Hundred);
        auto *forward = player->findChild<QToolButton *>("filmForward");
        forward->click();
        QCOMPARE(fake()->seeks.last(), 101'000);
        QCOMPARE(player->osdText().value_or(""), QStringLiteral("⏩ ") + L::of()->vsSeekPerTick(1));
        forward->click();
        QCOMPARE(player->seekStepMs(), 10'000);
        clock.advance(1000);
        QCOMPARE(fake()->seeks.last(), 110'000); // from the last reported position
        forward->click();
        QCOMPARE(player->seekStepMs(), 60'000);
        forward->click();
        QVERIFY(!player->seekModeRunning());
        QVERIFY(!player->osdText());
        const int seeks = int(fake()->seeks.size());
        clock.advance(3000);
        QCOMPARE(fake()->seeks.size(), seeks);
        // Backwards stops at 0 and ends seek mode; 3 s without a press end it.
        fake()->report(500, Hundred);
        player->findChild<QToolButton *>("filmRewind")->click();
        QCOMPARE(fake()->seeks.last(), 0);
        QVERIFY(!player->seekModeRunning());
        player->steppedSeek(+1);
        clock.advance(3000);
        QVERIFY(!player->seekModeRunning());
        // Jumps stop 3 s before the end.
        fake()->report(Hundred - 10'000, Hundred);
        player->jumpSeek(+1);
        QCOMPARE(fake()->seeks.last(), Hundred - 3000);
    }

    void leavingFullscreen_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop: embedded, plays on") << false;
        QTest::newRow("tv: stops, poster again") << true;
    }
    void leavingFullscreen()
    {
        QFETCH(bool, tv);
        AppSettings::instance().tvMode = tv;
        VodDetailScreen page(listed(1), false, {}, *routes::players());
        QVERIFY(showActive(page));
        QTRY_VERIFY(page.playButton()->isEnabled());
        page.startPlayback();
        QVERIFY(page.player()->isFullscreen());
        QVERIFY(page.scrollArea()->isHidden() || !page.scrollArea()->isVisible());
        QTRY_VERIFY(page.player()->hasFocus());
        QTest::keyClick(page.player(), Qt::Key_Escape);
        QVERIFY(!page.player()->isFullscreen());
        QTRY_COMPARE(page.player()->isStarted(), !tv);
        QCOMPARE(fake()->stops, tv ? 1 : 0);
        QCOMPARE(page.player()->isVisible(), !tv);
        QVERIFY(page.scrollArea()->isVisible());
        // The focus is on a control the viewer sees: the embedded player's
        // play control, or Play of the page once the film stopped.
        QTRY_COMPARE(QApplication::focusWidget(), tv ? static_cast<QWidget *>(page.playButton())
                                                     : static_cast<QWidget *>(page.player()->playButton()));
        if (!tv) {
            // A narrow embedded player (a small window) keeps every control
            // whole and apart: the buttons take a second line.
            page.player()->setFixedSize(537, 302);
            QWidget *controls = page.player()->controlsRegion();
            QTRY_COMPARE(controls->geometry().bottom(), page.player()->rect().bottom());
            QList<QRect> taken;
            for (QWidget *w : controls->findChildren<QWidget *>()) {
                if (w->focusPolicy() == Qt::NoFocus || !w->isVisible())
                    continue;
                const QRect r(w->mapTo(controls, QPoint(0, 0)), w->size());
                QVERIFY2(controls->rect().contains(r), qPrintable(w->objectName()));
                for (const QRect &other : taken)
                    QVERIFY2(!other.intersects(r), qPrintable(w->objectName()));
                taken.append(r);
            }
            QVERIFY(taken.size() >= 9);
            page.player()->setMinimumSize(0, 0);
            page.player()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            // The full-screen button brings it back.
            page.player()->findChild<QToolButton *>("filmFullscreen")->click();
            QVERIFY(page.player()->isFullscreen());
            QVERIFY(page.handleBack());
            QVERIFY(!page.player()->isFullscreen());
        }
    }

    // Down from the page's Play reaches the embedded player below it: a
    // control of the player takes the focus and shows its ring, never the
    // picture around the controls, which shows none. After the film's end
    // Play holds the focus once full screen is left, also when the controls
    // had faded while the film played (as they do in any film longer than
    // their 5 s); while the film plays on, the viewer goes back up to it. Up
    // leads back above the player. (The position and the length are written
    // alike, so the timebar lies centred in the picture, as it does for most
    // films.)
    void downFromPlayReachesThePlayersControls_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("fadedBeforeTheEnd");
        QTest::newRow("after the film's end") << true << false;
        QTest::newRow("after the film's end, the controls faded before") << true << true;
        QTest::newRow("while the film plays") << false << false;
    }
    void downFromPlayReachesThePlayersControls()
    {
        QFETCH(bool, ended);
        QFETCH(bool, fadedBeforeTheEnd);
        test::ManualClock clock; // the controls stay shown unless the test lets time pass
        AppSettings::instance().tvMode = false;
        VodDetailScreen page(listed(1), false, {}, *routes::players());
        QVERIFY(showActive(page));
        QTRY_VERIFY(page.playButton()->isEnabled());
        page.startPlayback();
        FilmPlayerView *player = page.player();
        QTRY_VERIFY(player->hasFocus());
        fake()->report(ended ? Hundred - 1000 : 3'600'000, Hundred);
        fake()->setPlaying(true);
        if (fadedBeforeTheEnd) {
            QTRY_VERIFY(player->isPlaying());
            clock.advance(5000);
            QVERIFY(!player->controlsVisible());
            QTRY_VERIFY(!player->controlsRegion()->isVisible());
        }
        if (ended) {
            fake()->setPlaying(false);
            fake()->complete();
            QTRY_VERIFY(player->session()->atEnd());
        }
        QTest::keyClick(player, Qt::Key_Escape);
        QVERIFY(!player->isFullscreen());
        QVERIFY(player->isVisible());
        if (ended)
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page.playButton()));
        else
            page.playButton()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(page.playButton()->hasFocus());

        // The focus widget, when a ring around it shows it.
        const auto ringedFocus = []() -> QWidget * {
            QWidget *focus = QApplication::focusWidget();
            for (QWidget *w = focus; w; w = w->parentWidget())
                if (auto *ring = qobject_cast<FocusRing *>(w))
                    return ring->isVisible() && ring->isFocusInside() ? focus : nullptr;
            return nullptr;
        };
        // What the end showed again is laid out before the next key, as the
        // event loop does between two presses.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::keyClick(page.playButton(), Qt::Key_Down);
        QTRY_VERIFY(!DirectionalFocus::focusMovePending());
        QVERIFY2(QApplication::focusWidget() != player, "the picture took the focus, and it shows no ring");
        QWidget *below = ringedFocus();
        QVERIFY2(below && player->isAncestorOf(below), "Down did not reach a control of the player below Play");
        QCOMPARE(below->objectName(), QStringLiteral("filmPlayerTimebar"));

        // Up goes back to the page's controls above the player.
        QTest::keyClick(below, Qt::Key_Up);
        QTRY_VERIFY(!DirectionalFocus::focusMovePending());
        QWidget *above = ringedFocus();
        QVERIFY2(above && !player->isAncestorOf(above), "Up stayed in the player");
        QVERIFY(DirectionalFocus::windowRect(above).bottom() <= DirectionalFocus::windowRect(player).top());
    }

    // The embedded player's controls fade out after 5 s of play; a focus in
    // them goes to the page's play button, never to the hidden controls.
    void controlsFadeAndHandTheFocusBack()
    {
        test::ManualClock clock;
        VodDetailScreen page(listed(1), false, {}, *routes::players());
        QVERIFY(showActive(page));
        QTRY_VERIFY(page.playButton()->isEnabled());
        page.startPlayback();
        QTest::keyClick(page.player(), Qt::Key_Escape); // embedded, plays on
        QVERIFY(!page.player()->isFullscreen());
        FilmPlayerView *player = page.player();
        fake()->report(10'000, Hundred);
        fake()->setPlaying(true);
        QTRY_VERIFY(player->isPlaying());
        player->showControls();
        QTRY_COMPARE(player->controlsOpacity(), 1.0);
        auto *forward = player->findChild<QToolButton *>("filmForward");
        forward->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(forward->hasFocus());

        // It fades, then leaves the view; while fading it takes no input.
        // The fade runs on real time and may well end inside advance() (it
        // lets events run), so the region is looked at on the fade's first
        // step, whenever that comes.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(player->controlsRegion()->graphicsEffect());
        QVERIFY(fade);
        struct Step {
            bool regionShown;
            bool forwardEnabled;
        };
        std::optional<Step> firstStep;
        const auto watch = connect(fade, &QGraphicsOpacityEffect::opacityChanged, &page, [&](qreal opacity) {
            if (!firstStep && opacity < 1.0)
                firstStep = Step{player->controlsRegion()->isVisible(), forward->isEnabled()};
        });
        auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        clock.advance(5000);
        QVERIFY(!player->controlsVisible());
        QTRY_VERIFY2(firstStep.has_value(), "the controls never started to fade");
        QVERIFY2(firstStep->regionShown, "the controls left the view before fading");
        QVERIFY2(!firstStep->forwardEnabled, "the controls took input while fading");
        QVERIFY(page.playButton()->isVisible());
        QTRY_VERIFY(page.playButton()->hasFocus());
        QTRY_VERIFY(!player->controlsRegion()->isVisible());
        QCOMPARE(player->controlsOpacity(), 0.0);

        // Shown again it fades in and takes input.
        player->showControls();
        QVERIFY(player->controlsRegion()->isVisible());
        QVERIFY(forward->isEnabled());
        QVERIFY(player->controlsOpacity() < 1.0);
        QTRY_COMPARE(player->controlsOpacity(), 1.0);
    }

    // A failing details load is no error of the page: the listed movie
    // stays on show with its own plot, without an error panel or a retry.
    void failedDetailsKeepTheListedMovie()
    {
        const VodItemPtr item = listed(3);
        m_provider->setFault("get_vod_info", test::FakeProvider::Fault::Status);
        VodDetailScreen page(item, false, {}, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.detailsEnded());
        QVERIFY(!page.details());
        QCOMPARE(page.detailsLoader()->view()->state(), LoadView::State::Content);
        QCOMPARE(page.findChild<QLabel *>("vodDetailTitle")->text(), item->name);
        auto *plot = page.findChild<QLabel *>("vodDetailPlot");
        QVERIFY(plot->isVisible());
        QCOMPARE(plot->text(), item->plot.trimmed().isEmpty() ? L::of()->vsNoDescription() : item->plot);
    }

    // A failing open shows the error line instead of a spinning page.
    void failedOpenShowsError()
    {
        VodDetailScreen page(listed(1), false, {}, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.playButton()->isEnabled());
        fake()->failOpen = true;
        page.startPlayback();
        QTRY_VERIFY(page.player()->error().has_value());
        QVERIFY(!page.player()->isBuffering());
        test::await(page.player()->stop());
        QTRY_VERIFY(page.errorLabel()->isVisible());
        QCOMPARE(page.errorLabel()->text(), L::of()->libplayerError("Stream nicht abspielbar"));
    }

    // Download: start, a second page of the same movie shows the running
    // task instead of starting another, cancel deletes the partial file.
    void downloadStartAndCancel()
    {
        m_provider->setFault("movie", test::FakeProvider::Fault::Stall);
        const VodItemPtr movie = listed(1);
        VodDetailScreen page(movie, false, {}, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.detailsEnded());
        page.downloadButton()->click();
        QTRY_VERIFY(page.isDownloading());
        QCOMPARE(page.downloadButton()->toolTip(), L::of()->vsStopDownload());
        QCOMPARE(RecordingService::instance().tasks().size(), 1);
        const QString file = page.downloadTask()->file();

        {
            VodDetailScreen second(movie, false, {}, *routes::players());
            QVERIFY(second.isDownloading());
            QCOMPARE(second.downloadTask(), page.downloadTask());
        }
        QCOMPARE(RecordingService::instance().tasks().size(), 1);

        // Continue: nothing changes.
        page.downloadButton()->click();
        QTRY_COMPARE(AppDialog::openDialogs().size(), 1);
        QCOMPARE(AppDialog::openDialogs().first()->objectName(), "vodCancelDownload");
        AppDialog::openDialogs().first()->closeWith(0);
        QTest::qWait(50);
        QVERIFY(page.isDownloading());
        // Cancel & delete.
        page.downloadButton()->click();
        QTRY_COMPARE(AppDialog::openDialogs().size(), 1);
        AppDialog::openDialogs().first()->closeWith(1);
        QTRY_VERIFY(!page.isDownloading());
        QTRY_COMPARE(page.downloadTask()->progress().state, RecordingState::cancelled);
        QTRY_VERIFY(!QFileInfo::exists(file));
        QCOMPARE(page.downloadButton()->toolTip(), L::of()->vsDownloadMovie());
    }

    // The favourite and watch-list marks belong to the listed movie.
    void favouriteAndWatchList()
    {
        const VodItemPtr movie = listed(1);
        VodDetailScreen page(movie, false, {}, *routes::players());
        page.favouriteButton()->click();
        QVERIFY(ProfileManager::instance().isFavorite("vod", movie->streamId));
        page.watchListButton()->click();
        QVERIFY(ProfileManager::instance().isGemerkt("vod", movie->streamId));
        QCOMPARE(page.watchListButton()->toolTip(), L::of()->gemNichtMehrMerken());
    }

    // The cast strip opens the person's movies of the library.
    void filmographyFromTheLibrary()
    {
        NavigationStack stack;
        stack.resize(1280, 720);
        stack.push(new QWidget);
        Person p;
        p.id = test::FakeTmdb::personId(1);
        p.name = QStringLiteral("Erika Muster");
        auto *page = new PersonMoviesScreen(Person::make(p));
        stack.push(page);
        QTRY_VERIFY(page->model()->rowCount() > 0);
        const int matched = page->model()->rowCount();
        QVERIFY(page->headerLabel()->text().startsWith(QString::number(matched) + " "));
        QVERIFY(page->emptyLabel()->isHidden());
        page->openRow(0);
        QTRY_VERIFY(qobject_cast<VodDetailScreen *>(stack.top()));
        QCOMPARE(qobject_cast<VodDetailScreen *>(stack.top())->item(), page->model()->movieAt(0));

        // No credits: 0 of 0 and the empty note.
        Person nobody;
        nobody.id = test::FakeTmdb::personId(9999);
        nobody.name = QStringLiteral("Niemand");
        PersonMoviesScreen empty(Person::make(nobody));
        QTRY_COMPARE(empty.headerLabel()->text(), L::of()->vsMoviesInLibrary(0, 0));
        QVERIFY(!empty.emptyLabel()->isHidden());
    }

    // Opening a movie page and going back leaves nothing behind: no network
    // thread, no connection, no open file per page.
    void openingAndClosingManyPagesLeavesNoThreadsOrFiles()
    {
        const VodItemList library = test::await(VodLibrary::instance().get());
        QVERIFY(!library.isEmpty());
        NavigationStack stack;
        stack.resize(1280, 720);
        stack.push(new QWidget);
        auto openAndClose = [&](int n) {
            for (int i = 0; i < n; ++i) {
                auto *page = new VodDetailScreen(library.at(i % library.size()), false, {}, *routes::players());
                QPointer<VodDetailScreen> guard(page);
                stack.push(page);
                QTRY_VERIFY2_WITH_TIMEOUT(page->detailsEnded(), qPrintable(QStringLiteral("details of page %1").arg(i)),
                                          30000);
                QVERIFY(stack.pop());
                QTRY_VERIFY2_WITH_TIMEOUT(!guard, "the closed page was not destroyed", 30000);
            }
        };
        auto count = [](const char *dir) {
            return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
        };
        // A few pages first: shared threads and caches start once.
        openAndClose(5);
        if (QTest::currentTestFailed())
            return;
        const int threads = count("/proc/self/task");
        const int files = count("/proc/self/fd");
        openAndClose(150);
        if (QTest::currentTestFailed())
            return;
        // Network threads end shortly after their manager; allow a little
        // slack for pool threads that come and go.
        constexpr int Slack = 6;
        QTRY_VERIFY2_WITH_TIMEOUT(count("/proc/self/task") <= threads + Slack,
                                  qPrintable(QStringLiteral("threads grew from %1 to %2")
                                                 .arg(threads)
                                                 .arg(count("/proc/self/task"))),
                                  30000);
        QTRY_VERIFY2_WITH_TIMEOUT(count("/proc/self/fd") <= files + Slack,
                                  qPrintable(QStringLiteral("open files grew from %1 to %2")
                                                 .arg(files)
                                                 .arg(count("/proc/self/fd"))),
                                  30000);
    }
};

QTEST_MAIN(TestVodDetailScreen)
#include "tst_vod_detail_screen.moc"
