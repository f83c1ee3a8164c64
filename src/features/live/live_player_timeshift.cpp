/*
 * Runs the record button of the live player and wires its pause, archive and badge. A press either
 * ends the running recording or asks how long to record and schedules one that starts now. The
 * recorder holds the current task, and its progress reports reach the badge and the page through
 * recordingChanged, while texts for the user go out through message. How a recording ended is said
 * by a watch of its own, which outlives the moment the recorder lets go of the task.
 * setUpTimeshift captures the session, the player and the layers, so those must exist before it
 * runs.
 */
#include "features/live/live_player_timeshift.h"

#include "core/diagnostics/crash_log.h"
#include "core/live/epg_guide_layout.h"
#include "core/live/live_player_session.h"
#include "core/live/live_timeshift_state.h"
#include "core/player/buffer_tuner.h"
#include "core/recording/recording_listing.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"
#include "features/live/live_player_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"
#include "player/player_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

const QColor RecordRed(0xFF, 0x52, 0x52);

// A row of the record sheet: a symbol, a text and, below it, a smaller one.
QPushButton *choiceButton(QStringView icon, const QString &text, const QString &below = {})
{
    auto *b = new QPushButton;
    b->setProperty("vylRole", QStringLiteral("text"));
    b->setIcon(appIcon(icon, Qt::white, 20));
    // An empty second text leaves a one-line button, without a trailing line break.
    b->setText(below.isEmpty() ? text : text + QLatin1Char('\n') + below);
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
    b->setAutoDefault(false);
    return b;
}

} // namespace

QCoro::Task<std::optional<timeshift::RecordChoice>> askRecordChoice(QWidget *parent, QString channelName,
                                                                    EpgEntryPtr current, QDateTime now)
{
    const auto tx = L::of(parent);
    // The sheet answers with an index into this list, so the list is built once and stays in the
    // coroutine until the answer is back.
    const QList<timeshift::RecordChoice> choices =
        timeshift::recordChoices(current, now, tx->liveRecordingDefaultTitle());
    auto *sheet = new AppDialog(parent);
    sheet->setObjectName(QStringLiteral("live-record-sheet"));
    auto *head = new QWidget;
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    auto *dot = new QLabel;
    dot->setPixmap(appPixmap(AppIcon::RecordDot, RecordRed, 22));
    headRow->addWidget(dot);
    headRow->addWidget(plainLabel(tx->liveRecordChannel(channelName)), 1);
    sheet->setTitleWidget(head);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    sheet->addContent(line);
    QPointer<AppDialog> guard(sheet);
    QPushButton *first = nullptr;
    for (int i = 0; i < choices.size(); ++i) {
        const timeshift::RecordChoice &c = choices[i];
        // A length of 0 minutes marks the choice that follows the running programme, so it shows a
        // title and an end time. The others show their length: 30 would give "record-choice-30",
        // the programme row is "record-choice-0".
        QPushButton *b = c.minutes == 0 ? choiceButton(u"live_tv", tx->liveCurrentProgramme(c.title),
                                                       tx->liveUntilTime(epg_guide::hhmm(c.end)))
                                        : choiceButton(u"timer", tx->liveRecordMinutes(c.minutes));
        b->setObjectName(QStringLiteral("record-choice-%1").arg(c.minutes));
        QObject::connect(b, &QPushButton::clicked, sheet, [guard, i] {
            if (guard)
                guard->closeWith(i);
        });
        sheet->addContent(b);
        if (!first)
            first = b;
    }
    sheet->setInitialFocus(first);
    const std::optional<int> chosen = co_await sheet->run();
    // A dismissed sheet has no result, and a number outside the list is treated the same way
    // before it can be used as an index.
    if (!chosen || *chosen < 0 || *chosen >= choices.size())
        co_return std::nullopt;
    co_return choices[*chosen];
}

