/*
 * Plays one film from a file or an address on a black full-screen page. The constructor starts the
 * session's init, builds the widgets and hands over to start(), which opens the target once init
 * is done. From then on the session's reports on playing, buffering, position, length and errors
 * run rebuild(), which writes the state into the widgets. The slider works the other way:
 * onSliderMoved() seeks and keeps the wanted position in m_position until the session reports one.
 * The destructor stops the session before the player.
 */
#include "features/recordings/file_player_screen.h"

#include "core/config/app_settings.h"
#include "core/recording/file_player_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/focus_ring.h"
#include "features/shared/player_controls.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "player/film_player_engine.h"
#include "player/player_controller.h"
#include "player/player_factory.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

namespace vyl {

namespace {
// The slider counts in fractions of the film, not in milliseconds, so its range needn't change
// when the length becomes known.
constexpr int SliderSteps = 10000;
const QColor ErrorRed(0xff, 0x52, 0x52);
} // namespace

// The base class is initialised before the members, so displayTitle() still reads the arguments
// before they are moved away. The engine is made from the player and the session from the engine,
// so the members must be declared in that order.
FilePlayerScreen::FilePlayerScreen(std::optional<QString> file, std::optional<QString> url, PlayerFactory &players,
                                   std::optional<QString> title, std::optional<Headers> headers, QWidget *parent)
    : SectionPage(QStringLiteral("file-player"), fileplayer::displayTitle(file, url, title), TitleBar::None, parent),
      m_file(std::move(file)), m_url(std::move(url)), m_title(std::move(title)),
      m_headers(std::move(headers)), m_player(players.filmPlayer()),
      m_engine(players.filmEngine(m_player.get())),
      m_session(new FilmPlayerSession(
          m_engine.get(), FilmPlayerSession::Setup{QStringLiteral("Dateiplayer"), true}, this))
{
    // One source is required; if both are given, target() takes the file.
    Q_ASSERT(m_file || m_url);
    setObjectName(QStringLiteral("filePlayerScreen"));
    connectFilmSession(m_player.get(), m_session);
    // Every report the page shows rebuilds it.
    for (auto signal : {&FilmPlayerSession::playingChanged, &FilmPlayerSession::bufferingChanged})
        connect(m_session, signal, this, &FilePlayerScreen::rebuild);
    // The pending seek position must be dropped before rebuild(), which would otherwise show it
    // once more instead of the reported one.
    connect(m_session, &FilmPlayerSession::positionChanged, this, [this] {
        m_position.reset();
        rebuild();
    });
    connect(m_session, &FilmPlayerSession::durationChanged, this, &FilePlayerScreen::rebuild);
    connect(m_session, &FilmPlayerSession::errorChanged, this, &FilePlayerScreen::rebuild);
    connect(m_session, &FilmPlayerSession::playingChanged, this, [this](bool playing) {
        // The session is connected before buildPage() creates this control, so a report can come
        // while it is still missing.
        if (m_keepAwake)
            m_keepAwake->setActive(playing);
    });
    // init creates the engine before it first waits, so the surface below
    // works from the first frame; the file opens once init is done and the
    // surface is there (the film then waits for its picture output).
    QCoro::Task<void> init = m_session->init();
    buildPage();
    rebuild();
    start(std::move(init));
}

// The session is a child object and is deleted only by the base class, after this class's own
// members are destroyed. So it must be stopped and cut off from both page and player here, before
// the player goes.
FilePlayerScreen::~FilePlayerScreen()
{
    m_session->dispose();
    // Nothing published from here on rebuilds anything.
    m_session->disconnect(this);
    m_player->disconnect(m_session);
    m_player->dispose();
}

QString FilePlayerScreen::target() const
{
    return m_file ? *m_file : m_url.value_or(QString());
}

QString FilePlayerScreen::displayTitle() const
{
    return fileplayer::displayTitle(m_file, m_url, m_title);
}

bool FilePlayerScreen::playing() const
{
    return m_session->isPlaying();
}

bool FilePlayerScreen::buffering() const
{
    return m_session->isBuffering();
}

// Prefers the position of a seek not yet reported back. After a seek to 60000 ms while the session
// still says 12000, this gives 60000, so the slider and the time don't jump back.
qint64 FilePlayerScreen::positionMs() const
{
    return m_position.value_or(m_session->positionMs());
}

qint64 FilePlayerScreen::durationMs() const
{
    return m_session->durationMs();
}

std::optional<QString> FilePlayerScreen::error() const
{
    return m_session->error();
}

BufferTuner *FilePlayerScreen::tunerIfCreated() const
{
    return m_session->tunerIfCreated();
}

// Waits for init and then opens the file. The task comes in by value, so the coroutine keeps it
// alive while it waits.
QCoro::Task<void> FilePlayerScreen::start(QCoro::Task<void> init)
{
    QPointer<FilePlayerScreen> self = this;
    co_await std::move(init);
    // The page may be closed during the wait. The null check has to come first, since m_session is
    // read through this page.
    if (!self || !m_session->isReady())
        co_return;
    rebuild();
    m_session->start(target(), std::nullopt, m_headers);
}

// Builds the widgets once. The palette is set before the children exist, and the control bar must
// be built before the focus proxy is set, because it creates the play button.
void FilePlayerScreen::buildPage()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar(body));
    // Only the video area stretches; the two bars keep their own height.
    column->addWidget(buildVideoArea(body), 1);
    column->addWidget(buildControlBar(body));
    setContent(body);

    // The page holds the window full screen while it lives and keeps the
    // screen on while it plays; both controls have no face of their own.
    auto *fullScreen = new Vollbild(nullptr, this);
    fullScreen->setFixedSize(0, 0);
    // Starts from the current state, since playingChanged reports only later changes.
    m_keepAwake = new BildschirmWach(playing(), nullptr, this);
    m_keepAwake->setFixedSize(0, 0);
    // Focus given to the page lands on the play button, so the keyboard works at once.
    setFocusProxy(m_playButton);
}

