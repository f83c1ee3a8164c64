/*
 * Tests small shared widgets by drawing them into images and sampling pixels, or by reading their
 * state after a faked load. Tests that depend on the shared AppSettings singleton set its fields
 * before they build the widget, and init() resets the services before the next test. Cast data
 * comes from coroutines that sleep on Clock and then return a list or throw, so a ManualClock can
 * decide when they finish.
 */
#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/metadata/tmdb_client.h"
#include "core/utils/clock.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/glass_panel.h"
#include "features/shared/ruckel_tipp.h"
#include "l10n/app_localizations.h"
#include "support/manual_clock.h"
#include "support/ui_reset.h"

#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace vyl;
using namespace vyl::test;

namespace {

// Works for a widget that was never shown: polishing it and activating its layout by hand settle
// style and child geometry before drawing. The image takes the widget's current size, so callers
// resize first where the size matters.
QImage render(QWidget *w)
{
    w->ensurePolished();
    if (w->layout())
        w->layout()->activate();
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves unpainted pixels transparent, which lets
    // the tests tell a shadow or an empty corner from the body by its alpha.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Each channel must lie within the tolerance on its own: with 12, a red of 100 matches 88 to 112.
// Alpha is ignored and a fully transparent pixel reads as black, so pixelsNear checks alpha as
// well.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Pixels inside rect whose colour is near c.
int pixelsNear(const QImage &img, const QRect &rect, const QColor &c, int tolerance = 40)
{
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside, hence the <= in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += near(img.pixelColor(x, y), c, tolerance) && img.pixelColor(x, y).alpha() > 200;
    return n;
}

// A QCoro task runs as soon as it is called, so the wait starts before the strip receives the
// task. The list is taken by value to stay alive in the coroutine across the sleep.
QCoro::Task<PersonList> castAfter(qint64 ms, PersonList list)
{
    co_await Clock::instance().sleep(ms);
    co_return list;
}

// Fails as the TMDB client does on an answer with that status.
QCoro::Task<PersonList> failingCast(qint64 ms, int status)
{
    co_await Clock::instance().sleep(ms);
    HttpResponse r;
    r.status = status;
    r.kind = HttpErrorKind::Status;
    r.errorText = QStringLiteral("HTTP %1: http://127.0.0.1:9/3/movie/7/credits?api_key=***").arg(status);
    // A 401 gets its own exception type, which the strip turns into KeyRefused; another status,
    // such as 503, leaves as a plain HttpError and ends in Failed.
    if (status == 401)
        throw TmdbKeyRefused(r);
    throw HttpError(r);
}

// Ids start at 1, so row 1 holds id 2. Odd rows have an empty role: people(3) gives "Role 0", none
// and "Role 2".
PersonList people(int n)
{
    PersonList out;
    for (int i = 0; i < n; ++i)
        out << Person::make({i + 1, QString("Person %1").arg(i), i % 2 ? QString() : QString("Role %1").arg(i), {}});
    return out;
}

// Sharp vertical stripes of 6 px, black and white, or all red.
class StripesWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Changing this does not repaint by itself; the caller must also call update().
    bool solid = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (solid) {
            p.fillRect(rect(), Qt::red);
            return;
        }
        // Stripe x / 6 is black when even and white when odd: x = 0 is black, x = 6 white, x = 12
        // black again.
        for (int x = 0; x < width(); x += 6)
            p.fillRect(QRect(x, 0, 6, height()), (x / 6) % 2 ? Qt::white : Qt::black);
    }
};

} // namespace

