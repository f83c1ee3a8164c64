/*
 * Checks how keyboard focus looks on real themed widgets by comparing pictures of them. make()
 * places one control in a window beside a plain button, and the table-driven test moves the focus
 * between the two, photographs the control with and without a label, and judges the label's
 * contrast and the share of changed pixels. Two more tests examine the inner face of a focused
 * button and an item inside a FocusRing; the last one ties the contrast formula to known values.
 * The picture tests apply a theme first, build their widgets next and show the window before
 * moving the focus.
 */
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "features/shared/focus_ring.h"
#include "features/shared/tv_text_field.h"
#include "focus_look_check.h"
#include "focus_test_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

namespace {

// The values travel through the test table as int and are cast back in the test. A new value needs
// a case in make(), without which the Control comes back with null widgets, and a row in the kinds
// table, without which it is not tested.
enum class Kind {
    Outlined,
    OutlinedInRing,
    Filled,
    FilledInRing,
    Text,
    Segment,
    SegmentChosen,
    Tool,
    BarButton,
    BarButtonChosen,
    RailButton,
    CheckBox,
    LineEdit,
    TvField,
};

// Keeps apart the widget that takes the focus and the one that is photographed, because a ring or
// a bar shows more than the button inside it. The pointers do not own anything; the widgets live
// as long as the test's window.
struct Control {
    QWidget *focus = nullptr; // what takes the focus
    QWidget *shown = nullptr; // what the user looks at
    // Hides the concrete type, since QWidget itself has no setText().
    std::function<void(const QString &)> setLabel;
};

// A null role leaves the property unset. The role is set before the widget is first shown, because
// Qt does not evaluate a style sheet's property selectors again by itself when a property changes
// later.
QPushButton *pushButton(QWidget *parent, const char *role)
{
    auto *b = new QPushButton(parent);
    if (role)
        b->setProperty("vylRole", QString::fromLatin1(role));
    return b;
}

// A container of the given role with one checkable tool button inside.
QToolButton *barButton(QWidget *parent, const char *role, bool chosen, QWidget **container)
{
    auto *bar = new QWidget(parent);
    bar->setProperty("vylRole", QString::fromLatin1(role));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setGeometry(10, 60, 240, 64);
    auto *b = new QToolButton(bar);
    b->setCheckable(true);
    b->setChecked(chosen);
    b->setFocusPolicy(Qt::StrongFocus);
    // Leaves 8 pixels of the bar above and below the button (8 + 48 + 8 = 64), so a picture of the
    // bar also takes in what surrounds the button.
    b->setGeometry(8, 8, 220, 48);
    *container = bar;
    return b;
}

Control make(Kind kind, QWidget *w)
{
    Control c;
    // Clear of the other button, which ends at y = 40, so the two do not overlap even when the
    // ring variant starts 3 pixels higher.
    const QRect place(20, 70, 220, 44);
    switch (kind) {
    case Kind::Outlined:
    case Kind::Filled:
    case Kind::Text:
    case Kind::Segment:
    case Kind::SegmentChosen: {
        // Both segment kinds end in the last branch, and the outlined kind gets no role at all.
        const char *role = kind == Kind::Filled     ? "filled"
                           : kind == Kind::Text     ? "text"
                           : kind == Kind::Outlined ? nullptr
                                                    : "segment";
        auto *b = pushButton(w, role);
        // Must come before setChecked(), which has no effect on a button that is not checkable.
        b->setCheckable(kind == Kind::SegmentChosen || kind == Kind::Segment);
        b->setChecked(kind == Kind::SegmentChosen);
        b->setGeometry(place);
        c.focus = c.shown = b;
        c.setLabel = [b](const QString &t) { b->setText(t); };
        break;
    }
    case Kind::OutlinedInRing:
    case Kind::FilledInRing: {
        auto *b = pushButton(nullptr, kind == Kind::FilledInRing ? "filled" : nullptr);
        auto *ring = new FocusRing(b, w);
        // Grows the area by 3 pixels on each side, from 220 by 44 at (20, 70) to 226 by 50 at (17,
        // 67), to give the ring room around its button.
        ring->setGeometry(place.adjusted(-3, -3, 3, 3));
        c.focus = b;
        c.shown = ring;
        c.setLabel = [b](const QString &t) { b->setText(t); };
        break;
    }
    case Kind::Tool: {
        auto *b = new QToolButton(w);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setGeometry(place);
        c.focus = c.shown = b;
        c.setLabel = [b](const QString &t) { b->setText(t); };
        break;
    }
    case Kind::BarButton:
    case Kind::BarButtonChosen:
    case Kind::RailButton: {
        QWidget *bar = nullptr;
        auto *b = barButton(w, kind == Kind::RailButton ? "rail" : "bottombar", kind == Kind::BarButtonChosen, &bar);
        c.focus = b;
        c.shown = bar;
        c.setLabel = [b](const QString &t) { b->setText(t); };
        break;
    }
    case Kind::CheckBox: {
        auto *b = new QCheckBox(w);
        // A button's default focus policy comes from the platform style; setting it makes the test
        // the same everywhere.
        b->setFocusPolicy(Qt::StrongFocus);
        b->setGeometry(place);
        c.focus = c.shown = b;
        c.setLabel = [b](const QString &t) { b->setText(t); };
        break;
    }
    case Kind::LineEdit: {
        auto *e = new QLineEdit(w);
        e->setGeometry(place);
        c.focus = c.shown = e;
        c.setLabel = [e](const QString &t) { e->setText(t); };
        break;
    }
    case Kind::TvField: {
        auto *f = new TvTextField(w);
        f->setGeometry(place.adjusted(0, 0, 0, 6));
        c.focus = c.shown = f;
        c.setLabel = [f](const QString &t) { f->setText(t); };
        break;
    }
    }
    return c;
}

// No fade (of a focus frame) under the window is running.
bool fadesEnded(const QWidget &w)
{
    // The search goes through all descendants and does not ask what an animation is for, so an
    // endless one anywhere in the window would use up the caller's whole wait.
    for (const QVariantAnimation *a : w.findChildren<QVariantAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            return false;
    return true;
}

} // namespace

class TestFocusLook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() { qApp->setStyleSheet(QString()); }