// The back control and the title on black at 54 %.
QWidget *FilePlayerScreen::buildAppBar(QWidget *parent)
{
    auto *appBar = new QWidget(parent);
    appBar->setObjectName(QStringLiteral("filePlayerAppBar"));
    // The selector names this one widget, so the background isn't repeated on the controls inside
    // it.
    appBar->setStyleSheet(QStringLiteral("#filePlayerAppBar { background: rgba(0, 0, 0, 138); }"));
    auto *barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(8, 10, 16, 10);
    barRow->addWidget(new FocusRing(makeBackControl(appBar), appBar));
    QLabel *titleLabel = plainLabel(displayTitle(), appBar);
    titleLabel->setObjectName(QStringLiteral("filePlayerTitle"));
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleLabel->setFont(titleFont);
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    barRow->addWidget(titleLabel, 1);
    return appBar;
}

// The video with the spinner and the error line on top.
QWidget *FilePlayerScreen::buildVideoArea(QWidget *parent)
{
    auto *area = new QWidget(parent);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    // The page's control bar below is the only one.
    m_video = m_player->buildVideo(false);
    // The video joins the area before the centre widget is created. Both fill the same grid cell,
    // and siblings stack in the order they were added, so the spinner and texts lie over the
    // picture.
    m_video->setParent(area);
    stack->addWidget(m_video, 0, 0);
    // Spinner and error line share the centre, one above the other.
    auto *centre = new QWidget(area);
    // Clicks on the spinner or the texts go through to the video beneath.
    centre->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setAlignment(Qt::AlignCenter);
    m_spinner = new BusySpinner(centre);
    m_spinner->setObjectName(QStringLiteral("filePlayerSpinner"));
    m_spinner->setFixedSize(56, 56);
    centreColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_pauseMark = makePauseMark(centre, QStringLiteral("filePlayerPauseMark"), devicePixelRatioF());
    centreColumn->addWidget(m_pauseMark, 0, Qt::AlignHCenter);
    m_errorLabel = plainLabel(QString(), centre);
    m_errorLabel->setObjectName(QStringLiteral("filePlayerError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    // An aligned, wrapping label gets its size hint rather than the full width; the minimum stops
    // a message from breaking into a narrow column.
    m_errorLabel->setMinimumWidth(320);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1; background: rgba(0, 0, 0, 160); padding: 8px 14px;"
                                               "border-radius: 6px;")
                                    .arg(ErrorRed.name()));
    QFont errorFont = m_errorLabel->font();
    errorFont.setPointSizeF(errorFont.pointSizeF() * 1.2);
    m_errorLabel->setFont(errorFont);
    centreColumn->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    stack->addWidget(centre, 0, 0, Qt::AlignCenter);
    return area;
}

