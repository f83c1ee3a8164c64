#include "features/radio/radio_screen.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_upkeep.h"
#include "features/radio/radio_station_list.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_content_area.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int SidebarWidth = 230;
constexpr int DrawerWidth = 320;

} // namespace

RadioScreen::RadioScreen(QWidget *parent)
    : SectionPage(QStringLiteral("radio"), QString(), TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("radioScreen"));
    bindPageTitle(&L::radioTitle);
    buildAppBar();
    setContent(buildBody());
    if (AppSettings::instance().tvMode)
        buildTvSidebar();
    // The add button sits at the right edge, above the bottom bar's last
    // entry: Down enters the content (the empty view's centred button or
    // the list) rather than whatever lies straight below the button.
    setTopBarDownEntersContent(true);
    if (!AppSettings::instance().tvMode)
        buildDrawer();
    connect(&MyRadioStations::instance(), &MyRadioStations::revisionChanged, this, &RadioScreen::rebuild);
    // The group list's first entry says its count in words of the table.
    onLanguage(this, [this](const L &) { rebuild(); });
    start();
}

QString RadioScreen::profileId() const
{
    return ProfileManager::instance().active().id;
}

void RadioScreen::buildAppBar()
{
    if (!AppSettings::instance().tvMode) {
        // Opens the group list's drawer; shown while there are groups to choose.
        m_groupButton = makeAppBarAction(u"menu", &L::radioTitle, QStringLiteral("radioGroups"));
        connect(m_groupButton, &QToolButton::clicked, this, &RadioScreen::openDrawer);
        static_cast<QHBoxLayout *>(topBar()->layout())->insertWidget(0, new FocusRing(m_groupButton, topBar()));
    }
    m_add = makeAppBarAction(u"add", &L::radioAddStation, QStringLiteral("radio-appbar"));
    connect(m_add, &QToolButton::clicked, this, [this] { hinzufuegen(); });
    addAppBarAction(m_add);

    m_sort = makeAppBarAction(u"sort", &L::vsSort, QStringLiteral("radioSort"));
    m_sortMenu = new QMenu(m_sort);
    const QList<TextOf> labels{&L::radioSortOwn, &L::radioSortAlpha, &L::radioSortQuality};
    for (int i = 0; i < labels.size(); ++i) {
        QAction *a = m_sortMenu->addAction(QString());
        onLanguage(a, [a, text = labels.at(i)](const L &l) { a->setText(text(l)); });
        a->setCheckable(true);
        a->setData(radio::sortKeys().at(i));
        connect(a, &QAction::triggered, this, [this, key = radio::sortKeys().at(i)] { setSortKey(key); });
    }
    m_sortMenu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 12px; }"));
    connect(m_sort, &QToolButton::clicked, this, [this] {
        m_sortMenu->popup(m_sort->mapToGlobal(QPoint(0, m_sort->height())));
        if (!m_sortMenu->actions().isEmpty())
            m_sortMenu->setActiveAction(m_sortMenu->actions().at(int(radio::sortKeys().indexOf(m_sortKey))));
    });
    addAppBarAction(m_sort);

    m_check = makeAppBarAction(u"health_and_safety", &L::radioCheckStations, QStringLiteral("radioCheck"));
    connect(m_check, &QToolButton::clicked, this, [this] { pruefenNachfragen(); });
    addAppBarAction(m_check);
}

QWidget *RadioScreen::buildBody()
{
    m_stack = new QStackedWidget(this);
    m_model = new RadioStationModel(RadioStationModel::Trailing::Remove, 96, this);
    m_list = new RadioStationView(m_model, 44, m_stack);
    m_list->setObjectName(QStringLiteral("radioStationList"));
    connect(m_list, &RadioStationView::chosen, this, [this](int r) { spielen(r); });
    connect(m_list, &RadioStationView::removeRequested, this, [this](int r) {
        if (r >= 0 && r < m_shown.size())
            entfernen(m_shown.at(r));
    });
    m_stack->addWidget(m_list);
    m_empty = buildEmptyView(m_stack);
    m_stack->addWidget(m_empty);
    return m_stack;
}

