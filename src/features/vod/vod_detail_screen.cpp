/*
 * Runs the page of one movie: details, variants, cast, trailer, download and a player that moves
 * between a slot in the page and the full page. The widgets are built first; then independent
 * loads start and write their results into them as they end. Two items drive the rest: m_item is
 * the movie the page was opened for and m_active the variant being played or downloaded. State
 * changes mostly end in refresh(), which sets the controls anew from profile, player and download
 * state. Coroutines test a QPointer to the page after waiting, since it may be closed meanwhile.
 */
#include "features/vod/vod_detail_screen.h"

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/images/image_loader.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/deferred_tmdb.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/file_player_rules.h"
#include "core/recording/recording_service.h"
#include "core/utils/clock.h"
#include "core/vod/film_playback_rules.h"
#include "core/vod/movie_detail_rules.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/film_player_view.h"
#include "features/shared/flow_layout.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/page_navigator.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/player_controls.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_detail_navigation.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Amber marks a set favourite and the rating; ErrorRed colours the player's error line and the
// stop symbol of a running download.
const QColor Amber(0xff, 0xc1, 0x07);
const QColor ErrorRed(0xff, 0x52, 0x52);

// A 16:9 box at most 42 % of the window high.
class WideBox : public QWidget {
public:
    explicit WideBox(QWidget *parent = nullptr) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // In a 720 pixel high window the limit is 302, so the width is at most 302 * 16 / 9 = 536 and
    // the height 536 * 9 / 16 = 301. With a parent 400 wide the width limit wins: 368 x 207. The
    // 32 pixels are the left and right margins of the page's column, and 160 is the least width.
    QSize sizeHint() const override
    {
        const QWidget *w = window();
        const int maxHeight = int((w ? w->height() : 720) * 0.42);
        const int available = parentWidget() ? parentWidget()->width() - 32 : 1280;
        const int width = std::max(160, std::min(available, maxHeight * 16 / 9));
        return {width, width * 9 / 16};
    }
};

// What the TMDB lookups start from: the movie's details.
QCoro::Task<std::optional<TmdbTitle>> titleOf(SharedLoad<VodItemPtr> load)
{
    // load is taken by value and so lives in the coroutine frame during the wait. A null result
    // means there is no title to look up, and a failed load passes its exception on to the
    // awaiting caller.
    const VodItemPtr details = co_await load.result();
    if (!details)
        co_return std::nullopt;
    co_return TmdbTitle{details->tmdbId, details->name, details->year};
}

QToolButton *barButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(26, 26));
    // A tool button takes focus by Tab alone by default; this adds focus by click.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// The widgets come before the loads because a coroutine runs at once up to its first wait, and the
// results are written into those widgets.
VodDetailScreen::VodDetailScreen(VodItemPtr item, bool autoplay, QHash<QString, QString> categoryNames,
                                 PlayerFactory &players, QWidget *parent)
    : SectionPage(QStringLiteral("vod-detail"), item->name, TitleBar::Label, parent), m_item(item), m_active(item),
      m_autoplay(autoplay), m_categoryNames(std::move(categoryNames)), m_players(players)
{
    // The page's player counts at the workload gate for as long as the page
    // is open (the player registry reports it), whether the movie plays or not.
    m_client = std::make_unique<XtreamClient>(AppSettings::instance().xtreamConfig(), this);
    buildPage();

    // One request serves three readers: the plot loader, the title lookup for TMDB and the
    // download, which wants the running time. It has to be set before startDetailsLoad() and
    // startMetadata() copy it.
    m_detailsLoad = SharedLoad<VodItemPtr>(m_client->getVodDetails(m_item));
    startDetailsLoad();
    startMetadata();
    loadVariants();
    loadPoster();

    // A download of this movie that already runs is shown, not doubled.
    for (const auto &task : RecordingService::instance().tasks())
        if (task->type() == RecordingType::vod && task->isRunning() && task->title() == m_active->name) {
            adoptDownload(task);
            break;
        }

    // The first complete fill of icons, texts and visibility, done once the download state is
    // known.
    refresh();
    startPlayerFocusOrAutoplay();
}

