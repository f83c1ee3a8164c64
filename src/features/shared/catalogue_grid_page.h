#pragma once

#include "core/models/vod_category.h"
#include "core/shell/load_failure.h"
#include "core/vod/vod_list_rules.h"
#include "features/shared/section_page.h"
#include "features/shared/catalogue_grid_view.h"

#include <QPointer>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vyl {

class BusySpinner;
class CategorySidebar;
struct CategorySidebarConfig;
class PageLoader;
class TvContentArea;
class TvTextField;

// The shared body of the movie and series sections: app-bar actions
// (favourites, grid/list, sort, reload, categories in desktop mode), the
// search field, the count and status lines, the continue-watching row and
// one grid/list view, with the category column (TV mode) or drawer. The
// section's screen supplies the rows and the loads; this class keeps the
// view state (choice, modes, paging, load generation).
class CatalogueGridPage : public SectionPage {
    Q_OBJECT
public:
    struct Setup {
        QString key; // "vod" or "series"
        TextOf title;
        TextOf searchHint;
        std::function<QStringList()> sortLabels; // in the language chosen now
        QString icon;     // placeholder symbol of missing posters
        QSize resumeTile; // continue-watching tile (width, row height)
        int resumeDecodeWidth = 240;
        int sectionIndex = 2; // the shell's section (ActiveSection value)
    };
    ~CatalogueGridPage() override;

    // View state, for the screens' rules and for tests.
    const ListFilter &filter() const { return m_filter; }
    bool isGrid() const { return m_grid; }
    int shown() const { return m_view->gridModel()->shown(); }
    int total() const { return m_view->gridModel()->total(); }
    bool isLoadingCategory() const { return m_isLoading; }
    std::optional<QString> categoryError() const
    {
        return m_loadError ? std::optional<QString>(m_loadError->text) : std::nullopt;
    }
    int generation() const { return m_generation; }
    const VodCategoryList &categories() const { return m_categories; }
    PageLoader *loader() const { return m_loader; }

