#include "features/live/live_preview_pane.h"

#include "core/epg/epg_repository.h"
#include "core/images/image_loader.h"
#include "core/live/live_list_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "player/mpv_player_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

namespace vyl {

namespace {

LivePreviewPane::PlayerFactory &factorySlot()
{
    static LivePreviewPane::PlayerFactory factory;
    return factory;
}

std::shared_ptr<PlayerController> makePlayer()
{
    if (factorySlot())
        return factorySlot()();
    // A plain player: not a live one, no safe decoding, no title watching.
    return std::shared_ptr<PlayerController>(new MpvPlayerController(), [](PlayerController *p) { p->deleteLater(); });
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<void> quietlyRelease(std::shared_ptr<PlayerController> player, bool stopFirst)
{
    if (stopFirst) {
        try {
            co_await player->stop();
        } catch (...) {
            // A preview player that fails to stop is disposed all the same.
        }
    }
    try {
        co_await player->dispose();
    } catch (...) {
        // The preview is gone either way; nobody waits for this player.
    }
}

// The muted text colour of the theme, as a style sheet rule.
QString outlineCssOf(const QWidget *w)
{
    const QColor c = w->palette().color(QPalette::WindowText);
    return QStringLiteral("color: rgba(%1,%2,%3,150);").arg(c.red()).arg(c.green()).arg(c.blue());
}

QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *l = plainLabel(text, parent);
    QColor c = colour;
    c.setAlphaF(0.85);
    l->setStyleSheet(QStringLiteral("color: white; font-size: 11pt; font-weight: 600; background: %1;"
                                    "border-radius: 10px; padding: 3px 8px;")
                         .arg(c.name(QColor::HexArgb)));
    l->adjustSize();
    return l;
}

QCoro::Task<void> loadLogo(QPointer<QLabel> label, QString url, int channelId)
{
    const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(256, 256));
    if (!label || label->property("channelId").toInt() != channelId || image.isNull())
        co_return;
    label->setProperty("logoImage", image);
    label->setPixmap(QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// The start of one channel's preview; touches the pane only through the
// guarded pointer after each wait.
struct PreviewStart {
    static QCoro::Task<void> run(QPointer<LivePreviewPane> self, LiveChannelPtr channel, LiveChannelPtr lowest)
    {
        if (self->m_busy)
            co_return;
        self->m_busy = true;
        const int generation = self->m_generation;
        std::shared_ptr<PlayerController> player = self->m_player;
        std::exception_ptr failure;
        try {
            if (!player) {
                std::shared_ptr<PlayerController> fresh = makePlayer();
                try {
                    co_await fresh->init();
                    co_await fresh->setBufferSecs(LivePreviewPane::ReadAheadSecs);
                } catch (...) {
                    quietlyRelease(fresh, false); // an engine that failed never becomes the pane's
                    throw;
                }
                if (!self || self->m_generation != generation) {
                    co_await quietlyRelease(fresh, false);
                    if (self)
                        self->startEnded(channel->id);
                    co_return;
                }
                self->installPlayer(fresh);
                player = fresh;
            }
            co_await player->open((lowest ? lowest : channel)->url);
            if (!self || self->m_generation != generation || self->m_player != player) {
                co_await quietlyRelease(player, true);
                if (self)
                    self->startEnded(channel->id);
                co_return;
            }
            self->m_playingId = channel->id;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure)
            self->m_error = errorText(failure);
        self->startEnded(channel->id);
    }
};

void LivePreviewPane::setPlayerFactory(PlayerFactory factory)
{
    factorySlot() = std::move(factory);
}

LivePreviewPane::LivePreviewPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("live-preview"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_hint = plainLabel(L::of()->livePickChannelHint(), this);
    m_hint->setObjectName(QStringLiteral("live-preview-hint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(32, 32, 32, 32);
    m_hint->setStyleSheet(outlineCssOf(this));
    outer->addWidget(m_hint, 1);

    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *pictureRow = new QHBoxLayout;
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->addStretch(1);
    pictureRow->addWidget(buildPicture());
    pictureRow->addStretch(1);
    column->addLayout(pictureRow);
    column->addWidget(buildInfoArea(), 1);
    outer->addWidget(m_body, 1);

    armRefresh();
    sync();
    rebuild();
}

// The black picture area with its layers: logo, error text, spinner and
// the two pills (the video surface joins when a player exists).
QWidget *LivePreviewPane::buildPicture()
{
    m_picture = new QWidget(m_body);
    m_picture->setObjectName(QStringLiteral("live-preview-picture"));
    m_picture->setAttribute(Qt::WA_StyledBackground);
    m_picture->setStyleSheet(QStringLiteral("#live-preview-picture { background: black; }"));
    m_picture->installEventFilter(this);
    m_picture->setCursor(Qt::PointingHandCursor);

    m_logo = new QLabel(m_picture);
    m_logo->setAlignment(Qt::AlignCenter);
    m_message = plainLabel(L::of()->livePreviewNotPossible(), m_picture);
    m_message->setObjectName(QStringLiteral("live-preview-error"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150); font-size: 9pt;"));
    m_spinner = new QProgressBar(m_picture);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(28, 4);
    m_livePill = pill(QStringLiteral("Live"), QColor(0xcf, 0x66, 0x79), m_picture);
    m_okPill = pill(QStringLiteral("OK = Vollbild"), QColor(0, 0, 0, 138), m_picture);
    m_livePill->setObjectName(QStringLiteral("live-preview-live"));
    m_okPill->setObjectName(QStringLiteral("live-preview-ok"));
    for (QWidget *w :
         {static_cast<QWidget *>(m_logo), static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_spinner),
          static_cast<QWidget *>(m_livePill), static_cast<QWidget *>(m_okPill)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return m_picture;
}

QWidget *LivePreviewPane::buildInfoArea()
{
    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_info = new QWidget;
    m_infoColumn = new QVBoxLayout(m_info);
    m_infoColumn->setContentsMargins(16, 14, 16, 16);
    m_infoColumn->setSpacing(0);
    scroll->setWidget(m_info);
    return scroll;
}

LivePreviewPane::~LivePreviewPane()
{
    ++m_generation;
    m_delay.stop();
    m_refresh.stop();
    if (std::shared_ptr<PlayerController> player = std::move(m_player))
        quietlyRelease(player, true);
}

void LivePreviewPane::armRefresh()
{
    m_refresh.start(RefreshMs, [this] {
        rebuild();
        armRefresh();
    });
}

void LivePreviewPane::setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active)
{
    const auto idOf = [](const LiveChannelPtr &c) { return c ? std::optional<int>(c->id) : std::nullopt; };
    const bool changed = idOf(channel) != idOf(m_channel) || idOf(lowest) != idOf(m_lowest) || active != m_active;
    m_channel = std::move(channel);
    m_lowest = std::move(lowest);
    m_active = active;
    if (changed) {
        sync();
        rebuild();
    }
}

void LivePreviewPane::sync()
{
    m_delay.stop();
    if (!m_active || !m_channel) {
        stop();
        return;
    }
    if (m_playingId && *m_playingId == m_channel->id)
        return;
    m_error.clear();
    scheduleStart();
}

void LivePreviewPane::scheduleStart()
{
    m_delay.start(StartDelayMs, [this] {
        if (m_channel && m_active)
            PreviewStart::run(QPointer<LivePreviewPane>(this), m_channel, m_lowest);
    });
}

void LivePreviewPane::startEnded(int channelId)
{
    m_busy = false;
    rebuild();
    // A start that ran while the pane moved on to another channel: play the
    // pane's channel now (its delay has already passed).
    if (m_active && m_channel && m_channel->id != channelId && !m_delay.isActive() &&
        m_playingId != std::optional<int>(m_channel->id)) {
        m_error.clear();
        PreviewStart::run(QPointer<LivePreviewPane>(this), m_channel, m_lowest);
    }
}

void LivePreviewPane::installPlayer(std::shared_ptr<PlayerController> player)
{
    m_player = std::move(player);
    const PlayerController *installed = m_player.get();
    connect(installed, &PlayerController::errorOccurred, this,
            [this, installed](const QString &text) { loadFailed(installed, text); });
    m_video = m_player->buildVideo(false);
    m_video->setParent(m_picture);
    m_video->installEventFilter(this);
    m_video->lower();
    layoutPicture();
}

// The engine tells fatal errors only while its picture does not play: the
// stream opened last did not load (or died), so the start failed after all.
// The player stays for the next start, which clears the message.
void LivePreviewPane::loadFailed(const PlayerController *from, const QString &text)
{
    if (from != m_player.get() || m_busy || !m_playingId)
        return;
    m_playingId.reset();
    m_error = text;
    rebuild();
}

void LivePreviewPane::stop()
{
    ++m_generation;
    std::shared_ptr<PlayerController> player = std::move(m_player);
    m_playingId.reset();
    QPointer<QWidget> video = m_video;
    m_video = nullptr;
    if (video)
        video->hide();
    rebuild();
    if (!player)
        return;
    auto release = [](std::shared_ptr<PlayerController> player, QPointer<QWidget> video) -> QCoro::Task<void> {
        co_await quietlyRelease(player, true);
        if (video)
            video->deleteLater();
    };
    release(std::move(player), video);
}

bool LivePreviewPane::fullscreenPillShown() const
{
    return m_channel && m_playingId && *m_playingId == m_channel->id;
}

void LivePreviewPane::rebuild()
{
    m_hint->setVisible(!m_channel);
    m_body->setVisible(bool(m_channel));
    if (!m_channel)
        return;
    rebuildPicture();
    rebuildInfo();
}

void LivePreviewPane::rebuildPicture()
{
    const bool playing = fullscreenPillShown();
    const bool showVideo = m_video && m_player && playing;
    if (m_video)
        m_video->setVisible(showVideo);
    m_message->setVisible(!showVideo && !m_error.isEmpty());
    m_spinner->setVisible(!showVideo && m_error.isEmpty() && m_active);
    const bool showLogo = !showVideo && m_error.isEmpty() && !m_active;
    m_logo->setVisible(showLogo);
    if (showLogo && m_logo->property("channelId").toInt() != m_channel->id) {
        m_logo->setProperty("channelId", m_channel->id);
        m_logo->setProperty("logoImage", QVariant());
        m_logo->setPixmap(appPixmap(u"live_tv", QColor(255, 255, 255, 150), 48, devicePixelRatioF()));
        if (!m_channel->logo.isEmpty())
            loadLogo(QPointer<QLabel>(m_logo), m_channel->logo, m_channel->id);
    }
    m_okPill->setVisible(playing);
    layoutPicture();
}

void LivePreviewPane::askProgramme()
{
    const int first = m_lowest ? m_lowest->id : m_channel->id;
    const int second = m_channel->id;
    const std::pair<int, int> key{first, second};
    if (key != m_entriesKey) {
        m_entriesKey = key;
        m_entries.reset();
    }
    if (auto kept = EpgRepository::instance().bereitsDaFuerBuendel(first, second)) {
        m_entries = kept;
        return;
    }
    // Asked anew at every rebuild; the repository shares a load under way.
    const int request = ++m_infoRequest;
    auto ask = [](QPointer<LivePreviewPane> self, int first, int second, int request) -> QCoro::Task<void> {
        EpgEntryList entries = co_await EpgRepository::instance().forBundle(first, second);
        if (!self || self->m_infoRequest != request || self->m_entriesKey != std::pair<int, int>(first, second))
            co_return;
        self->m_entries = entries;
        // Shown without asking again: an answer that was not kept (a failed
        // request) would otherwise ask the provider over and over.
        self->showInfo();
    };
    ask(QPointer<LivePreviewPane>(this), first, second, request);
}

void LivePreviewPane::rebuildInfo()
{
    askProgramme();
    showInfo();
}

void LivePreviewPane::showInfo()
{
    if (m_infoContent)
        delete m_infoContent;
    auto *content = new QWidget(m_info);
    m_infoContent = content;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel *name = plainLabel(m_channel->name, content);
    name->setObjectName(QStringLiteral("live-preview-name"));
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.25);
    nf.setBold(true);
    name->setFont(nf);
    name->setWordWrap(true);
    col->addWidget(name);
    col->addSpacing(10);
    const QDateTime now = Clock::instance().now();
    addCurrentProgramme(col, now);
    addUpcoming(col, now);
    col->addStretch(1);
    // Every text starts at the leading edge, whatever its own direction
    // (a Latin title on a right-to-left interface too), as the rows do.
    const Qt::Alignment leading = LayoutMirror(QRectF(), layoutDirection())(Qt::AlignLeft);
    for (QLabel *l : content->findChildren<QLabel *>())
        l->setAlignment((l->alignment() & Qt::AlignVertical_Mask) | leading);
    m_infoColumn->addWidget(content);
}

// The running programme with its progress and description, or why there is none.
void LivePreviewPane::addCurrentProgramme(QVBoxLayout *col, const QDateTime &now)
{
    QWidget *content = m_infoContent;
    const QString outlineCss = outlineCssOf(this);
    const EpgEntryPtr current = m_entries ? live::currentEntry(*m_entries, now) : nullptr;
    if (!current) {
        QLabel *none = plainLabel(m_entries ? L::of()->liveNoProgramme() : L::of()->liveProgrammeLoading(), content);
        none->setObjectName(QStringLiteral("live-preview-noprogramme"));
        none->setStyleSheet(outlineCss);
        col->addWidget(none);
        return;
    }
    QLabel *title = plainLabel(current->title, content);
    title->setObjectName(QStringLiteral("live-preview-title"));
    title->setWordWrap(true);
    col->addWidget(title);
    col->addSpacing(6);
    auto *bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("live-preview-progress"));
    bar->setRange(0, 1000);
    bar->setValue(int(live::programmeProgress(*current, now) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    col->addWidget(bar);
    col->addSpacing(5);
    QLabel *times = plainLabel(live::programmeTimeLine(*current, now), content);
    times->setObjectName(QStringLiteral("live-preview-times"));
    times->setStyleSheet(outlineCss);
    col->addWidget(times);
    if (!current->description.isEmpty()) {
        col->addSpacing(10);
        QLabel *desc = plainLabel(current->description, content);
        desc->setWordWrap(true);
        desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 14);
        desc->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        col->addWidget(desc);
    }
}

// The heading of what follows and up to six later programmes.
void LivePreviewPane::addUpcoming(QVBoxLayout *col, const QDateTime &now)
{
    const EpgEntryList next = m_entries ? live::upcomingEntries(*m_entries, now, 6) : EpgEntryList();
    if (next.isEmpty())
        return;
    QWidget *content = m_infoContent;
    const QString outlineCss = outlineCssOf(this);
    col->addSpacing(16);
    QLabel *heading = plainLabel(L::of()->liveAfterwards(), content);
    heading->setStyleSheet(outlineCss);
    col->addWidget(heading);
    col->addSpacing(4);
    for (const EpgEntryPtr &e : next) {
        auto *row = new QWidget(content);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(0);
        QLabel *at = plainLabel(live::clockText(e->start), row);
        at->setFixedWidth(46);
        at->setStyleSheet(outlineCss + QStringLiteral(" font-size: 9pt;"));
        h->addWidget(at);
        QLabel *t = plainLabel(e->title, row);
        t->setStyleSheet(QStringLiteral("font-size: 9pt;"));
        t->setMinimumWidth(10);
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(t, 1);
        col->addWidget(row);
    }
}

QStringList LivePreviewPane::infoTexts() const
{
    QStringList out;
    if (!m_infoContent)
        return out;
    for (QLabel *l : m_infoContent->findChildren<QLabel *>())
        out << l->text();
    return out;
}

void LivePreviewPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int availW = width();
    const int availH = height();
    const int w = std::max(16, std::min(availW, int(availH * 0.5 * 16 / 9)));
    m_picture->setFixedSize(w, w * 9 / 16);
    layoutPicture();
}

void LivePreviewPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutPicture();
        if (m_channel)
            rebuildInfo();
    }
}

void LivePreviewPane::layoutPicture()
{
    const QRect r = m_picture->rect();
    if (m_video)
        m_video->setGeometry(r);
    m_logo->setGeometry(r.adjusted(24, 24, -24, -24));
    const QVariant logo = m_logo->property("logoImage");
    if (logo.isValid() && !logo.value<QImage>().isNull())
        m_logo->setPixmap(QPixmap::fromImage(logo.value<QImage>())
                              .scaled(m_logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_message->setGeometry(r);
    m_spinner->move(r.center().x() - m_spinner->width() / 2, r.center().y() - m_spinner->height() / 2);
    // The pills stand at the leading top and trailing bottom corners.
    const LayoutMirror mirror(QRectF(r), layoutDirection());
    m_livePill->adjustSize();
    m_livePill->setGeometry(mirror(QRect(QPoint(10, 8), m_livePill->size())));
    m_livePill->raise();
    m_okPill->adjustSize();
    m_okPill->setGeometry(mirror(QRect(QPoint(r.width() - 10 - m_okPill->width(), r.height() - 8 - m_okPill->height()),
                                       m_okPill->size())));
    m_okPill->raise();
}

bool LivePreviewPane::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_picture || (m_video && watched == m_video)) && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_onOpen)
            m_onOpen();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vyl
