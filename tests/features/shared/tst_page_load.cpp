#include "features/shared/busy_spinner.h"
#include "features/shared/load_error.h"
#include "features/shared/page_load.h"
#include "features/shared/section_page.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QSignalSpy>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

using namespace vyl;
using namespace vyl::test;

namespace {

// One answer of a fake source, given by the test when it chooses.
class Answer : public QObject {
    Q_OBJECT
public:
    int value = 0;
    QString error;
    // The awaiting load resumes from the event loop; both return after it
    // did.
    void give(int v)
    {
        value = v;
        Q_EMIT ready();
        settle();
    }
    void fail(const QString &text)
    {
        error = text;
        Q_EMIT ready();
        settle();
    }
    // Fails with this error (an HTTP failure, say).
    void fail(std::exception_ptr e)
    {
        thrown = std::move(e);
        Q_EMIT ready();
        settle();
    }
    std::exception_ptr thrown;
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void ready();
};

QCoro::Task<int> waitFor(Answer *answer)
{
    co_await qCoro(answer, &Answer::ready);
    if (answer->thrown)
        std::rethrow_exception(answer->thrown);
    if (!answer->error.isEmpty())
        throw std::runtime_error(answer->error.toStdString());
    co_return answer->value;
}

// A section page whose content is loaded: the small class every page is.
class LoadedPage : public SectionPage {
public:
    explicit LoadedPage(QWidget *parent = nullptr)
        : SectionPage(QStringLiteral("radio"), QStringLiteral("Radio"), parent)
    {
        label = new QLabel;
        loader = setLoadedContent(label);
    }
    QLabel *label;
    PageLoader *loader;
};

// The fake source's side of a test: every start of a load takes a new
// answer, and records the context it was given.
struct Source {
    std::vector<std::unique_ptr<Answer>> answers;
    QList<QObject *> contexts;
    std::function<QCoro::Task<int>(QObject *)> load()
    {
        return [this](QObject *context) {
            contexts.append(context);
            answers.push_back(std::make_unique<Answer>());
            return waitFor(answers.back().get());
        };
    }
};

} // namespace

class TestPageLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { resetUiServices(); }

    void loadingThenContent()
    {
        Source source;
        LoadedPage page;
        QList<int> applied;
        page.loader->setLoad<int>(source.load(), [&](int v) { applied << v; });
        QSignalSpy finished(page.loader, &PageLoader::finished);
        page.loader->start();
        LoadView *view = page.loader->view();
        QCOMPARE(view->state(), LoadView::State::Loading);
        QCOMPARE(source.contexts, QList<QObject *>{&page}); // the page owns the requests
        // While it loads, the app's turning sign shows (no bar).
        page.resize(640, 480);
        page.show();
        auto *spinner = dynamic_cast<BusySpinner *>(view->findChild<QWidget *>(QStringLiteral("loadingSpinner")));
        QVERIFY2(spinner, "the loading state shows no spinner of the app");
        QTRY_VERIFY(spinner->isVisible() && spinner->isTurning());
        source.answers.at(0)->give(42);
        QCOMPARE(applied, QList<int>{42});
        QCOMPARE(view->state(), LoadView::State::Content);
        QCOMPARE(view->currentWidget(), page.label);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
    }

    void failureShowsLoadErrorAndRetryLoadsAgain()
    {
        TempAppFolder folder;
        Source source;
        LoadedPage page;
        QList<int> applied;
        page.loader->setLoad<int>(source.load(), [&](int v) { applied << v; });
        page.loader->start();
        source.answers.at(0)->fail(QStringLiteral("Failed host lookup: 'provider.example'"));
        LoadView *view = page.loader->view();
        QCOMPARE(view->state(), LoadView::State::Failed);
        LoadError *panel = view->errorPanel();
        QVERIFY(panel);
        QCOMPARE(view->currentWidget(), panel);
        QVERIFY(panel->failure().noNetwork()); // mapped through LoadFailure
        QVERIFY(panel->detailsText().contains("provider.example"));
        QVERIFY(applied.isEmpty());

        qobject_cast<QAbstractButton *>(panel->retryButton())->click();
        QCOMPARE(page.loader->generation(), 2);
        QCOMPARE(view->state(), LoadView::State::Loading);
        source.answers.at(1)->give(7);
        QCOMPARE(applied, QList<int>{7});
        QCOMPARE(view->state(), LoadView::State::Content);
        QTRY_VERIFY(!view->errorPanel()); // the old panel is gone
    }

    // A peer that closed the connection unanswered: the panel says so in the
    // interface's language (and again in a new one), and the load is asked
    // again behind it until the peer answers. An answer with an error
    // status is no silence: it stays until the viewer tries again.
    void silentPeerIsAskedAgainUntilItAnswers()
    {
        TempAppFolder folder;
        ManualClock clock;
        LocaleController::instance().setValue(QStringLiteral("fr"));
        const auto language = qScopeGuard([] { LocaleController::instance().setValue(std::nullopt); });
        HttpResponse closed;
        closed.kind = HttpErrorKind::Connection;
        closed.networkError = QNetworkReply::RemoteHostClosedError;
        closed.errorText = QStringLiteral("Connection closed");
        const auto closedError = [&closed] { return std::make_exception_ptr(HttpError(closed)); };

        Source source;
        LoadedPage page;
        page.resize(640, 480);
        page.show();
        QList<int> applied;
        page.loader->setLoad<int>(source.load(), [&](int v) { applied << v; });
        page.loader->start();
        source.answers.at(0)->fail(closedError());
        LoadView *view = page.loader->view();
        QCOMPARE(view->state(), LoadView::State::Failed);
        QPointer<LoadError> panel = view->errorPanel();
        QCOMPARE(panel->titleText(), lookupL(QStringLiteral("fr"))->shLoadFailedTitle());
        QCOMPARE(panel->bodyText(), lookupL(QStringLiteral("fr"))->shFailClosed());
        QVERIFY(panel->detailsText().contains(QStringLiteral("Connection closed"))); // the details as they came

        // Another language: the panel says the same in it.
        LocaleController::instance().setValue(QStringLiteral("de"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&page, &change);
        QCOMPARE(panel->titleText(), QStringLiteral("Fehler beim Laden"));
        QCOMPARE(panel->bodyText(), QStringLiteral("Der Server hat die Verbindung geschlossen."));

        // Asked again after the gap, behind the same panel, as often as the
        // peer stays silent.
        clock.advance(PageLoader::RetryGapMs - 1);
        QCOMPARE(source.answers.size(), size_t(1));
        clock.advance(1);
        QCOMPARE(source.answers.size(), size_t(2));
        QCOMPARE(view->state(), LoadView::State::Failed);
        QCOMPARE(view->errorPanel(), panel.data());
        source.answers.at(1)->fail(closedError());
        QCOMPARE(view->errorPanel(), panel.data());
        clock.advance(PageLoader::RetryGapMs);
        QCOMPARE(source.answers.size(), size_t(3));
        source.answers.at(2)->give(5);
        QCOMPARE(applied, QList<int>{5});
        QCOMPARE(view->state(), LoadView::State::Content);

        // An error status is an answer: said in the language, not asked again.
        HttpResponse status;
        status.kind = HttpErrorKind::Status;
        status.status = 503;
        status.errorText = QStringLiteral("HTTP 503: http://provider.example/player_api.php");
        page.loader->start();
        source.answers.at(3)->fail(std::make_exception_ptr(HttpError(status)));
        QCOMPARE(view->errorPanel()->bodyText(), QStringLiteral("Der Server hat mit Fehler 503 geantwortet."));
        QVERIFY(!page.loader->retryArmed());
        clock.advance(3 * PageLoader::RetryGapMs);
        QCOMPARE(source.answers.size(), size_t(4));
    }

    // Only the newest start counts: an older answer, success or failure, is
    // dropped whether it arrives before or after the newer one.
    void supersededAnswersAreDropped()
    {
        Source source;
        LoadedPage page;
        QList<int> applied;
        page.loader->setLoad<int>(source.load(), [&](int v) { applied << v; });
        page.loader->start();
        page.loader->start(); // a reload
        page.loader->start(); // and another
        QCOMPARE(source.answers.size(), size_t(3));
        LoadView *view = page.loader->view();

        source.answers.at(0)->give(1); // before the newest: ignored
        QVERIFY(applied.isEmpty());
        QCOMPARE(view->state(), LoadView::State::Loading);
        QVERIFY(page.loader->running());

        source.answers.at(2)->give(3);
        QCOMPARE(applied, QList<int>{3});
        QCOMPARE(view->state(), LoadView::State::Content);

        source.answers.at(1)->fail(QStringLiteral("late failure")); // after: ignored
        QCOMPARE(applied, QList<int>{3});
        QCOMPARE(view->state(), LoadView::State::Content);
        QVERIFY(!view->errorPanel());
    }

    // A page left while its load runs: the answer touches nothing, and the
    // load's coroutine ends (nothing of it is left waiting).
    void pageDestroyedMidLoad_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void pageDestroyedMidLoad()
    {
        QFETCH(bool, fails);
        Source source;
        auto token = std::make_shared<int>(0); // held by the running load
        int applied = 0;
        auto *page = new LoadedPage;
        page->loader->setLoad<int>(source.load(), [token, &applied](int) { ++applied; });
        page->loader->start();
        page->loader->setLoad<int>(source.load(), [](int) {}); // only the running load holds the token now
        QVERIFY(token.use_count() > 1);
        delete page;
        if (fails)
            source.answers.at(0)->fail(QStringLiteral("Operation canceled"));
        else
            source.answers.at(0)->give(5);
        QCOMPARE(applied, 0);
        QCOMPARE(token.use_count(), 1L); // the load ended and let go of it
    }
};

QTEST_MAIN(TestPageLoad)
#include "tst_page_load.moc"
