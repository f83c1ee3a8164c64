/*
 * Builds the live TV page: app bar, search field, channel list, preview pane, and the category
 * sidebar (TV mode) or drawer (otherwise). A load ends in applyLoaded, which stores the data and
 * makes the list builder; refreshRows then turns m_filter into the rows for the model, m_shown and
 * the texts. Category, search and favourites change m_filter and call refreshRows again. The
 * preview is held in m_previewOn, m_previewChannel and m_previewLowest, and updatePreview passes
 * them to the pane. Opening a channel goes through LivePlayerHandOver, which stops the preview
 * first and restores it when the player closes.
 */
#include "features/live/live_screen.h"

#include "core/catalogue/live_channel_library.h"
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/live/live_list_now_lines.h"
#include "core/metadata/new_items_tracker.h"
#include "core/perf/memory_janitor.h"
#include "core/profiles/profile_manager.h"
#include "core/sections/catalogue_section.h"
#include "core/shell/active_section.h"
#include "core/shell/section.h"
#include "core/utils/clock.h"
#include "core/utils/owned_sleep.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_player_screen.h"
#include "features/live/live_preview_pane.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_wrap.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/press_gestures.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_reach_top_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

const QString SectionKey = QStringLiteral("live");

// The colour is read when the icon is made and becomes part of it, so an icon built earlier does
// not follow a later palette change.
QColor iconColourOf(const QWidget *w)
{
    QColor c = w->palette().color(QPalette::ButtonText);
    c.setAlpha(220);
    return c;
}

// The icon takes its colour from the parent's palette, so the parent must be the bar or column the
// button will stand in. The button can take the focus, for remotes and arrow keys; a caller that
// does not want that resets the policy afterwards.
QToolButton *barButton(const QString &icon, TextOf tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(appIcon(icon, iconColourOf(parent), 22));
    b->setIconSize(QSize(22, 22));
    bindToolTip(b, std::move(tooltip));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(true);
    return b;
}

// The colour is written as #AARRGGBB, since the plain name() would drop the alpha of 40 and draw a
// solid line.
QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    QColor c = parent->palette().color(QPalette::WindowText);
    c.setAlpha(40);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(c.name(QColor::HexArgb)));
    return line;
}

} // namespace

// Opening the player: the preview's player gets 250 ms to stop first.
struct LivePlayerHandOver {
    // Callers drop the returned task: a QCoro task starts at once and runs on without being
    // awaited. The lists are taken by value because they must outlive the caller across the waits,
    // and self is a QPointer because the page can be destroyed during any of them; it is tested
    // again after each co_await.
    static QCoro::Task<void> run(QPointer<LiveScreen> self, LiveChannelList shown, int index, LiveChannelList all)
    {
        // Remembered before the preview is switched off below, so that backFromPlayer can bring it
        // back in the same state.
        const bool wasOn = self->m_previewOn;
        QPointer<QWidget> page;
        if (wasOn) {
            // The preview's player has its time to stop from the moment it
            // is asked to (the pane stops it at once, which takes a while).
            const qint64 stoppedAt = Clock::instance().nowMs();
            self->m_previewOn = false;
            self->updatePreview();
            // While the preview's player stops, the player page is built
            // hidden with its idle engine and picture output: once the wait
            // is over only the channel itself remains to be opened. Nothing
            // plays before then; a page never opened goes with this page.
            page = routes::preparedLivePlayer(shown, index, all, self);
            // The time used for stopping the preview and building the page counts towards the
            // wait. If both took 90 ms of the 250, 160 ms remain; if they took 400, the difference
            // is negative and the wait becomes 0.
            const qint64 spent = Clock::instance().nowMs() - stoppedAt;
            co_await ownedSleep(self, std::max<qint64>(0, LiveScreen::PlayerHandOverMs - spent));
            if (!self)
                co_return;
            // The channel's open goes to the engine first; showing the page
            // (and hiding the list) follows while the engine opens it.
            if (auto *player = qobject_cast<LivePlayerScreen *>(page.data()))
                player->startBeforeShow();
        }
        // Without a preview to stop the page is built here the same way and
        // its channel starts at once.
        if (!page)
            page = routes::livePlayer(std::move(shown), index, std::move(all), self);
        // Suspends until the player page closes. The result is empty or holds what the page closed
        // with, which backFromPlayer reads as a channel id.
        const std::optional<QVariant> closed = co_await routes::openAndWait(self, page);
        if (!self)
            co_return;
        self->backFromPlayer(closed, wasOn);
        if (AppSettings::instance().tvMode)
            afterNextFrame(self, [self] {
                if (self && self->isVisible())
                    self->backIntoPage();
            });
    }
};