QCoro::Task<std::optional<ShortRecording>> askKeepOrDelete(QWidget *parent)
{
    const auto tx = L::of(parent);
    auto *dialog = new AppDialog(parent);
    dialog->setObjectName(QStringLiteral("live-short-recording"));
    dialog->setTitle(tx->liveRecordingShorterThanMinute());
    dialog->addContent(plainLabel(tx->liveRecordingDeleteOrKeep()));
    // The enum values serve as the dialog's results and are cast back below. Keep is 0, so a
    // dismissal has to be told by the empty optional, not by the number.
    dialog->addAction(tx->liveKeep(), int(ShortRecording::Keep));
    dialog->addAction(tx->actionDelete(), int(ShortRecording::Delete), true);
    const std::optional<int> chosen = co_await dialog->run();
    if (!chosen)
        co_return std::nullopt;
    co_return ShortRecording(*chosen);
}

// The screen is also the QObject parent, so the recorder is deleted with it, while coroutines that
// are still waiting notice this through their guards.
LiveRecorder::LiveRecorder(QWidget *screen) : QObject(screen), m_screen(screen) {}

// Swaps the followed task, where null means none. The old progress link is cut first, so a task
// let go no longer refreshes the badge. The watch set up by sayEnd is a separate connection and
// stays, which is how the end is still reported after setTask(nullptr).
void LiveRecorder::setTask(RecordingTaskPtr task)
{
    disconnect(m_progress);
    m_task = std::move(task);
    if (m_task) {
        m_progress = connect(m_task.get(), &RecordingTask::progressChanged, this,
                             [this](const RecordingProgress &) { Q_EMIT recordingChanged(); });
        sayEnd(m_task);
    }
    // Sent for null too, as this is what hides the badge once a recording was stopped.
    Q_EMIT recordingChanged();
}

void LiveRecorder::sayEnd(const RecordingTaskPtr &task)
{
    // Said once the service has judged what the recording holds, never
    // ahead of it: saved, incomplete with how much, or failed with why.
    auto say = [this](const RecordingTask &t) {
        // No text means nothing is said. Any state other than done counts as a failure, which the
        // page shows as an error for longer.
        if (const std::optional<QString> text = recordingEndText(t, *L::of(m_screen)))
            Q_EMIT message(*text, t.progress().state != RecordingState::done);
    };
    // A task that has already ended may send no further progress, so there is nothing to wait for.
    if (!task->isRunning()) {
        say(*task);
        return;
    }
    // setTask already watches a task when it starts, and press asks again when stopping it.
    // Without this check the same end would be said twice.
    if (m_endWatched.contains(task.get()))
        return;
    m_endWatched.insert(task.get());
    const RecordingTask *raw = task.get();
    // The raw pointer is just a key. Dropping it with the task keeps a later task at the same
    // address from being taken for one already watched.
    connect(task.get(), &QObject::destroyed, this, [this, raw] { m_endWatched.remove(raw); });
    // The slot has to cut its own connection, which exists only after connect returns, so both
    // share the handle through this pointer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Held weakly, since a strong pointer stored in the task's own connection would keep the task
    // alive.
    std::weak_ptr<RecordingTask> weak = task;
    *connection = connect(task.get(), &RecordingTask::progressChanged, this,
                          [this, connection, weak, say](const RecordingProgress &p) {
                              // The first report of any other state ends the watch, so later
                              // reports cannot repeat the message.
                              if (p.state == RecordingState::running)
                                  return;
                              disconnect(*connection);
                              if (const RecordingTaskPtr t = weak.lock()) {
                                  m_endWatched.remove(t.get());
                                  say(*t);
                              }
                          });
}

