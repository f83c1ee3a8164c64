/*
 * Runs the page that plays one station out of a list. It owns a player, the engine built on that
 * player and a session that holds the current station. Buttons and the Up and Down keys only ask
 * the session to step; the session's changed signal then leads to rebuild, which copies the
 * session's state into the widgets. The widgets must exist before the session starts, so the
 * constructor builds the body first. Focus and artwork are settled apart from this: the first show
 * places the focus, and pictures arrive later through a coroutine that checks it is still wanted.
 */
#include "features/radio/radio_player_screen.h"

#include "core/images/image_loader.h"
#include "core/radio/radio_player_session.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "player/player_controller.h"
#include "player/player_factory.h"
#include "player/radio_player_engine.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

const QColor ErrorRed(0xff, 0x52, 0x52);
// Side of the artwork in logical pixels; the pixmap's real size is this times the device pixel
// ratio.
constexpr int ArtSize = 160;

QColor outlineColour() { return QColor(255, 255, 255, 140); }

// The artwork at 160 × 160 with corners of 16: the picture cropped to fill,
// else a radio symbol on a translucent dark square.
QPixmap artworkPixmap(const QImage &image, qreal dpr)
{
    // The backing store is in device pixels, 320 × 320 at a ratio of 2, while the ratio set on it
    // lets the painter go on in logical units of 0 to 160.
    QPixmap pm(QSize(ArtSize, ArtSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, ArtSize, ArtSize), 16, 16);
    p.setClipPath(clip);
    if (!image.isNull()) {
        // Scales until the shorter side fills the square, then cuts the surplus evenly from both
        // ends. At a ratio of 1 a 400 × 200 picture becomes 320 × 160, and the source rectangle
        // starts at x = (320 - 160) / 2 = 80.
        const QImage filled = image.scaled(pm.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QRectF(0, 0, ArtSize, ArtSize), filled,
                    QRectF((filled.width() - pm.width()) / 2.0, (filled.height() - pm.height()) / 2.0, pm.width(),
                           pm.height()));
    } else {
        p.fillRect(QRectF(0, 0, ArtSize, ArtSize), QColor(0, 0, 0, 66));
        // The symbol is centred: (160 - 72) / 2 leaves a margin of 44 on each side.
        paintAppIcon(&p, AppIcon::Radio, QRectF((ArtSize - 72) / 2.0, (ArtSize - 72) / 2.0, 72, 72), outlineColour());
    }
    return pm;
}

// The button shows an icon and no text, so the tip also serves as the name a screen reader speaks.
QToolButton *stepButton(QStringView icon, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(appIcon(icon, Qt::white, 32));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// The base class is initialised first, so the title is read from stations before the list is moved
// into the session. For the title the index is clamped, 7 in a list of three giving entry 2, and
// an empty list gives an empty title; the session gets the index as passed. The engine is built
// from the player, so m_player must stay declared before m_engine.
RadioPlayerScreen::RadioPlayerScreen(RadioStationList stations, int index, PlayerFactory &players, QWidget *parent)
    : SectionPage(QStringLiteral("radio-player"),
                  stations.isEmpty() ? QString() : stations.at(qBound(0, index, int(stations.size()) - 1)).name,
                  TitleBar::Label, parent),
      m_player(players.radioPlayer()), m_engine(players.radioEngine(m_player.get())),
      m_session(new RadioPlayerSession(std::move(stations), index, m_engine.get(), {}, this))
{
    setObjectName(QStringLiteral("radioPlayerScreen"));
    connectRadioSession(m_player.get(), m_session);
    connect(m_session, &RadioPlayerSession::changed, this, &RadioPlayerScreen::rebuild);

    // Made without icon or text, because both depend on whether the station is listed; rebuild
    // fills them in.
    m_listButton = makeAppBarAction({}, QString(), QStringLiteral("radioPlayerListButton"));
    connect(m_listButton, &QToolButton::clicked, this, [this] {
        // The lambda captures nothing and takes its values as parameters: those are kept in the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // suspension. The QPointer turns null if the page closes before the write ends.
        [](QPointer<RadioPlayerScreen> self, QCoro::Task<StoreWrite> toggle) -> QCoro::Task<void> {
            const StoreWrite write = co_await std::move(toggle);
            storedOrSaid(self, write, UnstoredChange::TakenBack);
        }(QPointer<RadioPlayerScreen>(this), m_session->toggleInList());
    });
    addAppBarAction(m_listButton);

    setContent(buildBody());
    // Started only after the body is built, so that a change signalled during the start finds the
    // widgets in place. The rebuild that follows fills the page even if no change was signalled.
    m_session->start();
    rebuild();
}

// The focus given to the page as a whole goes on into its body.
void RadioPlayerScreen::focusInEvent(QFocusEvent *event)
{
    SectionPage::focusInEvent(event);
    enterBody();
}

void RadioPlayerScreen::showEvent(QShowEvent *event)
{
    SectionPage::showEvent(event);
    // Only the first show places the focus; when the page is shown again, the focus stays as it
    // is.
    if (m_opened)
        return;
    m_opened = true;
    // The body takes the focus when the page opens, once the stack that
    // shows it has placed the focus on its first control: the first key
    // steps through the stations and the select key never lands on the
    // list action.
    QPointer<RadioPlayerScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->enterBody();
    });
}