    // Every kind of focusable control, in every accent: the focused control
    // looks clearly different from the unfocused one, and its label reads
    // well in both states.
    void focusedControlDiffersAndStaysReadable_data()
    {
        QTest::addColumn<int>("accent");
        QTest::addColumn<int>("kindIndex");
        const std::pair<Kind, const char *> kinds[] = {
            {Kind::Outlined, "push button"},
            {Kind::OutlinedInRing, "push button in a focus ring"},
            {Kind::Filled, "filled button"},
            {Kind::FilledInRing, "filled button in a focus ring"},
            {Kind::Text, "text button"},
            {Kind::Segment, "source choice"},
            {Kind::SegmentChosen, "chosen source choice"},
            {Kind::Tool, "tool button"},
            {Kind::BarButton, "bottom bar button"},
            {Kind::BarButtonChosen, "chosen bottom bar button"},
            {Kind::RailButton, "rail button"},
            {Kind::CheckBox, "check box"},
            {Kind::LineEdit, "line edit"},
            {Kind::TvField, "remote text field"},
        };
        // One row for each pair of accent and kind, 14 per accent, named after both so that a
        // failure tells which combination broke.
        for (const AppAccent &a : AppAccent::values())
            for (const auto &[kind, name] : kinds)
                QTest::addRow("%s, %s", qPrintable(a.name()), name) << a.index() << int(kind);
    }
    void focusedControlDiffersAndStaysReadable()
    {
        QFETCH(int, accent);
        QFETCH(int, kindIndex);
        const Kind kind = Kind(kindIndex);
        const AppTheme theme = AppAccent(AppAccent::Value(accent)).theme();
        applyTheme(theme);
        KeySpyWindow w;
        w.setAutoFillBackground(true);
        auto *other = button("other", &w, QRect(20, 10, 100, 30));
        const Control c = make(kind, &w);
        QVERIFY(showActive(&w));

        // Moves the focus, lets fades finish, then takes the control without and with its label.
        // labelColours() gets both pictures, so the text can be told from the control's own
        // drawing. A fade that does not end only warns, and the checks still run.
        auto pictures = [&](bool focused) {
            (focused ? c.focus : other)->setFocus();
            // Frames that fade in or out have come to their end.
            if (!QTest::qWaitFor([&] { return fadesEnded(w); }, 10000))
                qWarning("a fade of the focus frame did not end");
            c.setLabel(QString());
            const QImage bare = seen(c.shown);
            c.setLabel(QStringLiteral("Next Wg"));
            const QImage labelled = seen(c.shown);
            return std::pair(labelled, labelColours(labelled, bare));
        };
        // The unfocused picture comes first, so the control still has the focus for the check that
        // follows.
        const auto [unfocused, before] = pictures(false);
        const auto [focused, after] = pictures(true);
        QVERIFY(c.focus->hasFocus());
        for (const LabelColours &lc : {before, after})
            QVERIFY2(lc.contrast >= 4.5, qPrintable(QStringLiteral("%1 label %2 on %3: contrast %4")
                                                        .arg(&lc == &before ? "unfocused" : "focused",
                                                             lc.text.name(), lc.background.name())
                                                        .arg(lc.contrast, 0, 'f', 2)));
        // A clear change (a frame, not a faint tint) over a visible share.
        const double share = changedShare(unfocused, focused, 150);
        // Three percent of a 220 by 44 picture is about 290 of its 9680 pixels; a frame one pixel
        // wide around it has 524.
        QVERIFY2(share >= 0.03, qPrintable(QStringLiteral("changed share %1").arg(share, 0, 'f', 3)));
    }

