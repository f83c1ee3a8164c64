/*
 * The common page of a catalogue section: search field, status line, continue-watching row and a
 * grid or list of tiles, with the categories in a side column or a drawer. User choices change
 * m_filter, and rebuild then runs the filter, resets the grid's model if the result is fresh and
 * brings the texts, status, resume row and categories in line. The items come through runFilter,
 * tileAt and loadCategory. Each load carries a generation number, and finishLoad ignores an answer
 * whose number is no longer current.
 */
#include "features/shared/catalogue_grid_page.h"

#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/active_section.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/poster_size.h"
#include "features/shared/press_gestures.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_reach_top_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int SidebarWidth = 230;

// The tooltip may be empty: the view switch passes none, because its text changes with the state
// and is set by updateButtons.
QToolButton *barButton(QStringView icon, TextOf tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(appIcon(icon, QColor(255, 255, 255, 220), 22));
    b->setIconSize(QSize(22, 22));
    if (tooltip)
        bindToolTip(b, std::move(tooltip));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(true);
    return b;
}

// Select or Enter opens the sort menu; Down goes to the search field.
class SortKeys : public QObject {
public:
    // The page owns the filter, so its plain page pointer stays valid; the search field is held
    // weakly and checked before use.
    SortKeys(CatalogueGridPage *page, QWidget *search) : QObject(page), m_page(page), m_search(search) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) {
            m_page->openSortMenu();
            return true;
        }
        // Down is taken only when the field can receive the focus; otherwise the key goes its
        // normal way.
        if (key == Qt::Key_Down && m_search && m_search->isVisible() && m_search->isEnabled()) {
            m_search->setFocus(Qt::TabFocusReason);
            return true;
        }
        Q_UNUSED(watched);
        return false;
    }

private:
    CatalogueGridPage *m_page;
    QPointer<QWidget> m_search;
};

// Down on the search field (not while editing) goes into the content.
class SearchKeys : public QObject {
public:
    SearchKeys(CatalogueGridPage *page, TvTextField *field) : QObject(page), m_page(page), m_field(field) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || watched != m_field)
            return false;
        // While the user is editing, Down belongs to the field.
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Down || m_field->isEditing())
            return false;
        // If nothing in the content takes the focus, the key is passed on instead of being
        // swallowed.
        return m_page->enterContent();
    }

private:
    CatalogueGridPage *m_page;
    TvTextField *m_field;
};

} // namespace

// The order of the steps matters: the column layout must exist before the search field and status
// row are added to it, and the search field before the app bar, whose sort button sends Down to
// it. setup.key can still be read for the base class because bases are initialised before m_setup
// takes over the setup.
CatalogueGridPage::CatalogueGridPage(Setup setup, int sortIndex, bool grid, QWidget *parent)
    : SectionPage(setup.key, QString(), parent), m_setup(std::move(setup)), m_grid(grid)
{
    // An index outside the range is pulled to the nearest valid sort order, for example -1 to 0.
    m_filter.sortIndex = std::clamp(sortIndex, 0, kListSortCount - 1);
    bindPageTitle(m_setup.title);

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *columnWidget = new QWidget;
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(12, 0, 12, 0);
    m_column->setSpacing(6);
    buildSearchField(columnWidget);
    m_count = plainLabel(QString(), columnWidget);
    m_count->setObjectName(m_setup.key + QStringLiteral("-count"));
    m_column->addWidget(m_count);
    buildStatusRow(columnWidget);
    m_gridArea = new TvContentArea(
        m_setup.key, buildContent(), [this] { restNachladen(); }, columnWidget);
    m_column->addWidget(m_gridArea, 1);

    // The category column or drawer comes with the first categories.
    m_body = body;
    m_bodyRow = row;
    // Read once, so the column, the drawer and the swipe keep to the same choice for the life of
    // the page.
    m_tvColumn = AppSettings::instance().tvMode;
    row->addWidget(new TvReachTopBar(m_setup.key, columnWidget, body), 1);
    if (!m_tvColumn) {
        // A swipe from the left edge opens the drawer too.
        new EdgeSwipe(this, [this] {
            if (!m_drawer || !m_drawer->isVisible())
                toggleDrawer();
        });
    }

    buildAppBar();
    m_loader = setLoadedContent(body);
    setSearchField(m_search);
    // Catches up on a rebuild that rebuildWhenVisible put off while another section was showing.
    // The flag is cleared first, so several postponed requests cost one rebuild.
    connect(&ActiveSection::instance(), &ActiveSection::changed, this, [this](int index) {
        if (index == m_setup.sectionIndex && m_rebuildPending) {
            m_rebuildPending = false;
            rebuild();
        }
    });
}

