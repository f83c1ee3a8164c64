/*
 * Builds one parentless window of shared controls filled with fixed sample data, so they can be
 * looked at without a provider. The sidebar goes on the left; the content column on the right
 * stacks two badge rows, two panels and a cast strip. Both halves use the section key "vod", which
 * ties the focus entry registered for the content to the sidebar's section.
 */
#include "controls_gallery.h"

#include "core/config/app_settings.h"
#include "core/models/catalogue.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/glass_panel.h"
#include "features/shared/plain_text.h"
#include "features/shared/tv_focus_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace vyl::shots {

namespace {

// A coroutine without any co_await: it runs straight through, so the task is already finished when
// the strip receives it.
QCoro::Task<PersonList> cast()
{
    PersonList out;
    const char *names[] = {
        "Anna Berger", "Maximilian von Lindenau-Hohenstein", "Lea Roth", "Jonas Weber", "Mia Klein", "Paul Schulz",
        "Emma Vogel"};
    // The bound must equal the number of names above. Ids run from 1 to 7; the third person gets
    // an empty role, the others "Role 1", "Role 2", "Role 4" and so on.
    for (int i = 0; i < 7; ++i)
        out << Person::make({i + 1, names[i], i == 2 ? QString() : QString("Role %1").arg(i + 1), {}});
    co_return out;
}

// The age rating badges at one size (none: takes no space), then the two
// forms of the new badge.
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

CategorySidebar *sidebar(QWidget *parent)
{
    CategorySidebarConfig c;
    // Every fourth category, from the first, has no count; the others get 40 + i * 7, so i = 1
    // shows 47. The long name has id "3", right after the selected "2".
    for (int i = 0; i < 60; ++i)
        c.categories << VodCategory::make({QString::number(i),
                                           i == 3 ? QString("Documentaries, nature and history from all over the world")
                                                  : QString("Category %1").arg(i + 1),
                                           i % 4 ? std::optional<int>(40 + i * 7) : std::nullopt, false});
    c.itemCount = 800;
    c.selectedId = "2";
    c.onResume = c.onGemerkt = c.onNew = c.onGuide = [] {};
    c.resumeCount = [] { return 4; };
    c.gemerktCount = [] { return 12; };
    c.newCount = [] { return 37; };
    c.sectionKey = "vod";
    c.width = 230;
    return new CategorySidebar(c, parent);
}

QWidget *content(QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(20);
    v->addWidget(badgeRow(content, 22, false));
    v->addWidget(badgeRow(content, 30, true));
    auto *panels = new QHBoxLayout;
    // The glass setting is process-wide: each panel is constructed under its own value, and the
    // value found here is put back afterwards.
    AppSettings &s = AppSettings::instance();
    const bool glass = s.glassDesign;
    s.glassDesign = true;
    panels->addWidget(new GlassPanel(plainLabel("Glass panel, sweeping"), 16, 18, true, content));
    s.glassDesign = false;
    panels->addWidget(new GlassPanel(plainLabel("Plain panel (glass look off)"), 16, 18, true, content));
    s.glassDesign = glass;
    v->addLayout(panels);
    auto *strip = new CastStrip(cast(), content);
    v->addWidget(strip);
    v->addStretch();
    TvFocusRegistry::registerContentEnter("vod", content, [strip] {
        strip->listView()->setFocus();
        return true;
    });
    return content;
}

} // namespace

// The caller owns the window; deleting it deletes both halves.
QWidget *controlsGallery()
{
    auto *window = new QWidget;
    auto *h = new QHBoxLayout(window);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(sidebar(window));
    h->addWidget(content(window), 1);
    return window;
}

} // namespace vyl::shots
