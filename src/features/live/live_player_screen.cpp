#include "features/live/live_player_screen.h"
#include "features/live/live_player_timeshift.h"

#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/live/live_player_rules.h"
#include "core/live/live_player_session.h"
#include "core/metadata/metadata_caches.h"
#include "core/search/quality_variants.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/player_controls.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"
#include "player/player_factory.h"
#include "player/player_controller.h"
#include "player/mpv_video_surface.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace vyl {

namespace {

const QColor ErrorRed(0xff, 0x52, 0x52);

// The page's content: the picture with its layers, placed by the screen
// when it is resized. Keys its layers did not use go to the screen here,
// before the content area's own rules (Left would leave for the rail).
class LayerHost : public QWidget {
public:
    LayerHost(std::function<void()> onResize, std::function<bool(QKeyEvent *)> onKey)
        : m_onResize(std::move(onResize)), m_onKey(std::move(onKey))
    {
        setMouseTracking(true);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_onResize();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_onKey(event))
            event->accept();
        else
            event->ignore();
    }

private:
    std::function<void()> m_onResize;
    std::function<bool(QKeyEvent *)> m_onKey;
};

// A bar on a gradient from black (at `from`) to transparent.
class GradientBar : public QWidget {
public:
    GradientBar(bool fromTop, QWidget *parent) : QWidget(parent), m_fromTop(fromTop) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, m_fromTop ? 0 : height(), 0, m_fromTop ? height() : 0);
        g.setColorAt(0, QColor(0, 0, 0, 200));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }

private:
    bool m_fromTop;
};

QToolButton *barButton(const QString &objectName, int iconSize, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; }"));
    return b;
}

QLabel *textLine(QWidget *parent, int size, bool strong, int alpha)
{
    QLabel *l = plainLabel(QString(), parent);
    QFont f = l->font();
    f.setPixelSize(size);
    if (strong)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1);").arg(alpha));
    l->setMinimumWidth(0);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