// The deferred TMDB work (cast, age rating, trailer) and the cast strip,
// which sits below the details, above the closing space.
void VodDetailScreen::startMetadata()
{
    // The title callback keeps its own copy of the shared load, so it does not reach into the page
    // when it is called.
    SharedLoad<VodItemPtr> details = m_detailsLoad;
    m_tmdb = new DeferredTmdb({.kind = DeferredTmdb::Kind::movie,
                               .catalogueId = m_item->streamId,
                               .afterPlayback = m_autoplay,
                               .title = [details] { return titleOf(details); }},
                              this);
    connect(m_tmdb, &DeferredTmdb::workStarted, this, &VodDetailScreen::metadataWorkStarted);
    connect(m_tmdb, &DeferredTmdb::ageRatingStored, this, &VodDetailScreen::refreshDetails);
    connect(m_tmdb, &DeferredTmdb::trailerFound, this, [this](const QString &key) {
        m_trailerKey = key;
        refresh();
    });
    m_cast = new CastStrip(m_tmdb->cast());
    auto *bodyColumn = static_cast<QVBoxLayout *>(m_scroll->widget()->layout());
    // The column ends with a spacing and a stretch, each counting as one item. With 11 items the
    // strip goes in at index 9, right after the plot; more closing items in buildPage() would need
    // another offset.
    bodyColumn->insertWidget(bodyColumn->count() - 2, m_cast);
    connect(m_cast, &CastStrip::personChosen, this, [this](PersonPtr person) {
        routes::open(this, routes::person(person));
    });
    // Started after the connections above, so that signals sent while starting are not lost.
    m_tmdb->start();
}

// Autoplay starts as soon as the player is ready; otherwise in TV mode
// Play takes the focus after the first frame.
void VodDetailScreen::startPlayerFocusOrAutoplay()
{
    if (AppSettings::instance().tvMode && !m_autoplay) {
        QPointer<VodDetailScreen> self = this;
        // By the time the event loop gets here the film may already have been started, and the
        // focus must then stay with the player.
        QTimer::singleShot(0, this, [self] {
            if (self && !self->m_player->isStarted())
                self->m_playButton->setFocus(Qt::OtherFocusReason);
        });
    }
    if (!m_autoplay)
        return;
    // A player that is ready already may send no further readyChanged, so that case is handled
    // directly instead of waiting for the signal.
    if (m_player->isReady()) {
        startPlayback();
        return;
    }
    connect(
        m_player, &FilmPlayerView::readyChanged, this,
        [this](bool ready) {
            // Play may have been pressed while the player was getting ready; isStarted() keeps the
            // film from being started a second time.
            if (ready && m_autoplay && !m_player->isStarted())
                startPlayback();
        },
        Qt::SingleShotConnection);
}

// Runs while the members still exist, so callbacks that finish() triggers can use them. The focus
// target is cleared first, so that ending the player does not move the focus to a button of a page
// being torn down.
VodDetailScreen::~VodDetailScreen()
{
    if (m_downloadTask)
        m_downloadTask->disconnect(this);
    m_player->setFocusAfterHide({});
    m_player->finish();
}

// Back first leaves full screen and reports the key as used; otherwise false leaves the step back
// to the caller.
bool VodDetailScreen::handleBack()
{
    if (m_player->isFullscreen()) {
        m_player->leaveFullscreen();
        return true;
    }
    return false;
}

// In full screen the content area is hidden, so the focus goes to the player instead of the Play
// button.
bool VodDetailScreen::enterContent()
{
    if (m_player->isFullscreen()) {
        m_player->setFocus(Qt::OtherFocusReason);
        return true;
    }
    focusPosterPlay();
    return true;
}

bool VodDetailScreen::isDownloading() const
{
    return m_downloadTask && m_downloadTask->isRunning();
}

// The order of the build calls is the order on the page, and later steps rely on earlier ones: the
// player controls need the player from buildEmbedSlot(), and placePlayer() needs title bar,
// content area, slot and Play button.
void VodDetailScreen::buildPage()
{
    buildTitleBar();
    // The body: one scrolling column.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("vodDetailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(12);
    buildPoster(column);
    buildActions(column);
    buildEmbedSlot(column);
    buildDetails(column);
    column->addSpacing(24);
    column->addStretch(1);
    m_scroll->setWidget(body);

    m_navigation = new TvDetailNavigation(m_scroll, true);
    setContent(m_navigation);
    buildPlayerControls();
    connectPlayer();
    placePlayer();
}