// Typing reaches the filter through setSearchText, the same way as a text set from code.
void CatalogueGridPage::buildSearchField(QWidget *column)
{
    m_search = new TvTextField(column);
    m_search->setObjectName(m_setup.key + QStringLiteral("-suche"));
    followPageDirection(m_search->lineEdit());
    bindPlaceholder(m_search->lineEdit(), m_setup.searchHint);
    m_search->lineEdit()->setClearButtonEnabled(true);
    m_search->lineEdit()->addAction(appIcon(u"search", QColor(255, 255, 255, 180), 20), QLineEdit::LeadingPosition);
    connect(m_search, &TvTextField::textChanged, this, [this](const QString &t) { setSearchText(t); });
    m_search->installEventFilter(new SearchKeys(this, m_search));
    m_column->addWidget(m_search);
}

void CatalogueGridPage::buildStatusRow(QWidget *column)
{
    m_status = new QWidget(column);
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    // The turning sign while a page of items loads; the error mark in its
    // place after a failure.
    m_statusSpinner = new BusySpinner(m_status);
    m_statusSpinner->setObjectName(m_setup.key + QStringLiteral("-spinner"));
    m_statusSpinner->setFixedSize(16, 16);
    m_statusSpinner->hide();
    m_statusError = new QLabel(m_status);
    m_statusError->setFixedSize(16, 16);
    m_statusError->setPixmap(appPixmap(u"error_outline", QColor(0xef, 0x53, 0x50), 16));
    m_statusError->hide();
    m_statusText = plainLabel(QString(), m_status);
    m_statusText->setObjectName(m_setup.key + QStringLiteral("-status"));
    m_retry = new QToolButton(m_status);
    bindText(m_retry, &L::actionRetry);
    m_retry->setObjectName(m_setup.key + QStringLiteral("-retry"));
    m_retry->setFocusPolicy(Qt::StrongFocus);
    // Reads the category at the moment of the click, so it repeats the load for the category
    // chosen last.
    connect(m_retry, &QToolButton::clicked, this, [this] { setCategory(m_filter.category); });
    statusRow->addWidget(m_statusSpinner);
    statusRow->addWidget(m_statusError);
    statusRow->addWidget(m_statusText, 1);
    statusRow->addWidget(m_retry);
    m_status->hide();
    m_column->addWidget(m_status);
}

// The row and the grid are both built before they are connected, since each clears the other's
// mark and both share the left edge handler.
QWidget *CatalogueGridPage::buildContent()
{
    // The continue-watching row, then the grid or list (or the empty text).
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(4);
    contentColumn->addWidget(buildResumeRow(content));
    contentColumn->addWidget(buildGridStack(content), 1);
    // One tile is chosen at a time: the row the focus enters takes the mark
    // from the other (its current tile stays, for coming back by keys).
    connect(m_view, &CatalogueGridView::focusEntered, m_resumeView, [this] { m_resumeView->clearSelection(); });
    connect(m_resumeView, &CatalogueGridView::focusEntered, m_view, [this] { m_view->clearSelection(); });
    // The row stands at the top of the list and scrolls away with it: it
    // leaves once the list is scrolled, so no line of the list is ever half
    // hidden under it, and comes back at the list's top.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeResumeRow(); });
    // Left at the edge tries the categories first and turns to the rail only if they did not take
    // the focus.
    auto leftEdge = [this] { return enterCategories() || showRail(); };
    m_view->setLeftEdge(leftEdge);
    m_resumeView->setLeftEdge(leftEdge);
    return content;
}