void setElided(QLabel *label, const QString &text)
{
    label->setProperty("vylFullText", text);
    const int width = std::max(40, label->width());
    setPlainText(label, label->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

} // namespace

LivePlayerScreen::LivePlayerScreen(LiveChannelList channels, int index, LiveChannelList allChannels,
                                   PlayerFactory &players, QWidget *parent)
    : LivePlayerScreen(std::move(channels), index, std::move(allChannels), players, parent, false)
{
}

LivePlayerScreen::LivePlayerScreen(LiveChannelList channels, int index, LiveChannelList allChannels,
                                   PlayerFactory &players, QWidget *parent, bool ahead)
    : SectionPage(QStringLiteral("live-player"), QString(), TitleBar::None, parent),
      m_player(players.livePlayer()), m_engine(players.liveEngine(m_player.get()))
{
    setObjectName(QStringLiteral("livePlayerScreen"));
    QPointer<LivePlayerScreen> self = this;
    auto epg = [self](int streamId, int limit) -> QCoro::Task<EpgEntryList> {
        if (!self)
            co_return EpgEntryList{};
        co_return co_await self->client().getShortEpg(streamId, limit);
    };
    m_session = std::make_unique<LivePlayerSession>(std::move(channels), index, std::move(allChannels),
                                                    m_engine.get(), epg);
    LivePlayerSession *s = m_session.get();
    connect(m_player.get(), &PlayerController::bufferingChanged, s, &LivePlayerSession::onBuffering);
    connect(m_player.get(), &PlayerController::playingChanged, s, &LivePlayerSession::onPlaying);
    connect(m_player.get(), &PlayerController::errorOccurred, s, &LivePlayerSession::onError);
    connect(m_player.get(), &PlayerController::completedChanged, s, &LivePlayerSession::onCompleted);
    connect(m_player.get(), &PlayerController::positionChanged, s, [s](qint64) { s->onPicture(); });
    connect(s, &LivePlayerSession::changed, this, &LivePlayerScreen::rebuild);
    connect(s, &LivePlayerSession::tuning, this, &LivePlayerScreen::_showOverlay);
    connect(s, &LivePlayerSession::zapped, this, [this] { holdPicture(true); });
    connect(m_player.get(), &PlayerController::playingChanged, this, [this](bool playing) {
        if (playing)
            holdPicture(false);
    });
    connect(s, &LivePlayerSession::notice, this, [this](const QString &text) { SnackBar::show(this, text, 2000); });

    // The idle engine first, so the surface below works from the first
    // frame; the start (init, which counts the player at the workload gate
    // until it is disposed, and the channel) follows once the surface is
    // there, so the channel waits for its picture output. Built ahead, the
    // page starts at its first show.
    m_startOnShow = ahead;
    try {
        m_player->prepare();
    } catch (const std::exception &) {
        // The start reports it: init tries again and fails visibly.
    }
    buildPage();
    setUpTimeshift();
    rebuild();
    _showOverlay();
    if (!ahead)
        m_session->_start();
}

LivePlayerScreen::~LivePlayerScreen()
{
    m_leaving = true;
    m_overlayTimer.stop();
    m_holdTimer.stop();
    m_session->setLeaving();
    m_player->disconnect(this);
    m_player->disconnect(m_session.get());
    m_session.reset();
    m_player->dispose();
}

LivePlayerScreen *LivePlayerScreen::prepare(LiveChannelList channels, int index, LiveChannelList allChannels,
                                            PlayerFactory &players, QWidget *host)
{
    // Inside host's window only where that window composes OpenGL from the
    // start (a picture output added elsewhere would make the toolkit
    // re-create the window, or fail without OpenGL); otherwise the page
    // waits outside any window and goes when host goes.
    const bool inWindow = MpvVideoSurface::windowPrepared(host->window());
    auto *page = new LivePlayerScreen(std::move(channels), index, std::move(allChannels), players,
                                      inWindow ? host : nullptr, true);
    if (!inWindow)
        page->m_hostTie = connect(host, &QObject::destroyed, page, [page] { delete page; });
    page->hide();
    // Laid out at the host's size, as the page stack will show it, so the
    // picture output is made at its final size.
    // Hidden widgets lay out only one level at a time, so every layout is
    // run here, outer ones first.
    page->resize(host->size());
    if (page->layout())
        page->layout()->activate();
    for (QWidget *w : page->findChildren<QWidget *>())
        if (w->layout())
            w->layout()->activate();
    page->placeLayers();
    page->ensurePolished(); // the style of every control, before the first show
    if (auto *surface = qobject_cast<MpvVideoSurface *>(page->m_video))
        surface->prepare(page->m_video->size());
    // The guide's client and the remembered variants are ready as well.
    page->client();
    VariantMemory::instance().init();
    return page;
}

void LivePlayerScreen::holdPicture(bool hold)
{
    // From the step to another channel until its first frame the old
    // picture stays as it is: the window is not composed for the old
    // channel's last frames, so the tuning and the new stream get the
    // processor. An error or the watchdog's time ends the hold as well.
    auto *surface = qobject_cast<MpvVideoSurface *>(m_video);
    if (!surface)
        return;
    surface->holdPicture(hold);
    if (hold)
        m_holdTimer.start(LivePlayerSession::ZapDebounceMs + LivePlayerSession::WatchdogMs,
                          [this] { holdPicture(false); });
    else
        m_holdTimer.stop();
}

XtreamClient &LivePlayerScreen::client()
{
    if (!m_client)
        m_client = std::make_unique<XtreamClient>(AppSettings::instance().xtreamConfig(), this);
    return *m_client;
}

// ---------------------------------------------------------------------------
// Layout

void LivePlayerScreen::buildPage()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    m_layers = new LayerHost([this] { layersResized(); }, [this](QKeyEvent *e) { return layerKey(e); });
    m_layers->setObjectName(QStringLiteral("liveLayers"));
    buildPicture(m_layers);
    buildStatus(m_layers);
    buildBars(m_layers);
    watchKeys();

    // The page holds the window full screen and keeps the screen on while
    // the channel plays; both controls have no face of their own.
    auto *fullScreen = new Vollbild(nullptr, this);
    fullScreen->setFixedSize(0, 0);
    m_keepAwake = new BildschirmWach(false, nullptr, this);
    m_keepAwake->setFixedSize(0, 0);

    // The bars and their controls hand unused keys to the page.
    setMouseTracking(true);
    setContent(m_layers);
    setBackControl(m_backButton);
    setContentEntry([this] {
        m_videoNode->setFocus(Qt::OtherFocusReason);
        return true;
    });
    setFocusProxy(m_videoNode);
    // A page built ahead leaves the keys where they are until it is shown.
    if (!m_startOnShow)
        m_videoNode->setFocus();
    placeLayers();
}