// Removes the station at once, without asking, and names it in a short
// message.
void RadioScreen::entfernen(const RadioStation &station)
{
    [](QPointer<RadioScreen> self, QString profile, QString id, QString name) -> QCoro::Task<void> {
        const StoreWrite write = co_await MyRadioStations::instance().entfernen(profile, id);
        if (!self || !self->isVisible())
            co_return;
        SnackBar::clear(self);
        // Only a removal that reached the file is one; else the list shows
        // the station again (as stored) and the page says why.
        if (storedOrSaid(self, write, UnstoredChange::TakenBack))
            SnackBar::show(self, L::of()->radioRemovedOne(name), 2000);
    }(QPointer<RadioScreen>(this), profileId(), station.stationuuid, station.name);
}

// TV mode: the group list stands left of the stations, beside the content
// area rather than inside it, so Left at the list's edge reaches it as the
// section's category list and Right from it enters the stations.
void RadioScreen::buildTvSidebar()
{
    m_sidebarBox = new QWidget(this);
    auto *side = new QHBoxLayout(m_sidebarBox);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    CategorySidebarConfig config;
    config.sectionKey = sectionKey();
    config.width = SidebarWidth;
    m_sidebar = new CategorySidebar(config, m_sidebarBox);
    side->addWidget(m_sidebar);
    auto *divider = new QFrame(m_sidebarBox);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
    side->addWidget(divider);
    pageLayout()->removeWidget(contentArea());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebarBox);
    row->addWidget(contentArea(), 1);
    pageLayout()->addLayout(row, 1);
}

// Elsewhere: the group list in a drawer over the page's left edge.
void RadioScreen::buildDrawer()
{
    m_scrim = new QWidget(this);
    m_scrim->setObjectName(QStringLiteral("radio-drawer-scrim"));
    m_scrim->setAttribute(Qt::WA_StyledBackground);
    m_scrim->setStyleSheet(QStringLiteral("#radio-drawer-scrim { background: rgba(0,0,0,120); }"));
    m_scrim->installEventFilter(this);
    m_scrim->hide();
    auto *drawer = new QFrame(this);
    drawer->setObjectName(QStringLiteral("radio-drawer"));
    drawer->setAttribute(Qt::WA_StyledBackground);
    drawer->setStyleSheet(QStringLiteral("#radio-drawer { background: palette(window); }"));
    auto *column = new QVBoxLayout(drawer);
    column->setContentsMargins(0, 0, 0, 0);
    CategorySidebarConfig config;
    config.sectionKey = sectionKey();
    m_sidebar = new CategorySidebar(config, drawer);
    column->addWidget(m_sidebar);
    drawer->installEventFilter(this);
    drawer->hide();
    m_drawer = drawer;
}

void RadioScreen::openDrawer()
{
    if (!m_drawer || !m_withGroups)
        return;
    m_scrim->setGeometry(rect());
    m_drawer->setGeometry(0, 0, std::min(DrawerWidth, width()), height());
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
    if (QListView *list = m_sidebar->listView())
        list->setFocus(Qt::OtherFocusReason);
}

void RadioScreen::closeDrawer()
{
    if (!m_drawer || !m_drawer->isVisible())
        return;
    m_drawer->hide();
    m_scrim->hide();
    if (!enterContent() && m_groupButton->isVisible())
        m_groupButton->setFocus(Qt::OtherFocusReason);
}

bool RadioScreen::handleBack()
{
    if (m_drawer && m_drawer->isVisible()) {
        closeDrawer();
        return true;
    }
    return false;
}

void RadioScreen::showEvent(QShowEvent *event)
{
    SectionPage::showEvent(event);
    if (!event->spontaneous())
        focusEmptyViewSoon();
}

// The empty view's button takes the focus when the view shows: after the
// next frame, so it follows the focus moves that showing the page (and
// hiding the one before) brings about.
void RadioScreen::focusEmptyViewSoon()
{
    QPointer<RadioScreen> self(this);
    afterNextFrame(this, [self] {
        if (!self || !self->isVisible() || !self->showsEmptyView() || !self->m_emptyButton->isVisible())
            return;
        self->m_emptyButton->setFocus(Qt::OtherFocusReason);
    });
}

void RadioScreen::resizeEvent(QResizeEvent *event)
{
    SectionPage::resizeEvent(event);
    if (m_drawer && m_drawer->isVisible()) {
        m_scrim->setGeometry(rect());
        m_drawer->setGeometry(0, 0, std::min(DrawerWidth, width()), height());
    }
}

