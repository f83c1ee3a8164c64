// A language chosen while the provider does not answer: the open sections
// speak the new language and keep what they loaded. Nothing is asked of the
// provider again, no list gives way to an error panel, and the start page
// keeps its place on the bottom bar. And every section, once opened,
// follows a change of the language.

#include "../start/start_fixture.h"

#include "app/iptv_app.h"
#include "core/metadata/release_date_worker.h"
#include "core/profiles/profile_look.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/tv_text_field.h"
#include "features/start/start_screen.h"
#include "features/vod/vod_list_screen.h"
#include "features/shared/text_binding.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {

// The provider's list requests (the account request is ""), so a count
// taken before and after tells whether anything was asked again.
const QStringList ListActions{QString(),
                              QStringLiteral("get_live_streams"),
                              QStringLiteral("get_live_categories"),
                              QStringLiteral("get_vod_streams"),
                              QStringLiteral("get_vod_categories"),
                              QStringLiteral("get_series"),
                              QStringLiteral("get_series_categories")};

int listRequests(const FakeProvider &provider)
{
    int n = 0;
    for (const QString &action : ListActions)
        n += provider.requestCount(action);
    return n;
}

QStringList barTexts(HomeShell *shell)
{
    QStringList out;
    for (QToolButton *b : shell->bottomBar()->findChildren<QToolButton *>())
        if (b->isVisible())
            out << b->text();
    return out;
}

// What a page shows in words: its visible labels, buttons' texts and
// tooltips, and text fields' placeholders.
QSet<QString> shownTexts(QWidget *page)
{
    QSet<QString> out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << b->text();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            out << e->placeholderText();
        out << w->toolTip();
    }
    return out;
}

// Texts each section shows (once loaded, with the fake provider's catalogue
// and nothing of the viewer's own).
QList<TextOf> textsOf(Section s, bool tiles)
{
    if (tiles)
        return {&L::navLive, &L::optikTileMoviesSub, &L::setTitle, &L::optikRowNew};
    switch (s) {
    case Section::Start: return {&L::actionPlay, &L::vsHintDesktop};
    case Section::Live: return {&L::navLive, &L::liveSearchChannels, &L::liveTvGuide};
    case Section::Vod: return {&L::vsVodTitle, &L::vsSearchTitleHint, &L::vsSort};
    case Section::Series: return {&L::navSeries, &L::vsSearchSeriesHint};
    case Section::Search: return {&L::navSearch, &L::searchFieldHint, &L::searchAgain};
    case Section::Weitere: return {&L::navMore, &L::morePrivateHint, &L::navRecordings};
    case Section::Radio: return {&L::radioEmptyTitle, &L::radioEmptyBody, &L::radioAddStation};
    case Section::Library: return {&L::navPrivate, &L::libownLibraryTitle, &L::libcreateFirstCategory};
    case Section::Recordings: return {&L::navRecordings, &L::libsavedHeader, &L::librefresh};
    default: return {};
    }
}

// The texts of `wanted` in the table that the page does not show.
QStringList missing(QWidget *page, const QList<TextOf> &wanted, const L &table)
{
    const QSet<QString> shown = shownTexts(page);
    QStringList out;
    for (const TextOf &text : wanted)
        if (!shown.contains(text(table)))
            out << text(table);
    return out;
}

} // namespace

class TestShellLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageChangeDuringAnOutageKeepsTheLists()
    {
        StartEnv env;
        ProfileLook::install(); // as the start-up does
        auto *shell = new HomeShell;
        IptvApp app(shell);
        QVERIFY(showActive(&app));
        QCOMPARE(shell->index(), int(Section::Start));
        QPointer<StartScreen> start = qobject_cast<StartScreen *>(shell->pageAt(Section::Start));
        QVERIFY(start);
        QTRY_VERIFY2(!start->loading() && !start->empty(), "the start page found no new movies");

        shell->select(Section::Live);
        QPointer<LiveScreen> live = qobject_cast<LiveScreen *>(shell->pageAt(Section::Live));
        QVERIFY(live);
        QTRY_COMPARE(live->loader()->view()->state(), LoadView::State::Content);
        QVERIFY(!live->shownChannels().isEmpty());
        const int liveRows = live->model()->rowCount();

        shell->select(Section::Vod);
        QPointer<VodListScreen> movies = qobject_cast<VodListScreen *>(shell->pageAt(Section::Vod));
        QVERIFY(movies);
        QTRY_COMPARE(movies->loader()->view()->state(), LoadView::State::Content);
        QTRY_VERIFY(movies->total() > 0);
        const int movieRows = movies->total();
        QVERIFY(shell->shownSectionsNow().contains(Section::Start));
        QVERIFY(barTexts(shell).contains(QStringLiteral("Start")));

        // The provider stops answering: every request is closed unanswered.
        for (const QString &action : ListActions)
            env.provider.setFault(action, FakeProvider::Fault::Drop);
        env.provider.setFault(QStringLiteral("live"), FakeProvider::Fault::Drop);
        const int asked = listRequests(env.provider);

        // Français, as the profile page stores it.
        const auto fr = lookupL(QStringLiteral("fr"));
        await(ProfileManager::instance().saveProfileLook(ProfileManager::instance().active().id,
                                                         {.language = QStringLiteral("fr")}));
        QTRY_VERIFY2(barTexts(shell).contains(fr->navLive()), qPrintable(barTexts(shell).join(", ")));
        frames(10);

        // The same pages, in French, with their lists.
        QCOMPARE(shell->pageAt(Section::Start), start.data());
        QCOMPARE(shell->pageAt(Section::Live), live.data());
        QCOMPARE(shell->pageAt(Section::Vod), movies.data());
        QCOMPARE(live->appBarButton()->text(), fr->navLive());
        QCOMPARE(live->searchField()->lineEdit()->placeholderText(), fr->liveSearchChannels());
        QCOMPARE(live->countLabel()->text(),
                 fr->liveChannelCount(int(live->shownChannels().size()), int(live->allChannels().size())));
        QCOMPARE(movies->appBarButton()->text(), fr->vsVodTitle());
        QCOMPARE(live->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(live->model()->rowCount(), liveRows);
        QCOMPARE(movies->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(movies->total(), movieRows);
        QVERIFY(!start->empty());

        // The bar keeps the start page, and the provider was asked nothing.
        QVERIFY(shell->shownSectionsNow().contains(Section::Start));
        QVERIFY2(barTexts(shell).contains(fr->navStart()), qPrintable(barTexts(shell).join(", ")));
        env.clock.advance(10'000);
        frames();
        QCOMPARE(listRequests(env.provider), asked);

        // Back to the live page: still its list.
        shell->select(Section::Live);
        frames();
        QCOMPARE(live->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(live->model()->rowCount(), liveRows);
    }

    // Every section, opened and then shown in another language, says its
    // texts in that language: the page is the same, only its words change.
    void everySectionFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("tiles"); // the profile's look
        for (Section s : {Section::Start, Section::Live, Section::Vod, Section::Series, Section::Search,
                          Section::Weitere, Section::Radio, Section::Library, Section::Recordings})
            QTest::newRow(qPrintable(sectionKey(s))) << sectionIndex(s) << false;
        QTest::newRow("start with tiles") << sectionIndex(Section::Start) << true;
    }
    void everySectionFollowsTheLanguage()
    {
        QFETCH(int, section);
        QFETCH(bool, tiles);
        const Section s = sectionAt(section);
        StartEnv env;
        if (tiles) {
            env.profile().optik = QStringLiteral("kacheln");
            env.syncTracker(); // the tile page only reads what is new
        }
        LocaleController::instance().setValue(QStringLiteral("de"));
        auto *shell = new HomeShell;
        IptvApp app(shell);
        QVERIFY(showActive(&app));
        shell->select(s);
        QPointer<QWidget> page = shell->pageAt(s);
        QVERIFY(page);
        const auto de = lookupL(QStringLiteral("de"));
        const auto fr = lookupL(QStringLiteral("fr"));
        QTRY_VERIFY2_WITH_TIMEOUT(missing(page, textsOf(s, tiles), *de).isEmpty(),
                                  qPrintable(QStringLiteral("not shown in German: ") +
                                             missing(page, textsOf(s, tiles), *de).join(QStringLiteral(" | "))),
                                  20000);

        LocaleController::instance().setValue(QStringLiteral("fr"));
        QTRY_VERIFY2(page && missing(page, textsOf(s, tiles), *fr).isEmpty(),
                     qPrintable(page ? QStringLiteral("still not in French: ") +
                                           missing(page, textsOf(s, tiles), *fr).join(QStringLiteral(" | "))
                                     : QStringLiteral("the page was built anew")));
        QCOMPARE(shell->pageAt(s), page.data());

        // The movie list starts the release-date work over the catalogue: it
        // ends here, while the provider still answers, so none of its calls
        // is left open when the test ends.
        ReleaseDateWorker::instance().stop();
        QTRY_VERIFY2_WITH_TIMEOUT((env.clock.advance(1000), !ReleaseDateWorker::instance().isRunning()),
                                  "the release-date work did not end after it was stopped", 30000);
    }
};

QTEST_MAIN(TestShellLanguage)
#include "tst_shell_language.moc"