void LivePlayerScreen::buildPicture(QWidget *host)
{
    m_video = m_player->buildVideo(false);
    m_video->setParent(host);
    m_video->setFocusPolicy(Qt::NoFocus);

    // The picture's focus node: takes the keys, the taps and the swipes.
    m_videoNode = new QWidget(host);
    m_videoNode->setObjectName(QStringLiteral("live-video"));
    m_videoNode->setFocusPolicy(Qt::StrongFocus);
    m_videoNode->setAttribute(Qt::WA_NoSystemBackground);
    m_videoNode->setMouseTracking(true);
    m_videoNode->installEventFilter(this);
}

void LivePlayerScreen::buildStatus(QWidget *host)
{
    m_spinner = new BusySpinner(host);
    m_spinner->setObjectName(QStringLiteral("liveSpinner"));
    m_spinner->setFixedSize(48, 48);
    m_spinner->hide();

    // The pause mark: once the overlay has gone, a paused picture looks
    // like a still one without it.
    m_pauseMark = makePauseMark(host, QStringLiteral("livePauseMark"), devicePixelRatioF());

    m_errorLabel = plainLabel(QString(), host);
    m_errorLabel->setObjectName(QStringLiteral("liveError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1; background: rgba(0, 0, 0, 160); padding: 8px 14px;"
                                               "border-radius: 6px;")
                                    .arg(ErrorRed.name()));
    QFont errorFont = m_errorLabel->font();
    errorFont.setPixelSize(18);
    m_errorLabel->setFont(errorFont);
}

void LivePlayerScreen::buildBars(QWidget *host)
{
    // The overlay: both bars under one node that never takes focus itself.
    m_bars = new QWidget(host);
    m_bars->setObjectName(QStringLiteral("live-bars"));
    m_bars->setFocusPolicy(Qt::NoFocus);
    m_bars->setAttribute(Qt::WA_NoSystemBackground);
    m_bars->setAttribute(Qt::WA_TranslucentBackground);
    DirectionalFocus::setFocusScope(m_bars);
    m_topBar = buildTopBar();
    m_bottomBar = buildBottomBar();
    m_barsOpacity = new QGraphicsOpacityEffect(m_bars);
    m_barsOpacity->setOpacity(1.0);
    m_bars->setGraphicsEffect(m_barsOpacity);
    m_fade = new QPropertyAnimation(m_barsOpacity, "opacity", this);
    m_fade->setDuration(FadeMs);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_overlayVisible) {
            // A hidden control never keeps the keys (OK would trigger it).
            if (_barHasFocus())
                m_videoNode->setFocus(Qt::OtherFocusReason);
            m_bars->hide();
        }
    });
}