class TestSharedBadges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this before each test function and each data row, so settings changed by one do
    // not reach the next.
    void init() { resetUiServices(false); }

    void fskColours_data()
    {
        QTest::addColumn<int>("fsk");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("number");
        QTest::newRow("0") << 0 << QColor("#F5F5F5") << QColor(Qt::black);
        QTest::newRow("6") << 6 << QColor("#FFD400") << QColor(Qt::white);
        QTest::newRow("12") << 12 << QColor("#66BB44") << QColor(Qt::white);
        QTest::newRow("16") << 16 << QColor("#2E9BD6") << QColor(Qt::white);
        QTest::newRow("18") << 18 << QColor("#E53935") << QColor(Qt::white);
        // A number that is no known rating is expected to look like 18.
        QTest::newRow("unexpected") << 7 << QColor("#E53935") << QColor(Qt::white);
    }
    void fskColours()
    {
        QFETCH(int, fsk);
        QFETCH(QColor, background);
        QFETCH(QColor, number);
        FskBadge badge(fsk, 30);
        const QImage img = render(&badge);
        // 30 times the square root of 2 is 42.4, rounded up to 43. Nothing resizes the badge here,
        // so this also checks the size it gives itself.
        QCOMPARE(img.width(), 43); // the diagonal of the turned square
        const QPoint c = img.rect().center();
        // Above the number, inside the turned square.
        QVERIFY2(near(img.pixelColor(c.x(), c.y() - 12), background),
                 qPrintable(img.pixelColor(c.x(), c.y() - 12).name()));
        // The corners of the widget lie outside the turned square.
        QCOMPARE(img.pixelColor(1, 1).alpha(), 0);
        // None of the backgrounds can count as the number's colour: each differs from it by more
        // than 70 in at least one channel.
        QVERIFY(pixelsNear(img, QRect(c - QPoint(7, 7), QSize(14, 14)), number, 70) >= 4);
    }

    void fskWithoutRatingTakesNoSpace()
    {
        QWidget parent;
        auto *badge = new FskBadge(std::nullopt, 24, &parent);
        parent.show();
        QVERIFY(!badge->isVisible());
        QCOMPARE(badge->sizeHint(), QSize(0, 0));
        // The badge was hidden while its parent was already on screen, so setFsk has to show it
        // itself. The new size is 24 times the square root of 2, 33.9, rounded up to 34.
        badge->setFsk(12);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->sizeHint(), QSize(34, 34));
    }

    void newBadgeGradient()
    {
        for (bool compact : {true, false}) {
            NewBadge badge(compact);
            const QImage img = render(&badge);
            const int y = img.height() / 2;
            // Both samples lie four pixels in from their end at half height, so they read the two
            // ends of the gradient and miss the edge.
            const QColor left = img.pixelColor(4, y);
            const QColor right = img.pixelColor(img.width() - 5, y);
            QVERIFY2(left.blue() > 200 && left.red() < 80, qPrintable(left.name()));
            QVERIFY2(right.red() > 200 && right.blue() < 180, qPrintable(right.name()));
            QVERIFY(pixelsNear(img, img.rect().adjusted(6, 3, -6, -3), Qt::white, 30) > 3); // the text
            QVERIFY(badge.sizeHint().height() < (compact ? 22 : 28));
        }
    }

    // The glass look's own choice decides; without it a plain box and no sweep.
    void glassPanelFollowsTheLook()
    {
        AppSettings::instance().glassDesign = false;
        GlassPanel panel(new QLabel("x"), 10, 16, true);
        panel.resize(200, 120);
        QVERIFY(!panel.isGlass());
        QVERIFY(!panel.sweepRunning());
        const QImage plain = render(&panel);
        const QColor body = AppAccent::towardsWhite(AppAccent::byName({}).background(), 0.06);
        QVERIFY2(near(plain.pixelColor(100, 100), body, 3), qPrintable(plain.pixelColor(100, 100).name()));

        AppSettings::instance().glassDesign = true;
        // The setting is a plain field, so the existing panel is told to take up the new value.
        panel.refresh();
        QVERIFY(panel.isGlass());
        QVERIFY(panel.sweepRunning());
        panel.refresh(false);
        QVERIFY(!panel.sweepRunning());
    }

    // Outside TV mode the frame keeps room for its shadows; in TV mode it
    // starts at the panel's edge and casts none.
    void glassShadowsOnlyOnDesktop()
    {
        for (bool tv : {false, true}) {
            AppSettings::instance().tvMode = tv;
            GlassPanel panel(new QLabel("x"), 10, 16, false);
            panel.resize(200, 140);
            const QImage img = render(&panel);
            // One pixel in from the left at half height: shadow outside TV mode, so partly
            // transparent, and the frame itself in TV mode.
            const QColor edge = img.pixelColor(1, 70);
            if (tv) {
                QVERIFY2(edge.alpha() > 200, qPrintable(QString::number(edge.alpha())));
            } else {
                QVERIFY(edge.alpha() < 200);
                QVERIFY(edge.alpha() > 0); // the shadow
            }
            // Shadow room, frame and the padding of 10 given to the constructor add up to the
            // child's left edge. The shadow takes 12 pixels outside TV mode and none in it.
            QCOMPARE(panel.child()->geometry().left(), (tv ? 0 : 12) + GlassPanel::FrameWidth + 10);
        }
    }

    // Outside TV mode the body shows what lies behind the panel blurred; in
    // TV mode it shows it unblurred through the tint. A change behind the
    // panel is picked up.
    void glassBlursWhatLiesBehind_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void glassBlursWhatLiesBehind()
    {
        QFETCH(bool, tv);
        AppSettings::instance().tvMode = tv;
        AppSettings::instance().glassDesign = true;
        QWidget window;
        window.resize(400, 300);
        // Created before the panel, so it lies beneath it among the window's children.
        auto *pattern = new StripesWidget(&window);
        pattern->setGeometry(window.rect());
        auto *panel = new GlassPanel(new QWidget, 10, 16, true, &window);
        panel->setGeometry(50, 50, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(panel->blursBackdrop(), !tv);
        // The backdrop is captured from the event loop, so the test waits for a first capture
        // before it judges the blur.
        if (!tv)
            QTRY_VERIFY(panel->backdropCaptures() > 0);
        // Stripes 6 px wide: the largest step between neighbouring pixels of
        // one row of the body.
        const auto largestStep = [&] {
            const QImage img = window.grab().toImage();
            // The panel sits at 50, 50 and measures 300 by 200, so the scan runs from x = 160 in
            // row 150 of the window. Its 80 steps cross 14 stripe edges.
            const QPoint at = panel->mapTo(&window, QPoint(panel->width() / 2 - 40, panel->height() / 2));
            int step = 0;
            for (int x = at.x(); x < at.x() + 80; ++x)
                step = std::max(step, qAbs(qGray(img.pixel(x, at.y())) - qGray(img.pixel(x + 1, at.y()))));
            return step;
        };
        // The rest concerns the blurred capture, which TV mode does not make.
        if (tv) {
            QVERIFY2(largestStep() > 20, qPrintable(QString::number(largestStep())));
            return;
        }
        QVERIFY2(largestStep() < 6, qPrintable(QString::number(largestStep())));
        // Read before the pattern changes, so that only a capture made afterwards can end the wait
        // below.
        const int captures = panel->backdropCaptures();
        pattern->solid = true;
        pattern->update();
        QTRY_VERIFY(panel->backdropCaptures() > captures);
        const QImage img = window.grab().toImage();
        const QColor middle = img.pixelColor(panel->geometry().center());
        // Stripes have equal red and green, so a clear lead of red shows the new backdrop. The
        // tint keeps it from being pure red.
        QVERIFY2(middle.red() > middle.green() + 30, qPrintable(middle.name()));
    }

    void castStripStates()
    {
        // Must exist before the strips: their tasks begin sleeping on Clock as soon as they are
        // created.
        ManualClock clock;
        // Without a key the strip goes to NoKey instead of loading.
        AppSettings::instance().tmdbApiKey = "0123456789abcdef";
        QWidget parent;
        auto *filled = new CastStrip(castAfter(100, people(3)), &parent);
        auto *empty = new CastStrip(castAfter(100, {}), &parent);
        auto *failed = new CastStrip(failingCast(100, 503), &parent);
        auto *refused = new CastStrip(failingCast(100, 401), &parent);
        parent.show();
        QCOMPARE(filled->state(), CastStrip::State::Loading);
        // All four tasks sleep 100 ms, so this one step finishes them together.
        clock.advance(100);
        QCOMPARE(filled->state(), CastStrip::State::Filled);
        QCOMPARE(filled->listView()->model()->rowCount(), 3);
        QVERIFY(filled->isVisible());
        QCOMPARE(empty->state(), CastStrip::State::Empty);
        QVERIFY(!empty->isVisible());
        QCOMPARE(failed->state(), CastStrip::State::Failed);
        // The reason in words: no address, no bare status.
        QCOMPARE(failed->errorText(), QStringLiteral("Cast could not be loaded: TMDB is not answering right now"));
        QVERIFY(!failed->listView()->isVisible());
        // A refused key says what to do about it.
        QCOMPARE(refused->state(), CastStrip::State::KeyRefused);
        QCOMPARE(refused->errorText(), L::of()->shTmdbKeyRefused());

        QSignalSpy chosen(filled, &CastStrip::personChosen);
        // Emits the view's signal directly, with no key or click. Row 1 carries id 2.
        Q_EMIT filled->listView()->activated(filled->listView()->model()->index(1, 0));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<PersonPtr>()->id, 2);
    }

    // A card without a portrait address shows the person symbol on the dark ground.
    void castCardWithoutPortrait()
    {
        AppSettings::instance().tmdbApiKey = "0123456789abcdef";
        CastStrip strip(castAfter(0, people(1)));
        strip.resize(300, 240);
        // No ManualClock here: the zero sleep ends on the real clock, so the state is polled while
        // events run.
        QTRY_COMPARE(strip.state(), CastStrip::State::Filled);
        strip.show();
        const QImage img = strip.listView()->viewport()->grab().toImage();
        const QRect portrait(6, 3, 90, 110);
        QVERIFY(pixelsNear(img, portrait, QColor(0x1E, 0x1E, 0x24), 6) > 2000);
        // The inset leaves the middle 40 by 40 pixels of the 90 by 110 portrait. The dark ground
        // is about 130 per channel away from this grey, so a tolerance of 60 counts only the
        // symbol.
        QVERIFY(pixelsNear(img, portrait.adjusted(25, 35, -25, -35), QColor(160, 160, 165), 60) > 20);
    }

    void castStripWithoutKey()
    {
        AppSettings::instance().tmdbApiKey.clear();
        CastStrip strip(castAfter(0, people(2)));
        // Checked right after construction, with no events run: a missing key is known without
        // waiting for the task.
        QCOMPARE(strip.state(), CastStrip::State::NoKey);
        QVERIFY(strip.errorText().contains("TMDB"));
    }

    void ruckelTippNeverShows()
    {
        // Both callbacks raise the same counter, so zero at the end proves that neither ran.
        int calls = 0;
        QWidget parent;
        auto *tipp = new RuckelTipp(
            nullptr, [&] { ++calls; }, [&] { ++calls; }, &parent);
        parent.show();
        // Lets the event loop run for a while, so that a delayed hint would have had a chance to
        // appear.
        QTest::qWait(50);
        QVERIFY(!tipp->isVisible());
        QVERIFY(!tipp->stutterSeen());
        QVERIFY(!tipp->hintShown());
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestSharedBadges)
#include "tst_shared_badges.moc"