bool RadioScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    if (watched == m_drawer && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeDrawer();
        return true;
    }
    return SectionPage::eventFilter(watched, event);
}

QWidget *RadioScreen::buildEmptyView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("radioEmptyView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(32, 32, 32, 32);
    column->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setPixmap(appPixmap(AppIcon::Radio, QColor(255, 255, 255, 140), 64, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    QLabel *title = plainLabel(QString(), view);
    bindText(title, &L::radioEmptyTitle);
    QFont f = title->font();
    f.setPixelSize(22);
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    QLabel *text = plainLabel(QString(), view);
    bindText(text, &L::radioEmptyBody);
    text->setObjectName(QStringLiteral("radioEmptyText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(560);
    // The height follows the lines the text wraps into at its own width: a
    // row centres it (an aligned item in the column would be asked for its
    // height at the column's width, and the lines beyond it would be cut).
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    auto *textRow = new QHBoxLayout;
    textRow->addStretch(1);
    textRow->addWidget(text);
    textRow->addStretch(1);
    column->addLayout(textRow);
    column->addSpacing(20);
    auto *button = new QPushButton(appIcon(u"add", Qt::white, 20), QString(), view);
    bindText(button, &L::radioAddStation);
    button->setObjectName(QStringLiteral("radioEmptyAdd"));
    button->setProperty("vylRole", QStringLiteral("filled"));
    button->setFocusPolicy(Qt::StrongFocus);
    connect(button, &QPushButton::clicked, this, [this] { hinzufuegen(); });
    column->addWidget(new FocusRing(button, view), 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_emptyButton = button;
    return view;
}

QCoro::Task<void> RadioScreen::start()
{
    QPointer<RadioScreen> self = this;
    co_await MyRadioStations::instance().init();
    if (!self)
        co_return;
    co_await migrieren();
}

// Older favourites (directory ids) come into an empty list as "Favoriten".
// The directory's answers end with the page.
QCoro::Task<void> RadioScreen::migrieren()
{
    if (m_migrated)
        co_return;
    m_migrated = true;
    const QString profile = profileId();
    const QStringList ids = ProfileManager::instance().radioFavorites;
    runPageAction<RadioListChange>(
        [ids, profile](QObject *page) -> QCoro::Task<RadioListChange> {
            co_return co_await MyRadioStations::instance().importLegacyFavourites(profile, ids, page);
        },
        [this](const RadioListChange &change) {
            storedOrSaid(this, change.write, UnstoredChange::TakenBack);
            rebuild();
        });
}

void RadioScreen::setSortKey(const QString &key)
{
    m_sortKey = key;
    rebuild();
}

void RadioScreen::setGroup(const QString &group)
{
    m_group = group;
    rebuild();
}

bool RadioScreen::showsEmptyView() const
{
    return m_stack->currentWidget() == m_empty;
}

void RadioScreen::rebuild()
{
    if (!m_stack)
        return;
    auto &mine = MyRadioStations::instance();
    const QString profile = profileId();
    const RadioStationList all = mine.fuerProfil(profile);
    const QStringList groups = mine.gruppenFuerProfil(profile);
    const QString group = radio::effectiveGroup(m_group, groups);
    m_shown = radio::shownStations(all, group, m_sortKey);

    // The group list, with at least two groups.
    m_withGroups = radio::showsGroups(groups);
    if (m_sidebarBox)
        m_sidebarBox->setVisible(m_withGroups);
    if (m_groupButton)
        m_groupButton->parentWidget()->setVisible(m_withGroups); // the button in its focus ring
    if (m_withGroups)
        m_sidebar->setConfig(groupConfig(groups, group, int(all.size())));
    else
        closeDrawer();

    const QSet<QString> dead(RadioUpkeep::instance().befund().tot.cbegin(), RadioUpkeep::instance().befund().tot.cend());
    const int keepRow = m_list->currentIndex().row();
    const bool listHadFocus = m_list->hasFocus();
    m_model->setStations(m_shown, dead);
    if (!m_shown.isEmpty())
        m_list->setCurrentIndex(m_model->index(qBound(0, keepRow, int(m_shown.size()) - 1)));
    m_check->parentWidget()->setVisible(!all.isEmpty()); // the check button in its focus ring
    for (QAction *a : m_sortMenu->actions())
        a->setChecked(a->data().toString() == m_sortKey);

    const bool empty = all.isEmpty();
    const bool wasEmpty = showsEmptyView();
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget *>(m_list));
    if (empty && (!wasEmpty || listHadFocus) && isVisible())
        m_emptyButton->setFocus(Qt::OtherFocusReason);
}

// The entries: all stations with their number, then one per group; the
// column's own leading "all" entry (no id) also selects all stations.
CategorySidebarConfig RadioScreen::groupConfig(const QStringList &groups, const QString &group, int total) const
{
    CategorySidebarConfig c = m_sidebar->config();
    c.itemCount = total;
    c.categories.clear();
    c.categories.append(VodCategory::make(
        VodCategory{radio::alleGruppen(), L::of()->radioAllWithCount(total), std::nullopt, false}));
    for (const QString &g : groups)
        c.categories.append(VodCategory::make(VodCategory{g, g, std::nullopt, false}));
    c.selectedId = group;
    QPointer<RadioScreen> self(const_cast<RadioScreen *>(this));
    c.onSelect = [self](std::optional<QString> id) {
        // The rebuild replaces the list's configuration and with it this
        // function: nothing of it is used after the choice.
        const QPointer<RadioScreen> page = self;
        if (!page)
            return;
        page->setGroup(id.value_or(radio::alleGruppen()));
        if (page)
            page->closeDrawer();
    };
    return c;
}

bool RadioScreen::enterContent()
{
    QWidget *target = showsEmptyView() ? m_emptyButton : static_cast<QWidget *>(m_list);
    if (!target->isVisible())
        return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

bool RadioScreen::enterCategories()
{
    if (!m_sidebarBox || !m_sidebarBox->isVisible())
        return false;
    return SectionPage::enterCategories();
}

QCoro::Task<void> RadioScreen::spielen(int row)
{
    if (row < 0 || row >= m_shown.size())
        co_return;
    QPointer<RadioScreen> self = this;
    co_await routes::openAndWait(this, routes::radioPlayer(m_shown, row));
    if (self)
        fokusZurueck();
}

QCoro::Task<void> RadioScreen::hinzufuegen()
{
    QPointer<RadioScreen> self = this;
    co_await routes::openAndWait(this, routes::radioAddStation());
    if (!self)
        co_return;
    rebuild();
    fokusZurueck();
}

// TV mode: the focus goes back into the list, else to the rail. Elsewhere
// it goes into the content only when the control it was on has gone (the
// empty view's button once the first stations came), rather than staying
// wherever the toolkit handed it (the bottom bar).
void RadioScreen::fokusZurueck()
{
    const bool tv = AppSettings::instance().tvMode;
    QPointer<RadioScreen> self(this);
    QTimer::singleShot(0, this, [self, tv] {
        if (!self || !self->isVisible())
            return;
        if (!tv) {
            QWidget *focus = QApplication::focusWidget();
            if (!(focus && self->isAncestorOf(focus) && focus->isVisible()))
                self->enterContent();
            return;
        }
        if (!self->enterContent() && showAndFocusRailHook)
            showAndFocusRailHook(false);
    });
}

QCoro::Task<void> RadioScreen::pruefenNachfragen()
{
    const int count = int(MyRadioStations::instance().fuerProfil(profileId()).size());
    if (count == 0)
        co_return;
    const auto tx = L::of();
    QPointer<RadioScreen> self = this;
    auto *dialog = new AppDialog(this);
    auto *titleRow = new QWidget(dialog);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(titleRow);
    icon->setPixmap(appPixmap(u"health_and_safety", Qt::white, 24, devicePixelRatioF()));
    titleLayout->addWidget(icon);
    QLabel *title = plainLabel(tx->radioCheckTitle(), titleRow);
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(20);
    title->setFont(f);
    titleLayout->addWidget(title, 1);
    dialog->setTitleWidget(titleRow);
    QLabel *text = plainLabel(tx->radioCheckBody(count), dialog);
    text->setWordWrap(true);
    dialog->addContent(text);
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->radioCheckNow(), 1, true, true);
    const std::optional<int> answer = co_await dialog->run();
    if (!self || answer != 1)
        co_return;
    SnackBar::clear(this);
    SnackBar::show(this, tx->radioCheckRunning(), 3000);
    co_await RadioUpkeep::instance().pruefe();
    if (self)
        rebuild();
}

} // namespace vyl
