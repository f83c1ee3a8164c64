/*
 * Builds the detail page of one series once and then keeps its widgets in step with the page's
 * state. The constructor creates the widgets and starts the loads of the details and the cover;
 * the details go to the play session and on to the seasons and episodes. rebuild() is the common
 * way from state (details, session, error, chosen season, trailer key, profile data) to the
 * widgets, so handlers change the state first and call it afterwards. Coroutines hold a QPointer
 * to the page and test it after a wait before they touch the page again.
 */
#include "features/series/series_detail_screen.h"

#include "core/catalogue/shared_load.h"
#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/deferred_tmdb.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_service.h"
#include "core/utils/owned_sleep.h"
#include "core/vod/series_detail_rules.h"
#include "core/xtream/xtream_client.h"
#include "features/series/series_detail_episodes.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/directional_focus.h"
#include "features/shared/film_player_view.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/player_controls.h"
#include "features/shared/snack_bar.h"
#include "features/shared/routes.h"
#include "features/shared/tv_detail_navigation.h"
#include "l10n/app_localizations.h"
#include "player/player_controller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace vyl {

namespace {

using std::chrono::milliseconds;

constexpr double MediaHeightShare = 0.42;
constexpr int CoverDecodeWidth = 500;
// Together with the step length this bounds the wait of startResume: 40 steps of 100 ms, about 4
// seconds.
constexpr int ResumeWaitSteps = 40;
constexpr int ResumeWaitStepMs = 100;
const QColor Amber(0xff, 0xc1, 0x07);
const QColor Amber400(0xff, 0xca, 0x28);
const QColor ErrorRed(0xff, 0x52, 0x52);

// The widgets go later, but hidden at once: until then they would be drawn
// under or over the ones that replace them.
void clearLayout(QLayout *layout)
{
    // takeAt hands the item over to the caller, and deleting an item does not delete its widget,
    // so the two are released separately. Spacings are items without a widget and need only the
    // delete.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    QPalette pal = label->palette();
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(0.7);
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
    return label;
}

QLabel *iconLabel(QStringView name, const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is made for the pixel density of the parent's screen; without a parent a ratio of
    // 1 is used. The label's own size stays in logical pixels.
    label->setPixmap(appPixmap(name, colour, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

namespace {

// What the TMDB lookups start from: the series' name and year.
QCoro::Task<std::optional<TmdbTitle>> titleOf(SeriesItemPtr series)
{
    // The series is a by-value parameter, so the coroutine's frame holds its own pointer and the
    // item lives as long as the lookup runs.
    co_return TmdbTitle{std::nullopt, series->name, series->year};
}

} // namespace

// The base class is constructed before the members, so the title is read from series before the
// pointer is moved into m_series. In the body the parameter is already empty; use m_series there.
SeriesDetailScreen::SeriesDetailScreen(SeriesItemPtr series, bool autoResume, PlayerFactory &players, QWidget *parent)
    : SectionPage(QStringLiteral("series-detail"), series ? series->name : QString(), TitleBar::Label, parent),
      m_series(std::move(series)), m_autoResume(autoResume), m_players(players),
      m_client(std::make_unique<XtreamClient>(AppSettings::instance().xtreamConfig(), this)), m_session(m_series)
{
    // A series is a precondition: the constructor and nearly all that follows dereference m_series
    // without a check.
    Q_ASSERT(m_series);
    setObjectName(QStringLiteral("seriesDetailScreen"));
    // The page counts as one playback while it is open (its player, built
    // below and kept until the page goes, is reported by the player
    // registry): background metadata work waits.
    m_tmdb = new DeferredTmdb({.kind = DeferredTmdb::Kind::series,
                               .catalogueId = m_series->seriesId,
                               .afterPlayback = m_autoResume,
                               .title = [series = m_series] { return titleOf(series); }},
                              this);
    connect(m_tmdb, &DeferredTmdb::ageRatingStored, this, &SeriesDetailScreen::rebuildInfo);
    connect(m_tmdb, &DeferredTmdb::trailerFound, this, [this](const QString &key) {
        m_trailerKey = key;
        rebuild();
    });
    // The order matters: startDetailsLoad needs the loader that buildLoadedPart creates, and
    // loadCover needs the cover label and the scroll area. onPlayerReady and rebuild also touch
    // widgets from buildPage.
    buildPage();
    startDetailsLoad();
    loadCover();
    // The engine may be ready before the view could tell anyone.
    if (m_player->isReady())
        onPlayerReady();
    rebuild();
}

// Takes the player down while the members of the page still exist. The order is: cut the signals
// and callbacks, read the last position, let the session close with it, then finish and delete the
// player.
SeriesDetailScreen::~SeriesDetailScreen()
{
    if (m_player) {
        // Nothing the player publishes from here on reaches this page.
        m_player->disconnect(this);
        // onPlayerReady connects the page to the controller directly, so disconnecting from the
        // view alone would leave position reports coming in.
        if (PlayerController *c = m_player->controller())
            c->disconnect(this);
        // These are stored callbacks, not connections, so disconnect does not reach them. The end
        // and focus handlers capture the page and must not run from finish() below.
        m_player->setProgressSink({});
        m_player->setEndHandler({});
        m_player->setFocusAfterHide({});
        const qint64 pos = m_player->positionMs();
        const qint64 dur = m_player->durationMs();
        // Not while a completed episode is still in its last part: that
        // save would make it unwatched again.
        m_session.close(pos, dur);
        // Position and length were read above, before the player is shut down. The player is
        // deleted here by hand because the cleanup of child widgets would come only in the base
        // class destructor, after this class's members are gone.
        m_player->finish();
        delete m_player;
        m_player = nullptr;
    }
}

// ---- building --------------------------------------------------------------

void SeriesDetailScreen::buildPage()
{
    buildAppBar();
    // The page's one scrolling list.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("seriesDetailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The remote moves between the page's controls; the list itself takes no focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("seriesDetailBody"));
    auto *list = new QVBoxLayout(m_body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    // 1. Cover.
    m_cover = new QLabel(m_body);
    m_cover->setObjectName(QStringLiteral("seriesDetailCover"));
    m_cover->setAlignment(Qt::AlignCenter);
    list->addWidget(m_cover, 0, Qt::AlignHCenter);
    // 2. The player of the current episode, 3. its error.
    list->addWidget(buildPlayer(), 0, Qt::AlignHCenter);
    list->addWidget(buildErrorLine());
    // 4. Name, info row, description or progress, resume, seasons, episodes.
    list->addWidget(buildDescriptionBlock());
    // 5. Cast, 6. space.
    m_castStrip = new CastStrip(m_tmdb->cast(), m_body);
    list->addWidget(m_castStrip);
    // The person is moved into the route, so the page keeps nothing of it.
    connect(m_castStrip, &CastStrip::personChosen, this, [this](PersonPtr person) {
        routes::open(this, routes::person(std::move(person)));
    });
    list->addSpacing(24);
    list->addStretch(1);

    m_scroll->setWidget(m_body);
    // The navigation widget wraps the scroll area and becomes the page's content.
    // layoutForFullscreen switches its keys off while the player fills the page, and eventFilter
    // sends it the Up and Down keys of the season box.
    m_nav = new TvDetailNavigation(m_scroll, true);
    setContent(m_nav);
    // Down from the app bar leads into the content, where enterFirstControl picks the first
    // control that can take focus. It returns false if there is none, as in full screen.
    setTopBarDownEntersContent(true);
    setContentEntry([this] { return enterFirstControl(); });
    // Focus given to the page itself lands on the favourite button, which exists from the start,
    // whatever the loads bring.
    setFocusProxy(m_favButton);
}

// The app bar: the name (the page's title), the favourite star and the
// watch-list mark.
void SeriesDetailScreen::buildAppBar()
{
    m_appBar = topBar();
    m_appBar->setObjectName(QStringLiteral("seriesDetailAppBar"));
    // Icon and tooltip stay empty here; rebuildAppBar sets both from the profile, on each rebuild
    // and after each click.
    m_favButton = makeAppBarAction({}, QString(), QStringLiteral("seriesDetailFavourite"));
    connect(m_favButton, &QToolButton::clicked, this, [this] {
        ProfileManager::instance().toggleFavorite(QStringLiteral("series"), m_series->seriesId);
        rebuildAppBar();
    });
    addAppBarAction(m_favButton);
    m_watchButton = makeAppBarAction({}, QString(), QStringLiteral("seriesDetailWatchList"));
    connect(m_watchButton, &QToolButton::clicked, this, [this] {
        ProfileManager::instance().toggleGemerkt(QStringLiteral("series"), m_series->seriesId);
        rebuildAppBar();
    });
    addAppBarAction(m_watchButton);
}

// The embedded player with the next-episode offer over the picture and the
// skip control in its control bar.
QWidget *SeriesDetailScreen::buildPlayer()
{
    m_player = new FilmPlayerView(m_players, m_body);
    m_player->setObjectName(QStringLiteral("seriesDetailPlayer"));
    m_player->setJumpMs(episodeplay::JumpMs);
    // Stays hidden until the session has a current episode; rebuild() ties the visibility to that.
    m_player->hide();
    // Readiness can be noticed here or by the check in the constructor. The flag lets only the
    // first one through, as a second onPlayerReady would connect the position signal again and
    // handle each report twice.
    connect(m_player, &FilmPlayerView::readyChanged, this, [this](bool ready) {
        if (ready && !m_playerReady)
            onPlayerReady();
    });
    // Once the picture runs, an earlier error is void. The label is hidden directly, without a
    // full rebuild.
    connect(m_player, &FilmPlayerView::playingChanged, this, [this](bool playing) {
        if (playing) {
            m_tmdb->playbackStarted();
            m_session.markPlaying();
            m_error.reset();
            m_errorLabel->hide();
        }
    });
    // An empty message means the error is gone. The raw message is kept in m_error, and rebuild()
    // turns it into the text shown.
    connect(m_player, &FilmPlayerView::errorChanged, this, [this](const QString &message) {
        if (message.isEmpty())
            m_error.reset();
        else
            m_error = message;
        rebuild();
    });
    connect(m_player, &FilmPlayerView::fullscreenChanged, this, [this](bool on) { layoutForFullscreen(on); });
    // stopPlayback ends the session before it stops the player, so in that case there is no
    // current episode here and the block is skipped. Only a stop that came from the view saves the
    // position and cleans up here.
    connect(m_player, &FilmPlayerView::startedChanged, this, [this](bool started) {
        // The view's own stop (its stop button, the exit key in TV mode).
        if (!started && m_session.current()) {
            // The id is taken before the session ends, since the current episode is needed
            // afterwards to put the focus back on its row.
            const int id = m_session.current()->id;
            m_session.beforeStop(m_player->positionMs(), m_player->durationMs());
            m_session.end();
            layoutForFullscreen(false);
            rebuild();
            focusEpisodeRow(id);
        }
    });
    // Progress follows the episode rules of this page, not the view's movie
    // rules: the view gets no progress sink.
    m_player->setEndHandler([this] { onPlaybackEnded(); });
    // Asked for when it is needed, not stored as a pointer, because rebuildResume may replace the
    // button at any time. The result can be null when there is nothing to resume.
    m_player->setFocusAfterHide([this]() -> QWidget * { return resumeButton(); });
    // eventFilter watches for the player's resize and moves the next-episode button along, as that
    // button is placed by hand and not by a layout.
    m_player->installEventFilter(this);

    buildEpisodeControls();
    return m_player;
}

void SeriesDetailScreen::buildEpisodeControls()
{
    auto texts = L::of(this);
    // The next-episode offer over the picture (bottom right).
    m_nextButton = new QPushButton(appIcon(u"skip_next", Qt::white, 24), texts->vsNextEpisode(), m_player);
    m_nextButton->setObjectName(QStringLiteral("naechste-folge"));
    m_nextButton->setFocusPolicy(Qt::StrongFocus);
    m_nextButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: white;"
                                               " border-radius: 20px; padding: 10px 20px; font-weight: bold; }"
                                               "QPushButton:focus { border: 3px solid white; }"));
    // updateNextButton shows the button when the session asks for it, and then also places it,
    // raises it and gives it the focus.
    m_nextButton->hide();
    // Takes the way through finishEpisode, so the session finishes the current episode first and
    // its answer decides between playing the next one and ending playback after the last.
    connect(m_nextButton, &QPushButton::clicked, this, [this] { finishEpisode(true); });

    // The skip control of the control bar: the next episode without
    // marking the current one watched.
    m_skipButton = new QToolButton;
    m_skipButton->setObjectName(QStringLiteral("seriesDetailSkip"));
    m_skipButton->setIcon(appIcon(u"skip_next", Qt::white, 26));
    m_skipButton->setIconSize(QSize(26, 26));
    m_skipButton->setAutoRaise(true);
    m_skipButton->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255, 255, 255, 40);"
                                               " border-radius: 18px; padding: 5px; }"));
    m_skipButton->setToolTip(texts->vsNextEpisode());
    m_skipButton->setFocusPolicy(Qt::StrongFocus);
    // Seek mode is left before the episode is looked up, even when none follows. With no next
    // episode nothing is played; rebuild() hides the control in that case.
    connect(m_skipButton, &QToolButton::clicked, this, [this] {
        m_player->stopSeekMode(false);
        if (EpisodePtr next = nextEpisode())
            playEpisode(next);
    });
    m_player->addControl(m_skipButton);
}

