/*
 * Declares the live channel page: the widgets it is made of, the loaded data, the filter and the
 * preview state, together with read access to them. A loaded answer comes in through showData(),
 * or through reload(), which runs the load again. The complete list is kept in m_data and the list
 * on display in m_shown, so a narrower view does not cost the loaded channels. The chosen category
 * and the favourites switch both live in m_filter, while the preview keeps its own fields beside
 * it.
 */
#pragma once

#include "core/live/live_list_rules.h"
#include "core/sections/catalogue_section.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/section_page.h"

#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace vyl {

// Forward declarations are enough here because the class holds these types only through pointers.
// Code that calls into one of them has to include its header itself.
class CategorySidebar;
class LiveChannelListView;
class LiveChannelModel;
class LiveNowLines;
class LivePreviewPane;
class LoadView;
class PageLoader;
class PlayerFactory;
class TvTextField;

// One load of the live section: every channel in the provider's order and
// the categories as the provider gave them.
using LiveData = LiveSectionLoad;

// The live TV section: the categories in the sidebar (TV mode) or a drawer,
// a search field, the channel list and, on wide windows, the preview pane.
class LiveScreen : public SectionPage {
    Q_OBJECT
public:
    static constexpr qint64 PlayerHandOverMs = 250;
    static constexpr int TvSidebarWidth = 230;

    // The preview's players come from players.
    explicit LiveScreen(std::shared_ptr<PlayerFactory> players, QWidget *parent = nullptr);
    ~LiveScreen() override;

    bool enterContent() override;
    bool handleBack() override;

    // Puts a loaded answer on the page (the loader's last step; benchmarks
    // hand their lists in directly).
    void showData(LiveData data);
    // Runs the load again.
    void reload();

    // View state, for tests.
    PageLoader *loader() const { return m_loader; }
    // The accessors hand out the member pointers as they are, without a check. The members start
    // as nullptr, so a pointer is null for as long as its widget has not been created.
    LiveChannelModel *model() const { return m_model; }
    LiveChannelListView *listView() const { return m_list; }
    LivePreviewPane *previewPane() const { return m_pane; }
    CategorySidebar *sidebar() const { return m_sidebar; }
    // A second sidebar object, separate from sidebar(). A change made directly on one of them is
    // not a change on the other.
    CategorySidebar *drawerSidebar() const { return m_drawerSidebar; }
    TvTextField *searchField() const { return m_search; }
    QLabel *countLabel() const { return m_count; }
    QLabel *emptyLabel() const { return m_empty; }
    QToolButton *favoritesButton() const { return m_favButton; }
    QToolButton *guideButton() const { return m_guideButton; }
    QToolButton *reloadButton() const { return m_reloadButton; }
    QWidget *drawer() const { return m_drawer; }
    const VodCategoryList &categories() const { return m_categories; }
    // Returns a copy of the filter's category. nullopt means that no category is set, which is not
    // the same as a category with an empty id.
    std::optional<QString> selectedCategory() const { return m_filter.category; }
    // A reference to the live member, not a snapshot: it follows later changes of the list and
    // ends with the screen. Copy the list to keep it. Row numbers for this list do not fit
    // allChannels() once the two differ.
    const LiveChannelList &shownChannels() const { return m_shown; }
    const LiveChannelList &allChannels() const { return m_data.channels; }
    // The channels handed to the player as every variant it may tune.
    LiveChannelList playerChannels() const;
    bool favoritesOnly() const { return m_filter.favoritesOnly; }
    bool previewOn() const { return m_previewOn; }
    // Kept apart from previewOn(): the channel pointer and the switch are two fields, so a caller
    // that needs a running preview has to look at both.
    LiveChannelPtr previewChannel() const { return m_previewChannel; }
    bool isWide() const { return m_wide; }
    LiveNowLines *nowLines() const { return m_nowLines; }

    // Page operations (also driven by tests).
    void setCategory(std::optional<QString> id);
    void setFavoritesOnly(bool on);
    void activateRow(int row);
    void toggleFavoriteRow(int row);
    void openGuide();
    void openDrawer();
    void closeDrawer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The hand-over struct reaches the private members below, so renaming or regrouping them can
    // break it too.
    friend struct LivePlayerHandOver;
    void buildAppBar();
    void buildBody();
    QHBoxLayout *buildSearchRow();
    QLabel *buildCountLine();
    QWidget *buildChannelList();
    LivePreviewPane *buildPreviewPane(QWidget *parent);
    void buildTvSidebar();
    void buildDrawer();
    // closedWith tells two cases apart: nullopt for no result at all, and a QVariant for a result,
    // even if that QVariant is itself invalid. previewWasOn is passed in as a value, so it can
    // differ from m_previewOn at the time of the call.
    void backFromPlayer(const std::optional<QVariant> &closedWith, bool previewWasOn);
    void applyLoaded(LiveData data);
    void refreshRows();
    void updateSidebars();
    void scheduleSidebarUpdate();
    void updateListTexts();
    void updatePreview();
    void previewOff(bool clearChannel);
    void searchChanged(const QString &text);
    void sectionChanged(int index);
    void updateWide();
    void backIntoPage();
    live::ChannelLookups lookups() const;
    // One function serves both sidebars, with the flag telling which of the two the configuration
    // is for.
    CategorySidebarConfig sidebarConfig(bool drawer);

    // Shared ownership: the factory lives at least as long as this screen holds it, even if the
    // creator lets go of its own pointer.
    std::shared_ptr<PlayerFactory> m_players;
    PageLoader *m_loader = nullptr;
    LoadView *m_loadView = nullptr;
    LiveNowLines *m_nowLines = nullptr;
    LiveChannelModel *m_model = nullptr;
    LiveChannelListView *m_list = nullptr;
    LivePreviewPane *m_pane = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_paneDivider = nullptr;
    CategorySidebar *m_sidebar = nullptr;
    QWidget *m_sidebarBox = nullptr;
    QWidget *m_drawer = nullptr;
    QWidget *m_scrim = nullptr;
    CategorySidebar *m_drawerSidebar = nullptr;
    TvTextField *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_empty = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QToolButton *m_menuButton = nullptr;
    QToolButton *m_favButton = nullptr;
    QToolButton *m_guideButton = nullptr;
    QToolButton *m_reloadButton = nullptr;

    // Created with the screen and fixed to the live kind, so it exists before the constructor body
    // runs. As a shared_ptr it can outlive the page if another holder keeps a copy.
    std::shared_ptr<CatalogueSection> m_section = std::make_shared<CatalogueSection>(SectionKind::live);
    LiveData m_data;
    VodCategoryList m_categories;
    // The one place for the category and the favourites switch: selectedCategory() and
    // favoritesOnly() read from here and keep no copies that could drift apart.
    live::ChannelFilter m_filter;
    live::LiveListBuilder m_builder;
    LiveChannelList m_shown;
    LiveChannelPtr m_previewChannel;
    LiveChannelPtr m_previewLowest;
    bool m_previewOn = false;
    bool m_clearing = false;
    bool m_wide = false;
    bool m_loaded = false;
    bool m_sidebarUpdatePending = false;
};

} // namespace vyl