    // The focus shows as the control's frame (and its ring) only: inside a
    // focused button the style draws no second rectangle around the label.
    void focusedButtonHasOneFrame_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("outlined") << QString();
        QTest::newRow("filled") << QStringLiteral("filled");
        QTest::newRow("segment") << QStringLiteral("segment");
        QTest::newRow("card") << QStringLiteral("card");
    }
    void focusedButtonHasOneFrame()
    {
        QFETCH(QString, role);
        applyTheme(AppAccent(AppAccent::nova).theme());
        KeySpyWindow w;
        w.setAutoFillBackground(true);
        auto *other = button("other", &w, QRect(20, 10, 100, 30));
        auto *b = button("b", &w, QRect(20, 60, 240, 64));
        b->setProperty("vylRole", role);
        b->setText(QString(12, QLatin1Char(' '))); // a label with no ink
        QVERIFY(showActive(&w));
        b->setFocus();
        QTRY_VERIFY(b->hasFocus());
        // The face inside the frame and its rounded corners is one colour.
        const QImage face = seen(b).copy(b->rect().adjusted(14, 8, -14, -8));
        // The centre serves as the reference colour, which works only because the label is blank.
        // The face is 212 by 48 here, so this is the pixel at (106, 24).
        const QRgb fill = face.pixel(face.width() / 2, face.height() / 2);
        int marked = 0;
        // Small colour differences up to 24 are tolerated, but not a single pixel may exceed that.
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                marked += distance(face.pixel(x, y), fill) > 24;
        QVERIFY2(marked == 0, qPrintable(QStringLiteral("%1 pixels of a second frame inside the button").arg(marked)));
        other->setFocus();
    }

    // The ring's light lies beneath its item: an opaque item looks the same
    // inside the ring whether focused or not; only the frame around it shows.
    void ringLeavesItemUncovered()
    {
        applyTheme(AppAccent(AppAccent::nova).theme());
        KeySpyWindow w;
        auto *other = button("other", &w, QRect(20, 10, 100, 30));
        auto *item = new QWidget;
        item->setFocusPolicy(Qt::StrongFocus);
        item->setAutoFillBackground(true);
        QPalette pal = item->palette();
        pal.setColor(QPalette::Window, QColor(0x7C, 0x4D, 0xFF));
        item->setPalette(pal);
        auto *ring = new FocusRing(item, &w);
        ring->setGeometry(20, 70, 200, 50);
        QVERIFY(showActive(&w));
        // Gives the focus a known place outside the ring, so the pictures that follow show the
        // unfocused state.
        other->setFocus();
        // The item's face, away from the corners that the rounded frame rounds off.
        const QRect face = item->rect().adjusted(8, 8, -8, -8);
        const QImage before = seen(item).copy(face);
        const QImage ringBefore = seen(ring);
        item->setFocus();
        // Exact equality, because even a faint light painted over the item would alter its plain
        // fill.
        QCOMPARE(seen(item).copy(face), before);
        QVERIFY(changedShare(ringBefore, seen(ring), 150) > 0.03);
    }

    // The extremes are 21, from (1 + 0.05) / (0 + 0.05), and 1 for equal colours. The grey gives
    // 4.48, just short of the 4.5 that labels need above, so a small error in the formula near
    // that limit is noticed.
    void contrastOfKnownColours()
    {
        QCOMPARE(AppTheme::contrast(Qt::white, Qt::black), 21.0);
        QCOMPARE(AppTheme::contrast(Qt::black, Qt::black), 1.0);
        QVERIFY(qAbs(AppTheme::contrast(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
    }
};

QTEST_MAIN(TestFocusLook)
#include "tst_focus_look.moc"