// Null when both buttons are disabled, so callers need a fallback of their own.
QToolButton *RadioPlayerScreen::enabledStepButton() const
{
    return m_next->isEnabled() ? m_next : m_prev->isEnabled() ? m_prev : nullptr;
}

void RadioPlayerScreen::enterBody()
{
    QWidget *target = enabledStepButton();
    (target ? target : m_body)->setFocus(Qt::OtherFocusReason);
}

// The session is a child object of the page and is deleted after the members, so it outlives the
// player and the engine. It is therefore told of the leaving first, then its signals to the page
// and the player's signals to it are cut, and only then is the player disposed of. Otherwise a
// late signal could start a rebuild on a page half torn down.
RadioPlayerScreen::~RadioPlayerScreen()
{
    m_session->setLeaving();
    m_session->disconnect(this);
    m_player->disconnect(m_session);
    // Stopping is part of dispose; neither is awaited.
    m_player->dispose();
}

QWidget *RadioPlayerScreen::buildBody()
{
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("radioPlayerBody"));
    // Without an enabled button (a list of one) the body itself holds the focus.
    body->setFocusPolicy(Qt::ClickFocus);
    m_body = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep the contents vertically centred.
    column->addStretch(1);
    column->addWidget(buildArtwork(body), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    m_name = plainLabel(QString(), body);
    m_name->setObjectName(QStringLiteral("radioPlayerName"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(24);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    column->addWidget(m_name);
    column->addSpacing(6);
    m_subtitle = plainLabel(QString(), body);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
    column->addWidget(m_subtitle);
    column->addSpacing(28);

    column->addWidget(buildStatus(body));
    column->addSpacing(32);
    column->addWidget(buildButtons(body), 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The whole body carries the station keys, also while a button has the focus.
    body->installEventFilter(this);
    return body;
}

// The status line: one of error, title, spinner, no-title text.
QWidget *RadioPlayerScreen::buildStatus(QWidget *parent)
{
    auto *status = new QWidget(parent);
    // The reserved height keeps the buttons below from jumping when the line changes between
    // spinner and one-line text; a long wrapped title can still make it grow.
    status->setMinimumHeight(64);
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    m_error = plainLabel(L::of()->radioStationUnreachable(), status);
    m_error->setObjectName(QStringLiteral("radioPlayerError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(ErrorRed.name()));
    m_title = plainLabel(QString(), status);
    m_title->setObjectName(QStringLiteral("radioPlayerTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    m_spinner = new BusySpinner(status);
    m_spinner->setObjectName(QStringLiteral("radioPlayerSpinner"));
    m_spinner->setFixedSize(26, 26);
    m_noTitle = plainLabel(L::of()->radioNoTitleInfo(), status);
    m_noTitle->setAlignment(Qt::AlignCenter);
    m_noTitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
    // All four widgets share one column, and a hidden one takes no room there. rebuild shows the
    // one that fits the session's status.
    for (QWidget *w : {static_cast<QWidget *>(m_error), static_cast<QWidget *>(m_title),
                       static_cast<QWidget *>(m_noTitle)})
        statusColumn->addWidget(w);
    statusColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    return status;
}

QWidget *RadioPlayerScreen::buildArtwork(QWidget *parent)
{
    m_artwork = new QLabel(parent);
    m_artwork->setFixedSize(ArtSize, ArtSize);
    return m_artwork;
}

QWidget *RadioPlayerScreen::buildButtons(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    m_prev = stepButton(u"skip_previous", L::of()->radioPrevStation(), row);
    m_prev->setObjectName(QStringLiteral("radioPlayerPrevious"));
    m_next = stepButton(u"skip_next", L::of()->radioNextStation(), row);
    m_next->setObjectName(QStringLiteral("radioPlayerNext"));
    connect(m_prev, &QToolButton::clicked, this, [this] { m_session->wechsle(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_session->wechsle(+1); });
    layout->addWidget(new FocusRing(m_prev, row));
    layout->addWidget(new FocusRing(m_next, row));
    // The buttons need the filter themselves, since a focused QToolButton would use Up and Down to
    // move the focus. As the filter consumes these keys, they don't travel on to the body, and one
    // press steps only once.
    m_prev->installEventFilter(this);
    m_next->installEventFilter(this);
    setContentEntry([this] {
        // Prefers the next button and falls back to the previous one. If that is disabled too,
        // false reports that nothing here took the focus.
        QToolButton *b = m_next->isEnabled() ? m_next : m_prev;
        if (!b->isEnabled())
            return false;
        b->setFocus(Qt::OtherFocusReason);
        return true;
    });
    return row;
}

bool RadioPlayerScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses reach this from the body and both buttons. Keys that neither step nor move the
    // focus go on to the base class, so the select key still works on a button.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool stationKey = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        // One station per press; a held key does not race through the list.
        if (stationKey && !key->isAutoRepeat())
            m_session->wechsle(key->key() == Qt::Key_Up ? -1 : +1);
        // The body itself holds the focus (after a click on the page, or
        // with a list of one, where no station button is enabled), and
        // nothing shows it there: the direction keys bring it to a control
        // that shows it, a station button, else the list action.
        if (m_body->hasFocus() && DirectionalFocus::directionForKey(key->key())) {
            // Up or Down has already stepped at this point, so with the focus on the body one
            // press both changes the station and moves the focus.
            QWidget *target = enabledStepButton();
            (target ? target : static_cast<QWidget *>(m_listButton))->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Auto-repeats are swallowed here as well, though they did not step; passed on, they would
        // move the focus away from the button.
        if (stationKey)
            return true;
    }
    return SectionPage::eventFilter(watched, event);
}

// Reads the labels as rebuild last filled them; while buffering there is only the spinner, hence
// an empty text.
QString RadioPlayerScreen::statusText() const
{
    switch (m_session->status()) {
    case RadioPlayerSession::Status::Error:
        return m_error->text();
    case RadioPlayerSession::Status::Title:
        return m_title->text();
    case RadioPlayerSession::Status::Buffering:
        return QString();
    case RadioPlayerSession::Status::NoTitle:
        return m_noTitle->text();
    }
    return QString();
}

void RadioPlayerScreen::rebuild()
{
    // The changed signal is connected before the body is built; until then there is nothing to
    // fill.
    if (!m_name)
        return;
    const RadioStation &s = m_session->current();
    if (titleLabel())
        setPlainText(titleLabel(), s.name);
    setPlainText(m_name, s.name);
    setPlainText(m_subtitle, s.untertitel());
    m_subtitle->setVisible(!s.untertitel().isEmpty());
    const bool listed = m_session->inList();
    const auto tx = L::of();
    m_listButton->setIcon(appIcon(listed ? QStringView(u"playlist_add_check") : QStringView(u"playlist_add"),
                                  Qt::white, 24));
    m_listButton->setToolTip(listed ? tx->radioInYourList() : tx->radioAddToMyStations());
    m_listButton->setAccessibleName(m_listButton->toolTip());
    const auto status = m_session->status();
    m_error->setVisible(status == RadioPlayerSession::Status::Error);
    m_title->setVisible(status == RadioPlayerSession::Status::Title);
    // nowPlaying is dereferenced only in the Title status, the one case in which a title is
    // expected.
    if (status == RadioPlayerSession::Status::Title)
        setPlainText(m_title, m_session->nowPlaying()->trimmed());
    m_spinner->setVisible(status == RadioPlayerSession::Status::Buffering);
    m_noTitle->setVisible(status == RadioPlayerSession::Status::NoTitle);
    // A button that goes disabled hands its focus to the other one.
    const bool prevHadFocus = m_prev->hasFocus();
    const bool nextHadFocus = m_next->hasFocus();
    // The focus had to be noted before this, because Qt takes it away from a widget that is being
    // disabled.
    m_prev->setEnabled(m_session->hasPrevious());
    m_next->setEnabled(m_session->hasNext());
    if (prevHadFocus && !m_prev->isEnabled() && m_next->isEnabled())
        m_next->setFocus(Qt::OtherFocusReason);
    // Example: in a list of three, stepping from the second to the last station with the next
    // button disables it, and the previous button takes the focus. With both disabled, neither
    // line applies.
    if (nextHadFocus && !m_next->isEnabled() && m_prev->isEnabled())
        m_prev->setFocus(Qt::OtherFocusReason);
    loadArtwork();
}

void RadioPlayerScreen::loadArtwork()
{
    const RadioStation &s = m_session->current();
    const QString favicon = s.favicon.value_or(QString());
    // Rebuilds also come for mere title changes, so an unchanged address is not loaded again, even
    // after a failed load. The pixmap test lets the very first call through: a station without a
    // favicon matches the initially empty m_artworkFor, but has no placeholder yet.
    if (favicon == m_artworkFor && !m_artwork->pixmap().isNull())
        return;
    m_artworkFor = favicon;
    // The placeholder goes up at once, so the previous station's picture does not stand beside the
    // new name while loading, and it stays if no picture comes.
    m_artwork->setPixmap(artworkPixmap(QImage(), devicePixelRatioF()));
    if (favicon.isEmpty() || !isNetworkStreamAddress(favicon))
        return;
    QPointer<RadioPlayerScreen> self(this);
    [](QPointer<RadioPlayerScreen> self, QString url) -> QCoro::Task<void> {
        // 320 is twice ArtSize, enough for a sharp picture at a device pixel ratio of 2.
        const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(320, 320));
        // After stepping from A to B, a late picture for A finds B's address in m_artworkFor and
        // is dropped.
        if (!self || self->m_artworkFor != url || image.isNull())
            co_return;
        self->m_artwork->setPixmap(artworkPixmap(image, self->devicePixelRatioF()));
    }(self, favicon);
}

} // namespace vyl