QWidget *LivePlayerScreen::buildTopBar()
{
    auto *bar = new GradientBar(true, m_bars);
    bar->setObjectName(QStringLiteral("liveTopBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 24);
    row->setSpacing(12);
    m_backButton = barButton(QStringLiteral("liveBack"), 28, bar);
    m_backButton->setIcon(appIcon(u"arrow_back", Qt::white, 28));
    connect(m_backButton, &QToolButton::clicked, this, &LivePlayerScreen::_back);
    row->addWidget(new FocusRing(m_backButton, bar));
    m_logo = new QLabel(bar);
    m_logo->setObjectName(QStringLiteral("liveLogo"));
    m_logo->setFixedSize(34, 34);
    m_logo->setScaledContents(false);
    m_logo->setAlignment(Qt::AlignCenter);
    row->addWidget(m_logo);
    m_title = textLine(bar, 18, true, 255);
    m_title->setObjectName(QStringLiteral("liveTitle"));
    row->addWidget(m_title, 1);
    return bar;
}

QWidget *LivePlayerScreen::buildBottomBar()
{
    auto *bar = new GradientBar(false, m_bars);
    bar->setObjectName(QStringLiteral("liveBottomBar"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(20, 24, 20, 12);
    column->setSpacing(4);
    auto *lines = new QWidget(bar);
    m_epgColumn = new QVBoxLayout(lines);
    m_epgColumn->setContentsMargins(0, 0, 0, 0);
    m_epgColumn->setSpacing(2);
    column->addWidget(lines);

    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    m_pauseButton = barButton(QStringLiteral("live-pause"), 30, bar);
    connect(m_pauseButton, &QToolButton::clicked, this, &LivePlayerScreen::_togglePause);
    row->addWidget(new FocusRing(m_pauseButton, bar));
    m_restartButton = barButton(QStringLiteral("liveRestart"), 26, bar);
    m_restartButton->setIcon(appIcon(u"replay", Qt::white, 26));
    connect(m_restartButton, &QToolButton::clicked, this, &LivePlayerScreen::_restartProgramme);
    row->addWidget(new FocusRing(m_restartButton, bar));
    m_liveButton = barButton(QStringLiteral("liveBackToLive"), 26, bar);
    m_liveButton->setIcon(appIcon(u"live_tv", ErrorRed, 26));
    connect(m_liveButton, &QToolButton::clicked, this, &LivePlayerScreen::_backToLive);
    row->addWidget(new FocusRing(m_liveButton, bar));
    // Left and Right walk along the row; the slider takes Up and Down.
    auto *volume = new VolumeControl(m_player.get(), bar);
    volume->slider()->setInRow(true);
    row->addWidget(volume);
    m_recordButton = barButton(QStringLiteral("liveRecord"), 26, bar);
    connect(m_recordButton, &QToolButton::clicked, this, &LivePlayerScreen::_toggleRecording);
    row->addWidget(new FocusRing(m_recordButton, bar));
    m_qualityChip = barButton(QStringLiteral("liveQuality"), 22, bar);
    m_qualityChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_qualityChip->setIcon(appIcon(u"high_quality", Qt::white, 22));
    connect(m_qualityChip, &QToolButton::clicked, this, &LivePlayerScreen::_showVariantPicker);
    row->addWidget(new FocusRing(m_qualityChip, bar));
    row->addWidget(new TrackMenus(m_player.get(), bar));
    row->addStretch(1);
    column->addLayout(row);
    return bar;
}

void LivePlayerScreen::placeLayers()
{
    if (!m_video)
        return;
    // At the window's final size while it is on its way to full screen.
    const QRect all = fullScreenLayoutRect(m_layers);
    const int width = all.width();
    const int height = all.height();
    m_video->setGeometry(all);
    m_bars->setGeometry(all);
    const int topH = m_topBar->sizeHint().height();
    const int bottomH = m_bottomBar->sizeHint().height();
    m_topBar->setGeometry(0, 0, width, topH);
    m_bottomBar->setGeometry(0, height - bottomH, width, bottomH);
    // Between the bars the picture gets the pointer.
    m_bars->setMask(QRegion(m_topBar->geometry()) + QRegion(m_bottomBar->geometry()));
    // The touch area leaves the bars free while they are shown.
    if (m_overlayVisible)
        m_videoNode->setGeometry(0, TopReserve, width, std::max(0, height - TopReserve - BottomReserve));
    else
        m_videoNode->setGeometry(all);
    m_spinner->move((width - m_spinner->width()) / 2, (height - m_spinner->height()) / 2);
    m_pauseMark->move((width - m_pauseMark->width()) / 2, (height - m_pauseMark->height()) / 2);
    const int errorWidth = std::max(0, std::min(width - 48, 720));
    m_errorLabel->setFixedWidth(errorWidth);
    m_errorLabel->adjustSize();
    m_errorLabel->move((width - errorWidth) / 2, (height - m_errorLabel->height()) / 2);
    m_videoNode->raise();
    m_spinner->raise();
    m_pauseMark->raise();
    m_errorLabel->raise();
    m_bars->raise();
    if (m_title)
        setElided(m_title, m_title->property("vylFullText").toString());
}

void LivePlayerScreen::layersResized()
{
    placeLayers();
    if (m_epgColumn && m_session)
        _buildEpgLines(); // the lines are cut to the new width
}

void LivePlayerScreen::startBeforeShow()
{
    // The player holds the stream's load until its picture output is there
    // (it counts as buffering meanwhile), so the start need not wait for it.
    if (!m_startOnShow)
        return;
    m_startOnShow = false;
    m_session->_start();
}

void LivePlayerScreen::showEvent(QShowEvent *event)
{
    disconnect(m_hostTie); // opened: the page belongs to its navigator now
    placeLayers(); // the full-screen hold inside has just asked for full screen
    if (m_startOnShow) {
        m_startOnShow = false;
        m_session->_start();
    }
    SectionPage::showEvent(event);
    // The picture's node has the keys when the page appears, unless a page
    // opened over it meanwhile (a key that waited behind the one that
    // brought it back): that page keeps them.
    afterNextFrame(this, [this] {
        if (!m_leaving && isVisible() && !_barHasFocus())
            m_videoNode->setFocus(Qt::OtherFocusReason);
    });
}

QString LivePlayerScreen::titleText() const
{
    return m_title ? m_title->property("vylFullText").toString() : QString();
}

QStringList LivePlayerScreen::epgLines() const
{
    QStringList out;
    for (int i = 0; m_epgColumn && i < m_epgColumn->count(); ++i) {
        if (auto *l = qobject_cast<QLabel *>(m_epgColumn->itemAt(i)->widget()))
            out << l->property("vylFullText").toString();
    }
    return out;
}

QString LivePlayerScreen::errorLine() const
{
    return m_errorLabel && m_errorLabel->isVisibleTo(this) ? m_errorLabel->text() : QString();
}

// ---------------------------------------------------------------------------
// State to view

void LivePlayerScreen::rebuild()
{
    if (!m_session || !m_title)
        return;
    const auto tx = L::of(this);
    const LiveChannelPtr channel = m_session->_channel();
    if (!channel)
        return;
    const int count = int(m_session->channels().size());
    setElided(m_title, QStringLiteral("%1 / %2  \u2022  %3").arg(m_session->index() + 1).arg(count).arg(channel->name));
    if (channel->logo != m_logoUrl)
        loadLogo();

    const auto error = m_session->errorText();
    // Turning while the stream waits for data and until the channel's first
    // picture (a black screen alone says nothing); never over an error line.
    m_spinner->setVisible(!error && !m_session->paused() && (m_session->buffering() || !m_session->pictureSeen()));
    m_pauseMark->setVisible(!error && m_session->paused());
    m_errorLabel->setVisible(error.has_value());
    if (error) {
        holdPicture(false);
        setPlainText(m_errorLabel, tx->libplayerError(*error));
        placeLayers();
    }
    m_keepAwake->setActive(m_session->playing());

    const bool paused = m_session->paused();
    if (m_shownPaused != paused) {
        m_shownPaused = paused;
        m_pauseButton->setIcon(appIcon(paused ? QStringView(u"play_arrow") : QStringView(u"pause"), Qt::white, 30));
    }
    m_pauseButton->setToolTip(paused ? tx->liveContinue() : tx->livePause());
    m_restartButton->parentWidget()->setVisible(m_session->_hasArchive());
    m_restartButton->setToolTip(tx->liveRestartProgramme());
    m_liveButton->parentWidget()->setVisible(m_session->timeshiftFrom().has_value());
    m_liveButton->setToolTip(tx->liveBackToLive());
    const bool recording = m_recorder && m_recorder->isRecording();
    if (m_shownRecording != recording) {
        m_shownRecording = recording;
        m_recordButton->setIcon(appIcon(u"fiber_manual_record", recording ? QColor(0xFF, 0x52, 0x52) : Qt::white, 26));
    }
    m_recordButton->setToolTip(recording ? tx->liveStopRecording() : tx->liveRecordEllipsis());
    const LiveChannelList variants = m_session->_variants();
    m_qualityChip->parentWidget()->setVisible(variants.size() >= 2);
    m_qualityChip->setText(liveplayer::chipLabel(QualityVariants::rank(channel->name)));
    m_qualityChip->setToolTip(tx->liveChooseQuality());
    _buildEpgLines();
}

void LivePlayerScreen::_buildEpgLines()
{
    const auto tx = L::of(this);
    // The lines as (object name, text); the first is the strong one when
    // there is a programme.
    QStringList texts;
    const EpgEntryList &programmes = m_session->programmes();
    if (programmes.isEmpty()) {
        texts << QStringLiteral("liveEpgEmpty") << tx->liveNoEpg();
    } else {
        const auto lines = liveplayer::nowAndNext(programmes, Clock::instance().now());
        texts << QStringLiteral("liveEpgNow")
              << tx->liveEpgNowLine(liveplayer::timeRange(*lines.now), lines.now->title);
        if (lines.next)
            texts << QStringLiteral("liveEpgNext")
                  << tx->liveEpgNextLine(liveplayer::timeRange(*lines.next), lines.next->title);
    }
    const int width = std::max(200, m_layers->width() - 40);
    if (texts == m_shownEpgLines && width == m_shownEpgWidth && m_epgColumn->count() > 0)
        return;
    m_shownEpgLines = texts;
    m_shownEpgWidth = width;
    while (QLayoutItem *item = m_epgColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *host = m_epgColumn->parentWidget();
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        const bool strong = texts.at(i) == QLatin1String("liveEpgNow");
        QLabel *l = textLine(host, strong ? 15 : 13, strong, strong ? 255 : 179);
        l->setObjectName(texts.at(i));
        m_epgColumn->addWidget(l);
        l->setFixedWidth(width);
        setElided(l, texts.at(i + 1));
    }
}

void LivePlayerScreen::loadLogo()
{
    const LiveChannelPtr channel = m_session->_channel();
    m_logoUrl = channel->logo;
    m_logo->clear();
    const int generation = ++m_logoGeneration;
    if (m_logoUrl.isEmpty())
        return;
    QPointer<LivePlayerScreen> self = this;
    auto load = [](QPointer<LivePlayerScreen> self, QString url, int generation) -> QCoro::Task<void> {
        QImage image;
        try {
            image = co_await ImageLoader::instance().load(QUrl(url), QSize(96, 96));
        } catch (...) {
            co_return;
        }
        if (!self || self->m_logoGeneration != generation || image.isNull())
            co_return;
        self->m_logo->setPixmap(QPixmap::fromImage(
            image.scaled(QSize(34, 34) * self->devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    load(self, m_logoUrl, generation);
}

} // namespace vyl