QWidget *SeriesDetailScreen::buildErrorLine()
{
    m_errorLabel = plainLabel(QString(), m_body);
    m_errorLabel->setObjectName(QStringLiteral("seriesDetailError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ErrorRed.name()));
    m_errorLabel->setContentsMargins(16, 12, 16, 0);
    m_errorLabel->hide();
    return m_errorLabel;
}

QWidget *SeriesDetailScreen::buildDescriptionBlock()
{
    m_descriptionBlock = new QWidget(m_body);
    m_descriptionBlock->setObjectName(QStringLiteral("seriesDetailColumn"));
    auto *inner = new QVBoxLayout(m_descriptionBlock);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(0);
    buildHeadline(inner);
    inner->addWidget(buildLoadedPart());
    return m_descriptionBlock;
}

// The name and the info row, shown from the start.
void SeriesDetailScreen::buildHeadline(QVBoxLayout *inner)
{
    QLabel *name = plainLabel(m_series->name, m_descriptionBlock);
    name->setObjectName(QStringLiteral("seriesDetailName"));
    name->setWordWrap(true);
    QFont headline = name->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.8);
    headline.setBold(true);
    name->setFont(headline);
    inner->addWidget(name);
    inner->addSpacing(4);
    m_infoRow = new QWidget(m_descriptionBlock);
    m_infoRow->setObjectName(QStringLiteral("seriesDetailInfo"));
    // rebuildInfo casts this layout back to QHBoxLayout without a check, so its type must not
    // change here alone. The row stays empty until the first rebuild.
    auto *info = new QHBoxLayout(m_infoRow);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);
    inner->addWidget(m_infoRow);
    inner->addSpacing(16);
}