// The title bar: back, the listed title, then favourite, watch list and
// download.
void VodDetailScreen::buildTitleBar()
{
    auto texts = L::of(this);
    // Relies on the base page keeping its title bar as the first item of the page layout and on
    // that bar having a QHBoxLayout; the cast does not check it.
    m_titleBar = pageLayout()->itemAt(0)->widget();
    auto *barRow = static_cast<QHBoxLayout *>(m_titleBar->layout());
    auto *back = barButton(QStringLiteral("vodDetailBack"), m_titleBar);
    back->setIcon(appIcon(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText), 26));
    connect(back, &QToolButton::clicked, this, &VodDetailScreen::goBackFromPage);
    setBackControl(back);
    barRow->insertWidget(0, new FocusRing(back, m_titleBar));
    m_favButton = barButton(QStringLiteral("fav"), m_titleBar);
    m_favButton->setToolTip(texts->liveFavorite());
    setAppBarControl(m_favButton);
    connect(m_favButton, &QToolButton::clicked, this, [this] {
        ProfileManager::instance().toggleFavorite(QStringLiteral("vod"), m_item->streamId);
        refresh();
    });
    m_watchButton = barButton(QStringLiteral("watchList"), m_titleBar);
    connect(m_watchButton, &QToolButton::clicked, this, [this] {
        ProfileManager::instance().toggleGemerkt(QStringLiteral("vod"), m_item->streamId);
        refresh();
    });
    m_downloadButton = barButton(QStringLiteral("download"), m_titleBar);
    connect(m_downloadButton, &QToolButton::clicked, this, [this] { download(); });
    for (QToolButton *b : {m_favButton, m_watchButton, m_downloadButton})
        barRow->addWidget(new FocusRing(b, m_titleBar));
    // Down from any control of the bar goes to Play.
    for (QToolButton *b : {back, m_favButton, m_watchButton, m_downloadButton})
        b->installEventFilter(this);
}

// The poster: a black 16:9 area, the image fitted inside once it is loaded.
void VodDetailScreen::buildPoster(QVBoxLayout *column)
{
    auto *box = new WideBox(column->parentWidget());
    box->setObjectName(QStringLiteral("vodDetailPoster"));
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    m_poster = new QLabel(box);
    m_poster->setAlignment(Qt::AlignCenter);
    l->addWidget(m_poster);
    column->addWidget(box, 0, Qt::AlignHCenter);
}

// Play or resume, the external player (added by refresh) and the trailer.
void VodDetailScreen::buildActions(QVBoxLayout *column)
{
    auto texts = L::of(this);
    auto *actions = new QWidget(column->parentWidget());
    m_actionsRow = new QHBoxLayout(actions);
    m_actionsRow->setContentsMargins(0, 0, 0, 0);
    m_actionsRow->setSpacing(12);
    // This stretch is item 0 and the Play button's ring item 1, which is why refreshExternal()
    // inserts at index 2. Together with the closing stretch it centres the buttons.
    m_actionsRow->addStretch(1);
    m_playButton = new QPushButton(appIcon(QStringLiteral("play_arrow"), Qt::white, 24), texts->vsPlay(), actions);
    m_playButton->setObjectName(QStringLiteral("poster-play"));
    m_playButton->setProperty("vylRole", QStringLiteral("filled"));
    m_playButton->setAutoDefault(false);
    // Stays disabled until refresh() finds the player ready.
    m_playButton->setEnabled(false);
    m_playButton->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &VodDetailScreen::startPlayback);
    m_actionsRow->addWidget(new FocusRing(m_playButton, 28, actions));
    m_trailerButton =
        new QPushButton(appIcon(QStringLiteral("ondemand_video"), palette().color(QPalette::ButtonText), 22),
                        texts->vsWatchTrailer(), actions);
    m_trailerButton->setObjectName(QStringLiteral("vodDetailTrailer"));
    m_trailerButton->setAutoDefault(false);
    connect(m_trailerButton, &QPushButton::clicked, this, [this] {
        // The button is shown only once a key is there; the test guards the dereference of the
        // optional all the same.
        if (m_trailerKey)
            routes::open(this, routes::trailer(m_item->name, *m_trailerKey));
    });
    m_actionsRow->addWidget(new FocusRing(m_trailerButton, actions));
    m_actionsRow->addStretch(1);
    column->addWidget(actions);
}