// The control bar on black at 87 %.
QWidget *FilePlayerScreen::buildControlBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("filePlayerControls"));
    bar->setStyleSheet(QStringLiteral("#filePlayerControls { background: rgba(0, 0, 0, 222); }"
                                      "QLabel { color: rgba(255, 255, 255, 179); }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    m_playButton = new QToolButton(bar);
    m_playButton->setObjectName(QStringLiteral("filePlayerPlayPause"));
    m_playButton->setAutoRaise(true);
    m_playButton->setIconSize(QSize(32, 32));
    m_playButton->setFocusPolicy(Qt::StrongFocus);
    // Changes no icon here: the button follows the session's playingChanged report, so it shows
    // what the player really does.
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        m_session->playOrPause();
    });
    row->addWidget(new FocusRing(m_playButton, bar));
    m_positionLabel = plainLabel(QString(), bar);
    m_positionLabel->setObjectName(QStringLiteral("filePlayerPosition"));
    row->addWidget(m_positionLabel);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("filePlayerSlider"));
    m_slider->setRange(0, SliderSteps);
    // An arrow key moves 100 of the 10000 steps, or 1 %, and a page key 10 %. In a film of two
    // hours 1 % is 72 seconds.
    m_slider->setSingleStep(SliderSteps / 100);
    m_slider->setPageStep(SliderSteps / 10);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // valueChanged also covers keys and clicks on the groove, not just dragging. It fires for
    // setValue() in code as well, which is why m_settingSlider exists.
    connect(m_slider, &QSlider::valueChanged, this, &FilePlayerScreen::onSliderMoved);
    row->addWidget(new FocusRing(m_slider, bar), 1);
    m_durationLabel = plainLabel(QString(), bar);
    m_durationLabel->setObjectName(QStringLiteral("filePlayerDuration"));
    row->addWidget(m_durationLabel);
    // The volume and track controls work on the player directly and don't pass through rebuild().
    row->addWidget(new VolumeControl(m_player.get(), bar));
    row->addWidget(new TrackMenus(m_player.get(), bar));
    return bar;
}

// Writes the whole state each time, so it can be called at any moment and in any order of reports.
// Before the control bar exists it does nothing, as the session may report during init.
void FilePlayerScreen::rebuild()
{
    if (!m_playButton)
        return;
    const bool isPlaying = playing();
    const std::optional<QString> failure = error();
    m_playButton->setIcon(appIcon(isPlaying ? QStringView(u"pause") : QStringView(u"play_arrow"), Qt::white, 32));
    m_playButton->setToolTip(isPlaying ? L::of(this)->livePause() : L::of(this)->actionPlay());
    m_positionLabel->setText(fileplayer::timeText(positionMs()));
    m_durationLabel->setText(fileplayer::timeText(durationMs()));
    // While the user drags, position reports must not pull the handle away. Otherwise a fraction
    // of 0.25 becomes 2500, and the flag keeps onSliderMoved() from taking that for a seek.
    if (!m_slider->isSliderDown()) {
        m_settingSlider = true;
        m_slider->setValue(int(fileplayer::sliderValue(positionMs(), durationMs()) * SliderSteps));
        m_settingSlider = false;
    }
    // The error line stands alone: no spinner turns over its words.
    m_spinner->setVisible(buffering() && !failure);
    // Paused once the file is open (it has a length), not while it waits.
    m_pauseMark->setVisible(!isPlaying && !buffering() && !failure && durationMs() > 0);
    m_errorLabel->setVisible(failure.has_value());
    // The text is set only while there is an error; without one the label is hidden and its old
    // words don't matter.
    if (failure)
        setPlainText(m_errorLabel, L::of(this)->libplayerError(*failure));
}

// Turns a slider move by the user into a seek. Moves made by rebuild(), or by the reset to 0
// below, come in with the flag set and are dropped.
void FilePlayerScreen::onSliderMoved(int value)
{
    if (m_settingSlider)
        return;
    // The cast matters: 2500 / 10000 is 0.25 as a double but 0 in integers.
    const auto to = fileplayer::seekTarget(double(value) / SliderSteps, durationMs());
    if (!to) {
        // Nothing to seek in: the slider stays at the start.
        m_settingSlider = true;
        m_slider->setValue(0);
        m_settingSlider = false;
        return;
    }
    // Set before the seek: if seekTo() reports a position at once, that report clears this value.
    // Set afterwards, it would hide the reported position until the next one.
    m_position = *to;
    m_session->seekTo(*to);
}

} // namespace vyl
