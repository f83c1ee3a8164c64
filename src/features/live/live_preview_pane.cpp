/*
 * Shows a small live picture of the chosen channel with its programme below, or a hint while no
 * channel is chosen. setParams passes the choice to the preview session, which asks makeEngine for
 * a player when it needs one and signals when that player's picture joins or leaves. Changes of
 * the session and a repeating timer lead to rebuild, which sets the picture's layers and then the
 * text. The guide is asked along the way, and a late answer redraws just the text. The drawing
 * methods below rebuild use the channel without testing it, so they may run only while there is
 * one.
 */
#include "features/live/live_preview_pane.h"

#include "core/epg/epg_repository.h"
#include "core/images/image_loader.h"
#include "core/live/live_failure.h"
#include "core/live/live_list_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "player/player_factory.h"
#include "player/player_preview_engine.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The muted text colour of the theme, as a style sheet rule.
QString outlineCssOf(const QWidget *w)
{
    // Read from the palette at each call, so a redraw picks up a changed theme. The alpha is fixed
    // at 150 of 255.
    const QColor c = w->palette().color(QPalette::WindowText);
    return QStringLiteral("color: rgba(%1,%2,%3,150);").arg(c.red()).arg(c.green()).arg(c.blue());
}

QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *l = plainLabel(text, parent);
    QColor c = colour;
    // Replaces whatever alpha the colour came with, so both pills are equally dense. HexArgb below
    // is needed because the default colour name leaves the alpha out.
    c.setAlphaF(0.85);
    l->setStyleSheet(QStringLiteral("color: white; font-size: 11pt; font-weight: 600; background: %1;"
                                    "border-radius: 10px; padding: 3px 8px;")
                         .arg(c.name(QColor::HexArgb)));
    l->adjustSize();
    return l;
}