// Built hidden; updateResumeRow fills it and placeResumeRow shows it. The explicit hide matters,
// because placeResumeRow compares against that state.
QWidget *CatalogueGridPage::buildResumeRow(QWidget *content)
{
    m_resumeBox = new QWidget(content);
    auto *resumeColumn = new QVBoxLayout(m_resumeBox);
    resumeColumn->setContentsMargins(0, 0, 0, 0);
    QLabel *heading = plainLabel(QString(), m_resumeBox);
    bindText(heading, &L::continueWatching);
    m_resumeHeading = heading;
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    resumeColumn->addWidget(heading);
    m_resumeView = new CatalogueGridView(CatalogueGridView::Form::Row, m_setup.icon, m_resumeBox);
    m_resumeView->setObjectName(m_setup.key + QStringLiteral("-resume"));
    m_resumeView->setRowTile(m_setup.resumeTile);
    m_resumeView->gridModel()->setDecodeWidth(m_setup.resumeDecodeWidth);
    // The tile's height plus 16 px, so the row keeps its height whatever it contains.
    m_resumeView->setFixedHeight(m_setup.resumeTile.height() + 16);
    resumeColumn->addWidget(m_resumeView);
    m_resumeBox->hide();
    connect(m_resumeView, &CatalogueGridView::openRequested, this, [this](int i) { tapResume(i); });
    connect(m_resumeView, &CatalogueGridView::menuRequested, this, [this](int i) { menuResume(i); });
    return m_resumeBox;
}

// Two pages, the tiles and a text for an empty result; rebuild switches between them by the number
// of hits.
QWidget *CatalogueGridPage::buildGridStack(QWidget *content)
{
    m_stack = new QStackedWidget(content);
    m_view = new CatalogueGridView(m_grid ? CatalogueGridView::Form::Grid : CatalogueGridView::Form::List, m_setup.icon,
                                   m_stack);
    m_view->setObjectName(m_setup.key + QStringLiteral("-grid"));
    m_view->setTileLimits(posterExtent(this, posterAspect()), posterAspect());
    m_stack->addWidget(m_view);
    m_empty = plainLabel(QString(), m_stack);
    m_empty->setObjectName(m_setup.key + QStringLiteral("-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // Lets the keys land on the text when there is no tile to focus.
    m_empty->setFocusPolicy(Qt::StrongFocus);
    m_stack->addWidget(m_empty);
    connect(m_view, &CatalogueGridView::openRequested, this, [this](int r) { tapRow(r); });
    connect(m_view, &CatalogueGridView::menuRequested, this, [this](int r) { menuRow(r); });
    connect(m_view, &CatalogueGridView::nearEnd, this, &CatalogueGridPage::growNearEnd);
    return m_stack;
}

// Called with every new set of categories but builds only once; later sets reach the column
// through updateSidebar. The column and its divider go in at places 0 and 1, left of the list.
void CatalogueGridPage::buildCategoryColumn()
{
    // TV mode: a column left of the list, built with the first categories
    // (the page shows its loading state until then).
    if (!m_tvColumn || m_sidebar)
        return;
    m_sidebar = new CategorySidebar(sidebarConfig(false), m_body);
    m_sidebar->setObjectName(m_setup.key + QStringLiteral("-categories"));
    m_bodyRow->insertWidget(0, m_sidebar);
    auto *divider = new QFrame(m_body);
    divider->setFixedWidth(1);
    // The divider is a plain widget 1 px wide, filled with the Window colour of its palette.
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 40));
    divider->setPalette(pal);
    m_bodyRow->insertWidget(1, divider);
}

// The drawer takes its place in the row layout, so it pushes the list aside when opened instead of
// covering it. toggleDrawer calls this once and then shows it.
void CatalogueGridPage::buildDrawer()
{
    // Otherwise a drawer, built when it is first opened.
    m_drawer = new CategorySidebar(sidebarConfig(true), m_body);
    m_drawer->setObjectName(m_setup.key + QStringLiteral("-drawer"));
    m_drawer->setFixedWidth(280);
    m_drawer->hide();
    m_bodyRow->insertWidget(0, m_drawer);
}

CatalogueGridPage::~CatalogueGridPage()
{
}