// The slot of the embedded player and the line of its error below.
void VodDetailScreen::buildEmbedSlot(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    m_embedSlot = new WideBox(body);
    m_embedSlot->setObjectName(QStringLiteral("vodDetailEmbedded"));
    auto *slotLayout = new QVBoxLayout(m_embedSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The player starts out in this slot, and placePlayer() moves it to the page and back for full
    // screen.
    m_player = new FilmPlayerView(m_players, m_embedSlot);
    slotLayout->addWidget(m_player);
    column->addWidget(m_embedSlot, 0, Qt::AlignHCenter);

    m_errorLabel = plainLabel(QString(), body);
    m_errorLabel->setObjectName(QStringLiteral("vodDetailError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ErrorRed.name()));
    column->addWidget(m_errorLabel);
}

// The details: title, the info line, genre, the variant chips and the plot,
// which waits for the details load.
void VodDetailScreen::buildDetails(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    m_titleLabel = plainLabel(m_item->name, body);
    m_titleLabel->setObjectName(QStringLiteral("vodDetailTitle"));
    m_titleLabel->setWordWrap(true);
    QFont big = m_titleLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_titleLabel->setFont(big);
    column->addWidget(m_titleLabel);
    column->addLayout(buildInfoLine(body));
    m_genreLabel = plainLabel(QString(), body);
    m_genreLabel->setObjectName(QStringLiteral("vodDetailGenre"));
    column->addWidget(m_genreLabel);
    m_chipRow = new QWidget(body);
    m_chipRow->setObjectName(QStringLiteral("vodDetailVariants"));
    // The chips wrap onto further lines rather than run off the page.
    new FlowLayout(m_chipRow, 8);
    column->addWidget(m_chipRow);
    m_plotLabel = plainLabel(QString(), body);
    m_plotLabel->setObjectName(QStringLiteral("vodDetailPlot"));
    m_plotLabel->setWordWrap(true);
    // The loader drives this view around the plot label, so waiting for the details affects the
    // plot alone while the title and the other lines already show the listed data.
    auto *plotView = new LoadView(m_plotLabel, body);
    plotView->setObjectName(QStringLiteral("vodDetailPlotLoad"));
    m_detailsLoader = new PageLoader(plotView, this);
    column->addWidget(plotView);
}

// Release, running time, age rating and the provider's rating.
QHBoxLayout *VodDetailScreen::buildInfoLine(QWidget *body)
{
    auto *info = new QHBoxLayout;
    info->setSpacing(10);
    m_releaseLabel = plainLabel(QString(), body);
    m_releaseLabel->setObjectName(QStringLiteral("vodDetailRelease"));
    m_clockIcon = new QLabel(body);
    m_clockIcon->setPixmap(appPixmap(QStringLiteral("schedule"), palette().color(QPalette::WindowText), 18));
    m_runtimeLabel = plainLabel(QString(), body);
    m_runtimeLabel->setObjectName(QStringLiteral("vodDetailRuntime"));
    m_fskBadge = new FskBadge(std::nullopt, 24, body);
    m_ratingLabel = plainLabel(QString(), body);
    m_ratingLabel->setObjectName(QStringLiteral("vodDetailRating"));
    // The casts give the initialiser list one common element type, without which it would not
    // compile.
    for (QWidget *w : {static_cast<QWidget *>(m_releaseLabel), static_cast<QWidget *>(m_clockIcon),
                       static_cast<QWidget *>(m_runtimeLabel), static_cast<QWidget *>(m_fskBadge),
                       static_cast<QWidget *>(m_ratingLabel)})
        info->addWidget(w);
    info->addStretch(1);
    return info;
}

// The player's own quality and download buttons call the page.
void VodDetailScreen::buildPlayerControls()
{
    auto texts = L::of(this);
    m_qualityButton = new QToolButton;
    m_qualityButton->setObjectName(QStringLiteral("filmQuality"));
    m_qualityButton->setIcon(appIcon(QStringLiteral("high_quality"), Qt::white, 26));
    m_qualityButton->setIconSize(QSize(26, 26));
    m_qualityButton->setAutoRaise(true);
    m_qualityButton->setFocusPolicy(Qt::StrongFocus);
    m_qualityButton->setToolTip(texts->liveChooseQuality());
    connect(m_qualityButton, &QToolButton::clicked, this, &VodDetailScreen::showVariantSheet);
    m_player->addControl(m_qualityButton);
    // Icon and tooltip are missing here because they depend on the download state;
    // refreshDownload() sets them together with those of the title bar button.
    m_playerDownload = new QToolButton;
    m_playerDownload->setObjectName(QStringLiteral("filmDownload"));
    m_playerDownload->setIconSize(QSize(26, 26));
    m_playerDownload->setAutoRaise(true);
    m_playerDownload->setFocusPolicy(Qt::StrongFocus);
    connect(m_playerDownload, &QToolButton::clicked, this, [this] { download(); });
    m_player->addControl(m_playerDownload);
}

// The player saves through the profile and ends with the next-part offer;
// the page follows its states.
void VodDetailScreen::connectPlayer()
{
    m_player->setProgressSink([this](qint64 pos, qint64 dur) { saveProgress(pos, dur); });
    m_player->setEndHandler([this] { offerNextInSeries(); });
    m_player->setFocusAfterHide([this]() -> QWidget * { return m_playButton; });
    connect(m_player, &FilmPlayerView::readyChanged, this, [this] { refresh(); });
    // Placing comes before refreshing, so that slot and player are already shown or hidden when
    // the controls are set.
    connect(m_player, &FilmPlayerView::startedChanged, this, [this] {
        placePlayer();
        refresh();
    });
    connect(m_player, &FilmPlayerView::fullscreenChanged, this, [this] { placePlayer(); });
    connect(m_player, &FilmPlayerView::errorChanged, this, [this] { refresh(); });
    connect(m_player, &FilmPlayerView::playingChanged, this, [this](bool playing) {
        // m_tmdb is created after the player is connected, so it may still be null here.
        if (playing && m_tmdb)
            m_tmdb->playbackStarted();
    });
}

// Puts the player where its state wants it: over the whole page in full screen, in the slot once
// started, and hidden otherwise. It can be called repeatedly, since the player is given a new
// parent only when the current one differs.
void VodDetailScreen::placePlayer()
{
    const bool full = m_player->isFullscreen();
    const bool shown = m_player->isStarted() || full;
    m_titleBar->setVisible(!full);
    contentArea()->setVisible(!full);
    if (full) {
        if (m_player->parentWidget() != this) {
            m_player->setParent(this);
            pageLayout()->addWidget(m_player, 1);
        }
        // setParent() hides a widget, so it has to be shown again explicitly.
        m_player->show();
        return;
    }
    // Whether the player or one of its controls holds the focus, asked
    // before it is moved or hidden (hiding hands the focus on to the next
    // control in the chain, the external player).
    QWidget *focus = window()->focusWidget();
    const bool focusInPlayer = focus && (focus == m_player || m_player->isAncestorOf(focus));
    if (m_player->parentWidget() != m_embedSlot) {
        m_player->setParent(m_embedSlot);
        m_embedSlot->layout()->addWidget(m_player);
    }
    // Also undoes the hiding that setParent() causes when the player returns from full screen
    // during playback.
    m_player->setVisible(shown);
    m_embedSlot->setVisible(shown);
    // Once the player is hidden its controls can no longer hold the focus; Play takes it, but only
    // if it was in the player before.
    if (!shown && focusInPlayer)
        m_playButton->setFocus(Qt::OtherFocusReason);
}

// Reads the states anew rather than taking a change as its argument, so any signal can call it, in
// any order and more than once.
void VodDetailScreen::refresh()
{
    auto texts = L::of(this);
    ProfileManager &profiles = ProfileManager::instance();
    const bool fav = profiles.isFavorite(QStringLiteral("vod"), m_item->streamId);
    m_favButton->setIcon(appIcon(fav ? QStringView(u"star") : QStringView(u"star_border"),
                                 fav ? Amber : palette().color(QPalette::WindowText), 26));
    const bool kept = profiles.isGemerkt(QStringLiteral("vod"), m_item->streamId);
    m_watchButton->setIcon(appIcon(kept ? QStringView(u"bookmark") : QStringView(u"bookmark_border"),
                                   kept ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText),
                                   26));
    m_watchButton->setToolTip(kept ? texts->gemNichtMehrMerken() : texts->gemMerken());
    refreshDownload();

    // Without a stored position the button offers to play from the start, and the external player
    // is given 0.
    const auto stored = moviedetail::storedPositionMs(
        profiles.movieProgressFor(m_item->streamId, m_item->name, m_item->year));
    m_playButton->setText(stored ? texts->vsResumeAt(fileplayer::timeText(*stored)) : texts->vsPlay());
    m_playButton->setEnabled(m_player->isReady());
    m_trailerButton->setVisible(m_trailerKey.has_value());
    refreshExternal(stored.value_or(0));

    const auto error = m_player->error();
    m_errorLabel->setVisible(error.has_value());
    if (error)
        setPlainText(m_errorLabel, texts->libplayerError(*error));
    // With a single variant there is nothing to choose from.
    m_qualityButton->setVisible(m_variants.size() > 1);
    refreshDetails();
}

// The external player follows the active variant and the stored position.
void VodDetailScreen::refreshExternal(qint64 storedMs)
{
    // Address and position form the key, such as the address followed by "|90000" for 90 seconds.
    // An unchanged key keeps the button; rebuilding it at each refresh would take the focus away
    // from it.
    const QString externalKey = m_active->url + u'|' + QString::number(storedMs);
    if (externalKey != m_externalKey) {
        m_externalKey = externalKey;
        // Deleting the widget also takes it out of the layout, so index 2 is free again for its
        // successor, before the trailer button.
        delete m_external;
        m_external = new ExternerPlayerKnopf(false, m_active->url, m_item->name, std::chrono::milliseconds(storedMs));
        m_external->setObjectName(QStringLiteral("vodDetailExternal"));
        m_actionsRow->insertWidget(2, m_external);
    }
}

void VodDetailScreen::refreshDownload()
{
    auto texts = L::of(this);
    const bool running = isDownloading();
    for (QToolButton *b : {m_downloadButton, m_playerDownload}) {
        // The button in the player lies on the film and is white when idle, while the one in the
        // title bar follows the palette.
        const QColor idle = b == m_playerDownload ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        b->setIcon(appIcon(running ? QStringView(u"stop") : QStringView(u"download"), running ? ErrorRed : idle, 26));
        b->setToolTip(running ? texts->vsStopDownload() : texts->vsDownloadMovie());
    }
}

void VodDetailScreen::refreshDetails()
{
    auto texts = L::of(this);
    // Until the details arrive, and also after a failed load, the listed movie supplies the
    // values.
    const VodItem &d = m_details ? *m_details : *m_item;
    setPlainText(m_titleLabel, d.name);
    setPlainText(m_releaseLabel, moviedetail::releaseLabel(d, *texts));
    const auto runtime = moviedetail::runtimeLabel(d.durationSecs);
    m_clockIcon->setVisible(runtime.has_value());
    m_runtimeLabel->setVisible(runtime.has_value());
    setPlainText(m_runtimeLabel, runtime.value_or(QString()));
    // The age rating comes from the cache by the listed movie's id, not from the details, so this
    // method also runs when m_tmdb reports a newly stored rating.
    const auto fsk = FskCache::instance().movieFsk(m_item->streamId);
    m_fskBadge->setFsk(fsk);
    m_fskBadge->setVisible(fsk.has_value());
    const auto rating = moviedetail::ratingLabel(d.rating);
    m_ratingLabel->setVisible(rating.has_value());
    if (rating)
        setPlainText(m_ratingLabel, QStringLiteral("★ ") + *rating);
    m_ratingLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Amber.name()));
    m_genreLabel->setVisible(!d.genre.trimmed().isEmpty());
    setPlainText(m_genreLabel, d.genre);
    setPlainText(m_plotLabel, d.plot.trimmed().isEmpty() ? texts->vsNoDescription() : d.plot);
    for (QPushButton *chip : m_chips)
        chip->setChecked(chip->property("streamId").toInt() == m_active->streamId);
}