// What the details request brings: until it has ended the loading state,
// after it (also when it failed) the description, trailer, resume row,
// seasons and episodes.
QWidget *SeriesDetailScreen::buildLoadedPart()
{
    auto *part = new QWidget(m_descriptionBlock);
    part->setObjectName(QStringLiteral("seriesDetailLoaded"));
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // All four parts are created right away, before any details exist, so rebuild() can fill and
    // hide them at any time without testing for null pointers.
    buildDescription(column);
    buildTrailerAndResume(column);
    buildSeasonRow(column);
    buildEpisodeList(column);
    auto *view = new LoadView(part, m_descriptionBlock);
    view->setObjectName(QStringLiteral("seriesDetailLoading"));
    m_detailsLoader = new PageLoader(view, this);
    return view;
}

void SeriesDetailScreen::buildDescription(QVBoxLayout *inner)
{
    m_description = plainLabel(QString(), m_descriptionBlock);
    m_description->setObjectName(QStringLiteral("seriesDetailPlot"));
    m_description->setWordWrap(true);
    QFont bodyLarge = m_description->font();
    bodyLarge.setPointSizeF(bodyLarge.pointSizeF() * 1.1);
    m_description->setFont(bodyLarge);
    inner->addWidget(m_description);
    inner->addSpacing(20);
}

void SeriesDetailScreen::buildTrailerAndResume(QVBoxLayout *inner)
{
    auto texts = L::of(this);
    m_trailer = new QPushButton(appIcon(u"ondemand_video", palette().color(QPalette::ButtonText), 20),
                                texts->vsWatchTrailer(), m_descriptionBlock);
    m_trailer->setObjectName(QStringLiteral("seriesDetailTrailer"));
    m_trailer->setFocusPolicy(Qt::StrongFocus);
    connect(m_trailer, &QPushButton::clicked, this, [this] {
        // The key is read at the click, so the trailer found last is the one that opens.
        if (m_trailerKey)
            routes::open(this, routes::trailer(m_series->name, *m_trailerKey));
    });
    inner->addWidget(new FocusRing(m_trailer, m_descriptionBlock), 0, Qt::AlignLeft);
    inner->addSpacing(12);

    m_resumeRow = new QWidget(m_descriptionBlock);
    m_resumeRow->setObjectName(QStringLiteral("seriesDetailResume"));
    // Left empty here; rebuildResume fills it and relies on the layout being a QHBoxLayout.
    auto *resume = new QHBoxLayout(m_resumeRow);
    resume->setContentsMargins(0, 0, 0, 12);
    resume->setSpacing(12);
    inner->addWidget(m_resumeRow);

}

