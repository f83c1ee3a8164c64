#include "core/config/app_settings.h"
#include "core/epg/epg_repository.h"
#include "core/metadata/workload_gate.h"
#include "features/live/live_preview_pane.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "live_fixture.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

namespace {

LiveChannelPtr channel(int id, const QString &name = QString())
{
    return LiveChannel::make({.id = id,
                              .name = name.isEmpty() ? QStringLiteral("Sender %1").arg(id) : name,
                              .url = QStringLiteral("http://stream/%1.ts").arg(id)});
}

void frames()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// The preview pane's start rules: the 750 ms delay, one reused player, the
// generation counter and the workload gate, on the manual clock.
class TestLivePreviewPane : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_folder;
    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<ManualClock> m_clock;
    std::shared_ptr<PreviewPlayer::Log> m_log;
    std::unique_ptr<LivePreviewPane> m_pane;

    void advance(qint64 ms)
    {
        m_clock->advance(ms);
        frames();
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempAppFolder>();
        resetUiServices();
        // Ten minutes into one of the fake guide's half-hour programmes: in
        // a programme's last minute the pane says "ending now" instead of
        // how many minutes are left.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_clock = std::make_unique<ManualClock>(now - now % (30 * 60 * 1000) + 10 * 60 * 1000);
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen() != 0);
        auto &s = AppSettings::instance();
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
        PlayerRegistry::resetForTest();
        WorkloadGate::resetForTest();
        m_log = installPreviewPlayers();
        m_pane = std::make_unique<LivePreviewPane>(routes::players());
        m_pane->resize(800, 600);
    }
    void cleanup()
    {
        m_pane.reset();
        frames();
        routes::setPlayers(nullptr);
        PlayerRegistry::resetForTest();
        WorkloadGate::resetForTest();
        // Guide requests the pane started end against the provider before it
        // goes, so none stays suspended past the test.
        QTRY_VERIFY(EpgRepository::instance().activeLoads() == 0 && EpgRepository::instance().waitingLoads() == 0);
        m_clock.reset();
        m_provider.reset();
        EpgRepository::resetForTest();
        m_folder.reset();
    }

    void startsAfterTheDelayWithTheLowestVariant()
    {
        const LiveChannelPtr best = channel(1, QStringLiteral("Sport FHD"));
        const LiveChannelPtr lowest = channel(2, QStringLiteral("Sport SD"));
        m_pane->setParams(best, lowest, true);
        advance(LivePreviewPane::StartDelayMs - 1);
        QCOMPARE(m_log->created, 0);
        QVERIFY(!m_pane->fullscreenPillShown());
        advance(1);
        QCOMPARE(m_log->opened, QStringList{lowest->url});
        QCOMPARE(m_log->bufferSecs, QList<int>{4});
        QCOMPARE(m_pane->playingId(), std::optional<int>(1));
        QVERIFY(m_pane->fullscreenPillShown());
        QCOMPARE(WorkloadGate::playing(), 1);

        // The same channel again starts nothing; another one reuses the player.
        m_pane->setParams(best, lowest, true);
        advance(2000);
        QCOMPARE(m_log->opened.size(), 1);
        m_pane->setParams(channel(3), nullptr, true);
        QVERIFY(!m_pane->fullscreenPillShown());
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->opened.last(), channel(3)->url);
        QCOMPARE(m_log->created, 1);
        QCOMPARE(m_log->inits, 1);
        QCOMPARE(WorkloadGate::playing(), 1);
    }

    // "Live" stands at the leading top corner, "OK = Vollbild" at the
    // trailing bottom one, also after the direction changes.
    void pillsFollowTheLayoutDirection()
    {
        m_pane->show();
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QVERIFY(m_pane->fullscreenPillShown());
        QWidget *picture = m_pane->pictureArea();
        auto *live = picture->findChild<QLabel *>(QStringLiteral("live-preview-live"));
        auto *ok = picture->findChild<QLabel *>(QStringLiteral("live-preview-ok"));
        QVERIFY(live && ok && ok->isVisible());
        const int w = picture->width();
        QCOMPARE(live->pos(), QPoint(10, 8));
        QCOMPARE(ok->geometry().right(), w - 11);
        m_pane->setLayoutDirection(Qt::RightToLeft);
        frames();
        QCOMPARE(live->pos(), QPoint(w - 10 - live->width(), 8));
        QCOMPARE(ok->x(), 10);
        QCOMPARE(ok->geometry().bottom(), picture->height() - 9);
        // The channel's (Latin) name starts at the right edge too.
        auto *name = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-name"));
        QVERIFY(name);
        QCOMPARE(name->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    }

    void aFastMoveOpensOnlyTheLastChannel()
    {
        for (int id = 1; id <= 10; ++id) {
            m_pane->setParams(channel(id), nullptr, true);
            advance(200);
        }
        QCOMPARE(m_log->created, 0);
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->opened, QStringList{channel(10)->url});
    }

    void switchingOffReleasesThePlayerAndShowsTheLogo()
    {
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(WorkloadGate::playing(), 1);
        m_pane->setParams(channel(1), nullptr, false);
        advance(10);
        QVERIFY(!m_pane->player());
        QCOMPARE(m_log->disposes, 1);
        QCOMPARE(WorkloadGate::playing(), 0);
        QVERIFY(!m_pane->fullscreenPillShown());
        m_pane->setParams(channel(1), nullptr, true);
        QVERIFY(m_pane->startPending());
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->created, 2);
        QCOMPARE(m_pane->playingId(), std::optional<int>(1));
    }

    // A refused open says that the channel does not answer until another
    // channel is chosen.
    void aFailedStartShowsTheMessageUntilTheNextStart()
    {
        m_log->failOpen = true;
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QVERIFY(!m_pane->error().isEmpty());
        auto *message = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-error"));
        QVERIFY(message && !message->isHidden());
        QCOMPARE(message->text(), L::of()->liveChannelNotAnswering());
        QVERIFY(!m_pane->busy());
        m_log->failOpen = false;
        m_pane->setParams(channel(2), nullptr, true);
        QVERIFY(m_pane->error().isEmpty());
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->created, 1); // the player stayed after the failed open
        QCOMPARE(m_pane->playingId(), std::optional<int>(2));
    }

    // The engine gives up on a stream after open returned (no answer in
    // time): no black picture under "OK = Vollbild", but the message over
    // it, until the next start, which reuses the player; an error of a
    // replaced stream while the next one opens changes nothing.
    void aStreamThatFailsToLoadAfterOpeningShowsTheMessage()
    {
        m_pane->show();
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QVERIFY(m_pane->fullscreenPillShown());
        auto *player = static_cast<PreviewPlayer *>(m_pane->player());
        player->failLoad(QStringLiteral("Failed to open the stream."));
        frames();
        QVERIFY(!m_pane->fullscreenPillShown());
        QCOMPARE(m_pane->failure(), LiveFailure::notAnswering);
        QCOMPARE(m_pane->error(), QStringLiteral("Failed to open the stream."));
        auto *message = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-error"));
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->geometry(), m_pane->pictureArea()->rect()); // the last picture is covered
        QVERIFY(!m_pane->pictureArea()->findChild<QLabel *>(QStringLiteral("live-preview-ok"))->isVisible());

        m_log->openMs = 500;
        m_pane->setParams(channel(2), nullptr, true);
        QVERIFY(m_pane->error().isEmpty());
        advance(LivePreviewPane::StartDelayMs);
        QVERIFY(m_pane->busy());
        player->failLoad(QStringLiteral("late word of the old stream"));
        advance(500);
        QCOMPARE(m_pane->player(), player);
        QCOMPARE(m_pane->playingId(), std::optional<int>(2));
        QVERIFY(m_pane->error().isEmpty());
        QVERIFY(m_pane->fullscreenPillShown());
        QVERIFY(m_pane->videoSurface()->isVisible());
    }

    void aFailedInitNeverBecomesThePanesPlayer()
    {
        m_log->failInit = true;
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QVERIFY(!m_pane->player());
        QVERIFY(!m_pane->error().isEmpty());
        QCOMPARE(m_pane->pictureMessage(), QStringLiteral("Preview not possible."));
        QCOMPARE(m_log->disposes, 1);
    }

    void disposalDuringInitReleasesTheNewPlayer()
    {
        m_log->initMs = 500;
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs + 100);
        QCOMPARE(m_log->inits, 1);
        m_pane.reset();
        advance(500);
        QCOMPARE(m_log->disposes, 1);
        QVERIFY(m_log->opened.isEmpty());
        QCOMPARE(WorkloadGate::playing(), 0);
    }

    // A start that ends after the pane moved on plays the pane's channel.
    void aStartOvertakenByAChannelChangeEndsOnTheNewChannel()
    {
        m_log->openMs = 1000;
        m_pane->setParams(channel(1), nullptr, true);
        advance(LivePreviewPane::StartDelayMs + 100); // opening channel 1
        QVERIFY(m_pane->busy());
        m_pane->setParams(channel(2), nullptr, true);
        advance(LivePreviewPane::StartDelayMs); // channel 2's start is dropped: busy
        advance(200);                           // channel 1 is open now
        QCOMPARE(m_log->opened, QStringList{channel(1)->url});
        advance(1000);
        QCOMPARE(m_log->opened, (QStringList{channel(1)->url, channel(2)->url}));
        QCOMPARE(m_pane->playingId(), std::optional<int>(2));
        QVERIFY(m_pane->fullscreenPillShown());
    }

    void programmeInformation()
    {
        const LiveChannelPtr c =
            LiveChannel::make({.id = FakeCatalogue::channelId(0), .name = QStringLiteral("<b>Eins</b>")});
        m_pane->setParams(c, nullptr, false);
        QVERIFY(m_pane->infoTexts().contains(QStringLiteral("Loading guide …")));
        QTRY_VERIFY(m_pane->infoTexts().contains(QStringLiteral("Up next")));
        const QStringList texts = m_pane->infoTexts();
        QCOMPARE(texts.first(), QStringLiteral("<b>Eins</b>"));
        auto *name = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-name"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QVERIFY(std::any_of(texts.cbegin(), texts.cend(),
                            [](const QString &t) { return t.contains(QStringLiteral(" min left")); }));
    }

    // A guide request that fails shows "No guide available." and is not
    // sent again until the pane rebuilds (its refresh, a new channel).
    void aFailedGuideRequestIsNotRepeatedAtOnce()
    {
        m_provider->setFault(QStringLiteral("get_short_epg"), FakeProvider::Fault::Status);
        const LiveChannelPtr c = LiveChannel::make({.id = FakeCatalogue::channelId(0), .name = QStringLiteral("Eins")});
        m_pane->setParams(c, nullptr, false);
        QTRY_VERIFY(m_pane->infoTexts().contains(QStringLiteral("No guide available.")));
        const int asked = m_provider->requestCount(QStringLiteral("get_short_epg"));
        QCOMPARE(asked, 1);
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(10);
            frames();
        }
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_short_epg")), asked);
        QVERIFY(m_pane->infoTexts().contains(QStringLiteral("No guide available.")));
        // The pane's refresh asks again.
        advance(60000);
        QTRY_COMPARE(m_provider->requestCount(QStringLiteral("get_short_epg")), asked + 1);
    }

    // The preview of a channel that does not answer stops and its channel
    // goes (the focus left the list for the categories) while the guide's
    // answer for it is still on its way: the late answer is dropped, the
    // pane keeps its hint, and the channel chosen again shows its programme.
    void aLateGuideAnswerForAChannelNoLongerShownIsDropped()
    {
        m_provider->holdAnswers(QStringLiteral("get_short_epg"));
        m_log->failOpen = true;
        const LiveChannelPtr c = LiveChannel::make({.id = FakeCatalogue::channelId(0),
                                                    .name = QStringLiteral("Eins"),
                                                    .url = QStringLiteral("http://stream/1.ts")});
        m_pane->setParams(c, nullptr, true);
        advance(LivePreviewPane::StartDelayMs);
        QTRY_VERIFY2(m_pane->error() != QString(), "the preview's start did not fail");
        QTRY_VERIFY2(m_provider->held(QStringLiteral("get_short_epg")) == 1, "the pane did not ask the guide");

        m_pane->setParams(nullptr, nullptr, false);
        m_provider->release(QStringLiteral("get_short_epg"));
        QTRY_VERIFY2(EpgRepository::instance().activeLoads() == 0 && EpgRepository::instance().waitingLoads() == 0,
                     "the guide's answer did not arrive");
        frames();
        auto *hint = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-hint"));
        QVERIFY2(hint->isVisibleTo(m_pane.get()), "the hint went with the late answer");
        QVERIFY2(m_pane->infoTexts().isEmpty() || !m_pane->findChild<QLabel *>(QStringLiteral("live-preview-name"))
                                                        ->isVisibleTo(m_pane.get()),
                 "the late answer showed a programme");

        m_pane->setParams(c, nullptr, false);
        QTRY_VERIFY2(m_pane->infoTexts().contains(QStringLiteral("Up next")), "the channel's programme did not show");
        QCOMPARE(m_pane->findChild<QLabel *>(QStringLiteral("live-preview-name"))->text(), QStringLiteral("Eins"));
    }

    // The hint takes the new language with the open screens.
    void theHintFollowsALanguageChange()
    {
        const auto restore = qScopeGuard([] { LocaleController::resetForTest(); });
        LocaleController::instance().setValue(QStringLiteral("en"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_pane.get(), &change);
        auto *hint = m_pane->findChild<QLabel *>(QStringLiteral("live-preview-hint"));
        const QString english = hint->text();
        QCOMPARE(english, L::of()->livePickChannelHint());

        LocaleController::instance().setValue(QStringLiteral("fr"));
        QCoreApplication::sendEvent(m_pane.get(), &change);
        QVERIFY2(hint->text() != english, "the hint stayed in the old language");
        QCOMPARE(hint->text(), L::of()->livePickChannelHint());
    }
};

QTEST_MAIN(TestLivePreviewPane)
#include "tst_live_screen_preview.moc"