void VodDetailScreen::refreshVariants()
{
    // Deleting the chips also removes them from the layout. A click on a chip runs
    // switchVariant(), which leaves the chips in place, so none is deleted during its own click.
    qDeleteAll(m_chips);
    m_chips.clear();
    QLayout *row = m_chipRow->layout();
    for (const VodItemPtr &v : m_variants) {
        auto *chip = new QPushButton(moviedetail::qualityLabel(moviedetail::rankOf(*v, m_categoryNames)), m_chipRow);
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setProperty("streamId", v->streamId);
        // The lambda holds its own copy of v and does not depend on m_variants staying unchanged.
        connect(chip, &QPushButton::clicked, this, [this, v] { switchVariant(v); });
        row->addWidget(chip);
        m_chips.append(chip);
    }
    m_chipRow->setVisible(!m_chips.isEmpty());
    refresh();
}

bool VodDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The arrow keys are redirected only before playback starts; after that they go their normal
    // way.
    if (event->type() == QEvent::KeyPress && !m_player->isStarted()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down && watched->isWidgetType()
            && m_titleBar->isAncestorOf(static_cast<QWidget *>(watched))) {
            focusPosterPlay();
            return true;
        }
        if (watched == m_playButton && key == Qt::Key_Up) {
            m_favButton->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // The event is not consumed: the page scrolls up so that the poster above Play comes into
    // view, and the button still gets its focus.
    if (watched == m_playButton && event->type() == QEvent::FocusIn)
        scrollToTop();
    return SectionPage::eventFilter(watched, event);
}