void SeriesDetailScreen::buildSeasonRow(QVBoxLayout *inner)
{
    auto texts = L::of(this);
    m_seasonRow = new QWidget(m_descriptionBlock);
    m_seasonRow->setObjectName(QStringLiteral("seriesDetailSeasons"));
    auto *seasons = new QHBoxLayout(m_seasonRow);
    seasons->setContentsMargins(0, 0, 0, 4);
    seasons->setSpacing(12);
    QLabel *seasonTitle = plainLabel(texts->vsSeason(), m_seasonRow);
    QFont medium = seasonTitle->font();
    medium.setPointSizeF(medium.pointSizeF() * 1.15);
    medium.setBold(true);
    seasonTitle->setFont(medium);
    seasons->addWidget(seasonTitle);
    m_seasonBox = new QComboBox(m_seasonRow);
    m_seasonBox->setObjectName(QStringLiteral("seriesDetailSeasonBox"));
    m_seasonBox->setFocusPolicy(Qt::StrongFocus);
    // Up and Down would otherwise change the season inside the closed box. eventFilter takes these
    // keys first and passes them to the page's navigation.
    m_seasonBox->installEventFilter(this);
    m_seasonBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is sent for a choice by the user and not when rebuildSeasons sets the index, so a
    // rebuild cannot start another one through here. The season number travels as item data, since
    // the position in the box is not the number.
    connect(m_seasonBox, &QComboBox::activated, this, [this](int index) {
        const QVariant season = m_seasonBox->itemData(index);
        if (season.isValid())
            chooseSeason(season.toInt());
    });
    seasons->addWidget(new FocusRing(m_seasonBox, m_seasonRow));
    seasons->addStretch(1);
    buildDownloadMenu();
    seasons->addWidget(new FocusRing(m_downloadMenu, m_seasonRow));
    inner->addWidget(m_seasonRow);

}