// Handles one press from start to finish. The recorder or the screen can go while a sheet is open
// or the service is busy, so self is tested after each wait before a member is used.
QCoro::Task<void> LiveRecorder::press(LiveChannelPtr channel, EpgEntryList programmes)
{
    QPointer<LiveRecorder> self(this);
    const auto tx = L::of(m_screen);
    if (!channel || !m_screen)
        co_return;

    // False as well for a task that ended by itself, so the next press then starts a new
    // recording.
    if (isRecording()) {
        // A pointer of its own keeps the task alive after setTask(nullptr) has released the
        // recorder's.
        RecordingTaskPtr task = m_task;
        if (timeshift::stopRecordingAt(task->started(), Clock::instance().now()) ==
            timeshift::StopRecording::StopAndKeep) {
            sayEnd(task); // once its end is judged
            task->stop();
            setTask(nullptr);
            co_return;
        }
        // The recording runs on while the question is open, and a dismissal leaves it running.
        const std::optional<ShortRecording> choice = co_await askKeepOrDelete(m_screen);
        if (!self || !choice)
            co_return;
        // Kept: what it holds is said once judged (nothing held is a failure).
        sayEnd(task);
        if (*choice == ShortRecording::Keep)
            task->stop();
        else
            task->stopAndDelete();
        setTask(nullptr);
        co_return;
    }

    const QDateTime now = Clock::instance().now();
    const EpgEntryPtr current = timeshift::currentProgramme(programmes, now);
    const std::optional<timeshift::RecordChoice> choice =
        co_await askRecordChoice(m_screen, channel->name, current, now);
    if (!self || !m_screen || !choice)
        co_return;

    ScheduleRequest request;
    request.channelName = channel->name;
    request.end = choice->end;
    // Read again because the sheet may have stood open for a while. The end stays the one worked
    // out when the sheet opened.
    request.start = Clock::instance().now();
    request.streamUrl = channel->url;
    request.title = choice->title;
    request.categoryId = channel->categoryId;
    RecordingTaskPtr task;
    QString error;
    bool addressTooLong = false;
    // Failures are just noted here and reported further down, after the check that the recorder
    // and the screen still exist.
    try {
        task = co_await ScheduledRecordingService::instance().schedule(request);
    } catch (const AddressTooLongError &) {
        addressTooLong = true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || !m_screen)
        co_return;
    if (addressTooLong) {
        Q_EMIT message(tx->liveRecordingAddressTooLong(int(ScheduledRecording::MaxAddressLength)));
        co_return;
    }
    // Covers an exception as well as a null task without one. In the second case there is no error
    // text, so the title of the choice takes its place.
    if (!task) {
        // Starting now must give a running recording; without one it did not start.
        if (error.isEmpty()) {
            CrashLog::note(QStringLiteral("Live player: the recording did not start"));
            error = choice->title;
        }
        Q_EMIT message(tx->liveRecordingStartFailed(error));
        co_return;
    }
    // Also starts the watch for the end, so a recording that runs out by itself is reported
    // without another press.
    setTask(task);
    Q_EMIT message(tx->liveRecordingRunsUntil(epg_guide::hhmm(choice->end)));
}

RecordingBadge::RecordingBadge(LiveRecorder *recorder, QWidget *parent) : QWidget(parent), m_recorder(recorder)
{
    setObjectName(QStringLiteral("live-rec-badge"));
    // Clicks on the badge reach the picture below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(12);
    // Must be set before the first refresh, as sizeHint measures the text with this font.
    setFont(f);
    connect(recorder, &LiveRecorder::recordingChanged, this, &RecordingBadge::refresh);
    if (parent)
        parent->installEventFilter(this);
    refresh();
}

// Follows the parent's size to stay in its corner. The event is passed on, not consumed.
bool RecordingBadge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void RecordingBadge::place()
{
    // On a parent 1280 wide, a badge 100 wide goes to x = 1280 - 100 - 16 = 1164.
    if (QWidget *p = parentWidget())
        move(p->width() - width() - 16, 64);
    raise();
}

// The order matters: sizeHint measures the new text, and place needs the new width to keep the
// right margin.
void RecordingBadge::refresh()
{
    const bool on = m_recorder && m_recorder->isRecording();
    m_text = on ? timeshift::badgeText(m_recorder->recording()->progress().bytes) : QString();
    setVisible(on);
    if (on) {
        resize(sizeHint());
        place();
        update();
    }
}

QSize RecordingBadge::sizeHint() const
{
    const QFontMetrics fm(font());
    // Left margin 10, dot 14, gap 6, the text and right margin 10: a text of 60 gives a width of
    // 100. paintEvent uses the same numbers, so change both together.
    return QSize(10 + 14 + 6 + fm.horizontalAdvance(m_text) + 10, std::max(14, fm.height()) + 10);
}

void RecordingBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.54 * 255)));
    p.drawRoundedRect(rect(), 6, 6);
    p.setBrush(RecordRed);
    // Centred with fractions: at a height of 25 the dot starts at y = 5.5.
    p.drawEllipse(QRectF(10, (height() - 14) / 2.0, 14, 14));
    p.setPen(Qt::white);
    drawOwnDirectionText(p, QRect(10 + 14 + 6, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// ---------------------------------------------------------------------------
// The live player's pause, archive and record buttons.

namespace {
// The player's play and pause, whose failures the stall watch handles.
QCoro::Task<void> playOrPauseQuietly(QPointer<PlayerController> player, bool play)
{
    if (!player)
        co_return;
    // The callbacks below start this task without awaiting it, so no caller could handle an
    // exception.
    try {
        co_await (play ? player->play() : player->pause());
    } catch (const std::exception &) {
    }
}
} // namespace

// Gives the timeshift its way to the session, the player and the page as callbacks, then connects
// the recorder and its badge.
void LivePlayerScreen::setUpTimeshift()
{
    LivePlayerSession *s = m_session.get();
    QPointer<PlayerController> player(m_player.get());
    LiveTimeshift::Actions a;
    a.channel = [s] { return s->_channel(); };
    a.archive = [s] { return s->_archiveVariant(); };
    a.play = [player] { playOrPauseQuietly(player, true); };
    a.pause = [player] { playOrPauseQuietly(player, false); };
    a.open = [s](const QString &url) { s->openStream(url); };
    a.timeshiftUrl = [this](int minutes, const QDateTime &start, int streamId) {
        return client().timeshiftUrl(minutes, start, streamId);
    };
    a.showOverlay = [this] { _showOverlay(); };
    a.clearError = [s] { s->clearError(); };
    a.armWatchdog = [s] { s->_armWatchdog(); };
    a.tunerStarted = [s] { s->tuner().started(); };
    a.notice = [this](const QString &text) { SnackBar::show(this, text, 2000); };
    m_timeshift = new LiveTimeshift(std::move(a), this);
    // The session's automatics read what plays: the shifted start and the pause.
    connect(m_timeshift, &LiveTimeshift::changed, s, [ts = m_timeshift, s] {
        // Copied on every change: the start as milliseconds since the epoch, or no value while
        // nothing is shifted.
        const std::optional<QDateTime> &from = ts->timeshiftFrom();
        s->setTimeshiftFrom(from ? std::optional<qint64>(from->toMSecsSinceEpoch()) : std::nullopt);
        s->setPaused(ts->paused());
    });
    connect(s, &LivePlayerSession::tuning, m_timeshift, &LiveTimeshift::reset);
    // Back to live, a failover during the archive and the return from the
    // background all end the shifted stream here.
    s->setGoLiveHandler([ts = QPointer<LiveTimeshift>(m_timeshift)] {
        // The session stores this handler, so it checks at each call whether the timeshift still
        // exists.
        if (ts)
            ts->goLive();
    });

    m_recorder = new LiveRecorder(this);
    m_recordingBadge = new RecordingBadge(m_recorder, m_layers);
    // Fires for every progress report too, so rebuild runs often during a recording and has to
    // stay cheap.
    connect(m_recorder, &LiveRecorder::recordingChanged, this, &LivePlayerScreen::rebuild);
    // An end that is not a clean save stays long enough to be read.
    connect(m_recorder, &LiveRecorder::message, this, [this](const QString &text, bool failure) {
        if (failure)
            SnackBar::showError(this, text, LiveRecorder::FailureNoticeMs);
        else
            SnackBar::show(this, text);
    });
}

void LivePlayerScreen::_togglePause()
{
    m_timeshift->togglePause();
}

void LivePlayerScreen::_restartProgramme()
{
    m_timeshift->restartProgramme(m_session->programmes());
}

// The record button: a new recording, or the end of the running one.
void LivePlayerScreen::_toggleRecording()
{
    _showOverlay();
    // The returned task is not awaited; press runs on by itself and reports through message.
    m_recorder->press(m_session->_channel(), m_session->programmes());
}

} // namespace vyl
