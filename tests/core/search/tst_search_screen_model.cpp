/*
 * Drives SearchScreenModel without a real catalogue: ScriptedCatalogue supplies the backend,
 * records each search call and lets a test answer or fail the calls in the order it likes, while
 * ManualClock moves the typing pause forward by hand. A test types or submits a query, resolves
 * the calls and compares rows, hint and state. Two tests skip the model and call the text
 * functions and liveZapFor() directly. The catalogue is declared before the model and must outlive
 * it, because the backend functions hold a pointer to it.
 */
#include "core/search/search_screen_model.h"
#include "core/shell/active_section.h"
#include "core/shell/section.h"
#include "l10n/locale_controller.h"
#include "support/manual_clock.h"

#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QSignalSpy>
#include <qcoro/qcorofuture.h>

#include <memory>
#include <stdexcept>

using namespace vyl;

namespace {

// Every movie made here has the same poster address; the thumbnail test depends on two rows
// sharing it.
VodItemPtr movie(int id, const QString &name)
{
    return VodItem::make({.streamId = id, .name = name, .icon = u"http://127.0.0.1:1/p.png"_qs});
}

SearchHit movieHit(int id, const QString &name = {})
{
    // Without a name the title is built from the id, so movieHits(120) yields Film 1 to Film 120.
    const VodItemPtr m = movie(id, name.isEmpty() ? u"Film %1"_qs.arg(id) : name);
    return SearchHit(SearchArea::Vod, m->name, u"Action"_qs, m->icon, m);
}

SearchHit channelHit(int id)
{
    const LiveChannelPtr c = LiveChannel::make({.id = id, .name = u"Kanal %1"_qs.arg(id)});
    return SearchHit(SearchArea::Live, c->name, QString(), QString(), c);
}

QList<SearchHit> movieHits(int n)
{
    QList<SearchHit> out;
    for (int i = 1; i <= n; ++i)
        out << movieHit(i);
    return out;
}

// A catalogue whose answers the test hands out one by one, in any order.
struct ScriptedCatalogue {
    // One search call of the model. The promise is shared with the waiting coroutine, so it lives
    // until both have let go of it.
    struct Call {
        SearchArea area;
        QString query;
        std::shared_ptr<QPromise<QList<SearchHit>>> answer;
    };
    QList<Call> calls;
    int forgets = 0;

    // Calls the test left open end empty, so no search stays suspended
    // past the test.
    ~ScriptedCatalogue()
    {
        // A model declared after the catalogue is already destroyed at this point, so these
        // answers release coroutines whose receiver is gone.
        for (const Call &c : calls) {
            if (!c.answer->future().isFinished()) {
                c.answer->addResult(QList<SearchHit>{});
                c.answer->finish();
            }
        }
        test::settle(5);
    }

    SearchScreenModel::Backend backend()
    {
        SearchScreenModel::Backend b;
        // A QCoro task runs at once up to its first suspension, so the call is in the list when
        // submitQuery() returns. After the co_await the coroutine no longer touches the captured
        // this.
        b.search = [this](SearchArea area, QString query) -> QCoro::Task<QList<SearchHit>> {
            auto promise = std::make_shared<QPromise<QList<SearchHit>>>();
            promise->start();
            QFuture<QList<SearchHit>> future = promise->future();
            calls.append({area, query, promise});
            co_return co_await future;
        };
        b.forget = [this] { ++forgets; };
        return b;
    }
    // Answers the call of area for query (the latest such call).
    void answer(SearchArea area, const QString &query, QList<SearchHit> hits)
    {
        // Goes from the end because a refresh or a second model can ask for the same area and
        // query again, and the older promise may be finished already.
        for (qsizetype i = calls.size() - 1; i >= 0; --i) {
            if (calls[i].area == area && calls[i].query == query) {
                calls[i].answer->addResult(hits);
                calls[i].answer->finish();
                test::settle(5);
                return;
            }
        }
        QFAIL("no such call");
    }
    void fail(SearchArea area, const QString &query)
    {
        for (qsizetype i = calls.size() - 1; i >= 0; --i) {
            if (calls[i].area == area && calls[i].query == query) {
                // co_await rethrows this inside the search coroutine, so the model meets it like
                // any throwing search; its text becomes the area's error.
                calls[i].answer->setException(std::make_exception_ptr(std::runtime_error("provider down")));
                calls[i].answer->finish();
                test::settle(5);
                return;
            }
        }
        QFAIL("no such call");
    }
    void answerAllEmpty(const QString &query)
    {
        for (SearchArea area : kSearchAreas)
            answer(area, query, {});
    }
};

QStringList rowTexts(const SearchScreenModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i).data(SearchScreenModel::TitleRole).toString();
    return out;
}

} // namespace

class TestSearchScreenModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The screen's texts are checked in German, the texts' reference language.
    void init()
    {
        ActiveSection::resetForTest();
        // The language is process-wide and is set before a test builds its model, so even the
        // first texts are German.
        LocaleController::instance().setValue(u"de"_qs);
    }
    void cleanup() { LocaleController::resetForTest(); }

    // Edits shorter than two characters show the hint at once and start
    // nothing; quick typing starts one search for the last text, after the
    // pause; the search action starts at once.
    void debounceAndShortQueries()
    {
        test::ManualClock clock;
        ScriptedCatalogue cat;
        SearchScreenModel model(cat.backend(), nullptr);

        // Trimmed to a single character: even 1000 ms later no search has started.
        model._onChanged(u"  a "_qs);
        clock.advance(1000);
        QVERIFY(cat.calls.isEmpty());
        QCOMPARE(model.query(), u"a"_qs);
        QVERIFY(!model.canRefresh());
        QVERIFY(model.hint()->startsWith(u"Mindestens 2 Buchstaben eingeben.\nGesucht wird in Filme"_qs));
        model.refresh();
        model.submitQuery(u" a"_qs);
        QVERIFY(cat.calls.isEmpty());

        // The second edit restarts the pause: 300 + 499 ms after the first edit nothing has
        // started, and the search begins exactly 500 ms after the second.
        model._onChanged(u"ab"_qs);
        clock.advance(300);
        model._onChanged(u"abc "_qs);
        clock.advance(499);
        QVERIFY(cat.calls.isEmpty());
        QVERIFY(model.debouncing());
        clock.advance(1);
        QCOMPARE(cat.calls.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(cat.calls[i].area, kSearchAreas[i]); // side by side, in the fixed order
            QCOMPARE(cat.calls[i].query, u"abc"_qs);
        }
        QCOMPARE(model.generation(), 1);
        QVERIFY(model.canRefresh());

        model._onChanged(u"abcd"_qs);
        model.submitQuery(u"abcd"_qs); // at once; the pending pause is cancelled
        QCOMPARE(cat.calls.size(), 12);
        clock.advance(2000);
        QCOMPARE(cat.calls.size(), 12);
        // Refresh repeats the current query without a pause: six more calls, 18 in all.
        model.refresh();
        QCOMPARE(cat.calls.size(), 18);
        QCOMPARE(cat.calls.last().query, u"abcd"_qs);
    }

    // While areas search, the progress line names them (the broadcaster
    // library too, until its empty answer); an answer of a superseded
    // search changes nothing; nothing found anywhere shows only the hint.
    void progressGenerationAndNothingFound()
    {
        test::ManualClock clock;
        ScriptedCatalogue cat;
        SearchScreenModel model(cat.backend(), nullptr);
        model.submitQuery(u"tag"_qs);
        QVERIFY(!model.hint());
        QCOMPARE(rowTexts(model),
                 QStringList{u"Suche laeuft: Filme, Serien, Live-TV, Mediathek, Privat, Aufnahmen"_qs});
        // Answered out of order; the areas still open keep their fixed order in the line.
        cat.answer(SearchArea::Series, u"tag"_qs, {});
        cat.answer(SearchArea::Vod, u"tag"_qs, {});
        QCOMPARE(rowTexts(model), QStringList{u"Suche laeuft: Live-TV, Mediathek, Privat, Aufnahmen"_qs});

        // Four areas of the old search are still open here. Their late hit and late failure must
        // touch neither the results, the errors nor the six areas now searching.
        model.submitQuery(u"tags"_qs);
        cat.answer(SearchArea::Live, u"tag"_qs, {channelHit(1)}); // the older search answers late
        cat.fail(SearchArea::Private, u"tag"_qs);
        QCOMPARE(model.state().searching.size(), 6);
        QVERIFY(model.state().results.isEmpty());
        QVERIFY(model.state().errors.isEmpty());

        cat.answerAllEmpty(u"tags"_qs);
        // The progress line goes with the last answer, and areas without hits leave no header, so
        // no rows remain.
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(*model.hint(), u"Nichts gefunden zu \u201Etags\"."_qs);
        QCOMPARE(model._total(), 0);
    }

    // Every text of the screen comes in the interface language.
    void textsFollowTheLanguage()
    {
        LocaleController::instance().setValue(u"en"_qs);
        // A state filled by hand: with no area searching and no results, a query that is long
        // enough counts as searched and finished.
        SearchState state;
        state.query = u"f"_qs;
        QVERIFY(searchHint(state)->startsWith(u"Type at least 2 letters.\nSearches Movies, Series"_qs));
        state.query = u"tags"_qs;
        QCOMPARE(*searchHint(state), u"Nothing found for \u201Ctags\u201D."_qs);
        QCOMPARE(searchHeaderText(SearchArea::Vod, 120), u"Movies (120)"_qs);
        // 120 hits minus the 50 shown leave 70.
        QCOMPARE(searchMoreText(SearchArea::Vod, 120), u"\u2026 and 70 more in Movies \u2014 refine your search."_qs);
        QCOMPARE(searchProgressText({SearchArea::Live, SearchArea::Mediathek}), u"Searching: Live TV, Catch-up"_qs);
        state.errors.insert(SearchArea::Series, u"down"_qs);
        // Row 0 is the area's header and the error text follows it. QList::value() gives a default
        // row if there is none, so the comparison fails and not the access.
        QCOMPARE(searchRows(state).value(1).text, u"Could not be searched."_qs);
        // The same function answers in German right after the switch, so its text is looked up at
        // the call.
        LocaleController::instance().setValue(u"de"_qs);
        QCOMPARE(searchProgressText({SearchArea::Mediathek}), u"Suche laeuft: Mediathek"_qs);
    }

    // 120 movie hits: the header counts all, 50 rows, then the count line;
    // one failing area shows its error while the others show their hits,
    // and the nothing-found hint stays away.
    void capCountLineAndAreaError()
    {
        test::ManualClock clock;
        ScriptedCatalogue cat;
        SearchScreenModel model(cat.backend(), nullptr);
        model.submitQuery(u"film"_qs);
        cat.answer(SearchArea::Vod, u"film"_qs, movieHits(120));
        cat.fail(SearchArea::Series, u"film"_qs);
        cat.answer(SearchArea::Live, u"film"_qs, {channelHit(7)});
        for (SearchArea area : {SearchArea::Mediathek, SearchArea::Private, SearchArea::Recordings})
            cat.answer(area, u"film"_qs, {});

        const QStringList texts = rowTexts(model);
        // Movies have a header, 50 hits and the count line, series a header and the error, live a
        // header and one hit. That makes 56 rows; the three areas answered empty add none.
        QCOMPARE(model.rowCount(), 1 + 50 + 1 + 2 + 2);
        QCOMPARE(texts[0], u"Filme (120)"_qs);
        QCOMPARE(texts[1], u"Film 1"_qs);
        QCOMPARE(texts[50], u"Film 50"_qs);
        QCOMPARE(texts[51], u"\u2026 und 70 weitere in Filme \u2014 Suchbegriff genauer eingeben."_qs);
        QCOMPARE(texts.mid(52),
                 (QStringList{u"Serien"_qs, u"Konnte nicht durchsucht werden."_qs, u"Live-TV (1)"_qs, u"Kanal 7"_qs}));
        QCOMPARE(model.state().errors.value(SearchArea::Series), u"provider down"_qs);
        // Counts hits, not rows: 120 movies, including those beyond the cap, and one channel.
        QCOMPARE(model._total(), 121);
        QVERIFY(!model.hint());

        // Only hits can be chosen; their line names the area and subtitle.
        QCOMPARE(model.flags(model.index(0)), Qt::NoItemFlags);
        QVERIFY(model.flags(model.index(1)) & Qt::ItemIsEnabled);
        QCOMPARE(model.index(1).data(SearchScreenModel::LineRole).toString(), u"Filme  \u00B7  Action"_qs);
        // A hit without subtitle shows the area alone, with no separator.
        QCOMPARE(model.index(55).data(SearchScreenModel::LineRole).toString(), u"Live-TV"_qs);
        // Rows 52 and 53 belong to series and 54 is the live header, so the channel is row 55. Row
        // 51, the count line, is no hit.
        QCOMPARE(model.hitAt(55)->title(), u"Kanal 7"_qs);
        QVERIFY(!model.hitAt(51));
        QCOMPARE(model.rowOfHit(SearchArea::Live, 0), 55);
        QCOMPARE(model.hitsOf(SearchArea::Vod).size(), 120);

        // A shorter edit empties everything and shows the hint.
        model._onChanged(u"f"_qs);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.state().errors.isEmpty());
    }

    void zapList_data()
    {
        QTest::addColumn<QList<int>>("hits");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("allCount");
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("allExpected");
        // The live hits become the zap list in their own order, and the index points at the chosen
        // channel: 9 is the second of 4, 9, 2.
        QTest::newRow("starts at the chosen") << QList<int>{4, 9, 2} << 9 << 5 << QList<int>{4, 9, 2} << 1 << 5;
        // An empty list of all channels is replaced by the zap list, hence 2.
        QTest::newRow("all failed: the zap list") << QList<int>{4, 9} << 4 << 0 << QList<int>{4, 9} << 0 << 2;
        // 8 is not in the list, so the index falls back to 0 and the list stays as it is.
        QTest::newRow("not among the hits") << QList<int>{4} << 8 << 3 << QList<int>{4} << 0 << 3;
        // The chosen channel alone forms the zap list, but the list of all channels stays empty in
        // this case.
        QTest::newRow("no live hits: the chosen") << QList<int>{} << 8 << 0 << QList<int>{8} << 0 << 0;
    }
    void zapList()
    {
        QFETCH(QList<int>, hits);
        QFETCH(int, chosen);
        QFETCH(int, allCount);
        QList<SearchHit> live;
        for (int id : hits)
            live << channelHit(id);
        live << movieHit(99); // not a channel: never in the zap list
        LiveChannelList all;
        // Ids from 100 on cannot be confused with a hit or the chosen channel.
        for (int i = 0; i < allCount; ++i)
            all << LiveChannel::make({.id = 100 + i});
        const LiveZap zap = liveZapFor(live, LiveChannel::make({.id = chosen}), all);
        QList<int> ids;
        for (const LiveChannelPtr &c : zap.channels)
            ids << c->id;
        QTEST(ids, "channels");
        QTEST(zap.index, "index");
        // QTEST needs the exact type of the column, so the size is cast to int.
        QTEST(int(zap.allChannels.size()), "allExpected");
    }

    // Every change to another section (the background too) drops the
    // catalogue search's kept lists; the page's results stay.
    void forgetOnLeavingTheSection()
    {
        test::ManualClock clock;
        ScriptedCatalogue cat;
        SearchScreenModel model(cat.backend(), nullptr);
        model.submitQuery(u"kanal"_qs);
        cat.answer(SearchArea::Live, u"kanal"_qs, {channelHit(1)});
        ActiveSection::set(sectionIndex(Section::Search));
        QCOMPARE(cat.forgets, 0);
        // Two changes, two calls: from Search to Vod, then from Vod to the background. Entering
        // Search above called nothing.
        ActiveSection::set(sectionIndex(Section::Vod));
        ActiveSection::set(ActiveSection::Background);
        QCOMPARE(cat.forgets, 2);
        QCOMPARE(model.hitsOf(SearchArea::Live).size(), 1);
    }

    // Thumbnails load once per address while rows ask for them; a late
    // answer after the model is gone is dropped.
    void thumbnailsLoadOnceAndSurviveTheModel()
    {
        test::ManualClock clock;
        ScriptedCatalogue cat;
        SearchScreenModel::Backend backend = cat.backend();
        int loads = 0;
        // One promise for all loads, left open so that the second row asks while the first load is
        // still running.
        auto gate = std::make_shared<QPromise<QImage>>();
        gate->start();
        backend.thumbnail = [&loads, gate](QString) -> QCoro::Task<QImage> {
            ++loads;
            co_return co_await gate->future();
        };
        auto model = std::make_unique<SearchScreenModel>(backend, nullptr);
        model->submitQuery(u"film"_qs);
        cat.answer(SearchArea::Vod, u"film"_qs, {movieHit(1), movieHit(2)}); // one poster address
        // The first read returns a null image and starts the load.
        QVERIFY(model->index(1).data(SearchScreenModel::ThumbRole).value<QImage>().isNull());
        model->index(2).data(SearchScreenModel::ThumbRole);
        test::settle(5);
        QCOMPARE(loads, 1);
        QImage image(96, 128, QImage::Format_RGB32);
        image.fill(Qt::red);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        gate->addResult(image);
        gate->finish();
        test::settle(5);
        // One load updates both rows that show the address, with one signal each.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model->index(2).data(SearchScreenModel::ThumbRole).value<QImage>().size(), QSize(96, 128));

        auto late = std::make_shared<QPromise<QImage>>();
        late->start();
        backend.thumbnail = [late](QString) -> QCoro::Task<QImage> { co_return co_await late->future(); };
        // The new model searches film again, so the catalogue holds two such movie calls and
        // answer() takes the newer one.
        model = std::make_unique<SearchScreenModel>(backend, nullptr);
        model->submitQuery(u"film"_qs);
        cat.answer(SearchArea::Vod, u"film"_qs, {movieHit(1)});
        model->index(1).data(SearchScreenModel::ThumbRole);
        test::settle(5);
        // The order is what is tested: the model goes first, while the load it started is still
        // waiting, and the image arrives afterwards.
        model.reset();
        late->addResult(image);
        late->finish();
        test::settle(5); // no use of the deleted model (the sanitizer would tell)
    }
};

QTEST_MAIN(TestSearchScreenModel)
#include "tst_search_screen_model.moc"