// The order matters: buildBody uses the model and the now lines, and the loader needs the load
// view that buildBody creates. The first load is started last, once everything it fills exists.
LiveScreen::LiveScreen(std::shared_ptr<PlayerFactory> players, QWidget *parent)
    : SectionPage(SectionKey, QString(), parent), m_players(std::move(players))
{
    bindPageTitle(&L::navLive);
    m_nowLines = new LiveNowLines(this);
    m_model = new LiveChannelModel(m_nowLines, this);
    // The star is asked for by id through a function, so the model holds no copy of the favourites
    // that would have to be kept in step.
    m_model->setFavoriteLookup(
        [](int id) { return ProfileManager::instance().isFavorite(QStringLiteral("live"), id); });
    buildAppBar();
    buildBody();
    // The app bar's actions stand at the right edge above the preview, which
    // takes no focus: Down enters the list rather than the bottom bar's
    // entry straight below them.
    setTopBarDownEntersContent(true);

    connect(&ActiveSection::instance(), &ActiveSection::changed, this, &LiveScreen::sectionChanged);
    setContentEntry([this] { return enterContent(); });

    m_loader = new PageLoader(m_loadView, this);
    QPointer<LiveScreen> self(this);
    m_loader->setLoad<LiveData>([](QObject *context) { return loadLiveSection(context); },
                                [self](LiveData data) {
                                    if (self)
                                        self->applyLoaded(std::move(data));
                                });
    // Runs after a failed load as well, so that the TV sidebar is hidden when there is no content
    // to choose from.
    connect(m_loader, &PageLoader::finished, this, [this](bool) { updateSidebars(); });
    reload();
}

LiveScreen::~LiveScreen() = default;

void LiveScreen::buildAppBar()
{
    auto *bar = qobject_cast<QHBoxLayout *>(appBarButton()->parentWidget()->layout());
    QWidget *barWidget = appBarButton()->parentWidget();
    // In TV mode the categories stand beside the list, so there is no drawer and no button for it.
    if (!AppSettings::instance().tvMode) {
        m_menuButton = barButton(QStringLiteral("menu"), &L::navLive, QStringLiteral("live-menu"), barWidget);
        bar->insertWidget(0, m_menuButton);
        connect(m_menuButton, &QToolButton::clicked, this, &LiveScreen::openDrawer);
    }
    m_favButton =
        barButton(QStringLiteral("star_border"), &L::liveFavoritesOnly, QStringLiteral("live-appbar"), barWidget);
    m_favButton->setCheckable(true);
    // The new state is derived from m_filter, not from the button, which has already flipped its
    // own checked state by the time clicked arrives. setFavoritesOnly then sets the button to
    // match the filter.
    connect(m_favButton, &QToolButton::clicked, this, [this] { setFavoritesOnly(!m_filter.favoritesOnly); });
    bar->addWidget(m_favButton);
    setAppBarControl(m_favButton);

    m_guideButton =
        barButton(QStringLiteral("calendar_view_week"), &L::liveTvGuide, QStringLiteral("live-guide"), barWidget);
    bindText(m_guideButton, &L::liveTvGuide);
    m_guideButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_guideButton, &QToolButton::clicked, this, &LiveScreen::openGuide);
    bar->addWidget(m_guideButton);

    m_reloadButton =
        barButton(QStringLiteral("refresh"), &L::liveReload, QStringLiteral("live-reload"), barWidget);
    connect(m_reloadButton, &QToolButton::clicked, this, [this] {
        // Asked for: the provider's list as it is now, not the one held.
        LiveChannelLibrary::instance().refresh();
        reload();
    });
    bar->addWidget(m_reloadButton);
}

