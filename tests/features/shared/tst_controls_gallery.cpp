// Renders the shared controls (category column, badges, panels, cast strip)
// at the screen's size for looking at them; driven by keys only.
//   VYL_SHOT_DIR=/tmp/shots [VYL_SHOT_TV=1 QT_SCALE_FACTOR=2] tst_controls_gallery
#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/config/app_theme.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/directional_focus.h"
#include "features/shared/glass_panel.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_focus_registry.h"
#include "focus_test_window.h"
#include "support/ui_reset.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

using namespace vyl;
using namespace vyl::test;

namespace {

// Saves a picture of the widget as VYL_SHOT_DIR/VYL_SHOT_TAG + name + .png. An unset tag adds
// nothing, so runs with other settings need a tag of their own to keep from overwriting each
// other's pictures.
void shot(QWidget *w, const char *name)
{
    // Focus, layout and scrolling that were put off to a later frame must be done before the grab,
    // and the further 250 ms give running animations time to move on.
    frames(5);
    QTest::qWait(250);
    w->grab().save(QString::fromLocal8Bit(qgetenv("VYL_SHOT_DIR")) + "/" + qgetenv("VYL_SHOT_TAG") + name + ".png");
}

// Nothing is awaited here: co_return alone makes this a coroutine, so the list is complete as soon
// as it is called.
QCoro::Task<PersonList> cast()
{
    PersonList out;
    const char *names[] = {
        "Anna Berger", "Maximilian von Lindenau-Hohenstein", "Lea Roth", "Jonas Weber", "Mia Klein", "Paul Schulz",
        "Emma Vogel"};
    // The bound must match the number of names above. Index 2 (Lea Roth) gets no role, and the
    // long second name tests how the strip handles width.
    for (int i = 0; i < 7; ++i)
        out << Person::make({i + 1, names[i], i == 2 ? QString() : QString("Role %1").arg(i + 1), {}});
    co_return out;
}

// The age rating badges at the callers' three sizes (none: takes no space),
// then the two forms of the new badge.
QWidget *badgeRow(QWidget *parent, double size, bool withNew)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    for (std::optional<int> fsk : {std::optional<int>(), std::optional<int>(0), std::optional<int>(6),
                                   std::optional<int>(12), std::optional<int>(16), std::optional<int>(18)})
        h->addWidget(new FskBadge(fsk, size, row));
    if (withNew) {
        h->addWidget(new NewBadge(true, row));
        h->addWidget(new NewBadge(false, row));
    }
    h->addStretch();
    return row;
}

} // namespace

// One long walk rather than separate tests: each key press starts from where the previous step
// left the focus, so a step added or moved changes all later pictures.
class TestControlsGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsByKeysForLooking()
    {
        // Without a target folder the slot ends here, so an ordinary test run opens no window.
        if (qEnvironmentVariableIsEmpty("VYL_SHOT_DIR"))
            QSKIP("only for looking at the controls");
        DirectionalFocus::installDefaultTraversal();
        const bool tv = qgetenv("VYL_SHOT_TV") == "1";
        resetUiServices(tv);
        AppSettings::instance().tmdbApiKey = "0123456789abcdef";
        const AppTheme theme = AppAccent::byName({}).theme();
        qApp->setPalette(theme.palette);
        qApp->setStyleSheet(theme.styleSheet);

        KeySpyWindow window;
        auto *h = new QHBoxLayout(&window);
        h->setContentsMargins(0, 0, 0, 0);
        CategorySidebarConfig c;
        // Ids start at 0 but names at 1, so id "2" is "Category 3". Every fourth category has no
        // count; the others show 40 + 7i, for example 47 for id 1.
        for (int i = 0; i < 60; ++i)
            c.categories << VodCategory::make(
                {QString::number(i),
                 i == 3 ? QString("Documentaries, nature and history from all over the world")
                        : QString("Category %1").arg(i + 1),
                 i % 4 ? std::optional<int>(40 + i * 7) : std::nullopt, false});
        c.itemCount = 800;
        c.selectedId = "2";
        // An entry appears only when its callback is set, so even empty ones are needed, and the
        // walk up to "guide" below relies on this.
        c.onResume = c.onGemerkt = c.onNew = c.onGuide = [] {};
        c.resumeCount = [] { return 4; };
        c.gemerktCount = [] { return 12; };
        c.newCount = [] { return 37; };
        // The same key must be used for registerContentEnter and enterCategory below, as it ties
        // the column to its content.
        c.sectionKey = "vod";
        // A column without a width never collapses, and the waits for isCollapsed below would
        // fail.
        c.width = 230;
        auto *sidebar = new CategorySidebar(c, &window);
        h->addWidget(sidebar);

        auto *content = new QWidget(&window);
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(24, 24, 24, 24);
        v->setSpacing(20);
        v->addWidget(badgeRow(content, 22, false));
        v->addWidget(badgeRow(content, 30, true));
        auto *panels = new QHBoxLayout;
        // The two panels are built under opposite values of this setting, which is left on
        // afterwards.
        AppSettings::instance().glassDesign = true;
        panels->addWidget(new GlassPanel(plainLabel("Glass panel, sweeping"), 16, 18, true, content));
        AppSettings::instance().glassDesign = false;
        panels->addWidget(new GlassPanel(plainLabel("Plain panel (glass look off)"), 16, 18, true, content));
        AppSettings::instance().glassDesign = true;
        v->addLayout(panels);
        auto *strip = new CastStrip(cast(), content);
        v->addWidget(strip);
        v->addStretch();
        // The stretch gives the content all the width the column leaves, including what is freed
        // when it collapses.
        h->addWidget(content, 1);
        TvFocusRegistry::registerContentEnter("vod", content, [strip] {
            strip->listView()->setFocus();
            return true;
        });

        QVERIFY(showActive(&window));
        window.resize(window.screen()->availableGeometry().size());
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        shot(&window, "gallery-sidebar");
        // Entering lands on the selected id "2", so three steps end on id "5", with the long name
        // of id "3" two rows above the focus.
        for (int i = 0; i < 3; ++i)
            press(sidebar->listView(), Qt::Key_Down);
        shot(&window, "gallery-sidebar-long-name");
        // Ten steps lead from id "5" over the five categories before it and the five fixed
        // entries; the limit of 20 keeps a missing "guide" from looping for ever.
        for (int i = 0; i < 20 && sidebar->currentKey() != "guide"; ++i)
            press(sidebar->listView(), Qt::Key_Up);
        shot(&window, "gallery-sidebar-top");
        press(sidebar->listView(), Qt::Key_Up); // wraps to the last
        shot(&window, "gallery-sidebar-last");
        press(sidebar->listView(), Qt::Key_Right); // chooses it and goes into the content
        // Losing the focus collapses the column. In TV mode this waits for the content to take it;
        // otherwise the check passes at once.
        QTRY_VERIFY(sidebar->isCollapsed() || !tv);
        if (!tv) {
            strip->listView()->setFocus(); // outside TV mode the content is reached by pointer
            QTRY_VERIFY(sidebar->isCollapsed());
        }
        press(strip->listView(), Qt::Key_Right);
        shot(&window, "gallery-collapsed-cast");
    }
};

QTEST_MAIN(TestControlsGallery)
#include "tst_controls_gallery.moc"