// Adds the section's buttons to the bar the base class has built, which is found through its
// button; that bar must have a horizontal box layout.
void CatalogueGridPage::buildAppBar()
{
    auto *bar = qobject_cast<QHBoxLayout *>(appBarButton()->parentWidget()->layout());
    QWidget *barWidget = appBarButton()->parentWidget();
    if (!AppSettings::instance().tvMode) {
        m_drawerButton = barButton(u"menu", &L::categories, m_setup.key + QStringLiteral("-menu"), barWidget);
        bar->insertWidget(0, m_drawerButton);
        connect(m_drawerButton, &QToolButton::clicked, this, &CatalogueGridPage::toggleDrawer);
    }
    // The switches start in their current state (each icon is drawn once).
    m_favButton = barButton(m_filter.favoritesOnly ? u"star" : u"star_border", &L::vsFavoritesOnly,
                            m_setup.key + QStringLiteral("-favorites"), barWidget);
    m_favButton->setChecked(m_filter.favoritesOnly);
    // The view switch names the view it switches to (updateButtons).
    m_gridButton = barButton(m_grid ? u"format_list_bulleted" : u"grid_view", {},
                             m_setup.key + QStringLiteral("-view"), barWidget);
    m_sortButton = barButton(u"sort", &L::vsSort, m_setup.key + QStringLiteral("-sort"), barWidget);
    m_refreshButton = barButton(u"refresh", &L::liveReload, m_setup.key + QStringLiteral("-reload"), barWidget);
    for (QToolButton *b : {m_favButton, m_gridButton, m_sortButton, m_refreshButton})
        bar->addWidget(b);
    connect(m_favButton, &QToolButton::clicked, this, &CatalogueGridPage::toggleFavorites);
    connect(m_gridButton, &QToolButton::clicked, this, &CatalogueGridPage::toggleGrid);
    connect(m_sortButton, &QToolButton::clicked, this, &CatalogueGridPage::openSortMenu);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { reloadAll(); });
    // Passes the search field on, so buildSearchField must have run by now.
    m_sortButton->installEventFilter(new SortKeys(this, m_search));
    setAppBarControl(m_sortButton);
    updateButtons();
}

// The count, status and empty texts are set as plain strings, so a new language reaches them only
// through a rebuild. That waits until the content is showing.
void CatalogueGridPage::changeEvent(QEvent *event)
{
    SectionPage::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    languageChanged();
    updateButtons();
    if (m_loader->view()->state() == LoadView::State::Content)
        rebuild();
}

// Brings the icons and the view switch's texts in line with the state. The switch has no bound
// tooltip, so a language change must come through here as well.
void CatalogueGridPage::updateButtons()
{
    const auto texts = L::of();
    const QColor c(255, 255, 255, 220);
    m_favButton->setIcon(appIcon(m_filter.favoritesOnly ? u"star" : u"star_border", c, 22));
    m_favButton->setChecked(m_filter.favoritesOnly);
    m_gridButton->setIcon(appIcon(m_grid ? u"format_list_bulleted" : u"grid_view", c, 22));
    m_gridButton->setToolTip(m_grid ? texts->vsListView() : texts->vsGridView());
    m_gridButton->setAccessibleName(m_gridButton->toolTip());
}

// One configuration serves both the column and the drawer; they differ in the width and in the
// drawer closing after a choice. The counts are functions asked when needed, while the active
// marks are a snapshot, so each change of mode needs a new configuration.
CategorySidebarConfig CatalogueGridPage::sidebarConfig(bool drawer)
{
    CategorySidebarConfig c;
    c.itemCount = 999999; // the column never previews
    c.categories = m_categories;
    c.selectedId = markedCategory(m_filter);
    c.sectionKey = m_setup.key;
    // The column calls these from inside its own handlers, and a rebuild may
    // hand it a new configuration meanwhile: each handler works on copies
    // on its stack, never on its captures after the call.
    QPointer<CatalogueGridPage> self(this);
    auto run = [](QPointer<CatalogueGridPage> page, bool closeDrawer,
                  const std::function<void(CatalogueGridPage *)> &fn) {
        if (!page)
            return;
        fn(page);
        // The call may have destroyed the page, so the weak pointer is tested a second time before
        // the drawer is touched.
        if (page && closeDrawer && page->m_drawer)
            page->m_drawer->hide();
    };
    c.onSelect = [self, drawer, run](std::optional<QString> id) {
        const QPointer<CatalogueGridPage> page = self;
        const bool close = drawer;
        const auto go = run;
        go(page, close, [id](CatalogueGridPage *p) { p->chooseCategory(id); });
    };
    c.onNew = [self, drawer, run] {
        const QPointer<CatalogueGridPage> page = self;
        const bool close = drawer;
        const auto go = run;
        go(page, close, [](CatalogueGridPage *p) { p->openNew(); });
    };
    c.newCount = [self] { return self ? self->newCount() : 0; };
    c.newActive = m_filter.mode == ListMode::New;
    c.onResume = [self, drawer, run] {
        const QPointer<CatalogueGridPage> page = self;
        const bool close = drawer;
        const auto go = run;
        go(page, close, [](CatalogueGridPage *p) { p->openResume(); });
    };
    c.resumeCount = [self] { return self ? self->resumeCount() : 0; };
    c.resumeActive = m_filter.mode == ListMode::Resume;
    c.onGemerkt = [self, drawer, run] {
        const QPointer<CatalogueGridPage> page = self;
        const bool close = drawer;
        const auto go = run;
        go(page, close, [](CatalogueGridPage *p) { p->openGemerkt(); });
    };
    c.gemerktCount = [self] { return self ? self->gemerktCount() : 0; };
    c.gemerktActive = m_filter.mode == ListMode::Gemerkt;
    if (!drawer)
        c.width = SidebarWidth;
    return c;
}