    CatalogueGridView *gridView() const { return m_view; }
    CatalogueGridView *resumeView() const { return m_resumeView; }
    QLabel *countLabel() const { return m_count; }
    QLabel *statusLabel() const { return m_statusText; }
    BusySpinner *statusSpinner() const { return m_statusSpinner; }
    QLabel *emptyLabel() const { return m_empty; }
    TvTextField *searchField() const { return m_search; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *gridButton() const { return m_gridButton; }
    QToolButton *favoritesButton() const { return m_favButton; }
    CategorySidebar *sidebar() const { return m_sidebar; }

    // The user's actions (also what the controls call).
    void setSearchText(const QString &text);
    void chooseSort(int index);
    void toggleGrid();
    void toggleFavorites();
    // A category or "all" (none) from the column or drawer: modes off, then load.
    void chooseCategory(const std::optional<QString> &id);
    void openNew();
    virtual void openResume() = 0;
    virtual void openGemerkt() = 0;
    // The whole list is built (the content area was entered).
    void restNachladen();
    void openSortMenu();

    bool enterContent() override;

protected:
    CatalogueGridPage(Setup setup, int sortIndex, bool grid, QWidget *parent);

    // What the screen itself shows in words of the table, in the language
    // chosen now; runs on a language change.
    virtual void languageChanged() {}
    // A new language: the list's lines change, what it loaded stays.
    void changeEvent(QEvent *event) override;

    // A filter pass through the screen's memo: the filtered list's length,
    // and whether the list was filtered anew (paging then starts again).
    struct FilterResult {
        int total = 0;
        bool fresh = false;
    };
    virtual FilterResult runFilter() = 0;
    virtual CatalogueTile tileAt(int row) = 0;
    virtual QString countText() = 0;
    virtual QList<CatalogueTile> resumeTiles() = 0;
    virtual void tapRow(int row) = 0;
    virtual void menuRow(int row) = 0;
    virtual void tapResume(int index) = 0;
    virtual void menuResume(int index) = 0;
    // Starts the load of a category's items (guarded by generation).
    virtual void loadCategory(const std::optional<QString> &id, int generation) = 0;
    virtual void saveSort(int index) = 0;
    virtual void saveGrid(bool grid) = 0;
    virtual void reloadAll() = 0;
    virtual int newCount() = 0;
    virtual int resumeCount() = 0;
    virtual int gemerktCount() = 0;
    virtual QString emptyText() = 0;
    // What the status row names while a category loads.
    virtual QString loadingName() const;
    // A filter pass found this many rows (the movie list notes long lists).
    virtual void filtered(int total) { Q_UNUSED(total); }
    // An extra row under the count line (the movie list's worker status).
    void setExtraStatusRow(QWidget *row);

    // The choice the load restored, and the categories to show.
    void setCategories(VodCategoryList categories, std::optional<QString> selected);
    // A new category (none: all): jump to the top, next generation, load.
    void setCategory(const std::optional<QString> &id);
    // Begins a load of the resume or watch-list entry: the mode on, the
    // others off; returns the load's generation.
    int beginModeLoad(ListMode mode);
    bool isCurrent(int generation) const { return generation == m_generation; }
    void finishLoad(int generation, std::optional<LoadFailure> error);
    // Rebuilds rows, lines, row and column from the current state.
    void rebuild();
    // Puts a title on this section's watch list or takes it off; the list is
    // built anew.
    void toggleMerken(int id);
    // The watch-list menu of one title ("Merken" or "Nicht mehr merken").
    void showMerkenMenu(const QString &title, int id);
    // Marks the filtered list as stale (after a watch-list or resume change).
    void invalidateView() { m_memoDirty = true; }
    bool takeMemoDirty()
    {
        const bool d = m_memoDirty;
        m_memoDirty = false;
        return d;
    }
    // Rebuilds now while the section is the visible one; otherwise when it
    // becomes visible again.
    void rebuildWhenVisible();
    int preloadAmount() const;
    void setKids(KidsFilter kids) { m_filter.kids = std::move(kids); }
    void setModeDirect(ListMode mode) { m_filter.mode = mode; }
    const Setup &setup() const { return m_setup; }

    // Awaits a load of the current generation and applies it; a result or
    // failure of an older generation, or after the page is gone, is dropped.
    template <typename T>
    void runGuarded(int generation, QCoro::Task<T> task, std::function<void(T)> apply)
    {
        guarded<T>(QPointer<CatalogueGridPage>(this), generation, std::move(task), std::move(apply));
    }

private:
    template <typename T>
    static QCoro::Task<void> guarded(QPointer<CatalogueGridPage> self, int generation, QCoro::Task<T> task,
                                     std::function<void(T)> apply)
    {
        std::optional<T> value;
        std::optional<LoadFailure> error;
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = LoadFailure::from(std::current_exception());
        }
        if (!self || !self->isCurrent(generation))
            co_return;
        if (value)
            apply(std::move(*value));
        self->finishLoad(generation, error);
    }

    void buildSearchField(QWidget *column);
    void buildStatusRow(QWidget *column);
    QWidget *buildContent();
    QWidget *buildResumeRow(QWidget *content);
    QWidget *buildGridStack(QWidget *content);
    void buildCategoryColumn();
    void buildDrawer();
    void buildAppBar();
    void updateSidebar();
    void updateStatus();
    void updateResumeRow();
    void placeResumeRow();
    void updateButtons();
    void growNearEnd();
    void toggleDrawer();
    CategorySidebarConfig sidebarConfig(bool drawer);

    Setup m_setup;
    ListFilter m_filter;
    bool m_grid = true;
    bool m_isLoading = false;
    std::optional<LoadFailure> m_loadError;
    int m_generation = 0;
    bool m_memoDirty = false;
    bool m_rebuildPending = false;
    bool m_sidebarPending = false;
    VodCategoryList m_categories;
    PageLoader *m_loader = nullptr;

    CatalogueGridView *m_view = nullptr;
    CatalogueGridView *m_resumeView = nullptr;
    QWidget *m_resumeBox = nullptr;
    QLabel *m_resumeHeading = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusText = nullptr;
    BusySpinner *m_statusSpinner = nullptr;
    QLabel *m_statusError = nullptr;
    QToolButton *m_retry = nullptr;
    TvTextField *m_search = nullptr;
    QToolButton *m_favButton = nullptr;
    QToolButton *m_gridButton = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_drawerButton = nullptr;
    CategorySidebar *m_sidebar = nullptr;
    CategorySidebar *m_drawer = nullptr;
    QWidget *m_drawerPanel = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QHBoxLayout *m_bodyRow = nullptr;
    bool m_tvColumn = false;
    TvContentArea *m_gridArea = nullptr;
    QList<CatalogueTile> m_resumeTiles;
};

} // namespace vyl