// Loads a logo in the background. The label carries the id of the channel it stands for, so an
// answer that comes after another channel was chosen is dropped. A failed load leaves the
// placeholder icon in place.
QCoro::Task<void> loadLogo(QPointer<QLabel> label, QString url, int channelId)
{
    const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(256, 256));
    if (!label || label->property("channelId").toInt() != channelId || image.isNull())
        co_return;
    // The unscaled image is kept so that layoutPicture can scale it anew for another size.
    label->setProperty("logoImage", image);
    label->setPixmap(QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// The session gets a function instead of a player, so a player is made when the session asks for
// one. All widgets are built before the first rebuild, which sets nearly all of them.
LivePreviewPane::LivePreviewPane(std::shared_ptr<PlayerFactory> players, QWidget *parent)
    : QWidget(parent), m_players(std::move(players)),
      m_session(std::make_unique<LivePreviewSession>([this] { return makeEngine(); }))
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
    // The picture has a fixed size that can be narrower than the pane; equal stretches on both
    // sides keep it centred.
    auto *pictureRow = new QHBoxLayout;
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->addStretch(1);
    pictureRow->addWidget(buildPicture());
    pictureRow->addStretch(1);
    column->addLayout(pictureRow);
    column->addWidget(buildInfoArea(), 1);
    outer->addWidget(m_body, 1);

    LivePreviewSession *session = m_session.get();
    connect(session, &LivePreviewSession::changed, this, &LivePreviewPane::rebuild);
    connect(session, &LivePreviewSession::engineInstalled, this, &LivePreviewPane::showEngine);
    connect(session, &LivePreviewSession::engineReleased, this, &LivePreviewPane::hideEngine);
    armRefresh();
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

    // Children stack in the order they are made, so the spinner stands above the opaque message
    // and the pills above both.
    m_logo = new QLabel(m_picture);
    m_logo->setAlignment(Qt::AlignCenter);
    m_message = plainLabel(L::of()->livePreviewNotPossible(), m_picture);
    m_message->setObjectName(QStringLiteral("live-preview-error"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(16, 8, 16, 8);
    // Opaque: it covers the last picture of a stream that stopped.
    m_message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150); font-size: 9pt; background: black;"));
    m_spinner = new QProgressBar(m_picture);
    // Equal limits of 0 make the bar a busy indicator without a value.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(28, 4);
    m_livePill = pill(QStringLiteral("Live"), QColor(0xcf, 0x66, 0x79), m_picture);
    m_okPill = pill(QStringLiteral("OK = Vollbild"), QColor(0, 0, 0, 138), m_picture);
    m_livePill->setObjectName(QStringLiteral("live-preview-live"));
    m_okPill->setObjectName(QStringLiteral("live-preview-ok"));
    // Mouse events pass through these layers to the picture or the video, where eventFilter
    // handles the click.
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
    // The content takes the width of the scroll area, so long texts wrap and no horizontal bar is
    // needed.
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

// The timer stops first, as its callback uses the session. The session goes while the widgets
// still exist, because its release may signal hideEngine.
LivePreviewPane::~LivePreviewPane()
{
    m_refresh.stop();
    m_session.reset(); // releases the player without waiting for it
}

// Starts itself again after each rebuild, so the progress bar and the times move on even when
// nothing else changes.
void LivePreviewPane::armRefresh()
{
    m_refresh.start(RefreshMs, [this] {
        rebuild();
        armRefresh();
    });
}

void LivePreviewPane::setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active)
{
    // The session compares nothing for the caller to see but its answer: without a true there is
    // no redraw here.
    if (m_session->setParams(std::move(channel), std::move(lowest), active))
        rebuild();
}

// Called by the session. The engine is connected to it before it is handed over, so its reports
// have a receiver from the start.
std::shared_ptr<LivePreviewEngine> LivePreviewPane::makeEngine()
{
    std::shared_ptr<PlayerPreviewEngine> engine = m_players->previewEngine();
    connectPreviewSession(engine, m_session.get());
    return engine;
}

// Null while there is no engine, and also for an engine of another kind than the player's.
PlayerController *LivePreviewPane::player() const
{
    const auto engine = std::dynamic_pointer_cast<PlayerPreviewEngine>(m_session->engine());
    return engine ? engine->player() : nullptr;
}

// The session's new player: its picture joins the picture area, below the
// pills.
void LivePreviewPane::showEngine()
{
    const auto engine = std::dynamic_pointer_cast<PlayerPreviewEngine>(m_session->engine());
    if (!engine)
        return;
    m_video = engine->video();
    // Qt hides a widget when its parent changes. rebuildPicture shows it again once the session
    // plays the chosen channel.
    m_video->setParent(m_picture);
    m_video->installEventFilter(this);
    // Put below every other layer, since a widget that joins later would otherwise cover them.
    m_video->lower();
    layoutPicture();
}

// The player leaves: its picture goes at once (the player deletes it once
// it is disposed of).
void LivePreviewPane::hideEngine()
{
    if (m_video)
        m_video->hide();
    // The widget belongs to the player from here on; with the pointer cleared, layoutPicture and
    // eventFilter no longer touch it.
    m_video = nullptr;
}

QString LivePreviewPane::pictureMessage() const
{
    // Asks whether the message is shown within the picture, which holds even while the pane itself
    // is hidden.
    return m_message->isVisibleTo(m_picture) ? m_message->text() : QString();
}

bool LivePreviewPane::fullscreenPillShown() const
{
    return m_session->showsChannel();
}

void LivePreviewPane::rebuild()
{
    // Hint and body take turns: exactly one of them is set visible.
    m_hint->setVisible(!channel());
    m_body->setVisible(bool(channel()));
    if (!channel()) {
        // The shown programme goes with its channel, and a guide answer
        // still on its way is for a channel no longer shown.
        m_entriesKey = {0, 0};
        m_entries.reset();
        ++m_infoRequest;
        return;
    }
    rebuildPicture();
    rebuildInfo();
}

void LivePreviewPane::rebuildPicture()
{
    const bool playing = fullscreenPillShown();
    const LiveFailure failure = m_session->failure();
    // The player's picture stays in place while its channel is tried again
    // (it loads only where it can be seen); a failure covers it.
    const bool opened = m_video && m_session->engine() && channel() && playingId() == channel()->id;
    // The picture shows just while the playing id is that of the chosen channel, so the previous
    // channel's picture is hidden after a new choice.
    if (m_video)
        m_video->setVisible(opened);
    const std::optional<QString> words = liveFailureText(failure, LivePlace::preview);
    // A failure covers the picture: in words, or (one not said, while the
    // stream is opened again) with the spinner.
    const bool covered = failure != LiveFailure::none;
    m_message->setVisible(words.has_value());
    m_message->setText(words.value_or(QString()));
    // While active, the spinner turns in two cases: a failure without words, or no failure and no
    // picture yet. A failure with words shows the text alone.
    m_spinner->setVisible(active() && (covered ? !words : !opened));
    // Needs an inactive pane, while the spinner needs an active one, so the two are not shown
    // together.
    const bool showLogo = !opened && !covered && !active();
    m_logo->setVisible(showLogo);
    // rebuild runs often, so the logo is loaded once per channel and not at each pass. The new id
    // is stored before the load starts, which is what makes an older load give up.
    if (showLogo && m_logo->property("channelId").toInt() != channel()->id) {
        m_logo->setProperty("channelId", channel()->id);
        // Without this, layoutPicture would put the previous channel's logo back over the
        // placeholder.
        m_logo->setProperty("logoImage", QVariant());
        m_logo->setPixmap(appPixmap(u"live_tv", QColor(255, 255, 255, 150), 48, devicePixelRatioF()));
        if (!channel()->logo.isEmpty())
            loadLogo(QPointer<QLabel>(m_logo), channel()->logo, channel()->id);
    }
    m_okPill->setVisible(playing);
    layoutPicture();
}

// Fills the entries from what the repository already has, or asks for them and draws again when
// they arrive.
void LivePreviewPane::askProgramme()
{
    // With a lowest variant 12 and channel 15 the pair is (12, 15); without a lowest variant it is
    // (15, 15).
    const int first = lowest() ? lowest()->id : channel()->id;
    const int second = channel()->id;
    const std::pair<int, int> key{first, second};
    // Another pair drops the old entries, so the text says it is loading instead of showing
    // another channel's programme. For the same pair they stay visible while the guide is asked
    // again.
    if (key != m_entriesKey) {
        m_entriesKey = key;
        m_entries.reset();
    }
    // Nothing is drawn here, as rebuildInfo calls showInfo right after.
    if (auto kept = EpgRepository::instance().bereitsDaFuerBuendel(first, second)) {
        m_entries = kept;
        return;
    }
    // Asked anew at every rebuild; the repository shares a load under way.
    const int request = ++m_infoRequest;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine and last
    // across the wait, while captures would go with the lambda object when this method returns.
    auto ask = [](QPointer<LivePreviewPane> self, int first, int second, int request) -> QCoro::Task<void> {
        EpgEntryList entries = co_await EpgRepository::instance().forBundle(first, second);
        // Just the newest request counts. If 4 is under way and a rebuild asks again as 5, the
        // answer to 4 is dropped and that to 5 is shown.
        if (!self || self->m_infoRequest != request || !self->channel() ||
            self->m_entriesKey != std::pair<int, int>(first, second))
            co_return;
        self->m_entries = entries;
        // Shown without asking again: an answer that was not kept (a failed
        // request) would otherwise ask the provider over and over.
        self->showInfo();
    };
    ask(QPointer<LivePreviewPane>(this), first, second, request);
}

void LivePreviewPane::programmeTurned()
{
    if (channel())
        rebuildInfo();
}

void LivePreviewPane::rebuildInfo()
{
    // Asked first, so that entries already at hand appear in the same pass.
    askProgramme();
    showInfo();
}

void LivePreviewPane::showInfo()
{
    // Deleted at once and not later, so the old and the new column do not stand in the layout
    // together.
    if (m_infoContent)
        delete m_infoContent;
    auto *content = new QWidget(m_info);
    // Set before the helpers run, since they take m_infoContent as the parent of their labels.
    m_infoContent = content;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel *name = plainLabel(channel()->name, content);
    name->setObjectName(QStringLiteral("live-preview-name"));
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.25);
    nf.setBold(true);
    name->setFont(nf);
    name->setWordWrap(true);
    col->addWidget(name);
    col->addSpacing(10);
    // One time for both parts, so the running programme and the later ones are judged at the same
    // moment.
    const QDateTime now = Clock::instance().now();
    addCurrentProgramme(col, now);
    addUpcoming(col, now);
    col->addStretch(1);
    // Every text starts at the leading edge, whatever its own direction
    // (a Latin title on a right-to-left interface too), as the rows do.
    const Qt::Alignment leading = LayoutMirror(QRectF(), layoutDirection())(Qt::AlignLeft);
    // Replaces just the horizontal part; the description keeps its top alignment.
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
        // No list means the answer is still to come; a list without a running entry means there is
        // no programme now.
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
    // The progress goes in as thousandths: 0.25 becomes 250.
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
        // Limits the description to 14 lines: at a line spacing of 16 that is 224 pixels. The rest
        // is cut off, so the later programmes stay near.
        desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 14);
        desc->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        col->addWidget(desc);
    }
}