void CatalogueGridPage::updateSidebar()
{
    // After the current event: a choice in the column rebuilds the page from
    // inside the column's own handler, which must not lose its values.
    if (m_sidebarPending)
        return;
    // Several requests within one event are folded into a single update.
    m_sidebarPending = true;
    // The page is the timer's context, so the call is dropped if the page is destroyed first. The
    // flag falls before the configurations are set, so a request raised meanwhile is queued again.
    QTimer::singleShot(0, this, [this] {
        m_sidebarPending = false;
        if (m_sidebar)
            m_sidebar->setConfig(sidebarConfig(false));
        if (m_drawer)
            m_drawer->setConfig(sidebarConfig(true));
    });
}

// Does nothing in TV mode, where the column is always there. The list gets the focus only once the
// drawer is visible, as a hidden widget cannot take it.
void CatalogueGridPage::toggleDrawer()
{
    if (m_tvColumn)
        return;
    if (!m_drawer)
        buildDrawer();
    m_drawer->setVisible(!m_drawer->isVisible());
    if (m_drawer->isVisible() && m_drawer->listView())
        m_drawer->listView()->setFocus(Qt::OtherFocusReason);
}

int CatalogueGridPage::preloadAmount() const
{
    return VorladeMenge::instance().wert();
}

// Places the row directly above the status row, wherever that stands in the column.
void CatalogueGridPage::setExtraStatusRow(QWidget *row)
{
    m_column->insertWidget(m_column->indexOf(m_status), row);
}

// The values are stored before the column is built, because sidebarConfig reads them. There is no
// rebuild here; an existing column or drawer takes the new categories with the next updateSidebar.
void CatalogueGridPage::setCategories(VodCategoryList categories, std::optional<QString> selected)
{
    m_categories = std::move(categories);
    m_filter.category = std::move(selected);
    buildCategoryColumn();
}

// Serves both typing and calls from code. Writing the field can raise textChanged and enter this
// method again; the comparison then keeps the outer call from rebuilding a second time. Since
// trimmed texts are compared, a blank typed after a word does not filter again.
void CatalogueGridPage::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (m_search->text() != text)
        m_search->setText(text);
    if (trimmed == m_filter.search)
        return;
    m_filter.search = trimmed;
    rebuild();
}

// The clamped value is what gets saved, so an index out of range is never stored.
void CatalogueGridPage::chooseSort(int index)
{
    m_filter.sortIndex = std::clamp(index, 0, kListSortCount - 1);
    saveSort(m_filter.sortIndex);
    rebuild();
}

// The menu opens without blocking and deletes itself when closed, so nothing keeps a pointer to
// it.
void CatalogueGridPage::openSortMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(m_setup.key + QStringLiteral("-sort-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 12px; }"));
    const QStringList sortLabels = m_setup.sortLabels();
    for (int i = 0; i < sortLabels.size(); ++i) {
        QAction *a = menu->addAction(sortLabels.at(i));
        a->setCheckable(true);
        a->setChecked(i == m_filter.sortIndex);
        QPointer<CatalogueGridPage> self(this);
        connect(a, &QAction::triggered, this, [self, i] {
            if (self)
                self->chooseSort(i);
        });
        // The keys start on the order in use.
        if (i == m_filter.sortIndex)
            menu->setActiveAction(a);
    }
    menu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height())));
}

