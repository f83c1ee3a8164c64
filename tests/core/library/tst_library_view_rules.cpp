#include "core/library/category_arranger.h"
#include "core/library/category_cards.h"
#include "core/library/library_card_model.h"
#include "core/library/library_listing.h"
#include "core/library/library_view_rules.h"

#include "l10n/app_localizations.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;
using namespace vyl::libview;

Q_DECLARE_METATYPE(vyl::libview::ViewerKey)
Q_DECLARE_METATYPE(vyl::MediaEntry)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

MediaEntry entry(std::optional<qint64> size, const QString &folder, bool network)
{
    MediaEntry e;
    e.name = QStringLiteral("a.mkv");
    e.size = size;
    e.folder = folder;
    if (network)
        e.url = QStringLiteral("http://127.0.0.1/a.mkv");
    else
        e.file = QStringLiteral("/m/a.mkv");
    return e;
}

MediaEntry named(const QString &source, const QString &name, const QString &folder = {})
{
    MediaEntry e;
    e.name = name;
    e.sourceId = source;
    e.folder = folder;
    if (source == QLatin1String("share"))
        e.url = QStringLiteral("http://127.0.0.1/") + name;
    else
        e.file = QStringLiteral("/m/") + source + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    return e;
}

// Three sources of a category as they are read: names that differ only in
// case, a name in several sources and folders, one listed twice, folders
// that sort apart from their case, loose files.
QList<QList<MediaEntry>> mixedSources()
{
    return {
        {named("local", "b.mkv", "Serie"), named("local", "A.mkv"), named("local", "a.mkv", "serie"),
         named("local", "Zeta.mkv", "Alt"), named("local", "ä.mkv", "Alt"), named("local", "b.mkv")},
        {named("share", "B.mkv"), named("share", "a.mkv"), named("share", "b.mkv"), named("share", "a.mkv"),
         named("share", "Ω.mkv")},
        {named("usb", "a.mkv", "Serie"), named("usb", "c.mkv", "alt"), named("usb", "B.mkv", "Serie"),
         named("usb", "_x.mkv")},
    };
}

LibraryCard card(const QString &id, const QString &title = {})
{
    LibraryCard c;
    c.id = id;
    c.title = title.isEmpty() ? id : title;
    c.wantsPicture = true;
    return c;
}

QList<LibraryCard> cardsOf(const QStringList &ids)
{
    QList<LibraryCard> out;
    for (const QString &id : ids) {
        // "id=title": a card whose title differs from its id.
        const QStringList parts = id.split(QLatin1Char('='));
        out << card(parts.at(0), parts.value(1));
    }
    return out;
}

QStringList idsOf(const LibraryCardModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.cardAt(row)->id;
    return out;
}

} // namespace

class TestLibraryViewRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void subtitleParts_data()
    {
        QTest::addColumn<MediaEntry>("entry");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("empty file shows no size") << entry(0, QString(), false) << QString();
        QTest::newRow("unknown size") << entry(std::nullopt, QStringLiteral("Staffel 1"), false)
                                      << QStringLiteral("Staffel 1");
        QTest::newRow("MB below 1 GiB, folder, network")
            << entry(700LL * 1048576, QStringLiteral("A/B"), true) << QStringLiteral("700 MB  •  A/B  •  Netzwerk");
        QTest::newRow("GB from 1 GiB") << entry(3LL * 1073741824 / 2, QString(), false) << QStringLiteral("1.50 GB");
    }
    void subtitleParts()
    {
        QFETCH(MediaEntry, entry);
        QFETCH(QString, subtitle);
        QCOMPARE(entrySubtitle(entry, QStringLiteral("Netzwerk")), subtitle);
    }

    // Episodes keep their code after the cleaned title.
    void entryTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("episode") << "Die Küste S01E02.mkv" << "Die Küste S01E02";
        QTest::newRow("release name") << "Die.Kueste.s2e7.1080p.WEB-DL.mkv" << "Die Kueste S02E07";
        QTest::newRow("movie") << "Der Berg (2019).mkv" << "Der Berg";
        QTest::newRow("code alone") << "S01E03.mp4" << "S01E03";
        QTest::newRow("no code inside a word") << "CLASS01E02.mkv" << "CLASS01E02";
    }
    void entryTitles()
    {
        QFETCH(QString, name);
        QTEST(entryTitle(name), "title");
    }

    // The dialogs give nothing for a blank name or address; address and
    // user are trimmed, the password is kept exactly as typed.
    void dialogChoices()
    {
        QVERIFY(!categoryChoice(false, PrivateKind::Video, QStringLiteral("   ")));
        const auto c = categoryChoice(true, PrivateKind::Image, QStringLiteral("  Urlaub "));
        QVERIFY(c);
        QCOMPARE(c->name, QStringLiteral("Urlaub"));
        QVERIFY(c->adult);
        QCOMPARE(c->kind, PrivateKind::Image);

        QVERIFY(!networkChoice(QStringLiteral(" \t "), QStringLiteral("u"), QStringLiteral("p")));
        const auto n = networkChoice(QStringLiteral(" ftp://nas/filme/ "), QStringLiteral(" anna "),
                                     QStringLiteral(" geheim "));
        QVERIFY(n);
        QCOMPARE(n->address, QStringLiteral("ftp://nas/filme/"));
        QCOMPARE(n->user, QStringLiteral("anna"));
        QCOMPARE(n->password, QStringLiteral(" geheim "));
    }

    void bodies()
    {
        QCOMPARE(bodyFor(PrivateKind::Series, std::nullopt), Body::Folders);
        QCOMPARE(bodyFor(PrivateKind::Series, QString()), Body::Videos);
        QCOMPARE(bodyFor(PrivateKind::Image, std::nullopt), Body::Photos);
        QCOMPARE(bodyFor(PrivateKind::Video, std::nullopt), Body::Videos);

        QList<MediaEntry> all{entry(1, QString(), false), entry(1, QStringLiteral("S"), false)};
        QCOMPARE(inFolder(all, QString()).size(), 1);
        QCOMPARE(inFolder(all, QStringLiteral("S")).at(0).folder, QStringLiteral("S"));
        QCOMPARE(inFolder(all, std::nullopt).size(), 2);
    }

    // Paging steps without wrapping stop at both ends; the slideshow's step
    // wraps to the first picture; a single picture never moves.
    // A series category lists its folders with their episode counts, a
    // video body its entries to play, a photo body its files; an empty one
    // says what is missing.
    void categoryCardsPerBody()
    {
        MediaEntry video = entry(1024, QStringLiteral("S1"), false);
        MediaEntry photo = video;
        photo.name = QStringLiteral("beach.jpg");
        const QList<MediaFolder> folders{{QStringLiteral("S1"), {video, video}}};

        const CategoryCards series = categoryCards(Body::Folders, {video}, folders);
        QCOMPARE(series.cards.size(), 1);
        QCOMPARE(series.cards[0].title, QStringLiteral("S1"));
        QCOMPARE(series.cards[0].subtitle, L::of()->libepisodeCount(2));
        QCOMPARE(series.cards[0].trailing, QStringLiteral("chevron_right"));
        QVERIFY(series.emptyText.isEmpty());

        const CategoryCards videos = categoryCards(Body::Videos, {video}, folders);
        QCOMPARE(videos.cards.size(), 1);
        QCOMPARE(videos.cards[0].title, entryTitle(video.name));
        QCOMPARE(videos.cards[0].subtitle, entrySubtitle(video, L::of()->libnetwork()));
        QCOMPARE(videos.cards[0].trailing, QStringLiteral("play_arrow"));

        const CategoryCards photos = categoryCards(Body::Photos, {photo}, {});
        QCOMPARE(photos.cards[0].title, QStringLiteral("beach.jpg"));
        QVERIFY(photos.cards[0].icon.isEmpty() && photos.cards[0].wantsPicture);

        QCOMPARE(categoryCards(Body::Folders, {video}, {}).emptyText, L::of()->libnoSeriesFound());
        QCOMPARE(categoryCards(Body::Videos, {}, folders).emptyText, L::of()->libnoVideosFound());
        QCOMPARE(categoryCards(Body::Photos, {}, {}).emptyText, L::of()->libnoImagesFoundHint());
    }

    // Entries of a source whose last read failed say that they are the
    // last list read, and so does a folder holding any of them.
    void olderEntriesAreMarked()
    {
        MediaEntry fresh = entry(1024, QStringLiteral("S1"), true);
        fresh.sourceId = QStringLiteral("fresh");
        MediaEntry older = fresh;
        older.sourceId = QStringLiteral("older");
        const QString mark = L::of()->libentryOlder();
        const CategoryCards videos = categoryCards(Body::Videos, {fresh, older}, {}, {QStringLiteral("older")});
        QVERIFY2(!videos.cards[0].subtitle.contains(mark), qPrintable(videos.cards[0].subtitle));
        QCOMPARE(videos.cards[1].subtitle, videos.cards[0].subtitle + QStringLiteral("  •  ") + mark);
        const QList<MediaFolder> folders{{QStringLiteral("A"), {fresh}}, {QStringLiteral("B"), {fresh, older}}};
        const CategoryCards series = categoryCards(Body::Folders, {}, folders, {QStringLiteral("older")});
        QCOMPARE(series.cards[0].subtitle, L::of()->libepisodeCount(1));
        QCOMPARE(series.cards[1].subtitle, L::of()->libepisodeCount(2) + QStringLiteral("  •  ") + mark);
    }

    // However the sources' reads arrive, a page lists its videos, photos
    // and series folders in the order and the groups of sorting all its
    // entries at once: by lower-cased name, a name of several sources in
    // the sources' order, the folders by lower-cased name with the loose
    // files last; the entries of a source read before keep their mark.
    void arrangementIsThatOfOneSort_data()
    {
        QTest::addColumn<int>("body");
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::newRow("videos") << int(Body::Videos) << std::optional<QString>();
        QTest::newRow("series folders") << int(Body::Folders) << std::optional<QString>();
        QTest::newRow("one series") << int(Body::Videos) << std::optional<QString>(QStringLiteral("Serie"));
        QTest::newRow("loose files") << int(Body::Videos) << std::optional<QString>(QString());
        QTest::newRow("photos") << int(Body::Photos) << std::optional<QString>();
    }
    void arrangementIsThatOfOneSort()
    {
        QFETCH(int, body);
        QFETCH(std::optional<QString>, folder);
        const Body shownBody = Body(body);
        const QList<QList<MediaEntry>> sources = mixedSources();
        const QSet<QString> older{QStringLiteral("usb")};
        QList<MediaEntry> all;
        for (const QList<MediaEntry> &s : sources)
            all << s;
        liblisting::sortByName(all);
        const QList<MediaEntry> entries = shownBody == Body::Folders ? QList<MediaEntry>() : inFolder(all, folder);
        const QList<MediaFolder> folders =
            shownBody == Body::Folders ? liblisting::groupByFolder(all) : QList<MediaFolder>();
        const QList<LibraryCard> cards = categoryCards(shownBody, entries, folders, older).cards;
        QVERIFY(cards.size() >= 3);

        // The sources' reads end in turn (the last first); the cards shown
        // change by each arrangement's changes.
        LibraryCardModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QList<std::shared_ptr<const SortedSource>> sorted(sources.size());
        for (int read : {2, 0, 1}) {
            ArrangeInput input;
            input.body = shownBody;
            input.folder = folder;
            input.shown = model.cards();
            input.tx = L::of();
            for (int s = 0; s < sources.size(); ++s) {
                SourcePart part;
                part.sourceId = sources.at(s).at(0).sourceId;
                part.older = older.contains(part.sourceId);
                part.entries = s == read || sorted.at(s) ? sources.at(s) : QList<MediaEntry>();
                part.sorted = s == read ? nullptr : sorted.at(s);
                input.sources << part;
            }
            Arranged done = arrangeCategory(std::move(input));
            sorted[read] = done.sorted.at(read);
            model.applyChanges(done.arrangement.cards, done.arrangement.changes);
            if (read == 1) {
                QCOMPARE(done.arrangement.entries, entries);
                QCOMPARE(done.arrangement.folders.size(), folders.size());
                for (qsizetype i = 0; i < folders.size(); ++i) {
                    QCOMPARE(done.arrangement.folders.at(i).name, folders.at(i).name);
                    QCOMPARE(done.arrangement.folders.at(i).entries, folders.at(i).entries);
                }
                QCOMPARE(done.arrangement.cards, cards);
            }
        }
        QCOMPARE(model.cards(), cards);
        QCOMPARE(idsOf(model), [&cards] {
            QStringList ids;
            for (const LibraryCard &c : cards)
                ids << c.id;
            return ids;
        }());
        QCOMPARE(resets.count(), 0);
    }

    // A list's cards change row by row: rows are put in and taken out,
    // never reset, so the current row stays on its card and kept cards
    // keep their pictures; a card whose title changes asks for its picture
    // again. A change of very many scattered rows is one change of the
    // layout, which keeps the same.
    void cardsChangeRowByRow_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("current");
        QTest::newRow("first read") << QStringList() << QStringList{"a", "b"} << QString();
        QTest::newRow("a late source between")
            << QStringList{"b", "d"} << QStringList{"a", "b", "c", "d", "e"} << QStringLiteral("d");
        QTest::newRow("gone and changed") << QStringList{"a", "b", "c", "d"} << QStringList{"b", "c=C", "x"}
                                          << QStringLiteral("b");
        QTest::newRow("new order") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << QStringLiteral("c");
        QTest::newRow("a name twice") << QStringList{"a", "a", "b"} << QStringList{"a", "b", "a", "a"}
                                      << QStringLiteral("b");
        QTest::newRow("all gone") << QStringList{"a", "b"} << QStringList() << QString();
        QStringList kept, scattered;
        for (int i = 0; i < LibraryCardModel::MaxToldRuns + 40; ++i) {
            const QString k = QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0'));
            kept << k;
            scattered << k << QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        }
        QTest::newRow("scattered") << kept << scattered << QStringLiteral("k0100");
    }
    void cardsChangeRowByRow()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, current);
        LibraryCardModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCards(cardsOf(before));
        QItemSelectionModel selection(&model);
        const QImage red = [] {
            QImage i(4, 4, QImage::Format_RGB32);
            i.fill(Qt::red);
            return i;
        }();
        for (int row = 0; row < model.rowCount(); ++row) {
            model.setPicture(QPersistentModelIndex(model.index(row)), red);
            if (model.cardAt(row)->id == current && !selection.currentIndex().isValid())
                selection.setCurrentIndex(model.index(row), QItemSelectionModel::NoUpdate);
        }
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        const QList<LibraryCard> next = cardsOf(after);
        model.applyChanges(next, cardChanges(model.cards(), next));

        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.cards(), next);
        QCOMPARE(model.rowCount(), next.size());
        QStringList ids;
        for (const LibraryCard &c : next)
            ids << c.id;
        QCOMPARE(idsOf(model), ids);
        if (!current.isEmpty()) {
            const int row = selection.currentIndex().row();
            QCOMPARE(model.cardAt(row)->id, current);
            QCOMPARE(model.pictureState(row), LibraryCardModel::Picture::Loaded);
        }
        // New cards, and cards of a new title, have no picture yet.
        for (int row = 0; row < model.rowCount(); ++row) {
            const LibraryCard &c = *model.cardAt(row);
            if (!before.contains(c.id) || c.title != c.id)
                QCOMPARE(model.pictureState(row), LibraryCardModel::Picture::None);
        }
    }

    // A list that grows as its sources are read stands on its first card
    // until the user moves; then on the card moved to wherever it goes, also
    // beside files of its name from other sources and folders, until it is
    // no longer listed.
    void theCardStoodOnAsTheListChanges()
    {
        MediaEntry local = entry(1024, QString(), false);
        local.sourceId = QStringLiteral("local");
        MediaEntry shared = entry(1024, QString(), true);
        shared.sourceId = QStringLiteral("share");
        MediaEntry inOtherFolder = shared;
        inOtherFolder.folder = QStringLiteral("Alt");
        MediaEntry later = local;
        later.name = QStringLiteral("b.mkv");
        const auto cards = [](const QList<MediaEntry> &entries) {
            return categoryCards(Body::Videos, entries, {}).cards;
        };
        CardPlace place;
        QCOMPARE(place.rowIn({}), -1);
        QCOMPARE(place.rowIn(cards({later})), 0);
        QCOMPARE(place.rowIn(cards({local, later})), 0);
        QVERIFY(!place.chosen());

        place.choose(cards({local, later}).at(1).id);
        QCOMPARE(place.rowIn(cards({local, shared, later})), 2);
        place.choose(cards({local}).at(0).id);
        QCOMPARE(place.rowIn(cards({shared, inOtherFolder, local, later})), 2);
        QVERIFY(place.chosen());

        QCOMPARE(place.rowIn(cards({shared, later})), 0);
        QVERIFY(!place.chosen());
        QCOMPARE(place.rowIn(cards({shared, local, later})), 0);
    }

    // What a page says after a scan: series folders left unread when the
    // time ran out, only when there were some; every unread source.
    void noticeAfterAScan_data()
    {
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("foldersLine");
        QTest::newRow("all read") << false << 0 << 0 << false << false;
        QTest::newRow("movies out of time") << true << 0 << 0 << true << false;
        QTest::newRow("series folders left") << true << 3 << 10 << true << true;
        QTest::newRow("series folders all read") << true << 10 << 10 << true << false;
        QTest::newRow("source refused") << false << 0 << 0 << true << false;
    }
    void noticeAfterAScan()
    {
        QFETCH(bool, timedOut);
        QFETCH(int, read);
        QFETCH(int, total);
        QFETCH(bool, unread);
        QFETCH(bool, foldersLine);
        QList<SourceProblem> failed;
        if (unread)
            failed << SourceProblem{QStringLiteral("s"), QStringLiteral("ftp://127.0.0.1:2121/filme/"),
                                    SourceFailure::NoAnswer, 180, false};
        QStringList expected;
        if (foldersLine)
            expected << L::of()->libscanTimedOut(read, total);
        if (unread)
            expected << unreadSourcesText(failed);
        QCOMPARE(scanNotice(timedOut, read, total, failed), expected.join(QLatin1Char('\n')));
    }

    void viewerPaging()
    {
        ViewerState s(3, 1);
        QCOMPARE(s.position(), QStringLiteral("2 / 3"));
        QVERIFY(s.next(false));
        QVERIFY(!s.next(false));
        QVERIFY(!s.canGoOn());
        QVERIFY(s.next(true));
        QCOMPARE(s.index(), 0);
        QVERIFY(!s.previous());
        QVERIFY(!s.canGoBack());

        ViewerState one(1, 0);
        QVERIFY(!one.next(true));
        QVERIFY(!one.canGoBack());
        QVERIFY(!one.canGoOn());

        ViewerState none(0, 0);
        QVERIFY(!none.next(true));
        QCOMPARE(none.shownIndex(), 0);

        ViewerState out(2, 7); // a start beyond the list shows the last picture
        QCOMPARE(out.shownIndex(), 1);

        s.setInterval(10);
        s.toggleSlideshow();
        QCOMPARE(s.interval(), 0);
        s.toggleSlideshow();
        QCOMPARE(s.interval(), 5);
    }

    void viewerKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<ViewerKey>("action");
        QTest::newRow("right") << int(Qt::Key_Right) << ViewerKey::Next;
        QTest::newRow("next track") << int(Qt::Key_MediaNext) << ViewerKey::Next;
        QTest::newRow("left") << int(Qt::Key_Left) << ViewerKey::Previous;
        QTest::newRow("previous track") << int(Qt::Key_MediaPrevious) << ViewerKey::Previous;
        QTest::newRow("select") << int(Qt::Key_Select) << ViewerKey::ToggleSlideshow;
        QTest::newRow("enter") << int(Qt::Key_Return) << ViewerKey::ToggleSlideshow;
        QTest::newRow("space") << int(Qt::Key_Space) << ViewerKey::ToggleSlideshow;
        QTest::newRow("play/pause") << int(Qt::Key_MediaTogglePlayPause) << ViewerKey::ToggleSlideshow;
        QTest::newRow("up is passed on") << int(Qt::Key_Up) << ViewerKey::None;
    }
    void viewerKeys()
    {
        QFETCH(int, key);
        QFETCH(ViewerKey, action);
        QCOMPARE(viewerKey(key), action);
    }

    // A row's picture is asked for once, when first read; an answer for
    // an older list is dropped.
    void cardPictures()
    {
        LibraryCardModel model;
        LibraryCard card;
        card.wantsPicture = true;
        model.setCards({card, card});
        QSignalSpy needed(&model, &LibraryCardModel::pictureNeeded);
        model.index(1).data(LibraryCardModel::PictureRole);
        model.index(1).data(LibraryCardModel::PictureRole);
        QTRY_COMPARE(needed.size(), 1);
        QCOMPARE(needed.at(0).at(0).toInt(), 1);
        const quint64 old = model.generation();
        model.setCards({card});
        QImage image(4, 4, QImage::Format_RGB32);
        model.setPicture(old, 0, image);
        QCOMPARE(model.pictureState(0), LibraryCardModel::Picture::None);
        model.setPicture(model.generation(), 0, QImage());
        QCOMPARE(model.pictureState(0), LibraryCardModel::Picture::Failed);

        // A picture that did not come for want of time is asked for again
        // when the row is next shown.
        needed.clear();
        model.index(0).data(LibraryCardModel::PictureRole);
        QCOMPARE(model.pictureState(0), LibraryCardModel::Picture::Failed);
        model.setPictureUnasked(model.generation(), 0);
        QCOMPARE(model.pictureState(0), LibraryCardModel::Picture::None);
        model.index(0).data(LibraryCardModel::PictureRole);
        QTRY_COMPARE(needed.size(), 1);
        QCOMPARE(needed.at(0).at(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLibraryViewRules)
#include "tst_library_view_rules.moc"
