#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/config/app_theme.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "features/series/series_detail_episodes.h"
#include "features/series/series_detail_screen.h"
#include "features/shared/cast_strip.h"
#include "features/shared/film_player_view.h"
#include "features/shared/routes.h"
#include "player/mpv_player_controller.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QScreen>
#include <QWindow>
#include <QTest>

using namespace vyl;
using test::FakeCatalogue;

namespace {

// The rectangle of a widget in the page's coordinates.
QRect onPage(const QWidget *w, const QWidget *page)
{
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

// What lies over what on the page, empty when nothing does: the embedded
// player over the name or the description, the cast strip over the episodes.
QString overlaps(SeriesDetailScreen &page)
{
    const QWidget *name = page.findChild<QWidget *>(QStringLiteral("seriesDetailName"));
    const QRect player = onPage(page.playerView(), &page);
    const QRect rows = onPage(page.episodeList(), &page);
    const QRect cast = onPage(page.castStrip(), &page);
    QStringList found;
    if (player.intersects(onPage(name, &page)))
        found << QStringLiteral("player over name");
    if (player.intersects(onPage(page.descriptionLabel(), &page)))
        found << QStringLiteral("player over description");
    if (cast.intersects(rows))
        found << QStringLiteral("cast over episodes");
    return found.join(u", ");
}

// The first start of a player in a window of its own, full HD, is the
// slowest step of these tests: on two cores kept busy by other work, under
// the sanitizers, it took more than the usual 30 s.
constexpr int PlayerStartMs = 120000;

// Whether the player reported that it plays since the spy began listening.
// The episodes are 3 s clips: on a busy machine one may begin, end and hand
// over to the next between two looks at the player, so the report counts,
// not the state at the moment of looking.
bool startedPlaying(const QSignalSpy &playing)
{
    for (const QList<QVariant> &report : playing)
        if (report.value(0).toBool())
            return true;
    return false;
}

// The app's own look for as long as it lives: its style sheet sizes labels,
// buttons and lists.
class AppLook {
public:
    AppLook() : m_plain(qApp->palette())
    {
        const AppTheme theme = AppAccent::byName({}).theme();
        qApp->setPalette(theme.palette);
        qApp->setStyleSheet(theme.styleSheet);
    }
    ~AppLook()
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(m_plain);
    }

private:
    QPalette m_plain;
};

// What lay over what whenever the window was about to be drawn.
class DrawnOverlaps : public QObject {
public:
    DrawnOverlaps(QWidget *window, SeriesDetailScreen *page) : m_page(page) { window->installEventFilter(this); }
    QStringList seen;
    int frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            ++frames;
            const QString found = overlaps(*m_page);
            if (!found.isEmpty() && !seen.contains(found))
                seen.append(found);
        }
        return false;
    }

private:
    SeriesDetailScreen *m_page;
};

// The details of a series with a second season of many episodes and a
// dozen more seasons.
QByteArray manySeasons(const QByteArray &details)
{
    QJsonObject answer = QJsonDocument::fromJson(details).object();
    QJsonObject episodes = answer.value(QStringLiteral("episodes")).toObject();
    const QJsonObject first = episodes.value(QStringLiteral("1")).toArray().at(0).toObject();
    for (int season = 2; season <= 14; ++season) {
        QJsonArray list;
        for (int e = 1; e <= (season == 2 ? 30 : 3); ++e) {
            QJsonObject episode = first;
            episode.insert(QStringLiteral("id"), QString::number(900000 + season * 100 + e));
            episode.insert(QStringLiteral("episode_num"), e);
            episode.insert(QStringLiteral("season"), season);
            list.append(episode);
        }
        episodes.insert(QString::number(season), list);
    }
    answer.insert(QStringLiteral("episodes"), episodes);
    return QJsonDocument(answer).toJson();
}

// The details of a series whose second and last season holds one episode.
QByteArray shortLastSeason(const QByteArray &details)
{
    QJsonObject answer = QJsonDocument::fromJson(details).object();
    QJsonObject episodes = answer.value(QStringLiteral("episodes")).toObject();
    episodes.insert(QStringLiteral("2"), QJsonArray{episodes.value(QStringLiteral("2")).toArray().at(0)});
    answer.insert(QStringLiteral("episodes"), episodes);
    return QJsonDocument(answer).toJson();
}

} // namespace

class TestSeriesDetailPlayGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;
    std::unique_ptr<test::FakeTmdb> m_tmdb;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        test::await(ProfileManager::instance().init());
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_tmdb = std::make_unique<test::FakeTmdb>();
        QVERIFY(m_tmdb->listen());
        m_tmdb->install();
        auto &settings = AppSettings::instance();
        settings.xtreamHost = m_provider->baseUrl();
        settings.xtreamUsername = m_provider->username();
        settings.xtreamPassword = m_provider->password();
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_tmdb.reset();
        ProfileManager::instance().resetForTest();
    }

    // The last episode of season 1 plays to its end: it counts as watched,
    // and the first episode of season 2 starts by itself.
    void playsToTheEndAndTheNextEpisodeStarts()
    {
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(0);
        s.name = m_provider->catalogue().seriesTitle(0);
        s.year = 2016;
        SeriesDetailScreen page(SeriesItem::make(s), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(page.detailsDone(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerReady(), 15000);

        // Down to the last row of season 1 by keys, then OK.
        QListView *rows = page.episodeList();
        rows->setCurrentIndex(rows->model()->index(0, 0));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(rows, Qt::Key_Down);
        const int last = FakeCatalogue::episodeId(0, 1, 4);
        const int following = FakeCatalogue::episodeId(0, 2, 1);
        QTest::keyClick(rows, Qt::Key_Return);
        QVERIFY(page.currentEpisode());
        QCOMPARE(page.currentEpisode()->id, last);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerView()->isPlaying(), 15000);
        // A 3 s clip is all "last 30 s": the next-episode offer shows.
        QTRY_VERIFY_WITH_TIMEOUT(page.nextShown(), 5000);
        QVERIFY(page.nextEpisodeButton()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(page.currentEpisode() && page.currentEpisode()->id == following, 15000);
        QVERIFY(page.playerView()->url().endsWith(QString::number(following) + ".mkv"));
        QVERIFY(ProfileManager::instance().episodeFinished(last));
        const auto resume = ProfileManager::instance().seriesResumeFor(s.seriesId, s.name, s.year);
        QVERIFY(resume);
        QCOMPARE(resume->episodeId, qint64(following));
        QVERIFY(!ProfileManager::instance().episodeFinished(following)); // not before it played
        QTRY_VERIFY_WITH_TIMEOUT(page.playerView()->isPlaying(), 15000);
    }

    // Auto-advance goes on from the end of season 1 into the series' last
    // episode, the only one of season 2, and that one ends too: nothing
    // follows, the player stops and the focus comes back to the stopped
    // episode's row, shown in its own season, not to the app bar.
    void lastEpisodeEndsOnItsRow()
    {
        m_provider->setBody(QStringLiteral("get_series_info"),
                            shortLastSeason(m_provider->catalogue().seriesInfo(FakeCatalogue::seriesId(1))), 1);
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(1);
        s.name = m_provider->catalogue().seriesTitle(1);
        s.year = 2016;
        SeriesDetailScreen page(SeriesItem::make(s), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(page.detailsDone(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerReady(), 15000);

        QListView *rows = page.episodeList();
        rows->setFocus(Qt::OtherFocusReason);
        rows->setCurrentIndex(rows->model()->index(rows->model()->rowCount() - 1, 0));
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(page.details()->season(2).size(), 1);
        const int last = page.details()->season(2).first()->id;
        QTRY_VERIFY_WITH_TIMEOUT(page.currentEpisode() && page.currentEpisode()->id == last, 15000);

        QTRY_VERIFY_WITH_TIMEOUT(!page.currentEpisode(), 15000);
        QVERIFY(ProfileManager::instance().episodeFinished(last));
        QTRY_COMPARE(page.focusWidget(), static_cast<QWidget *>(rows));
        QCOMPARE(page.shownSeason(), std::optional<int>(2));
        QCOMPARE(rows->currentIndex().row(), page.episodeModel()->rowOf(last));
        QVERIFY(rows->currentIndex().isValid());
    }

    // Starting an episode by OK on its row keeps the focus on the page's
    // playing part: never on the favourite star of the app bar.
    void startingAnEpisodeLeavesTheStarAlone()
    {
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(0);
        s.name = m_provider->catalogue().seriesTitle(0);
        s.year = 2016;
        SeriesDetailScreen page(SeriesItem::make(s), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(page.detailsDone(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerReady(), 15000);
        QListView *rows = page.episodeList();
        rows->setFocus(Qt::OtherFocusReason);
        rows->setCurrentIndex(rows->model()->index(0, 0));
        QTest::keyClick(rows, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerView()->isPlaying(), 15000);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus->objectName() != QStringLiteral("seriesDetailFavourite"), "the star took the focus");
    }

    // The embedded player takes its own place above the name and the
    // description, and the cast strip (with TMDB data its cards, without a
    // key its note) stays below the episodes: at every window size, after
    // the window was resized while an episode plays, after full screen, and
    // when the page was covered by another page while the window changed
    // and the TMDB data arrived.
    void embeddedPlayerKeepsItsPlace_data()
    {
        QTest::addColumn<QSize>("opened");
        QTest::addColumn<QSize>("resized");
        QTest::addColumn<bool>("tmdb");
        QTest::addColumn<bool>("longPlot");
        QTest::addColumn<bool>("covered");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1920, 1080) << false << false << false;
        QTest::newRow("1280x720") << QSize(1280, 720) << QSize(1280, 720) << false << false << false;
        QTest::newRow("grown to 1920x1080") << QSize(1280, 720) << QSize(1920, 1080) << false << false << false;
        QTest::newRow("shrunk to 1024x600") << QSize(1920, 1080) << QSize(1024, 600) << false << true << false;
        QTest::newRow("narrow and tall") << QSize(1280, 720) << QSize(700, 1000) << false << true << false;
        QTest::newRow("TMDB data, 1920x1080") << QSize(1920, 1080) << QSize(1920, 1080) << true << true << false;
        QTest::newRow("TMDB data, shrunk to 1280x720") << QSize(1920, 1080) << QSize(1280, 720) << true << false
                                                       << false;
        QTest::newRow("covered, grown") << QSize(1280, 720) << QSize(1920, 1080) << true << true << true;
        QTest::newRow("covered, shrunk") << QSize(1920, 1080) << QSize(1280, 720) << true << false << true;
    }
    void embeddedPlayerKeepsItsPlace()
    {
        QFETCH(QSize, opened);
        QFETCH(QSize, resized);
        QFETCH(bool, tmdb);
        QFETCH(bool, longPlot);
        QFETCH(bool, covered);
        if (longPlot) {
            // A description of many lines, which wrap anew at every width.
            QJsonObject answer =
                QJsonDocument::fromJson(m_provider->catalogue().seriesInfo(FakeCatalogue::seriesId(2))).object();
            QJsonObject info = answer.value(QStringLiteral("info")).toObject();
            info.insert(QStringLiteral("plot"), QStringLiteral("Ein langer Text ueber die Serie. ").repeated(60));
            answer.insert(QStringLiteral("info"), info);
            m_provider->setBody(QStringLiteral("get_series_info"), QJsonDocument(answer).toJson(), 1);
        }
        AppSettings::instance().tmdbApiKey = tmdb ? QStringLiteral("0123456789abcdef0123456789abcdef") : QString();
        const test::FakeTmdb::Title tv = m_tmdb->series().at(2);
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(2);
        s.name = tv.title;
        s.year = tv.year;
        const AppLook look;
        // The window shows one page at a time, as the app's page stack does.
        QStackedWidget window;
        auto *page = new SeriesDetailScreen(SeriesItem::make(s), false, *routes::players());
        auto *other = new QWidget;
        window.addWidget(page);
        window.addWidget(other);
        window.resize(opened);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY(page->detailsDone() && page->playerReady());
        QVERIFY(page->episodeModel()->rowCount() > 0);
        QSignalSpy played(page->playerView(), &FilmPlayerView::playingChanged);
        page->playEpisode(page->episodeModel()->episodeAt(0));
        QTRY_VERIFY2_WITH_TIMEOUT(startedPlaying(played), "the episode never began to play", PlayerStartMs);
        QVERIFY(page->playerView()->isVisible());
        if (covered)
            window.setCurrentWidget(other);
        else {
            // Full screen and back, as the player's own button does.
            page->playerView()->setFullscreen(true);
            QTRY_COMPARE(page->playerView()->size(), page->size());
            page->playerView()->leaveFullscreen();
            QTRY_VERIFY(!page->playerView()->isFullscreen());
        }
        if (tmdb) {
            // The cast, the age rating and the trailer arrive while the episode plays.
            QTRY_COMPARE(page->castStrip()->state(), CastStrip::State::Filled);
            QTRY_VERIFY(page->trailerKey().has_value());
        }
        window.resize(resized);
        QTRY_COMPARE(window.size(), resized);
        window.setCurrentWidget(page);
        QTRY_COMPARE(page->playerView()->height(), int(resized.height() * 0.42));
        QTRY_COMPARE(overlaps(*page), QString());
        // Scrolled to the end the places stay apart as well.
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("seriesDetailScroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_COMPARE(overlaps(*page), QString());
        QVERIFY(page->castStrip()->isVisible());
        QCOMPARE(page->castStrip()->state(), tmdb ? CastStrip::State::Filled : CastStrip::State::NoKey);
        test::await(page->stopPlayback());
        AppSettings::instance().tmdbApiKey.clear();
    }
    // No frame shows the parts of the page over each other while they move:
    // not when the episodes arrive after the page was first drawn, not when
    // a season of many episodes replaces a short one, not when the player
    // appears above the name. Without a TMDB key the cast strip is its note.
    void partsNeverDrawnOverEachOther_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("detailsLate");
        QTest::newRow("1280x720, details at once") << QSize(1280, 720) << false;
        QTest::newRow("1280x720, details late") << QSize(1280, 720) << true;
        QTest::newRow("1920x1080, details late") << QSize(1920, 1080) << true;
    }
    void partsNeverDrawnOverEachOther()
    {
        QFETCH(QSize, size);
        QFETCH(bool, detailsLate);
        const QString details = QStringLiteral("get_series_info");
        AppSettings::instance().tmdbApiKey.clear();
        m_provider->setBody(details, manySeasons(m_provider->catalogue().seriesInfo(FakeCatalogue::seriesId(2))), 1);
        if (detailsLate)
            m_provider->holdAnswers(details);
        const auto openAtEnd = qScopeGuard([this, details] { m_provider->openGate(details); });
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(2);
        s.name = m_provider->catalogue().seriesTitle(2);
        const AppLook look;
        QStackedWidget window;
        auto *page = new SeriesDetailScreen(SeriesItem::make(s), false, *routes::players());
        window.addWidget(page);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        DrawnOverlaps drawn(&window, page);
        if (detailsLate) { // the details arrive after the page was drawn
            QTRY_VERIFY(m_provider->held(details) == 1 && drawn.frames > 0);
            m_provider->openGate(details);
        }
        QTRY_VERIFY(page->detailsDone() && page->playerReady());
        QCOMPARE(page->castStrip()->state(), CastStrip::State::NoKey);

        page->chooseSeason(2);
        QTRY_COMPARE(page->episodeModel()->rowCount(), 30);
        page->chooseSeason(3);
        QTRY_COMPARE(page->episodeModel()->rowCount(), 3);
        QSignalSpy played(page->playerView(), &FilmPlayerView::playingChanged);
        page->playEpisode(page->episodeModel()->episodeAt(0));
        QTRY_VERIFY2_WITH_TIMEOUT(startedPlaying(played), "the episode never began to play", PlayerStartMs);
        page->chooseSeason(2);
        QTRY_COMPARE(page->episodeModel()->rowCount(), 30);
        QTRY_COMPARE(overlaps(*page), QString());
        QCOMPARE(drawn.seen.join(u"; "), QString());
        test::await(page->stopPlayback());
    }

    // Each row's buttons stay at the row's right edge, inside the list, when
    // the window gets narrower or wider.
    void rowButtonsFollowTheWidth_data()
    {
        QTest::addColumn<QSize>("opened");
        QTest::addColumn<QSize>("resized");
        QTest::newRow("shrunk") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("grown") << QSize(1280, 720) << QSize(1920, 1080);
    }
    void rowButtonsFollowTheWidth()
    {
        QFETCH(QSize, opened);
        QFETCH(QSize, resized);
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(1);
        s.name = m_provider->catalogue().seriesTitle(1);
        const AppLook look;
        QStackedWidget window;
        auto *page = new SeriesDetailScreen(SeriesItem::make(s), false, *routes::players());
        window.addWidget(page);
        window.resize(opened);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY(page->detailsDone());
        window.resize(resized);
        QListView *list = page->episodeList();
        const auto buttonsAtTheEdge = [list] {
            const QRect shown = list->viewport()->rect();
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                QWidget *holder = list->indexWidget(list->model()->index(row, 0));
                if (!holder)
                    return false;
                int rightmost = 0;
                for (QAbstractButton *button : holder->findChildren<QAbstractButton *>()) {
                    if (!button->isVisibleTo(holder))
                        continue;
                    const QRect at(button->mapTo(list->viewport(), QPoint(0, 0)), button->size());
                    if (!shown.contains(at))
                        return false;
                    rightmost = std::max(rightmost, at.right());
                }
                if (shown.right() - rightmost > 40)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(list->viewport()->width() < resized.width() && list->viewport()->width() > resized.width() - 60);
        QTRY_VERIFY(buttonsAtTheEdge());
    }

    // A name far longer than the window is cut in the title bar: the page
    // keeps the window's width and the whole name stays the title's text.
    void longNameKeepsTheWindowWidth()
    {
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(1);
        s.name = QStringLiteral("Eine Serie mit einem sehr langen Namen ").repeated(6).trimmed();
        const AppLook look;
        QStackedWidget window;
        auto *page = new SeriesDetailScreen(SeriesItem::make(s), false, *routes::players());
        window.addWidget(page);
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY(page->detailsDone());
        QCOMPARE(window.width(), 1280);
        QCOMPARE(page->width(), 1280);
        QVERIFY2(page->minimumSizeHint().width() < 1280, qPrintable(QString::number(page->minimumSizeHint().width())));
        QCOMPARE(page->titleLabel()->text(), s.name);
        QVERIFY(page->titleLabel()->width() < 1280);
    }
};

QTEST_MAIN(TestSeriesDetailPlayGl)
#include "tst_series_detail_play_gl.moc"