void VodDetailScreen::scrollToTop()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() <= 0)
        return;
    // Without a start value the animation begins at the bar's current position, and it deletes
    // itself when it stops.
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(200);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void VodDetailScreen::focusPosterPlay()
{
    // Called here as well as on FocusIn, because a button that already has the focus gets no new
    // FocusIn and the page would stay scrolled down.
    scrollToTop();
    m_playButton->setFocus(Qt::OtherFocusReason);
}

// Serves both the Play button and autoplay, and does nothing while the player is not ready.
void VodDetailScreen::startPlayback()
{
    if (!m_player->isReady())
        return;
    // By id, else by the title key, so that the variants share the progress.
    const auto progress = ProfileManager::instance().movieProgressFor(m_active->streamId, m_item->name, m_item->year);
    m_player->start(m_active->url, filmplayback::resumePosition(progress));
}

// Stored under the active variant's id but with the listed movie's name and year, which lets
// startPlayback() find the position again after a change of variant.
void VodDetailScreen::saveProgress(qint64 positionMs, qint64 durationMs)
{
    ProfileManager::instance().saveMovieProgress(m_active->streamId, std::chrono::milliseconds(positionMs),
                                                 std::chrono::milliseconds(durationMs), m_item->name, m_item->year);
}

void VodDetailScreen::switchVariant(const VodItemPtr &variant)
{
    if (!variant || variant->streamId == m_active->streamId)
        return;
    // Set before switchSource(), so that callbacks made during the switch already see the new
    // variant.
    m_active = variant;
    m_player->switchSource(variant->url);
    refresh();
}

