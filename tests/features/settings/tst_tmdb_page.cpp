#include "settings_page_keys.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/catalogue/vod_library.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/workload_gate.h"
#include "core/settings/settings_rules.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/tmdb_hint.h"
#include "features/settings/tmdb_settings_screen.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/fake_film_controller.h"
#include "features/shared/film_player_view.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "features/vod/vod_detail_screen.h"
#include "l10n/app_localizations.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QUrl>

using namespace vyl;
using namespace vyl::test;

namespace {

template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

QPushButton *dialogButton(AppDialog *d, const QString &text)
{
    for (QPushButton *b : d->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QString statusText(TmdbSettingsScreen *page)
{
    auto *l = page->row<QLabel>(QStringLiteral("statusText"));
    return l ? l->text() : QString();
}

// Records the addresses the application hands to the system's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

// The provider's details of movie i, with the TMDB id the fake TMDB knows.
QByteArray vodInfo(const FakeCatalogue &catalogue, int i)
{
    return catalogue.vodInfo(FakeCatalogue::movieId(i));
}

} // namespace

class TestTmdbPage : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<FakeTmdb> m_tmdb;

    void useProvider()
    {
        AppSettings &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
    }

private Q_SLOTS:
    void initTestCase()
    {
        installFakeFilmPlayers();
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen());
        m_tmdb = std::make_unique<FakeTmdb>();
        QVERIFY(m_tmdb->listen());
        m_tmdb->install();
        settings_rules::setTmdbAddresses(
            {QStringLiteral("https://tmdb.test/signup"), QStringLiteral("https://tmdb.test/settings/api")});
    }

    void cleanupTestCase() { routes::setPlayers(nullptr); }

    void init()
    {
        HomeShell::quitHandler() = [] {};
        m_provider->clearFaults();
        m_provider->http().clearLog();
        m_tmdb->http().clearLog();
        FskCache::instance().resetForTest();
        TmdbKeyState::instance().resetForTest();
    }

    void cleanup() { closeOpenDialogs(); }