// The heading of what follows and up to six later programmes.
void LivePreviewPane::addUpcoming(QVBoxLayout *col, const QDateTime &now)
{
    // Entries that have not arrived count as an empty list, so no heading stands without rows.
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
        // The same width in each row lines the titles up in a column.
        at->setFixedWidth(46);
        at->setStyleSheet(outlineCss + QStringLiteral(" font-size: 9pt;"));
        h->addWidget(at);
        QLabel *t = plainLabel(e->title, row);
        t->setStyleSheet(QStringLiteral("font-size: 9pt;"));
        t->setMinimumWidth(10);
        // The title's own width is ignored, so a long one is clipped at the row's end instead of
        // widening the column.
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
    // Searches all levels, so the labels inside the rows of later programmes are included.
    for (QLabel *l : m_infoContent->findChildren<QLabel *>())
        out << l->text();
    return out;
}

void LivePreviewPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int availW = width();
    const int availH = height();
    // At most half the pane's height, in 16:9. A pane of 800 x 600 gives 600 * 0.5 * 16 / 9 = 533,
    // so 533 x 299; one of 400 x 600 is limited by its width to 400 x 225. The lower limit of 16
    // keeps a size above zero in a tiny pane.
    const int w = std::max(16, std::min(availW, int(availH * 0.5 * 16 / 9)));
    m_picture->setFixedSize(w, w * 9 / 16);
    layoutPicture();
}

void LivePreviewPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The pills change sides and the labels get their alignment when they are built, so both are
    // done again.
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutPicture();
        if (channel())
            rebuildInfo();
    } else if (event->type() == QEvent::LanguageChange) {
        // This text was set once at construction, while rebuild fetches the programme texts and
        // the failure text anew.
        m_hint->setText(L::of()->livePickChannelHint());
        rebuild();
    }
}

// Places the layers by hand, as the picture has no layout. Runs after a resize, a new video, a
// direction change and each picture rebuild.
void LivePreviewPane::layoutPicture()
{
    const QRect r = m_picture->rect();
    if (m_video)
        m_video->setGeometry(r);
    m_logo->setGeometry(r.adjusted(24, 24, -24, -24));
    const QVariant logo = m_logo->property("logoImage");
    // Scaled from the kept original, since scaling the shown pixmap again would lose sharpness
    // each time.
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
    // Worked out for left-to-right and then mirrored. In a picture of 400 x 225 a pill of 90 x 24
    // goes to x = 400 - 10 - 90 = 300 and y = 225 - 8 - 24 = 193.
    m_okPill->setGeometry(mirror(QRect(QPoint(r.width() - 10 - m_okPill->width(), r.height() - 8 - m_okPill->height()),
                                       m_okPill->size())));
    m_okPill->raise();
}

bool LivePreviewPane::eventFilter(QObject *watched, QEvent *event)
{
    // The video covers the picture and gets the clicks itself, so both are watched. A release of
    // any button is consumed here, but just the left one opens, and only when a handler is set.
    if ((watched == m_picture || (m_video && watched == m_video)) && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_onOpen)
            m_onOpen();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vyl