void VodDetailScreen::showVariantSheet()
{
    auto texts = L::of(this);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("vodVariantSheet"));
    auto *header = menu->addAction(appIcon(QStringLiteral("high_quality"), palette().color(QPalette::WindowText), 20),
                                   texts->liveChooseQuality());
    // Disabled because it serves as the heading of the menu and is not a choice.
    header->setEnabled(false);
    menu->addSeparator();
    for (const VodItemPtr &v : m_variants) {
        const QString label = moviedetail::qualityLabel(moviedetail::rankOf(*v, m_categoryNames));
        QAction *a = menu->addAction(label + QStringLiteral("  ") + v->name);
        a->setCheckable(true);
        a->setChecked(v->streamId == m_active->streamId);
        connect(a, &QAction::triggered, this, [this, v] { switchVariant(v); });
    }
    // popup() returns at once, so playback and the page go on while the menu is open;
    // WA_DeleteOnClose then frees it.
    menu->popup(m_qualityButton->mapToGlobal(QPoint(0, 0)));
}

// Makes task the one the page shows. The former task may live on elsewhere, so its connections to
// this page are cut first; otherwise its progress would go on refreshing the buttons.
void VodDetailScreen::adoptDownload(std::shared_ptr<RecordingTask> task)
{
    if (m_downloadTask)
        m_downloadTask->disconnect(this);
    m_downloadTask = std::move(task);
    connect(m_downloadTask.get(), &RecordingTask::progressChanged, this, [this] { refreshDownload(); });
    refreshDownload();
}

// One entry for two actions: while a download runs it asks whether to cancel it, otherwise it
// adopts a running download of the same name or starts a new one.
QCoro::Task<void> VodDetailScreen::download()
{
    QPointer<VodDetailScreen> self = this;
    auto texts = L::of(this);
    if (isDownloading()) {
        QPointer<AppDialog> dialog = new AppDialog(this);
        dialog->setObjectName(QStringLiteral("vodCancelDownload"));
        dialog->setTitle(texts->vsCancelDownloadTitle());
        dialog->addContent(plainLabel(texts->vsCancelDownloadBody(), dialog));
        dialog->addAction(texts->vsContinueDownload(), 0);
        dialog->addAction(texts->vsCancelAndDelete(), 1, true);
        const std::optional<int> answer = co_await dialog->run();
        // The dialog is a child of the page and goes with it, so both pointers are tested after
        // the wait.
        if (dialog)
            dialog->deleteLater();
        // An empty answer is not equal to 1, so a dialog that ends without a choice lets the
        // download continue.
        if (!self || answer != 1)
            co_return;
        if (m_downloadTask)
            m_downloadTask->stop();
        refreshDownload();
        co_return;
    }
    // Kept in a local because the variant can be switched during the waits below; address, name
    // and cover then still belong to the same one.
    const VodItemPtr active = m_active;
    // A download of the same movie that runs already (another page, an
    // earlier visit) is shown instead of a second one.
    for (const auto &task : RecordingService::instance().tasks())
        if (task->type() == RecordingType::vod && task->isRunning() && task->title() == active->name) {
            adoptDownload(task);
            SnackBar::show(this, texts->vsDownloadStarted(task->file()));
            co_return;
        }
    std::optional<int> durationSecs;
    try {
        // Joins the shared request of the page instead of asking again; if it has ended already,
        // its result is used.
        const VodItemPtr details = co_await m_detailsLoad.result();
        if (details)
            durationSecs = details->durationSecs;
    } catch (const std::exception &) {
        // Without details the download goes ahead without a running time.
    }
    if (!self)
        co_return;
    // The details come first, then the variant's own listed running time. If both are empty, the
    // download starts without one.
    if (!durationSecs)
        durationSecs = active->durationSecs;
    std::optional<QString> cover;
    if (!active->icon.isEmpty())
        cover = active->icon;
    std::shared_ptr<RecordingTask> task;
    try {
        task = co_await RecordingService::instance().startVodDownload(
            cover, durationSecs, FskCache::instance().movieFsk(m_item->streamId), active->url, active->name);
    } catch (const std::exception &e) {
        if (self)
            SnackBar::show(this, QString::fromUtf8(e.what()));
        co_return;
    }
    // The page may have closed while the download was being started; then there is nothing left to
    // show it on.
    if (!self || !task)
        co_return;
    adoptDownload(task);
    SnackBar::show(this, texts->vsDownloadStarted(task->file()));
}

