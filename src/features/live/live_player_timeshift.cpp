#include "features/live/live_player_timeshift.h"

#include "core/diagnostics/crash_log.h"
#include "core/live/epg_guide_layout.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/utils/clock.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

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
    dialog->addAction(tx->liveKeep(), int(ShortRecording::Keep));
    dialog->addAction(tx->actionDelete(), int(ShortRecording::Delete), true);
    const std::optional<int> chosen = co_await dialog->run();
    if (!chosen)
        co_return std::nullopt;
    co_return ShortRecording(*chosen);
}

LiveRecorder::LiveRecorder(QWidget *screen) : QObject(screen), m_screen(screen) {}

void LiveRecorder::setTask(RecordingTaskPtr task)
{
    disconnect(m_progress);
    m_task = std::move(task);
    if (m_task)
        m_progress =
            connect(m_task.get(), &RecordingTask::progressChanged, this, [this] { Q_EMIT recordingChanged(); });
    Q_EMIT recordingChanged();
}

QCoro::Task<void> LiveRecorder::press(LiveChannelPtr channel, EpgEntryList programmes)
{
    QPointer<LiveRecorder> self(this);
    const auto tx = L::of(m_screen);
    if (!channel || !m_screen)
        co_return;

    if (isRecording()) {
        RecordingTaskPtr task = m_task;
        if (timeshift::stopRecordingAt(task->started(), Clock::instance().now()) ==
            timeshift::StopRecording::StopAndKeep) {
            task->stop();
            setTask(nullptr);
            Q_EMIT message(tx->liveRecordingSaved(task->file()));
            co_return;
        }
        const std::optional<ShortRecording> choice = co_await askKeepOrDelete(m_screen);
        if (!self || !choice)
            co_return;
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
    request.start = Clock::instance().now();
    request.streamUrl = channel->url;
    request.title = choice->title;
    RecordingTaskPtr task;
    QString error;
    try {
        task = co_await ScheduledRecordingService::instance().schedule(request);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || !m_screen)
        co_return;
    if (!task) {
        // Starting now must give a running recording; without one it did not start.
        if (error.isEmpty()) {
            CrashLog::note(QStringLiteral("Live player: the recording did not start"));
            error = choice->title;
        }
        Q_EMIT message(tx->liveRecordingStartFailed(error));
        co_return;
    }
    setTask(task);
    Q_EMIT message(tx->liveRecordingRunsUntil(epg_guide::hhmm(choice->end)));
}

RecordingBadge::RecordingBadge(LiveRecorder *recorder, QWidget *parent) : QWidget(parent), m_recorder(recorder)
{
    setObjectName(QStringLiteral("live-rec-badge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    connect(recorder, &LiveRecorder::recordingChanged, this, &RecordingBadge::refresh);
    refresh();
}

void RecordingBadge::refresh()
{
    const bool on = m_recorder && m_recorder->isRecording();
    m_text = on ? timeshift::badgeText(m_recorder->recording()->progress().bytes) : QString();
    setVisible(on);
    if (on) {
        resize(sizeHint());
        update();
    }
}

QSize RecordingBadge::sizeHint() const
{
    const QFontMetrics fm(font());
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
    p.drawEllipse(QRectF(10, (height() - 14) / 2.0, 14, 14));
    p.setPen(Qt::white);
    p.drawText(QRect(10 + 14 + 6, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace vyl