void SeriesDetailScreen::buildDownloadMenu()
{
    auto texts = L::of(this);
    m_downloadMenu = new QToolButton(m_seasonRow);
    m_downloadMenu->setObjectName(QStringLiteral("seriesDetailDownloadMenu"));
    m_downloadMenu->setIcon(appIcon(u"download", palette().color(QPalette::ButtonText), 24));
    m_downloadMenu->setToolTip(texts->vsDownload());
    m_downloadMenu->setAutoRaise(true);
    m_downloadMenu->setPopupMode(QToolButton::InstantPopup);
    m_downloadMenu->setFocusPolicy(Qt::StrongFocus);
    auto *menu = new QMenu(m_downloadMenu);
    menu->setObjectName(QStringLiteral("seriesDetailDownloadEntries"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 6px 16px; }"));
    QAction *season = menu->addAction(texts->vsDownloadThisSeason());
    season->setData(QStringLiteral("season"));
    // The two entries differ only in the episodes they collect; both end in downloadEpisodes.
    connect(season, &QAction::triggered, this, &SeriesDetailScreen::downloadSeason);
    QAction *all = menu->addAction(texts->vsDownloadWholeSeries());
    all->setData(QStringLiteral("all"));
    connect(all, &QAction::triggered, this, &SeriesDetailScreen::downloadSeries);
    m_downloadMenu->setMenu(menu);
}

void SeriesDetailScreen::buildEpisodeList(QVBoxLayout *inner)
{
    auto texts = L::of(this);
    m_noEpisodes = plainLabel(texts->vsNoEpisodes(), m_descriptionBlock);
    m_noEpisodes->setObjectName(QStringLiteral("seriesDetailNoEpisodes"));
    inner->addWidget(m_noEpisodes);

    m_episodes = new SeriesEpisodeModel(this);
    m_episodeList = new QListView(m_descriptionBlock);
    m_episodeList->setObjectName(QStringLiteral("seriesDetailEpisodes"));
    // The view gets its selection model here, so the connection to selectionModel() further down
    // must come after this call. Setting another model later would leave that connection on the
    // old one.
    m_episodeList->setModel(m_episodes);
    m_episodeList->setItemDelegate(new SeriesEpisodeDelegate(m_episodeList));
    // Holds because the delegate's sizeHint is the same for every row; the view may then measure
    // one row and apply it to all.
    m_episodeList->setUniformItemSizes(true);
    m_episodeList->setFrameShape(QFrame::NoFrame);
    m_episodeList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The list is made as tall as its rows in rebuildEpisodes and the page scrolls instead, so it
    // needs no bars of its own.
    m_episodeList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_episodeList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are not selected, but the current index still moves with the keys; the delegate draws
    // its ring from the focus state.
    m_episodeList->setSelectionMode(QAbstractItemView::NoSelection);
    m_episodeList->setMouseTracking(true);
    m_episodeList->setFocusPolicy(Qt::StrongFocus);
    m_episodeList->installEventFilter(this);
    connect(m_episodeList, &QListView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    // Only a move made while the list has the focus scrolls the page. A current index set or
    // dropped from code, as in a model reset, leaves the page where the user has it.
    connect(m_episodeList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (m_episodeList->hasFocus())
            revealEpisodeRow();
    });
    inner->addWidget(m_episodeList);
}

// Brings the whole page in line with its state and may be called as often as needed. The costly
// parts guard themselves: rebuildInfo and rebuildResume compare with what they showed last, and
// setRows keeps the rows of the same episodes.
void SeriesDetailScreen::rebuild()
{
    rebuildAppBar();
    rebuildInfo();
    auto texts = L::of(this);
    setPlainText(m_description, seriesdetail::description(*texts, m_details, *m_series));
    // The trailer button sits in its focus ring.
    m_trailer->parentWidget()->setVisible(m_detailsDone && m_trailerKey.has_value());
    // The error stays in m_error during full screen and is only hidden, so it appears when the
    // page returns to its normal layout.
    m_errorLabel->setVisible(m_error.has_value() && !m_fullscreen);
    if (m_error)
        setPlainText(m_errorLabel, texts->libplayerError(*m_error));
    rebuildResume();
    rebuildSeasons();
    rebuildEpisodes();
    m_player->setVisible(m_session.current() != nullptr);
    m_skipButton->setVisible(nextEpisode() != nullptr);
    updateNextButton();
    // In full screen layoutForFullscreen and resizeEvent size the player to the whole page, so the
    // embedded sizes must not be applied over that.
    if (!m_fullscreen) {
        // The cover and the player share at most 42 % of the window height.
        const int maxHeight = int((window() ? window()->height() : height()) * MediaHeightShare);
        // A window 1000 high gives 420. One only 250 high would give 105, so the cover stops at
        // 120.
        m_cover->setFixedHeight(std::max(120, maxHeight));
        if (m_session.current()) {
            // The player keeps 16:9 unless the page is too narrow. At a height of 420 it wants 420
            // * 16 / 9 = 746 in width; a viewport of 600 limits it to 600 at the same height. The
            // lower limits are 180 high and, for the viewport's share, 320 wide.
            const int h = std::max(180, maxHeight);
            m_player->setFixedSize(std::min(std::max(320, m_scroll->viewport()->width()), h * 16 / 9), h);
        }
    }
    settleLayout();
}

// The page's list is built of nested parts (the body holds the column,
// which holds the loading view, which holds the seasons and the rows), and
// each part lays out its children one pass of the event loop after the part
// inside it changed. A change deep inside (the rows of a longer season, the
// episodes arriving, the player appearing) would reach the body passes
// later, and every frame drawn in between shows the parts below (the cast
// or its note) over the grown one. So the parts are laid out at once, from
// the innermost out, and the body takes its new height before the next
// frame.
void SeriesDetailScreen::settleLayout()
{
    if (!m_body->isVisible())
        return; // laid out when shown
    std::vector<std::pair<int, QLayout *>> layouts;
    for (QWidget *w : m_body->findChildren<QWidget *>()) {
        // isHidden tests the widget's own flag, not its ancestors. Parts hidden on purpose take no
        // room and are left out, as are widgets without a layout.
        if (!w->layout() || w->isHidden())
            continue;
        // The depth counts the steps up to the body, so a direct child of the body has 1 and a
        // widget inside that child has 2.
        int depth = 0;
        for (QWidget *p = w; p && p != m_body; p = p->parentWidget())
            ++depth;
        layouts.emplace_back(depth, w->layout());
    }
    // Deepest first: a parent's layout must see the new size hints of its children, or it would
    // settle on the old heights. Layouts of equal depth do not depend on each other.
    std::stable_sort(layouts.begin(), layouts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[depth, layout] : layouts)
        layout->activate();
    // findChildren does not return the body itself, so its layout is still to do, and it has to be
    // last.
    m_body->layout()->activate();
    // The scroll area sizes its body anew (its height for the width).
    m_scroll->setWidgetResizable(true);
}

void SeriesDetailScreen::rebuildAppBar()
{
    const ProfileManager &pm = ProfileManager::instance();
    auto texts = L::of(this);
    // Both marks are read back from the profile and not remembered in the page, so the icons show
    // what was really stored after a toggle.
    const bool fav = pm.isFavorite(QStringLiteral("series"), m_series->seriesId);
    m_favButton->setIcon(fav ? appIcon(u"star", Amber, 24)
                             : appIcon(u"star_border", palette().color(QPalette::ButtonText), 24));
    m_favButton->setToolTip(texts->liveFavorite());
    const bool kept = pm.isGemerkt(QStringLiteral("series"), m_series->seriesId);
    m_watchButton->setIcon(kept ? appIcon(u"bookmark", palette().color(QPalette::Highlight), 24)
                                : appIcon(u"bookmark_border", palette().color(QPalette::ButtonText), 24));
    m_watchButton->setToolTip(kept ? texts->gemNichtMehrMerken() : texts->gemMerken());
}

// The row is built again only when what it shows changed (every rebuild of
// the page would otherwise replace its widgets and move the page under it).
void SeriesDetailScreen::rebuildInfo()
{
    auto texts = L::of(this);
    const QString release = seriesdetail::releaseLabel(*texts, m_details, *m_series);
    // A run time of zero or less counts as unknown and is left out, as is such a rating below.
    const std::optional<int> runTime =
        m_details && m_details->episodeRunTime && *m_details->episodeRunTime > 0 ? m_details->episodeRunTime
                                                                                  : std::nullopt;
    const std::optional<int> fsk = FskCache::instance().seriesFsk(m_series->seriesId);
    const std::optional<double> rating =
        m_details && m_details->rating && *m_details->rating > 0 ? m_details->rating : std::nullopt;
    // These four texts are the key for the comparison as well as what is shown, each in a fixed
    // place: release, run time, age rating, rating. A missing value is an empty string. A rating
    // moving from 7.46 to 7.48 reads 7.5 both times and rebuilds nothing.
    const QStringList shown{release, runTime ? texts->vsMinutesPerEpisode(*runTime) : QString(),
                            fsk ? QString::number(*fsk) : QString(),
                            rating ? QString::number(*rating, 'f', 1) : QString()};
    if (shown == m_infoShown)
        return;
    m_infoShown = shown;
    auto *row = static_cast<QHBoxLayout *>(m_infoRow->layout());
    clearLayout(row);
    // The release label is added even when its text is empty; the other three parts appear only
    // with a value.
    row->addWidget(mutedLabel(release, m_infoRow));
    if (runTime) {
        row->addSpacing(12);
        row->addWidget(iconLabel(u"schedule", palette().color(QPalette::WindowText), 15, m_infoRow));
        row->addSpacing(3);
        row->addWidget(plainLabel(shown[1], m_infoRow));
    }
    if (fsk) {
        row->addSpacing(14);
        row->addWidget(new FskBadge(fsk, 24, m_infoRow));
    }
    if (rating) {
        row->addSpacing(14);
        row->addWidget(iconLabel(u"star", Amber400, 16, m_infoRow));
        row->addSpacing(2);
        row->addWidget(plainLabel(shown[3], m_infoRow));
    }
    row->addStretch(1);
    // An age rating that arrives late calls this method directly, without rebuild(), so the row
    // has to settle the layout itself.
    settleLayout();
}

std::optional<int> SeriesDetailScreen::shownSeason() const
{
    // The chosen season is only a wish: seriesdetail::shownSeason settles which one is shown from
    // the details. Without details there is no season, so a value here also means that m_details
    // is set.
    return m_details ? seriesdetail::shownSeason(*m_details, m_selectedSeason) : std::nullopt;
}

void SeriesDetailScreen::rebuildSeasons()
{
    const QList<int> numbers = m_details ? seriesdetail::seasonNumbers(*m_details) : QList<int>();
    const bool any = !numbers.isEmpty();
    m_seasonRow->setVisible(any);
    // The note about missing episodes waits for the end of the load; before that an empty list
    // only means that nothing has arrived. A failed load also sets m_detailsDone and so shows the
    // note.
    m_noEpisodes->setVisible(m_detailsDone && !any);
    m_episodeList->setVisible(any);
    if (!any)
        return;
    auto texts = L::of(this);
    // Clearing and refilling the box moves its current index several times; the blocker keeps the
    // box's signals quiet until the method returns.
    const QSignalBlocker block(m_seasonBox);
    m_seasonBox->clear();
    for (int n : numbers)
        m_seasonBox->addItem(texts->vsSeasonWithCount(n, int(m_details->season(n).size())), n);
    // The index is looked up by the season number stored with the item, since seasons need not
    // start at 1 or be without gaps. shownSeason() must have a value here, which the check for an
    // empty list above stands for.
    m_seasonBox->setCurrentIndex(m_seasonBox->findData(*shownSeason()));
}

void SeriesDetailScreen::rebuildEpisodes()
{
    const auto season = shownSeason();
    // Without a season the model is emptied. The list's height is left alone, as rebuildSeasons
    // has already hidden the list when there are no seasons.
    if (!season) {
        m_episodes->setRows({});
        return;
    }
    const ProfileManager &pm = ProfileManager::instance();
    auto texts = L::of(this);
    QList<SeriesEpisodeRow> rows;
    for (const EpisodePtr &ep : m_details->season(*season)) {
        SeriesEpisodeRow row;
        row.episode = ep;
        row.subtitle = seriesdetail::episodeSubtitle(*texts, *ep, pm.episodeProgressFor(ep->id));
        // The running episode is marked as current even if it was finished before. A row that is
        // neither keeps the default mark, Play.
        if (m_session.current() && m_session.current()->id == ep->id)
            row.mark = SeriesEpisodeRow::Mark::Current;
        else if (pm.episodeFinished(ep->id))
            row.mark = SeriesEpisodeRow::Mark::Watched;
        rows.append(std::move(row));
    }
    // The rows are passed as a copy, because their number is needed again for the height below.
    // Without a reset the existing button widgets stay attached to their rows.
    if (m_episodes->setRows(rows)) {
        // New episodes: each row gets its download and external-player buttons.
        for (int i = 0; i < m_episodes->rowCount(); ++i)
            m_episodeList->setIndexWidget(m_episodes->index(i), buildEpisodeButtons(m_episodes->episodeAt(i)));
    }
    // Ten rows give 10 * 64 + 4 = 644. An empty list still keeps the height of one row, 68.
    m_episodeList->setFixedHeight(std::max(1, int(rows.size())) * SeriesEpisodeDelegate::RowHeight + 4);
}

// The trailing buttons of an episode row: its download and the external
// player from its unfinished position.
QWidget *SeriesDetailScreen::buildEpisodeButtons(const EpisodePtr &ep)
{
    auto texts = L::of(this);
    // Neither this widget nor the holder gets a lasting parent here: the holder's layout adopts
    // this one, and setIndexWidget hands the holder to the view, which then owns both.
    auto *trailing = new QWidget;
    auto *tl = new QHBoxLayout(trailing);
    tl->setContentsMargins(0, 0, 8, 0);
    tl->setSpacing(4);
    tl->addStretch(1);
    auto *download = new QToolButton(trailing);
    download->setObjectName(QStringLiteral("seriesDetailDownloadEpisode"));
    download->setIcon(appIcon(u"download", palette().color(QPalette::ButtonText), 20));
    download->setToolTip(texts->vsDownloadEpisode());
    download->setAutoRaise(true);
    download->setFocusPolicy(Qt::StrongFocus);
    // The episode is captured by value, so the button keeps its episode alive even after the
    // details are replaced.
    connect(download, &QToolButton::clicked, this,
            [this, ep] { downloadEpisodes({ep}, L::of(this)->vsEpisodeSingular()); });
    tl->addWidget(download);
    const auto progress = ProfileManager::instance().episodeProgressFor(ep->id);
    tl->addWidget(new ExternerPlayerKnopf(true, ep->url,
                                          seriesdetail::episodeCode(m_series->name, ep->season, ep->episodeNum),
                                          milliseconds(progress ? progress->pos : 0), trailing));
    // The same width that the delegate leaves free in paint(); if the two differed, the buttons
    // would cover the state symbol or leave a gap.
    trailing->setFixedWidth(SeriesEpisodeDelegate::TrailingWidth);
    // The view stretches an index widget over the whole row. The holder takes that width and its
    // stretch pushes the fixed block of buttons to the trailing end.
    auto *holder = new QWidget;
    auto *hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addStretch(1);
    hl->addWidget(trailing);
    // The holder lies over the painted row, so it must let the delegate's drawing show through.
    holder->setAttribute(Qt::WA_TranslucentBackground);
    return holder;
}

void SeriesDetailScreen::rebuildResume()
{
    std::optional<seriesdetail::ResumeRow> row;
    if (m_details) {
        const ProfileManager &pm = ProfileManager::instance();
        const auto resume = pm.seriesResumeFor(m_series->seriesId, m_series->name, m_series->year);
        // The id of the running episode goes into the decision as well, so seriesdetail::resumeRow
        // can take it into account.
        std::optional<int> current;
        if (m_session.current())
            current = m_session.current()->id;
        row = seriesdetail::resumeRow(*m_details, resume, current,
                                      resume ? pm.episodeProgressFor(int(resume->episodeId)) : std::nullopt);
    }
    auto *layout = static_cast<QHBoxLayout *>(m_resumeRow->layout());
    const bool anySeason = m_details && !m_details->episodes.isEmpty();
    if (!row || !anySeason) {
        // m_resumeShownFor tells whether the row holds widgets and for which episode. Resetting it
        // makes the next resume row be built anew, even for the same episode.
        if (m_resumeShownFor) {
            clearLayout(layout);
            m_resumeShownFor.reset();
        }
        m_resumeRow->hide();
        return;
    }
    const QString label = seriesdetail::resumeLabel(*L::of(this), *row);
    // The widgets are replaced only for another episode or another label, so the button keeps its
    // focus through the many other rebuilds. An empty m_resumeShownFor differs from any id, which
    // covers the first time.
    if (m_resumeShownFor != row->episode->id || m_resumeShownLabel != label) {
        clearLayout(layout);
        auto *button = new QPushButton(appIcon(u"play_circle_outline", palette().color(QPalette::ButtonText), 22),
                                       label, m_resumeRow);
        button->setObjectName(QStringLiteral("seriesDetailResumeButton"));
        button->setFocusPolicy(Qt::StrongFocus);
        // The label's length is ignored for the width, so a long episode title cannot widen the
        // page; the tooltip carries the full text.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setToolTip(label);
        const EpisodePtr ep = row->episode;
        connect(button, &QPushButton::clicked, this, [this, ep] {
            // Set before playEpisode, whose rebuild then already shows the season of the episode
            // that starts.
            m_selectedSeason = ep->season;
            playEpisode(ep);
        });
        layout->addWidget(new FocusRing(button, m_resumeRow), 1);
        const auto resume =
            ProfileManager::instance().seriesResumeFor(m_series->seriesId, m_series->name, m_series->year);
        layout->addWidget(new ExternerPlayerKnopf(
            false, ep->url, seriesdetail::episodeCode(m_series->name, resume->season, resume->episodeNum),
            milliseconds(row->positionMs), m_resumeRow));
        m_resumeShownFor = row->episode->id;
        m_resumeShownLabel = label;
    }
    // playEpisode does nothing before the player is ready, so the button is disabled until then;
    // onPlayerReady triggers the rebuild that enables it.
    if (QAbstractButton *button = resumeButton())
        button->setEnabled(m_playerReady);
    m_resumeRow->show();
}

QAbstractButton *SeriesDetailScreen::resumeButton() const
{
    // Visibility alone would not do: rebuildResume asks for the button before it shows the row,
    // and a row on a page not yet shown is not visible either.
    return m_resumeRow->isVisible() || m_resumeShownFor
               ? m_resumeRow->findChild<QAbstractButton *>(QStringLiteral("seriesDetailResumeButton"))
               : nullptr;
}

QAbstractButton *SeriesDetailScreen::nextEpisodeButton() const
{
    return m_nextButton;
}

QAbstractButton *SeriesDetailScreen::trailerButton() const
{
    return m_trailer;
}

void SeriesDetailScreen::loadCover()
{
    // Keeps the decoded image in m_coverImage, so that resizeEvent can paint it again at another
    // size without loading it anew.
    const auto paintBox = [this](const QImage &image) {
        m_coverImage = image;
        paintCover();
    };
    m_cover->setMinimumWidth(320);
    m_cover->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No address, no request: the dark placeholder stays for good.
    if (m_series->cover.isEmpty()) {
        paintBox(QImage());
        return;
    }
    paintBox(QImage()); // until the image is there
    QPointer<SeriesDetailScreen> self = this;
    // The lambda captures nothing and takes all it needs as parameters, because those are kept in
    // the coroutine's frame, whereas the lambda itself is gone when loadCover returns. The paint
    // function does hold the page, hence the test of self before it is called.
    auto load = [](QPointer<SeriesDetailScreen> self, QString url,
                   std::function<void(const QImage &)> paint) -> QCoro::Task<void> {
        const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(CoverDecodeWidth, 4096));
        if (self)
            paint(image);
    };
    load(self, m_series->cover, paintBox);
}

