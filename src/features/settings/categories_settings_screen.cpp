/*
 * Two pages: the first lists the three sections, and the second shows one section's categories to
 * tick and reorder. The second page loads the categories, puts them in the stored order and
 * derives the ticks from the hidden ids in CategoryOrderStore. The tick model holds the order on
 * screen, while the store decides what is hidden. Edits go to the store straight away and set
 * m_changed, which leaving() turns into a new settings revision.
 */
#include "features/settings/categories_settings_screen.h"

#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/settings/category_tick_model.h"
#include "features/settings/category_list_view.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace vyl {

CategoriesSettingsScreen::CategoriesSettingsScreen(QWidget *parent)
    : SettingsPage(QStringLiteral("kategorien"), &L::categories, parent)
{
    setObjectName(QStringLiteral("CategoriesSettingsScreen"));
    rebuild();
}

void CategoriesSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    list->addNote(tx->setbCategoriesVisibilityHint());
    struct Row {
        QString section, icon, title;
    };
    // The first string is the section key. It reaches the loader, the category store and the
    // tile's object name, so it must be the same everywhere.
    const QList<Row> rows{{QStringLiteral("live"), QStringLiteral("live_tv"), tx->navLive()},
                          {QStringLiteral("vod"), QStringLiteral("movie"), tx->navMovies()},
                          {QStringLiteral("series"), QStringLiteral("tv"), tx->navSeries()}};
    for (const Row &r : rows) {
        auto *tile = list->addRow(new SettingsTile(r.icon, r.title, QString()));
        tile->setObjectName(QStringLiteral("section-") + r.section);
        // Copies, because r and rows end with build() while the click comes later.
        const QString section = r.section;
        const QString title = r.title;
        connect(tile, &QPushButton::clicked, this, [this, section, title] {
            // The values are parameters because captures would go away with the lambda object
            // before the wait ends. After the opened page is done, this one is rebuilt under the
            // name of the clicked tile, unless it has been destroyed.
            [](QPointer<CategoriesSettingsScreen> self, QString section, QString title) -> QCoro::Task<void> {
                co_await openSettingsPage(self, new CategoryVisibilityScreen(section, title, sectionLoader(section)));
                if (self)
                    self->rebuildFocusing(QStringLiteral("section-") + section);
            }(QPointer<CategoriesSettingsScreen>(this), section, title);
        });
    }
}

// ---------------------------------------------------------------------------
// CategoryVisibilityScreen

CategoryVisibilityScreen::CategoryVisibilityScreen(QString section, const QString &title, CategoryLoader loader,
                                                   QWidget *parent)
    : CategoryListPage(QStringLiteral("kategorien-") + section, L::of()->setbCategoriesForSection(title), RowHeight,
                       true, parent),
      m_section(std::move(section))
{
    setObjectName(QStringLiteral("CategoryVisibilityScreen"));
    addHint(L::of(this)->setCategoryVisibilityHint());
    tickModel()->setMuteUnticked(true);
    // A tick means shown and the store keeps hidden ids, so the flag is inverted.
    connect(tickModel(), &CategoryTickModel::tickRequested, this,
            [this](const QString &id, bool on) { setHidden(id, !on); });
    // target() gives no row when the move is impossible, and the request is then dropped. Button
    // moves ask for scrolling because Top or Bottom can send the row far out of view; a dropped
    // row is already where the pointer is.
    connect(listView(), &CategoryListView::moveRequested, this, [this](int row, category_order_rules::Move move) {
        if (const auto to = category_order_rules::target(row, tickModel()->rowCount(), move))
            moveRow(row, *to, true);
    });
    connect(listView(), &CategoryListView::dragMoved, this, [this](int from, int to) { moveRow(from, to, false); });
    QPointer<CategoryVisibilityScreen> self(this);
    // Loading starts after the signals are connected. The answer may arrive when the page is gone,
    // so it goes through self.
    load(std::move(loader), [self](VodCategoryList loaded) {
        if (self)
            self->show(std::move(loaded));
    });
}

// An answer after the first refreshes only the ticks, unless the model is still empty: an empty
// first answer does not stop a later one from filling the list. The categories are set before
// showTicks(), which walks the model's ids.
void CategoryVisibilityScreen::show(VodCategoryList loaded)
{
    // Only the first answer sets the order; the user's moves stay after it.
    if (!m_shown || tickModel()->rowCount() == 0)
        tickModel()->setCategories(CategoryOrderStore::instance().applyOrderOnly(m_section, loaded));
    m_shown = true;
    showTicks();
}

// Ticks are the complement of the hidden set: with a, b and c loaded and b hidden, a and c are
// ticked. Hidden ids that were not loaded are left alone in the store.
void CategoryVisibilityScreen::showTicks()
{
    const QSet<QString> &hidden = CategoryOrderStore::instance().hiddenFor(m_section);
    QSet<QString> shown;
    for (const QString &id : tickModel()->ids())
        if (!hidden.contains(id))
            shown.insert(id);
    tickModel()->setTicked(shown);
}

// The ticks are read back from the store after the write, so the rows show what it holds and not
// what was clicked. The page counts as changed even if the file was not written, since the store
// keeps the change for this run.
void CategoryVisibilityScreen::setHidden(const QString &id, bool hidden)
{
    [](QPointer<CategoryVisibilityScreen> self, QString section, QString id, bool hidden) -> QCoro::Task<void> {
        const StoreWrite write = co_await CategoryOrderStore::instance().setHidden(section, id, hidden);
        storedOrSaid(self, write, UnstoredChange::KeptForRun);
        if (!self)
            co_return;
        self->m_changed = true;
        self->showTicks();
    }(QPointer<CategoryVisibilityScreen>(this), m_section, id, hidden);
}

// With n rows the valid indexes are 0 to n - 1; others, and a move onto itself, return without a
// write. The model moves first because saveOrder() below is given its ids in the new order.
void CategoryVisibilityScreen::moveRow(int from, int to, bool scroll)
{
    const int n = tickModel()->rowCount();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    tickModel()->moveRow(from, to);
    // The current row follows the category, so a repeated key press keeps moving the same one.
    listView()->setCurrentIndex(tickModel()->index(to));
    if (scroll)
        listView()->keepVisibleWithContext(to);
    // The whole order, hidden ones included, so every shown category keeps
    // its place and categories the provider adds later come after them.
    m_changed = true;
    [](QPointer<CategoryVisibilityScreen> self, QCoro::Task<StoreWrite> save) -> QCoro::Task<void> {
        const StoreWrite write = co_await std::move(save);
        storedOrSaid(self, write, UnstoredChange::KeptForRun);
    }(QPointer<CategoryVisibilityScreen>(this), CategoryOrderStore::instance().saveOrder(m_section, tickModel()->ids()));
}

// Without a change the revision stays as it is, which spares the lists a rebuild.
void CategoryVisibilityScreen::leaving()
{
    if (m_changed)
        AppSettings::instance().bumpRevision();
}

} // namespace vyl