void LiveScreen::buildBody()
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_column = new QWidget(body);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(12, 4, 12, 0);
    column->setSpacing(6);
    column->addLayout(buildSearchRow());
    column->addWidget(buildCountLine());
    column->addWidget(buildChannelList(), 1);
    // The stretch of 1 to 2 against the pane does not decide the split on wide windows: there
    // updateWide gives this column a fixed width and the pane takes the rest.
    row->addWidget(m_column, 1);

    m_paneDivider = verticalDivider(body);
    row->addWidget(m_paneDivider);
    row->addWidget(buildPreviewPane(body), 2);

    m_loadView = new LoadView(body);
    setContent(new TvReachTopBar(SectionKey, m_loadView));

    // Only one of the two is built, which is why code used in both modes tests m_sidebar,
    // m_drawerSidebar or m_drawer before touching them.
    if (AppSettings::instance().tvMode)
        buildTvSidebar();
    else
        buildDrawer();
}

QHBoxLayout *LiveScreen::buildSearchRow()
{
    auto *searchRow = new QHBoxLayout;
    m_search = new TvTextField(m_column);
    m_search->setObjectName(QStringLiteral("live-search"));
    followPageDirection(m_search->lineEdit());
    bindPlaceholder(m_search->lineEdit(), &L::liveSearchChannels);
    m_search->lineEdit()->addAction(appIcon(u"search", iconColourOf(m_column), 18), QLineEdit::LeadingPosition);
    connect(m_search, &TvTextField::textChanged, this, &LiveScreen::searchChanged);
    searchRow->addWidget(m_search, 1);
    m_clearSearch =
        barButton(QStringLiteral("clear"), &L::liveSearchChannels, QStringLiteral("live-search-clear"), m_column);
    // Without a focus policy a click on the button leaves the focus where it was, so typing can go
    // on in the search field.
    m_clearSearch->setFocusPolicy(Qt::NoFocus);
    m_clearSearch->hide();
    connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        // setText leads to searchChanged while the flag is set. Clearing the search this way
        // therefore keeps the running preview, whereas typing switches it off.
        m_clearing = true;
        m_search->setText(QString());
        m_clearing = false;
    });
    searchRow->addWidget(m_clearSearch);
    return searchRow;
}

QLabel *LiveScreen::buildCountLine()
{
    m_count = plainLabel(QString(), m_column);
    m_count->setObjectName(QStringLiteral("live-count"));
    QColor muted = palette().color(QPalette::WindowText);
    muted.setAlpha(150);
    m_count->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(muted.name(QColor::HexArgb)));
    return m_count;
}