    // A blank field, blanks or the placeholder are refused with a notice
    // and store nothing.
    void unusableKeyIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("placeholder") << "HIER_TMDB_KEY_EINTRAGEN";
    }

    void unusableKeyIsRefused()
    {
        QFETCH(QString, field);
        ShellEnv env(false);
        AppSettings::instance().tmdbApiKey = field;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new TmdbSettingsScreen);
        frames();
        auto *page = topAs<TmdbSettingsScreen>(app);
        QCOMPARE(page->row<TvTextField>("key")->text(), field);
        const int revision = AppSettings::instance().revision();
        page->row<QPushButton>("apply")->click();
        QCOMPARE(SnackBar::current(page), QStringLiteral("Please paste a key first."));
        frames();
        QCOMPARE(AppSettings::instance().revision(), revision);
        QCOMPARE(AppSettings::instance().tmdbApiKey, field);
        QCOMPARE(statusText(page), QStringLiteral("Not active"));
        QVERIFY(!page->row<TmdbCollectSection>("collect"));
    }

    // By remote keys only: the access group opens the page, the key is
    // typed into the masked field and OK activates it (stored trimmed, the
    // revision raised). Deactivating removes it again.
    void keyEnteredByRemoteFeedsTheMoviePage()
    {
        ShellEnv env(true);
        useProvider();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeZugaengeScreen);
        frames();
        auto *group = topAs<GruppeZugaengeScreen>(app);
        QCOMPARE(group->row<SettingsTile>("tmdb")->subtitle(), L::of()->setTmdbSubtitleOff());
        group->row<SettingsTile>("tmdb")->setFocus();
        key(&app, Qt::Key_Select);
        frames();
        auto *page = topAs<TmdbSettingsScreen>(app);
        QVERIFY(page);
        QCOMPARE(statusText(page), QStringLiteral("Not active"));
        QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("key")), qPrintable(focusName()));
        auto *field = page->row<TvTextField>("key");
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        key(&app, Qt::Key_Select);
        QVERIFY(field->isEditing());
        const QString typed = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::keyClicks(field->lineEdit(), QStringLiteral(" ") + typed + QStringLiteral(" "));
        const int revision = AppSettings::instance().revision();
        key(&app, Qt::Key_Return);
        QTRY_COMPARE(AppSettings::instance().tmdbApiKey, typed);
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
        QTRY_COMPARE(statusText(page), QStringLiteral("Active"));
        QCOMPARE(page->row<QPushButton>("apply")->text(), QStringLiteral("Update key"));
        QVERIFY(page->row<TmdbCollectSection>("collect"));
        QCOMPARE(SnackBar::current(page), L::of()->setTmdbActivated());

        page->row<QPushButton>("deactivate")->click();
        QTRY_COMPARE(statusText(page), QStringLiteral("Not active"));
        QCOMPARE(AppSettings::instance().tmdbApiKey, QString());
        QVERIFY(!page->row<TmdbCollectSection>("collect"));
        QCOMPARE(page->row<TvTextField>("key")->text(), QString());
        QVERIFY(app.navigation()->pop());
        QTRY_COMPARE(group->row<SettingsTile>("tmdb")->subtitle(), L::of()->setTmdbSubtitleOff());
    }

    // The movie page with a stored key: one TMDB takes shows its age rating,
    // cast and trailer asked with that key; one TMDB refuses turns the key's
    // state to refused and the cast strip says so in words.
    void moviePageWithTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << QStringLiteral("0123456789abcdef0123456789abcdef") << true;
        QTest::newRow("refused") << QStringLiteral("wrong56789abcdef0123456789abcdef") << false;
    }
    void moviePageWithTheKey()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        ShellEnv env(false);
        useProvider();
        await(AppSettings::instance().saveTmdbKey(key));
        ManualClock clock;
        m_provider->setBody("get_vod_info", vodInfo(m_provider->catalogue(), 3), 1);
        VodItemPtr movie;
        for (const VodItemPtr &m : await(VodLibrary::instance().get()))
            if (m->streamId == FakeCatalogue::movieId(3))
                movie = m;
        QVERIFY(movie);
        VodDetailScreen detail(movie, false, {}, *routes::players());
        detail.resize(1280, 720);
        QTRY_VERIFY(detail.detailsEnded());
        clock.advance(2000);
        if (!accepted) {
            QTRY_COMPARE(detail.castStrip()->state(), CastStrip::State::KeyRefused);
            QCOMPARE(detail.castStrip()->errorText(), L::of()->shTmdbKeyRefused());
            QVERIFY(TmdbKeyState::instance().storedKeyRefused());
            return;
        }
        QTRY_COMPARE(detail.fskBadge()->fsk(), FakeTmdb::fskOf(3));
        QTRY_COMPARE(detail.castStrip()->state(), CastStrip::State::Filled);
        QTRY_VERIFY(detail.trailerKey().has_value());
        const auto requests = m_tmdb->http().requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.constFirst().query.queryItemValue("api_key"), key);
        QVERIFY(!TmdbKeyState::instance().storedKeyRefused());
    }

    // TMDB's word on a key reaches the user: a stored key it refuses on a
    // movie page turns the page's state to "Key refused" with what to do,
    // the access group says so. A key refused on entry is said to be
    // wrong and not stored; a key TMDB takes makes the add-on active again.
    void refusedKeyIsReported()
    {
        ShellEnv env(false);
        useProvider();
        const QString withdrawn = QStringLiteral("wrong56789abcdef0123456789abcdef");
        await(AppSettings::instance().saveTmdbKey(withdrawn));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeZugaengeScreen);
        frames();
        auto *group = topAs<GruppeZugaengeScreen>(app);
        group->row<SettingsTile>("tmdb")->click();
        QTRY_VERIFY(topAs<TmdbSettingsScreen>(app));
        auto *page = topAs<TmdbSettingsScreen>(app);
        QCOMPARE(statusText(page), QStringLiteral("Active")); // nothing known yet
        TmdbKeyState::instance().markRefused(withdrawn); // as a movie page meets it (moviePageWithTheKey)
        QTRY_COMPARE(statusText(page), QStringLiteral("Key refused"));
        QVERIFY(page->row<QLabel>("refusedHint"));
        QVERIFY(app.navigation()->pop());
        QTRY_COMPARE(group->row<SettingsTile>("tmdb")->subtitle(), L::of()->setTmdbSubtitleRefused());
        group->row<SettingsTile>("tmdb")->click();
        QTRY_VERIFY(topAs<TmdbSettingsScreen>(app));
        page = topAs<TmdbSettingsScreen>(app);
        QCOMPARE(statusText(page), QStringLiteral("Key refused"));

        page->row<TvTextField>("key")->setText(QStringLiteral("wrong-typed-key"));
        page->row<QPushButton>("apply")->click();
        QTRY_COMPARE(SnackBar::current(page), L::of()->setTmdbKeyWrong());
        QCOMPARE(AppSettings::instance().tmdbApiKey, withdrawn);

        const QString good = QStringLiteral("0123456789abcdef0123456789abcdef");
        page->row<TvTextField>("key")->setText(good);
        page->row<QPushButton>("apply")->click();
        QTRY_COMPARE(AppSettings::instance().tmdbApiKey, good);
        QTRY_COMPARE(statusText(page), QStringLiteral("Active"));
        QCOMPARE(SnackBar::current(page), L::of()->setTmdbActivated());
        QVERIFY(!page->row<QLabel>("refusedHint"));
        QVERIFY(app.navigation()->pop());
        QTRY_COMPARE(group->row<SettingsTile>("tmdb")->subtitle(), L::of()->setTmdbSubtitleOn());
    }

    // Collect now: cancelling starts nothing; confirming runs the film pass
    // with visible progress and the pacing of a requested collection; stop
    // ends the film pass, the series pass still runs, and the page is idle
    // again at the end.
    void collectNowShowsProgressAndStops()
    {
        ShellEnv env(false);
        useProvider();
        await(AppSettings::instance().saveTmdbKey(QStringLiteral("k3y")));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new TmdbSettingsScreen);
        frames();
        auto *page = topAs<TmdbSettingsScreen>(app);
        auto *section = page->row<TmdbCollectSection>("collect");
        QVERIFY(section);
        auto *fetch = section->findChild<QPushButton *>("fetchAll");
        QVERIFY(fetch->isVisible());

        const int listsBefore = m_provider->requestCount("get_vod_streams");
        fetch->click();
        QTRY_VERIFY(dialogNamed("fetchAllConfirm"));
        dialogButton(dialogNamed("fetchAllConfirm"), L::of()->actionCancel())->click();
        frames();
        QVERIFY(!section->isBusy());
        QVERIFY(!WorkloadGate::collectNow());
        QTest::qWait(100);
        QCOMPARE(m_provider->requestCount("get_vod_streams"), listsBefore);
        QVERIFY(!ReleaseDateWorker::instance().progress());

        // Held movie details keep the film pass going until it is stopped.
        m_provider->holdAnswers("get_vod_info");
        const auto openAtEnd = qScopeGuard([this] { m_provider->openGate("get_vod_info"); });
        fetch->setFocus();
        QTest::keyClick(fetch, Qt::Key_Select);
        QTRY_VERIFY(dialogNamed("fetchAllConfirm"));
        AppDialog *confirm = dialogNamed("fetchAllConfirm");
        QTRY_COMPARE(QApplication::focusWidget(), dialogButton(confirm, QStringLiteral("Start now")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select);
        QTRY_VERIFY(section->isBusy());
        QVERIFY(WorkloadGate::collectNow());
        QTRY_VERIFY(ReleaseDateWorker::instance().isRunning());
        auto *stop = section->findChild<QPushButton *>("stop");
        QTRY_VERIFY(stop->isVisible());
        QVERIFY(!fetch->isVisible());
        // The remote's focus went from the fetch button to the stop button.
        QTRY_COMPARE(QApplication::focusWidget(), stop);
        const auto progress = *ReleaseDateWorker::instance().progress();
        QCOMPARE(progress.total, m_provider->catalogue().sizes().movies);
        QCOMPARE(section->findChild<QLabel *>("progressText")->text(),
                 QStringLiteral("%1 of %2").arg(progress.done).arg(progress.total));
        QCOMPARE(section->findChild<QProgressBar *>("progress")->maximum(), progress.total);
        stop->click();
        m_provider->openGate("get_vod_info");
        QTRY_VERIFY_WITH_TIMEOUT(!ReleaseDateWorker::instance().isRunning(), 30000);
        QVERIFY(ReleaseDateWorker::instance().progress()->done < progress.total);
        // The series pass follows the stopped film pass to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!section->isBusy(), 30000);
        QVERIFY(!WorkloadGate::collectNow());
        QVERIFY(!SeriesFskWorker::instance().isRunning());
        QCOMPARE(FskCache::instance().seriesFsk(FakeCatalogue::seriesId(1)).value_or(-99), FakeTmdb::fskOf(1));
        QVERIFY(fetch->isVisible());
        QVERIFY(fetch->isEnabled());
    }

    // A failing catalogue clears the flag and the busy state; the error goes
    // to the crash log and nothing shows on the page.
    void failedCollectionClearsTheFlag()
    {
        ShellEnv env(false);
        useProvider();
        await(AppSettings::instance().saveTmdbKey(QStringLiteral("k3y")));
        m_provider->setFault("get_vod_streams", FakeProvider::Fault::Status);
        TmdbSettingsScreen page;
        page.resize(1280, 720);
        QVERIFY(showActive(&page));
        auto *section = page.row<TmdbCollectSection>("collect");
        section->start();
        QTRY_VERIFY(dialogNamed("fetchAllConfirm"));
        dialogButton(dialogNamed("fetchAllConfirm"), QStringLiteral("Start now"))->click();
        QTRY_VERIFY(section->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!section->isBusy(), 30000);
        QVERIFY(!WorkloadGate::collectNow());
        QVERIFY(!ReleaseDateWorker::instance().isRunning());
        QTRY_VERIFY(env.crashLog().contains(QStringLiteral("Zone")));
    }

    // The hint comes once, stores its flag before it opens, and leads to
    // the TMDB page: in desktop mode through the browser first, in TV mode
    // straight (the QR code is the way to the address there).
    void hintShownOnceAndLeadsToThePage_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }

    void hintShownOnceAndLeadsToThePage()
    {
        QFETCH(bool, tv);
        ShellEnv env(tv);
        await(AppSettings::instance().load()); // no file yet: the defaults, written from now on
        QVERIFY(!AppSettings::instance().tmdbHintShown);
        AppSettings::instance().tvMode = tv;
        UrlCatcher browser;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        QWidget *context = app.navigation()->top();
        TmdbHint::maybeShow(context);
        QTRY_VERIFY(dialogNamed("tmdbHint"));
        QVERIFY(AppSettings::instance().tmdbHintShown);
        QTRY_VERIFY(QFile(env.folder.file("settings.json")).exists()); // stored before any answer
        AppDialog *hint = dialogNamed("tmdbHint");
        QCOMPARE(hint->findChild<QLabel *>("address")->text(), QStringLiteral("tmdb.test/settings/api"));
        QVERIFY(!hint->findChild<QLabel *>("qr")->pixmap().isNull());
        QTRY_COMPARE(QApplication::focusWidget(), dialogButton(hint, QStringLiteral("Set up now")));
        // The page places its focus only now, under the hint (it opens right
        // after the first frame): the hint keeps the focus, and the page's
        // choice is where the viewer comes back to.
        QWidget *placed = nullptr;
        for (QAbstractButton *b : context->findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->focusPolicy() & Qt::TabFocus) && !b->hasFocus())
                placed = b;
        QVERIFY(placed);
        placed->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), dialogButton(hint, QStringLiteral("Set up now")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select);
        QTRY_VERIFY(topAs<TmdbSettingsScreen>(app));
        QCOMPARE(browser.opened,
                 tv ? QList<QUrl>{} : QList<QUrl>{QUrl(QStringLiteral("https://tmdb.test/settings/api"))});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(app.navigation()->top(), context);
        QTRY_COMPARE(QApplication::focusWidget(), placed);

        // Never again, also after a restart with the stored flag.
        AppSettings::resetForTest(AppSettings::instance().secretBox());
        QVERIFY(!AppSettings::instance().tmdbHintShown);
        await(AppSettings::instance().load());
        QVERIFY(AppSettings::instance().tmdbHintShown);
        TmdbHint::maybeShow(context);
        frames();
        QVERIFY(!dialogNamed("tmdbHint"));
    }

    // Dismissed, the hint leads nowhere; a key set before suppresses it and
    // leaves the flag unset.
    void hintDismissedOrSuppressed()
    {
        ShellEnv env(false);
        AppSettings::instance().tmdbHintShown = false;
        UrlCatcher browser;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        QWidget *context = app.navigation()->top();
        AppSettings::instance().tmdbApiKey = QStringLiteral("k3y");
        TmdbHint::maybeShow(context);
        frames();
        QVERIFY(!dialogNamed("tmdbHint"));
        QVERIFY(!AppSettings::instance().tmdbHintShown);

        AppSettings::instance().tmdbApiKey = QStringLiteral("HIER_TMDB_KEY_EINTRAGEN");
        TmdbHint::maybeShow(context);
        QTRY_VERIFY(dialogNamed("tmdbHint"));
        dialogButton(dialogNamed("tmdbHint"), QStringLiteral("Later"))->click();
        QTRY_VERIFY(!dialogNamed("tmdbHint"));
        frames();
        QVERIFY(browser.opened.isEmpty());
        QCOMPARE(app.navigation()->top(), context);
    }
};

QTEST_MAIN(TestTmdbPage)
#include "tst_tmdb_page.moc"