// Changes only the form, so the filter does not run again. The current row is noted before the
// switch and set again after it; -1 means that no tile was current.
void CatalogueGridPage::toggleGrid()
{
    m_grid = !m_grid;
    saveGrid(m_grid);
    const int current = m_view->currentIndex().row();
    m_view->setForm(m_grid ? CatalogueGridView::Form::Grid : CatalogueGridView::Form::List);
    if (current >= 0)
        m_view->setCurrentIndex(m_view->gridModel()->index(current));
    updateButtons();
}

void CatalogueGridPage::toggleFavorites()
{
    m_filter.favoritesOnly = !m_filter.favoritesOnly;
    updateButtons();
    rebuild();
}

// The mode is set first because setCategory rebuilds at once, and that rebuild must already run in
// the normal mode.
void CatalogueGridPage::chooseCategory(const std::optional<QString> &id)
{
    m_filter.mode = ListMode::Normal;
    setCategory(id);
}

// Starts no load: the mode filters the items already at hand.
void CatalogueGridPage::openNew()
{
    m_filter.mode = ListMode::New;
    rebuild();
}

// The state is complete before loadCategory starts, so a load that finishes at once still has the
// last word. If category A was given number 5 and B then gets 6, the late answer for A is ignored
// by finishLoad. Clearing the error turns the status row from the failure back to the turning
// sign.
void CatalogueGridPage::setCategory(const std::optional<QString> &id)
{
    m_view->scrollToTop();
    const int generation = ++m_generation;
    m_filter.category = id;
    m_isLoading = true;
    m_loadError.reset();
    rebuild(); // the filters run over the previous items until the new ones arrive
    loadCategory(id, generation);
}

// The counterpart of setCategory for a mode that loads its own items; the category is left as it
// is. The new number makes any running load outdated. The caller must hand the returned number to
// finishLoad, or the page stays in its loading state.
int CatalogueGridPage::beginModeLoad(ListMode mode)
{
    m_filter.mode = mode;
    m_isLoading = true;
    m_loadError.reset();
    const int generation = ++m_generation;
    rebuild();
    return generation;
}

// No error means success. An outdated load returns early, so it can neither stop the spinner of
// the newer one nor show its own failure.
void CatalogueGridPage::finishLoad(int generation, std::optional<LoadFailure> error)
{
    if (!isCurrent(generation))
        return;
    m_isLoading = false;
    m_loadError = std::move(error);
    rebuild();
}

// Reveals every row of the current result at once, where growNearEnd adds them bit by bit.
void CatalogueGridPage::restNachladen()
{
    CatalogueGridModel *model = m_view->gridModel();
    if (model->shown() < model->total())
        model->setShown(model->total());
}

// grownShown works out the next amount from the rows shown, the total and the distance to the end;
// an unchanged amount leaves the model alone.
void CatalogueGridPage::growNearEnd()
{
    CatalogueGridModel *model = m_view->gridModel();
    const int next = grownShown(model->shown(), model->total(), m_view->distanceToEnd());
    if (next != model->shown())
        model->setShown(next);
}

// A failure shown in place of the content comes first, since the area behind it has nothing to
// offer the keys then. False means that neither took the focus.
bool CatalogueGridPage::enterContent()
{
    return (m_loader && m_loader->view() && m_loader->view()->enterFailure()) || m_gridArea->enter();
}

// Spares the filter run while another section is showing; the handler in the constructor makes up
// for it.
void CatalogueGridPage::rebuildWhenVisible()
{
    if (ActiveSection::value() == m_setup.sectionIndex)
        rebuild();
    else
        m_rebuildPending = true;
}

