/*
 * Drives the buffer and video scale settings pages with clicks, key presses and slider drags, then
 * checks both what the page shows and what AppSettings holds. The tests share the one AppSettings
 * instance, so the order matters: set up ShellEnv, write the starting settings, then build the
 * page that reads them. Controls and labels are looked up by name, which ties the tests to those
 * names. Effects that may come later are awaited with the QTRY macros, which keep the event loop
 * running; a plain QCOMPARE demands that the state is already there.
 */
#include "settings_page_keys.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "features/settings/buffer_settings_screen.h"
#include "features/settings/gruppe_wiedergabe_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/video_scale_screen.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>

using namespace vyl;
using namespace vyl::test;

namespace {

template <typename T>
T *topAs(IptvApp &app)
{
    // Null when the top page is of another type, so callers verify the result before using it.
    return qobject_cast<T *>(app.navigation()->top());
}

QString textOf(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
    // A missing label yields a text naming it, so a failed comparison tells which label was absent
    // instead of dereferencing null.
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

QStringList checkedChips(QWidget *page)
{
    QStringList out;
    // The names come in the order of the widget tree, not by position on screen.
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->objectName().startsWith(QLatin1String("chip-")) && b->isChecked())
            out << b->objectName();
    return out;
}

void storeBuffer(bool automatic, int secs, int live = 0, int vod = 0)
{
    // Writes the fields directly, so a page built before this call may still show the old values.
    // A learned value of 0 means nothing was learned yet.
    AppSettings &s = AppSettings::instance();
    s.bufferAuto = automatic;
    s.bufferSecs = secs;
    s.bufferLearnedLive = live;
    s.bufferLearnedVod = vod;
}

} // namespace

class TestPlaybackPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The playback group opens both pages and reads their choice back when
    // they close.
    void groupOpensThePagesAndShowsTheirChoice()
    {
        ShellEnv env(false);
        storeBuffer(true, 30);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeWiedergabeScreen);
        frames();
        auto *group = topAs<GruppeWiedergabeScreen>(app);
        QVERIFY(group);
        group->row<SettingsTile>("buffer")->click();
        frames();
        auto *buffer = topAs<BufferSettingsScreen>(app);
        QVERIFY(buffer);
        // The tuning starts automatic with 30 seconds stored; the click turns it off and leaves
        // the 30, hence "30 seconds fixed" below.
        buffer->row<SettingsSwitch>("auto")->click();
        QTRY_VERIFY(!AppSettings::instance().bufferAuto);
        QVERIFY(app.navigation()->pop());
        // The group page stayed on the stack underneath, so the pointer taken before the push is
        // still good here.
        QTRY_COMPARE(group->row<SettingsTile>("buffer")->subtitle(), QStringLiteral("30 seconds fixed"));

        group->row<SettingsTile>("videoScale")->click();
        frames();
        auto *scale = topAs<VideoScaleScreen>(app);
        QVERIFY(scale);
        scale->row<SettingsTile>("option-2")->click(); // 75 %
        QTRY_COMPARE(AppSettings::instance().videoScale, 0.75);
        QVERIFY(app.navigation()->pop());
        QTRY_COMPARE(group->row<SettingsTile>("videoScale")->subtitle(), QStringLiteral("75 %"));
    }

    // Dragging changes only the page; the release stores the one value.
    void sliderDragStoresOnceOnRelease()
    {
        ShellEnv env(false);
        storeBuffer(false, 10);
        BufferSettingsScreen page;
        page.resize(1280, 720);
        page.show();
        auto *slider = page.row<QSlider>("slider");
        QVERIFY(slider);
        QCOMPARE(slider->value(), 10);
        QCOMPARE(checkedChips(&page), QStringList{"chip-10"});
        // Created after the page is built, so the count covers just the drag and its release.
        QSignalSpy revisions(&AppSettings::instance(), &AppSettings::revisionChanged);
        slider->setSliderDown(true);
        // Thirty steps, 11 to 40: a store per step would show up as 30 revisions instead of the
        // one expected after the release.
        for (int v = 11; v <= 40; ++v)
            slider->setSliderPosition(v);
        QCOMPARE(textOf(&page, "amount"), QStringLiteral("Reserve: 40 seconds"));
        QCOMPARE(textOf(&page, "hint"), L::of()->setBufferHintLarge());
        QCOMPARE(textOf(&page, "sliderValue"), QStringLiteral("40 s"));
        // Gives deferred work a chance to run; without it a store still queued would slip past the
        // zero check.
        frames();
        QCOMPARE(revisions.size(), 0);
        QCOMPARE(AppSettings::instance().bufferSecs, 10);
        slider->setSliderDown(false);
        QTRY_COMPARE(revisions.size(), 1);
        QCOMPARE(AppSettings::instance().bufferSecs, 40);
        QVERIFY(!AppSettings::instance().bufferAuto);
        frames();
        // Checked again after more frames, to catch a second store arriving late.
        QCOMPARE(revisions.size(), 1);
        // 40 seconds is the amount of no preset, so no chip may be checked, not even the former
        // chip-10.
        QCOMPARE(checkedChips(&page), QStringList{});

        // A preset stores at once and shows selected.
        page.row<QPushButton>("chip-45")->click();
        QTRY_COMPARE(AppSettings::instance().bufferSecs, 45);
        QTRY_COMPARE(checkedChips(&page), QStringList{"chip-45"});
        // Looked up again instead of using the earlier pointer, so the check also holds if the
        // page has rebuilt its controls.
        QTRY_COMPARE(page.row<QSlider>("slider")->value(), 45);
    }

    // Keys move the slider; the value is stored when the key is let go,
    // not at every repeat.
    void sliderByKeysStoresOnRelease()
    {
        ShellEnv env(false);
        storeBuffer(false, 20);
        BufferSettingsScreen page;
        page.resize(1280, 720);
        // The keys need a focused slider, and focus needs an active window; a plain show() does
        // not ensure that.
        QVERIFY(showActive(&page));
        auto *slider = page.row<QSlider>("slider");
        slider->setFocus();
        QSignalSpy revisions(&AppSettings::instance(), &AppSettings::revisionChanged);
        QTest::keyPress(slider, Qt::Key_Right);
        // Further presses with no release between them, as when a key is held down.
        for (int i = 0; i < 4; ++i)
            QTest::sendKeyEvent(QTest::Press, slider, Qt::Key_Right, QString(), Qt::NoModifier, -1);
        // The last argument marks the event as an auto-repeat. With the first press and the four
        // from the loop that makes six steps of 1: 20 becomes 26.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(slider, &repeat);
        QCOMPARE(slider->value(), 26);
        QCOMPARE(revisions.size(), 0);
        QTest::keyRelease(slider, Qt::Key_Right);
        QTRY_COMPARE(AppSettings::instance().bufferSecs, 26);
        QCOMPARE(revisions.size(), 1);
    }

    // Up and Down wrap around the page's controls: Down on the last chip
    // goes back to the switch at the top.
    void focusWrapsAroundThePage()
    {
        ShellEnv env(false);
        storeBuffer(false, 20);
        BufferSettingsScreen page;
        page.resize(1280, 720);
        QVERIFY(showActive(&page));
        const QList<QPushButton *> chips = page.findChildren<QPushButton *>(QRegularExpression("^chip-"));
        QVERIFY(!chips.isEmpty());
        QPushButton *last = chips.first();
        // Finds the rightmost chip by its x on the page, since child order need not match the
        // layout; mapTo makes the positions comparable whatever the parent.
        for (QPushButton *c : chips)
            if (c->mapTo(&page, QPoint()).x() > last->mapTo(&page, QPoint()).x())
                last = c;
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Down);
        // focusWidget() is null when nothing has the focus, so the message tests it before asking
        // for a name.
        QTRY_VERIFY2(QApplication::focusWidget() == page.row<QWidget>("auto"),
                     qPrintable(QStringLiteral("Down on the last chip went to %1")
                                    .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                     : QStringLiteral("nothing"))));
    }

    // A stored amount beyond the slider shows as stored, the slider at its
    // end, no chip; switching the tuning keeps the amount.
    void storedAmountBeyondTheSlider()
    {
        ShellEnv env(false);
        storeBuffer(false, 90);
        BufferSettingsScreen page;
        page.resize(1280, 720);
        page.show();
        QCOMPARE(textOf(&page, "amount"), QStringLiteral("Reserve: 90 seconds"));
        QCOMPARE(textOf(&page, "hint"), L::of()->setBufferHintLarge());
        // The slider ends at 60, so 90 is clamped for display and the stored amount must not
        // follow it.
        QCOMPARE(page.row<QSlider>("slider")->value(), 60);
        QCOMPARE(checkedChips(&page), QStringList{});
        page.row<SettingsSwitch>("auto")->click();
        QTRY_VERIFY(AppSettings::instance().bufferAuto);
        // Would be 60 if the switch wrote back the slider's value.
        QCOMPARE(AppSettings::instance().bufferSecs, 90);
        QTRY_VERIFY(page.row<QWidget>("learnedCard"));
    }

    // The learned card shows what was learned, else the starting value;
    // discarding shows the starting value in both rows at once.
    void learnedCardAndDiscard()
    {
        ShellEnv env(false);
        // Live has learned 12 seconds; on demand is 0, so its row falls back to the stored 30 as
        // the starting value.
        storeBuffer(true, 30, 12, 0);
        BufferSettingsScreen page;
        page.resize(1280, 720);
        page.show();
        QCOMPARE(textOf(&page, "learnedLive"), QStringLiteral("12 s"));
        QCOMPARE(textOf(&page, "learnedVod"), QStringLiteral("30 s (starting value)"));
        QVERIFY(!page.row<QSlider>("slider"));
        // Taken before the click: exactly one more afterwards means the discard counts as a single
        // change, though it covers both values.
        const int before = AppSettings::instance().revision();
        page.row<QPushButton>("resetLearned")->click();
        QTRY_COMPARE(textOf(&page, "learnedLive"), QStringLiteral("30 s (starting value)"));
        QCOMPARE(textOf(&page, "learnedVod"), QStringLiteral("30 s (starting value)"));
        QCOMPARE(AppSettings::instance().bufferLearnedLive, 0);
        QCOMPARE(AppSettings::instance().revision(), before + 1);
    }

    // Qt Test pairs this with the test of the same name without "_data" and runs that once per
    // row.
    void scaleOptionsAndRates_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<bool>("rates");
        QTest::newRow("automatic") << 0.0 << 0 << true;
        QTest::newRow("full") << 1.0 << 1 << false;
        QTest::newRow("75 %") << 0.75 << 2 << false;
        // No option index equals -1, so the loop below expects all four tiles unselected.
        QTest::newRow("0.6 matches none") << 0.6 << -1 << false;
    }

    void scaleOptionsAndRates()
    {
        QFETCH(double, stored);
        QFETCH(int, selected);
        QFETCH(bool, rates);
        ShellEnv env(false);
        AppSettings &s = AppSettings::instance();
        s.videoScale = stored;
        // 62'208'000 is 1920 x 1080 x 30; the text expected below carries 62, the whole millions,
        // and 30.
        s.learnedPixelRates = {{QStringLiteral("copy"), 62'208'000.0}};
        VideoScaleScreen page;
        page.resize(1280, 720);
        page.show();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(page.row<SettingsTile>(QStringLiteral("option-%1").arg(i))->property("vylSelected").toBool(),
                     i == selected);
        QCOMPARE(page.row<QLabel>("rates") != nullptr, rates);
        if (rates)
            QCOMPARE(textOf(&page, "rates"),
                     L::of()->setVideoScaleSafePathRate(62, 30) + "\n" + L::of()->setVideoScaleRateHint());

        // Choosing the automatic option shows the rates at once, with the
        // notice; the revision stays.
        const int revision = s.revision();
        // In the "automatic" row this option is already selected, and the click must still bring
        // the notice.
        page.row<SettingsTile>("option-0")->click();
        QTRY_VERIFY(page.row<QLabel>("rates"));
        QCOMPARE(s.videoScale, 0.0);
        QVERIFY(page.row<SettingsTile>("option-0")->property("vylSelected").toBool());
        QCOMPARE(SnackBar::current(&page), QStringLiteral("Applies from the next picture you open."));
        QCOMPARE(s.revision(), revision);
    }
};

// Supplies main() with the application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestPlaybackPages)
#include "tst_playback_pages.moc"