QWidget *LiveScreen::buildChannelList()
{
    m_listStack = new QStackedWidget(m_column);
    m_list = new LiveChannelListView;
    m_list->setModel(m_model);
    connect(m_list, &LiveChannelListView::rowActivated, this, &LiveScreen::activateRow);
    connect(m_list, &LiveChannelListView::favoriteRequested, this, &LiveScreen::toggleFavoriteRow);
    connect(m_model, &LiveChannelModel::logoArrived, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_nowLines, &LiveNowLines::answered, m_list->viewport(), qOverload<>(&QWidget::update));
    // The half-hour ends while nobody touches the list: the rows move on to
    // the programme that is on now.
    connect(m_nowLines, &LiveNowLines::turned, m_list->viewport(), qOverload<>(&QWidget::update));
    // A star set on another device arrives with the profiles' reload: the
    // open list shows it at once.
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, [this] {
        // With the favourites filter on, a changed star can add or remove rows, so they are built
        // again. Otherwise the rows stay the same and a repaint is enough.
        if (m_filter.favoritesOnly)
            refreshRows();
        else
            m_list->viewport()->update();
    });
    // Tells the now lines whether a channel is still worth asking for: only while its row is in
    // view. A negative first row ends the loop before its first pass, so nothing is wanted then.
    m_nowLines->setWanted([this](int primary) {
        const auto [first, last] = m_list->rowsInView();
        for (int r = first; r >= 0 && r <= last; ++r)
            if (m_model->primaryIdAt(r) == primary)
                return true;
        return false;
    });
    // With a remote (TV mode) the rows wrap around at both ends. On the
    // desktop the list ends where it ends: Up on the first row climbs to the
    // search field and the app bar, Down on the last goes on to the bottom
    // bar, so the arrow keys reach every control of the page.
    if (AppSettings::instance().tvMode)
        m_listStack->addWidget(new FocusWrap(m_list, m_list));
    else
        m_listStack->addWidget(m_list);
    // Must be added after the list: refreshRows switches the stack by number, 0 for the list and 1
    // for this message.
    m_empty = plainLabel(QString(), m_column);
    m_empty->setObjectName(QStringLiteral("live-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_listStack->addWidget(m_empty);
    return m_listStack;
}

LivePreviewPane *LiveScreen::buildPreviewPane(QWidget *parent)
{
    m_pane = new LivePreviewPane(m_players, parent);
    // The pane's programme moves on with the list's "Now" lines.
    connect(m_nowLines, &LiveNowLines::turned, m_pane, &LivePreviewPane::programmeTurned);
    // The row is looked up by channel id at the moment of opening, since a search or filter may
    // have moved it since the preview began. If the channel is no longer among the rows shown,
    // nothing opens.
    m_pane->setOnOpen([this] {
        if (!m_previewChannel)
            return;
        for (int i = 0; i < m_shown.size(); ++i)
            if (m_shown.at(i)->id == m_previewChannel->id) {
                LivePlayerHandOver::run(QPointer<LiveScreen>(this), m_shown, i, playerChannels());
                return;
            }
    });
    // Lets eventFilter turn Left in the pane into a step back to the list.
    m_pane->installEventFilter(this);
    return m_pane;
}

void LiveScreen::buildTvSidebar()
{
    // The sidebar stands left of the content, below the app bar.
    m_sidebarBox = new QWidget(this);
    auto *side = new QHBoxLayout(m_sidebarBox);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    m_sidebar = new CategorySidebar(sidebarConfig(false), m_sidebarBox);
    side->addWidget(m_sidebar);
    side->addWidget(verticalDivider(m_sidebarBox));
    // The content area is taken out of the page's layout and put back inside a new row, so that
    // the sidebar can stand to its left. The box stays hidden until updateSidebars sees loaded
    // content.
    pageLayout()->removeWidget(contentArea());
    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(m_sidebarBox);
    h->addWidget(contentArea(), 1);
    pageLayout()->addLayout(h, 1);
    m_sidebarBox->hide();
}

// Scrim and drawer are children of the page outside any layout, so they lie over the content.
// Their geometry is set by openDrawer and, while open, kept up by resizeEvent.
void LiveScreen::buildDrawer()
{
    m_scrim = new QWidget(this);
    m_scrim->setObjectName(QStringLiteral("live-drawer-scrim"));
    m_scrim->setAttribute(Qt::WA_StyledBackground);
    m_scrim->setStyleSheet(QStringLiteral("#live-drawer-scrim { background: rgba(0,0,0,120); }"));
    m_scrim->installEventFilter(this);
    m_scrim->hide();
    m_drawer = new QFrame(this);
    m_drawer->setObjectName(QStringLiteral("live-drawer"));
    m_drawer->setAttribute(Qt::WA_StyledBackground);
    m_drawer->setStyleSheet(QStringLiteral("#live-drawer { background: palette(window); }"));
    auto *d = new QVBoxLayout(m_drawer);
    d->setContentsMargins(0, 0, 0, 0);
    m_drawerSidebar = new CategorySidebar(sidebarConfig(true), m_drawer);
    d->addWidget(m_drawerSidebar);
    m_drawer->installEventFilter(this);
    m_drawer->hide();
    // A swipe from the left edge opens the drawer too.
    new EdgeSwipe(this, [this] {
        if (!m_drawer->isVisible())
            openDrawer();
    });
}

// The result is a snapshot of the current rows, categories and choice; updateSidebars makes a new
// one when these change. The callbacks hold a QPointer, so a call after the page is gone does
// nothing.
CategorySidebarConfig LiveScreen::sidebarConfig(bool drawer)
{
    CategorySidebarConfig c;
    c.itemCount = int(m_shown.size());
    c.categories = m_categories;
    c.selectedId = m_filter.category;
    c.sectionKey = SectionKey;
    QPointer<LiveScreen> self(this);
    if (drawer) {
        // The drawer variant also closes the drawer after the choice. The sidebar in TV mode stays
        // open and only sets the category.
        c.onSelect = [self](std::optional<QString> id) {
            if (!self)
                return;
            self->setCategory(std::move(id));
            self->closeDrawer();
        };
        c.onGuide = [self] {
            if (!self)
                return;
            self->closeDrawer();
            self->openGuide();
        };
    } else {
        c.width = TvSidebarWidth;
        c.onSelect = [self](std::optional<QString> id) {
            if (self)
                self->setCategory(std::move(id));
        };
        c.onGuide = [self] {
            if (self)
                self->openGuide();
        };
    }
    return c;
}

void LiveScreen::reload()
{
    m_loader->start();
}

// Takes data that is already there and does by hand what a finished load does: apply it, show the
// content, then update the sidebars, which look at the load view's state and so must come last.
void LiveScreen::showData(LiveData data)
{
    applyLoaded(std::move(data));
    m_loadView->showContent();
    updateSidebars();
}

void LiveScreen::applyLoaded(LiveData data)
{
    const auto texts = L::of();
    const QString newName = texts->liveNewChannels();

    // Not awaited: channels this sync marks as new count from the next load
    // on (the count is read first, as the sync may update it at once).
    const int newCount = NewItemsTracker::instance().neueSenderAnzahl();
    CatalogueSection::syncNewChannels(data.channels);

    // Gives the categories in the order to show, the restrictions of a kids profile and perhaps a
    // chosen category. The filter fields are set before the builder is made below, because it
    // takes both.
    const SectionCategories arranged = m_section->arrange(data.categories);
    m_filter.kids = arranged.kids;
    m_filter.hidden = CategoryOrderStore::instance().hiddenFor(SectionKey);
    m_categories = live::sidebarCategories(arranged.categories, m_filter.kids, newCount, newName);
    // Without a choice from the section the filter keeps its present category, so a reload does
    // not throw the user back.
    if (arranged.selected)
        m_filter.category = arranged.selected;
    // From here on data is moved from; whatever reads the loaded values must stand above this line
    // or use m_data.
    m_data = std::move(data);
    m_builder = live::LiveListBuilder(m_data.channels, m_filter.kids, m_filter.hidden);
    // Must be set before refreshRows, which returns at once while nothing is loaded.
    m_loaded = true;
    m_nowLines->reset();
    refreshRows();
}

// isFavorite refers to the profile's set instead of copying it, so the lookups are for immediate
// use. refreshRows fetches them anew for each rebuild.
live::ChannelLookups LiveScreen::lookups() const
{
    live::ChannelLookups l;
    l.isNew = [](int id) { return NewItemsTracker::instance().istSenderNeu(id); };
    const IdSet &favorites = ProfileManager::instance().favoritesFor(SectionKey);
    l.isFavorite = [&favorites](int id) { return favorites.contains(id); };
    return l;
}

// Starts from the whole loaded list and applies only the kids restrictions. The player thus
// receives channels beyond the present category, search or favourites filter, next to m_shown,
// which holds just the rows.
LiveChannelList LiveScreen::playerChannels() const
{
    return live::playerChannels(m_data.channels, m_filter.kids);
}

// The one place where rows are rebuilt. A search or filter set before the first load is only kept
// in m_filter here and takes effect when applyLoaded calls this again.
void LiveScreen::refreshRows()
{
    if (!m_loaded)
        return;
    const live::ChannelLookups l = lookups();
    live::LiveRows rows = m_builder.rows(m_filter, l, AppSettings::instance().bundleChannels);
    // Copied before the rows are moved into the model. Both come from the same result, so a row
    // number of the model is also an index into m_shown; activateRow relies on that.
    m_shown = rows.channels;
    m_model->setRows(std::move(rows));
    m_model->setSelectedId(m_previewOn && m_previewChannel ? std::optional<int>(m_previewChannel->id) : std::nullopt);
    updateListTexts();
    m_listStack->setCurrentIndex(m_shown.isEmpty() ? 1 : 0);
    scheduleSidebarUpdate();
}

// The count line and the empty list's message.
void LiveScreen::updateListTexts()
{
    const auto texts = L::of();
    // Two numbers: the rows shown and the channels loaded. With bundles on, one row can stand for
    // several channels, so the first may be smaller even without a filter.
    m_count->setText(texts->liveChannelCount(int(m_shown.size()), int(m_data.channels.size())));
    if (m_shown.isEmpty()) {
        // True only for a kids profile with no live category allowed. There the message names that
        // cause instead of saying that nothing matched.
        const bool none = m_filter.kids.isKids() && m_filter.kids.allowed(kids_section::live).isEmpty();
        setPlainText(m_empty, none ? texts->liveNoCategoriesAllowed() : texts->liveNoMatches());
    }
}

void LiveScreen::scheduleSidebarUpdate()
{
    // Later: this may run inside a sidebar's own callback, which a new
    // configuration would destroy while it runs.
    if (!m_sidebarUpdatePending) {
        // The flag merges several refreshes within one event into a single update; updateSidebars
        // clears it again.
        m_sidebarUpdatePending = true;
        QTimer::singleShot(0, this, [this] { updateSidebars(); });
    }
}

// A new language: the page's texts change, what it loaded stays.
void LiveScreen::changeEvent(QEvent *event)
{
    SectionPage::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    const auto texts = L::of();
    // The category objects are const and shared with the sidebar's configuration, so the renamed
    // one is a new object. Its new pointer is also what makes updateSidebars notice a difference.
    for (VodCategoryPtr &c : m_categories)
        if (c->id == live::newCategoryId()) {
            VodCategory renamed = *c;
            renamed.name = texts->liveNewChannels();
            c = std::make_shared<const VodCategory>(std::move(renamed));
        }
    if (m_loaded) {
        updateListTexts();
        scheduleSidebarUpdate();
    }
}

// A sidebar gets a new configuration only if categories, choice or row count differ from the one
// it has, which spares it a rebuild after refreshes that change none of these.
void LiveScreen::updateSidebars()
{
    m_sidebarUpdatePending = false;
    const bool loadedOk = m_loadView->state() == LoadView::State::Content;
    if (m_sidebar) {
        m_sidebarBox->setVisible(loadedOk);
        const CategorySidebarConfig &old = m_sidebar->config();
        if (old.categories != m_categories || old.selectedId != m_filter.category ||
            old.itemCount != std::optional<int>(int(m_shown.size())))
            m_sidebar->setConfig(sidebarConfig(false));
    }
    // The drawer's list follows when it is opened.
    if (m_drawerSidebar && m_loaded && m_drawer->isVisible()) {
        const CategorySidebarConfig &old = m_drawerSidebar->config();
        if (old.categories != m_categories || old.selectedId != m_filter.category ||
            old.itemCount != std::optional<int>(int(m_shown.size())))
            m_drawerSidebar->setConfig(sidebarConfig(true));
    }
}

// Playback needs both m_previewOn and a wide window. m_previewOn is left alone when the window
// gets narrow, so widening it again resumes the same channel.
void LiveScreen::updatePreview()
{
    m_pane->setParams(m_previewChannel, m_previewLowest, m_previewOn && m_wide);
    m_model->setSelectedId(m_previewOn && m_previewChannel ? std::optional<int>(m_previewChannel->id) : std::nullopt);
}

// With clearChannel false only the playback ends and the pane keeps the channel; with true the
// channel is forgotten as well. Either way the mark in the list goes, since it depends on
// m_previewOn.
void LiveScreen::previewOff(bool clearChannel)
{
    m_previewOn = false;
    if (clearChannel) {
        m_previewChannel.reset();
        m_previewLowest.reset();
    }
    updatePreview();
}

// The preview is dropped before the rows are rebuilt, so no row of the new category is marked for
// a channel picked in the old one. The first row becomes current last, when the new rows exist.
void LiveScreen::setCategory(std::optional<QString> id)
{
    m_list->scrollToTop();
    m_filter.category = id;
    previewOff(true);
    MemoryJanitor::entlaste(QStringLiteral("Kategoriewechsel Live-TV"));
    m_section->choose(id);
    m_nowLines->reset();
    refreshRows();
    if (!m_shown.isEmpty())
        m_list->setCurrentIndex(m_model->index(0));
}

void LiveScreen::setFavoritesOnly(bool on)
{
    m_filter.favoritesOnly = on;
    m_favButton->setChecked(on);
    m_favButton->setIcon(appIcon(on ? u"star" : u"star_border", iconColourOf(this), 22));
    refreshRows();
}

void LiveScreen::searchChanged(const QString &text)
{
    // The query is trimmed but the clear button looks at the raw text: two spaces filter nothing,
    // yet the button shows so they can be removed.
    m_filter.query = text.trimmed();
    m_clearSearch->setVisible(!text.isEmpty());
    if (!m_clearing)
        previewOff(true);
    refreshRows();
}

void LiveScreen::activateRow(int row)
{
    const LiveChannelPtr channel = m_model->channelAt(row);
    if (!channel)
        return;
    // Saved before the choice below, so a channel that is only previewed counts as the last one
    // too.
    ProfileManager::instance().saveLastLiveChannel(channel->id);
    const std::optional<int> previewId = m_previewChannel ? std::optional<int>(m_previewChannel->id) : std::nullopt;
    // The decision depends on the window being wide, on the preview running and on whether the
    // activated channel is the one in it. Anything but Preview opens the full player.
    if (live::tapAction(m_wide, m_previewOn, previewId, channel->id) == live::TapAction::Preview) {
        const ChannelBundle *bundle = m_model->bundleAt(row);
        m_previewChannel = channel;
        // A row without a bundle has no lowest variant; the pane is then given null for it.
        m_previewLowest = bundle ? bundle->lowest() : nullptr;
        m_previewOn = true;
        updatePreview();
        return;
    }
    LivePlayerHandOver::run(QPointer<LiveScreen>(this), m_shown, row, playerChannels());
}

void LiveScreen::backFromPlayer(const std::optional<QVariant> &closedWith, bool previewWasOn)
{
    // The player closes with the channel it showed last: the list (and the
    // preview) follow the zapping.
    bool ok = false;
    // toInt sets ok to false for a value that is no number, and ok stays false when there is no
    // value at all. The row is then -1, and list and preview channel stay as they were.
    const int channelId = closedWith ? closedWith->toInt(&ok) : 0;
    const int row = ok ? live::rowShowing(m_model->rows(), channelId) : -1;
    if (row >= 0) {
        const QModelIndex at = m_model->index(row);
        m_list->setCurrentIndex(at);
        m_list->scrollTo(at, QAbstractItemView::PositionAtCenter);
        // Without a preview beforehand only the list moves. If the channel has no row under the
        // present filter, the preview returns with its earlier channel.
        if (previewWasOn) {
            const ChannelBundle *bundle = m_model->bundleAt(row);
            m_previewChannel = m_model->channelAt(row);
            m_previewLowest = bundle ? bundle->lowest() : nullptr;
        }
    }
    m_previewOn = previewWasOn;
    updatePreview();
}

void LiveScreen::toggleFavoriteRow(int row)
{
    const LiveChannelPtr channel = m_model->channelAt(row);
    if (!channel)
        return;
    ProfileManager &profiles = ProfileManager::instance();
    // The ids to switch are collected completely before the first toggle, so the decision for a
    // bundle rests on the stars as they were and not on a half-changed state.
    const QList<int> ids = live::favoriteToggles(*channel, m_model->bundleAt(row),
                                                 [&profiles](int id) { return profiles.isFavorite(SectionKey, id); });
    for (int id : ids)
        profiles.toggleFavorite(SectionKey, id);
    if (m_filter.favoritesOnly)
        refreshRows();
    else
        m_list->viewport()->update();
}

void LiveScreen::openGuide()
{
    if (m_shown.isEmpty())
        return;
    routes::open(this, routes::guide(m_shown));
}

void LiveScreen::openDrawer()
{
    if (!m_drawer)
        return;
    m_scrim->setGeometry(rect());
    // At most 320 px, and never wider than the page: a page of 280 px gets a drawer of 280, one of
    // 1200 px a drawer of 320.
    m_drawer->setGeometry(0, 0, std::min(320, width()), height());
    // Shown before the update because updateSidebars passes over a drawer that is not visible; the
    // other way round it would open with an old list.
    m_drawer->show();
    updateSidebars();
    m_scrim->show();
    // The order of the two raises puts the scrim over the page and the drawer over the scrim.
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
    if (QListView *list = m_drawerSidebar->listView())
        list->setFocus(Qt::OtherFocusReason);
}

void LiveScreen::closeDrawer()
{
    if (!m_drawer || !m_drawer->isVisible())
        return;
    m_drawer->hide();
    m_scrim->hide();
    // When the empty message stands in place of the list, the list is not visible and the focus is
    // left alone.
    if (m_list->isVisible())
        m_list->setFocus(Qt::OtherFocusReason);
}

// True means the press was used up by closing the drawer; false leaves Back to the caller.
bool LiveScreen::handleBack()
{
    if (m_drawer && m_drawer->isVisible()) {
        closeDrawer();
        return true;
    }
    return false;
}

// Tries the targets in turn: a failed load's own control, the app bar while there is no content,
// the search field when there are no rows to enter, and otherwise the list. False tells the caller
// that nothing here took the focus.
bool LiveScreen::enterContent()
{
    if (m_loadView->enterFailure())
        return true;
    if (m_loadView->state() != LoadView::State::Content)
        return focusAppBar();
    if (m_shown.isEmpty() || !m_list->isVisible()) {
        if (m_search->isVisible()) {
            m_search->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    if (!m_list->currentIndex().isValid())
        m_list->setCurrentIndex(m_model->index(0));
    m_list->setFocus(Qt::OtherFocusReason);
    // In a window that is not active hasFocus stays false even though the list will have the focus
    // once it is; being visible therefore counts as success too.
    return m_list->hasFocus() || m_list->isVisible();
}

// After the player closes in TV mode something must hold the focus, or the remote has nothing to
// act on. The content comes first, then the categories, then the rail if its hook is set.
void LiveScreen::backIntoPage()
{
    if (SectionPage::enterContent())
        return;
    if (SectionPage::enterCategories())
        return;
    if (showAndFocusRailHook)
        showAndFocusRailHook(false);
}

void LiveScreen::sectionChanged(int index)
{
    if (index != sectionIndex(Section::Live) && m_previewOn)
        previewOff(false); // the channel stays, so the pane shows its logo
}

// Whether the layout is wide is judged by the window, but the column is sized from what is left of
// the page: 1280 px with a 240 px sidebar leaves 1040.
void LiveScreen::updateWide()
{
    const int windowWidth = window() ? window()->width() : width();
    const bool wide = windowWidth >= live::WideFromWidth;
    // isHidden asks only whether the box itself was hidden. isVisible would also be false while
    // the page is not yet on screen, and the sidebar's width would be missed.
    const int sidebar = m_sidebarBox && !m_sidebarBox->isHidden() ? m_sidebarBox->sizeHint().width() : 0;
    const int available = width() - sidebar;
    if (wide) {
        m_column->setFixedWidth(live::listColumnWidth(available));
    } else {
        // setFixedWidth set both the minimum and the maximum, so both must be released for the
        // column to fill a narrow window.
        m_column->setMinimumWidth(0);
        m_column->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_pane->setVisible(wide);
    m_paneDivider->setVisible(wide);
    // Resizing calls this many times; the preview is touched only when the limit is crossed.
    if (wide != m_wide) {
        m_wide = wide;
        updatePreview();
    }
}

void LiveScreen::resizeEvent(QResizeEvent *event)
{
    SectionPage::resizeEvent(event);
    updateWide();
    if (m_drawer && m_drawer->isVisible()) {
        m_scrim->setGeometry(rect());
        m_drawer->setGeometry(0, 0, std::min(320, width()), height());
    }
}

bool LiveScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The press is consumed here, so a click beside the open drawer closes it and does nothing
    // else.
    if (watched == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    if (watched == m_drawer && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeDrawer();
        return true;
    }
    if (watched == m_pane && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // If nothing in the content takes the focus, Left falls through to the base class like the
        // other keys.
        if (key->key() == Qt::Key_Left && SectionPage::enterContent())
            return true;
    }
    return SectionPage::eventFilter(watched, event);
}

} // namespace vyl