// A failed load is no error of the page: the listed movie stays on show
// (its own plot under it), without a message or a retry.
void VodDetailScreen::startDetailsLoad()
{
    // valueOrNone() turns a failed load into an empty optional, so the loader sees a success and
    // shows no error. The callback then stores a null m_details, and refreshDetails() falls back
    // to m_item.
    m_detailsLoader->setLoad<std::optional<VodItemPtr>>(
        [load = m_detailsLoad](QObject *) { return valueOrNone(load); },
        [this](std::optional<VodItemPtr> details) {
            m_details = details.value_or(nullptr);
            m_detailsEnded = true;
            refreshDetails();
        });
    m_detailsLoader->start();
}

// Without an address it ends at once and the box stays black.
QCoro::Task<void> VodDetailScreen::loadPoster()
{
    QPointer<VodDetailScreen> self = this;
    const QString url = m_item->icon;
    if (url.isEmpty())
        co_return;
    const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(moviedetail::PosterDecodeWidth, 10000));
    if (!self)
        co_return;
    QWidget *box = m_poster->parentWidget();
    if (image.isNull()) {
        // A failing poster shows a dark area.
        m_poster->setStyleSheet(QStringLiteral("background: #1e1e1e;"));
        co_return;
    }
    // The box has a fixed size policy, so its hint is the size the layout aims for. A 600 x 900
    // poster in a 536 x 301 box becomes about 200 x 301, with black on both sides.
    const QSize area = box->sizeHint();
    m_poster->setPixmap(QPixmap::fromImage(image).scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Finds the other versions of this movie in the library and builds their chips. The filter is read
// after both waits, so its state at that moment counts.
QCoro::Task<void> VodDetailScreen::loadVariants()
{
    QPointer<VodDetailScreen> self = this;
    VodItemList library;
    try {
        library = co_await VodLibrary::instance().get();
        co_await FskCache::instance().init(); // the kids filter reads the ratings
    } catch (const std::exception &) {
        co_return; // without the library the page offers no variants
    }
    if (!self)
        co_return;
    m_variants = moviedetail::variantsOf(*m_item, library, m_categoryNames, KidsFilter::active());
    refreshVariants();
}

// Called when the film has ended. It gives up quietly if there is no next part, if the library
// does not have it or if the page is gone; an exception is only noted in the log, since the film
// itself has played to its end.
QCoro::Task<void> VodDetailScreen::offerNextInSeries()
{
    QPointer<VodDetailScreen> self = this;
    try {
        const std::optional<CollectionPart> next = co_await m_tmdb->nextPart();
        if (!next || !self)
            co_return;
        const VodItemList library = co_await VodLibrary::instance().get();
        co_await FskCache::instance().init();
        if (!self)
            co_return;
        // One title can match several library entries; the first of the list is the one offered.
        const VodItemList candidates =
            moviedetail::candidatesFor(next->title, next->year, library, m_categoryNames, KidsFilter::active());
        if (candidates.isEmpty())
            co_return;
        auto texts = L::of(this);
        QPointer<AppDialog> dialog = new AppDialog(this);
        dialog->setObjectName(QStringLiteral("vodNextPart"));
        dialog->setTitle(texts->vsNextPart());
        dialog->addContent(plainLabel(texts->vsStartNowQuestion(next->title), dialog));
        dialog->addAction(texts->vsNo(), 0);
        dialog->addAction(texts->vsYesStart(), 1, true, true);
        const std::optional<int> answer = co_await dialog->run();
        if (dialog)
            dialog->deleteLater();
        if (!self || answer != 1)
            co_return;
        // Takes the place of this page rather than opening on top of it, so watching a series does
        // not pile up one page per film.
        routes::replace(this, routes::movie(candidates.first(), true));
    } catch (const std::exception &) {
        CrashLog::noteCaught(QStringLiteral("FILMSEITE Filmreihe"));
    }
}

} // namespace vyl