void SeriesDetailScreen::paintCover()
{
    if (m_coverImage.isNull()) {
        m_cover->setPixmap(QPixmap());
        m_cover->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 66);"));
        return;
    }
    m_cover->setStyleSheet(QStringLiteral("background: black;"));
    // Before the first layout a side may be 0, and a pixmap cannot usefully be scaled to nothing,
    // so at least 1 is used.
    const QSize box(std::max(1, m_scroll->viewport()->width()), std::max(1, m_cover->height()));
    // Always scaled from the decoded image, so repeated resizing does not blur it further. An
    // image of 500 x 750 in a box of 900 x 420 becomes 280 x 420, centred on black.
    m_cover->setPixmap(QPixmap::fromImage(m_coverImage).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SeriesDetailScreen::resizeEvent(QResizeEvent *event)
{
    SectionPage::resizeEvent(event);
    // In full screen only the player follows the new size; leaving full screen runs a rebuild
    // through layoutForFullscreen.
    if (m_fullscreen) {
        m_player->setFixedSize(size());
        return;
    }
    // rebuild() comes first because it sets the cover's height, which paintCover then reads for
    // its box.
    rebuild();
    paintCover();
}

// ---- loading ---------------------------------------------------------------

// A failed request is no error of the page: it goes on with the series'
// own plot and no episodes, without a message or a retry.
void SeriesDetailScreen::startDetailsLoad()
{
    // The request gets the client and the id as plain values, so it does not reach into the page.
    // The client belongs to the page through m_client.
    const XtreamClient *client = m_client.get();
    const int seriesId = m_series->seriesId;
    m_detailsLoader->setLoad<std::optional<SeriesDetails>>(
        [client, seriesId](QObject *) { return valueOrNone(client->getSeriesDetails(seriesId)); },
        [this](std::optional<SeriesDetails> details) { applyDetails(std::move(details)); });
    m_detailsLoader->start();
}

// Runs at the end of the load, with or without details. The session gets them before the rebuild,
// because rebuild() asks it for the next episode.
void SeriesDetailScreen::applyDetails(std::optional<SeriesDetails> details)
{
    m_details = std::move(details);
    m_session.setDetails(m_details);
    m_detailsDone = true;
    rebuild();
    // Resuming waits for the details, as the stored position names an episode that has to be found
    // in them.
    if (m_autoResume && m_details)
        startResume();
}

QCoro::Task<void> SeriesDetailScreen::startResume()
{
    QPointer<SeriesDetailScreen> self = this;
    // Looked up once and kept as a local copy, so the season used after the wait is the one that
    // belongs to the episode found below.
    const auto resume = ProfileManager::instance().seriesResumeFor(m_series->seriesId, m_series->name, m_series->year);
    if (!resume || !m_details)
        co_return;
    const EpisodePtr episode = seriesdetail::resumeEpisode(*m_details, *resume);
    if (!episode)
        co_return;
    // The details may arrive before the player is ready. If it is still not ready when the steps
    // run out, playEpisode returns without starting anything, and the resume button remains for
    // later.
    for (int i = 0; i < ResumeWaitSteps && !m_playerReady; ++i) {
        // The page can be closed during each of these waits, so self is tested every time before
        // m_playerReady is read again.
        co_await ownedSleep(this, ResumeWaitStepMs);
        if (!self)
            co_return;
    }
    m_selectedSeason = resume->season;
    playEpisode(episode);
}

// ---- seasons and downloads -------------------------------------------------

void SeriesDetailScreen::chooseSeason(int season)
{
    // The rows of the new season are in the model when this returns; focusEpisodeRow depends on
    // that and looks up its row right afterwards.
    m_selectedSeason = season;
    rebuild();
}

void SeriesDetailScreen::downloadSeason()
{
    // Downloads the season that is on show, which is not always the one stored in
    // m_selectedSeason: that may still be unset.
    const auto season = shownSeason();
    if (!season)
        return;
    downloadEpisodes(m_details->season(*season), L::of(this)->vsSeasonNumber(*season));
}

void SeriesDetailScreen::downloadSeries()
{
    if (m_details)
        downloadEpisodes(seriesdetail::allEpisodes(*m_details), L::of(this)->vsCompleteSeries());
}

void SeriesDetailScreen::downloadEpisodes(EpisodeList episodes, QString what)
{
    // Nothing to download means no request and no notice.
    if (episodes.isEmpty())
        return;
    startDownload(seriesdetail::downloadRecords(episodes, m_series->name), std::move(what));
}

// Starts the downloads and reports the outcome at most once: a notice as soon as a new task turns
// up, or the reason when the start fails before that. The shared state is held by both the
// coroutine and the signal handler, since either may need it last.
QCoro::Task<void> SeriesDetailScreen::startDownload(QList<EpisodeDownload> records, QString what)
{
    QPointer<SeriesDetailScreen> self = this;
    RecordingService &service = RecordingService::instance();
    // The notice waits for the first task: a download that fails before it
    // has any (no recordings folder) shows why instead.
    auto known = std::make_shared<QList<RecordingTaskPtr>>(service.tasks());
    auto reported = std::make_shared<bool>(false);
    // Count and notice are worked out before the wait: the records are moved into the service
    // below, and the page may be gone afterwards.
    const int count = int(records.size());
    const QString notice = seriesdetail::downloadNotice(*L::of(this), what, count);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&service, &RecordingService::tasksChanged, this, [=, this, &service] {
        if (*reported)
            return;
        // Tasks are compared with the list taken before the start. With three known tasks a change
        // to one of them says nothing; a fourth one brings the notice and ends the watch.
        for (const RecordingTaskPtr &task : service.tasks())
            if (!known->contains(task)) {
                *reported = true;
                SnackBar::show(this, notice);
                QObject::disconnect(*connection);
                return;
            }
    });
    try {
        co_await service.startSeriesDownload(
            m_series->cover.isEmpty() ? std::nullopt : std::optional<QString>(m_series->cover), std::move(records),
            FskCache::instance().seriesFsk(m_series->seriesId), m_series->name);
    } catch (const std::exception &e) {
        // The watch ends before the failure is shown, so a later change of the tasks cannot add
        // the success notice to it.
        QObject::disconnect(*connection);
        // After the wait the page is reached only through self. If the notice is already out, the
        // failure stays silent here.
        if (self && !*reported) {
            *reported = true;
            SnackBar::show(self, L::of(self)->liveRecordingStartFailed(QString::fromUtf8(e.what())));
        }
    }
    // Reached on success as well, also when no new task ever showed up. Ending a connection that
    // is already gone does nothing, so the earlier disconnects do no harm.
    QObject::disconnect(*connection);
}

} // namespace vyl
