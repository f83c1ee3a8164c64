#include "features/recordings/file_player_screen.h"

#include "core/config/app_settings.h"
#include "core/player/buffer_tuner.h"
#include "core/recording/file_player_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/player_controls.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "player/player_controller.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

namespace vyl {

namespace {
constexpr int SliderSteps = 10000;
const QColor ErrorRed(0xff, 0x52, 0x52);
} // namespace

FilePlayerScreen::FilePlayerScreen(std::optional<QString> file, std::optional<QString> url,
                                   std::optional<QString> title, std::optional<Headers> headers, QWidget *parent)
    : SectionPage(QStringLiteral("file-player"), fileplayer::displayTitle(file, url, title), TitleBar::None, parent),
      m_file(std::move(file)), m_url(std::move(url)), m_title(std::move(title)),
      m_headers(std::move(headers)), m_player(PlayerController::fuerFilm())
{
    Q_ASSERT(m_file || m_url);
    setObjectName(QStringLiteral("filePlayerScreen"));
    // init creates the engine before it first waits, so the surface below
    // works from the first frame.
    start();
    buildPage();
    rebuild();
}

FilePlayerScreen::~FilePlayerScreen()
{
    if (m_tuner)
        m_tuner->dispose();
    // Nothing published from here on rebuilds anything.
    m_player->disconnect(this);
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

BufferTuner &FilePlayerScreen::tuner()
{
    if (!m_tuner)
        m_tuner = makeFileBufferTuner(m_player.get());
    return *m_tuner;
}

QCoro::Task<void> FilePlayerScreen::start()
{
    QPointer<FilePlayerScreen> self = this;
    PlayerController *player = m_player.get();
    try {
        co_await player->init();
        if (!self)
            co_return;
        co_await player->setVolume(AppSettings::instance().playerVolume);
        if (!self)
            co_return;
        connect(player, &PlayerController::playingChanged, this, [this](bool playing) {
            m_playing = playing;
            if (playing)
                m_error.reset();
            if (m_keepAwake)
                m_keepAwake->setActive(playing);
            rebuild();
        });
        connect(player, &PlayerController::bufferingChanged, this, [this](bool buffering) {
            if (buffering)
                tuner().stalled();
            m_buffering = buffering;
            rebuild();
        });
        connect(player, &PlayerController::positionChanged, this, [this](qint64 ms) {
            m_position = ms;
            rebuild();
        });
        connect(player, &PlayerController::durationChanged, this, [this](qint64 ms) {
            m_duration = ms;
            rebuild();
        });
        connect(player, &PlayerController::errorOccurred, this, [this](const QString &message) {
            m_error = message;
            rebuild();
        });
        rebuild();
        tuner().started();
        co_await player->open(target(), m_headers);
    } catch (const std::exception &e) {
        if (self) {
            m_error = QString::fromUtf8(e.what());
            rebuild();
        }
    }
}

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
    column->addWidget(buildVideoArea(body), 1);
    column->addWidget(buildControlBar(body));
    setContent(body);

    // The page holds the window full screen while it lives and keeps the
    // screen on while it plays; both controls have no face of their own.
    auto *fullScreen = new Vollbild(nullptr, this);
    fullScreen->setFixedSize(0, 0);
    m_keepAwake = new BildschirmWach(m_playing, nullptr, this);
    m_keepAwake->setFixedSize(0, 0);
    setFocusProxy(m_playButton);
}

// The back control and the title on black at 54 %.
QWidget *FilePlayerScreen::buildAppBar(QWidget *parent)
{
    auto *appBar = new QWidget(parent);
    appBar->setObjectName(QStringLiteral("filePlayerAppBar"));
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
    m_video = m_player->buildVideo();
    m_video->setParent(area);
    stack->addWidget(m_video, 0, 0);
    // Spinner and error line share the centre, one above the other.
    auto *centre = new QWidget(area);
    centre->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setAlignment(Qt::AlignCenter);
    m_spinner = new QProgressBar(centre);
    m_spinner->setObjectName(QStringLiteral("filePlayerSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(160, 8);
    centreColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_errorLabel = plainLabel(QString(), centre);
    m_errorLabel->setObjectName(QStringLiteral("filePlayerError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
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
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->playOrPause();
    });
    row->addWidget(new FocusRing(m_playButton, bar));
    m_positionLabel = plainLabel(QString(), bar);
    m_positionLabel->setObjectName(QStringLiteral("filePlayerPosition"));
    row->addWidget(m_positionLabel);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("filePlayerSlider"));
    m_slider->setRange(0, SliderSteps);
    m_slider->setSingleStep(SliderSteps / 100);
    m_slider->setPageStep(SliderSteps / 10);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    connect(m_slider, &QSlider::valueChanged, this, &FilePlayerScreen::onSliderMoved);
    row->addWidget(new FocusRing(m_slider, bar), 1);
    m_durationLabel = plainLabel(QString(), bar);
    m_durationLabel->setObjectName(QStringLiteral("filePlayerDuration"));
    row->addWidget(m_durationLabel);
    row->addWidget(new VolumeControl(m_player.get(), bar));
    row->addWidget(new TrackMenus(m_player.get(), bar));
    return bar;
}

void FilePlayerScreen::rebuild()
{
    if (!m_playButton)
        return;
    m_playButton->setIcon(appIcon(m_playing ? QStringView(u"pause") : QStringView(u"play_arrow"), Qt::white, 32));
    m_playButton->setToolTip(m_playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_positionLabel->setText(fileplayer::timeText(m_position));
    m_durationLabel->setText(fileplayer::timeText(m_duration));
    if (!m_slider->isSliderDown()) {
        m_settingSlider = true;
        m_slider->setValue(int(fileplayer::sliderValue(m_position, m_duration) * SliderSteps));
        m_settingSlider = false;
    }
    m_spinner->setVisible(m_buffering);
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error)
        setPlainText(m_errorLabel, L::of(this)->libplayerError(*m_error));
}

void FilePlayerScreen::onSliderMoved(int value)
{
    if (m_settingSlider)
        return;
    const auto to = fileplayer::seekTarget(double(value) / SliderSteps, m_duration);
    if (!to) {
        // Nothing to seek in: the slider stays at the start.
        m_settingSlider = true;
        m_slider->setValue(0);
        m_settingSlider = false;
        return;
    }
    m_position = *to;
    m_player->seek(std::chrono::milliseconds(*to));
}

} // namespace vyl