// Every change of the filter or load state ends here. Only a fresh result resets the model;
// otherwise the rows stand and a repaint is enough, which keeps the scroll position and the
// current tile.
void CatalogueGridPage::rebuild()
{
    const FilterResult result = runFilter();
    CatalogueGridModel *model = m_view->gridModel();
    if (result.fresh) {
        QPointer<CatalogueGridPage> self(this);
        // The model starts with the preload amount and fetches tiles by row through a weak
        // pointer, so a request after the page is gone yields an empty tile.
        model->reset(result.total, preloadAmount(),
                     [self](int row) { return self ? self->tileAt(row) : CatalogueTile{}; });
        filtered(result.total);
    } else {
        m_view->viewport()->update();
    }
    m_stack->setCurrentWidget(result.total > 0 ? static_cast<QWidget *>(m_view) : m_empty);
    if (result.total == 0)
        setPlainText(m_empty, emptyText());
    setPlainText(m_count, countText());
    updateStatus();
    updateResumeRow();
    updateSidebar();
}

QString CatalogueGridPage::loadingName() const
{
    return L::of()->loading();
}

// An error outranks a running load. The two signs sit in the status row, so hiding the row is
// enough once neither applies.
void CatalogueGridPage::updateStatus()
{
    const auto texts = L::of();
    m_statusSpinner->setVisible(!m_loadError && m_isLoading);
    m_statusError->setVisible(bool(m_loadError));
    if (m_loadError) {
        setPlainText(m_statusText,
                     texts->shLoadFailedTitle() + QStringLiteral(": ") + loadFailureReason(*m_loadError, *texts));
        m_retry->show();
        m_status->show();
    } else if (m_isLoading) {
        setPlainText(m_statusText, loadingName());
        m_retry->hide();
        m_status->show();
    } else {
        m_status->hide();
    }
}

// With nothing to show, the model is emptied too, so no old tiles remain behind the hidden row.
void CatalogueGridPage::updateResumeRow()
{
    m_resumeTiles = resumeRowShown(AppSettings::instance().tvMode, m_filter) ? resumeTiles() : QList<CatalogueTile>{};
    if (m_resumeTiles.isEmpty()) {
        m_resumeBox->hide();
        m_resumeView->gridModel()->reset(0, 0, {});
        return;
    }
    // The model gets a copy of its own, so replacing m_resumeTiles later cannot shift the rows
    // under it.
    const QList<CatalogueTile> tiles = m_resumeTiles;
    m_resumeView->gridModel()->reset(int(tiles.size()), int(tiles.size()),
                                     [tiles](int row) { return row < tiles.size() ? tiles.at(row) : CatalogueTile{}; });
    placeResumeRow();
}

// Shows the row only with tiles and with the list at its very top. isHidden gives the row's own
// state even while the whole page is off screen, which isVisible would not.
void CatalogueGridPage::placeResumeRow()
{
    const bool shown = !m_resumeTiles.isEmpty() && m_view->verticalScrollBar()->value() == 0;
    if (shown == !m_resumeBox->isHidden())
        return;
    // The focus moves to the grid before the row disappears; otherwise Qt would pass it on to some
    // other widget.
    if (!shown && m_resumeBox->isAncestorOf(QApplication::focusWidget()))
        m_view->setFocus(Qt::OtherFocusReason);
    m_resumeBox->setVisible(shown);
}

// The marked items are a list mode of their own, so a tile may have to leave the view; hence the
// full rebuild after the profile has changed.
void CatalogueGridPage::toggleMerken(int id)
{
    ProfileManager::instance().toggleGemerkt(m_setup.key, id);
    invalidateView();
    rebuild();
}

void CatalogueGridPage::showMerkenMenu(const QString &title, int id)
{
    const auto texts = L::of();
    auto *dialog = new AppDialog(this);
    dialog->setObjectName(m_setup.key + QStringLiteral("-merken-menu"));
    dialog->setTitle(title);
    // The state when the dialog opens chooses the wording; the action itself just toggles.
    const bool marked = ProfileManager::instance().isGemerkt(m_setup.key, id);
    dialog->addCustomAction(
        marked ? texts->gemNichtMehrMerken() : texts->gemMerken(),
        [dialog, self = QPointer<CatalogueGridPage>(this), id] {
            // The dialog closes before the toggle rebuilds the page, and the page is held weakly
            // because it may be gone by then.
            dialog->closeWith(1);
            if (self)
                self->toggleMerken(id);
        },
        true, true);
    dialog->run();
}

} // namespace vyl
