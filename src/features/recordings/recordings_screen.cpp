#include "features/recordings/recordings_screen.h"

#include "core/profiles/profile_manager.h"
#include "core/recording/recording_listing.h"
#include "core/recording/saved_recordings_model.h"
#include "features/recordings/recording_tile.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vyl {

namespace {

const QColor RedAccent(0xff, 0x52, 0x52);
const QColor Orange(0xff, 0x98, 0x00);

QLabel *header(TextOf text, QWidget *parent)
{
    QLabel *l = plainLabel(QString(), parent);
    bindText(l, std::move(text));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    // The application's style sheet resets label spacing, so the indent is
    // part of this label's own sheet.
    l->setStyleSheet(QStringLiteral("padding: 12px 16px 4px 16px;"));
    return l;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
    return line;
}

QLabel *iconLabel(QStringView icon, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(appPixmap(icon, color, 24, parent->devicePixelRatioF()));
    l->setFixedSize(32, 32);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QToolButton *iconButton(QStringView icon, const QString &tooltip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(appIcon(icon, QColor(255, 255, 255, 220), 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(true);
    return b;
}

// A section of rows under its header, closed by a line.
QWidget *section(TextOf title, QVBoxLayout **rows, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(header(std::move(title), box));
    *rows = new QVBoxLayout;
    col->addLayout(*rows);
    col->addWidget(divider(box));
    return box;
}

// The active profile's id when it is a kids profile: it sees only its own.
std::optional<QString> activeKidsOwner()
{
    const Profile &profile = ProfileManager::instance().active();
    if (profile.isKids)
        return profile.id;
    return std::nullopt;
}

// Shows a text in one line, cut with an ellipsis at the width the label has
// been given, and again whenever that width changes. The text does not widen
// the label: the layout decides its width.
class ElideToWidth : public QObject {
public:
    ElideToWidth(QLabel *label, QString text) : QObject(label), m_label(label), m_text(std::move(text))
    {
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            apply();
        return false;
    }

private:
    void apply() { m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, m_label->width())); }

    QLabel *m_label;
    QString m_text;
};

void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

QCoro::Task<void> openSeries(QPointer<RecordingsScreen> screen, QString folder)
{
    co_await routes::openAndWait(screen, routes::recordingsFolder(folder));
    if (screen)
        screen->reload();
}

QCoro::Task<void> confirmDeleteSeries(QPointer<RecordingsScreen> screen, SavedEntry entry)
{
    const auto texts = L::of();
    auto *dialog = new AppDialog(screen);
    dialog->setTitle(texts->libdeleteSeriesTitle());
    dialog->addContent(plainLabel(texts->libdeleteSeriesBody(folderDisplayName(entry.path), entry.count), dialog));
    dialog->addAction(texts->actionCancel(), 0);
    dialog->addAction(texts->actionDelete(), 1, true, true);
    const std::optional<int> answer = co_await dialog->run();
    if (answer != 1)
        co_return;
    deleteSeries(entry.path, entry.files); // failures are ignored
    if (screen)
        screen->reload();
}

} // namespace

RecordingsScreen::RecordingsScreen(QWidget *parent)
    : SectionPage(QStringLiteral("recordings"), QString(), parent)
{
    bindPageTitle(&L::navRecordings);
    m_refresh = makeAppBarAction(u"refresh", &L::librefresh, QStringLiteral("recordings-refresh"));
    addAppBarAction(m_refresh);
    setTopBarDownEntersContent(true);
    connect(m_refresh, &QToolButton::clicked, this, &RecordingsScreen::reload);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The remote moves between the rows' controls; the list itself takes no focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    m_planned = section(&L::libplannedHeader, &m_plannedRows, body);
    column->addWidget(m_planned);
    m_running = section(&L::librunningHeader, &m_runningRows, body);
    column->addWidget(m_running);
    m_failed = section(&L::libfailedHeader, &m_failedRows, body);
    m_failed->setObjectName(QStringLiteral("recordings-failed"));
    column->addWidget(m_failed);
    column->addWidget(header(&L::libsavedHeader, body));
    LoadView *view = buildSaved(body);
    column->addWidget(view);
    column->addStretch(1);
    scroll->setWidget(body);
    setContent(scroll);

    setSavedLoad(view);
    connect(&RecordingService::instance(), &RecordingService::tasksChanged, this, &RecordingsScreen::rebuild);
    connect(&ScheduledRecordingService::instance(), &ScheduledRecordingService::plannedChanged, this,
            &RecordingsScreen::rebuild);
    connect(&RecordingService::instance(), &RecordingService::failedChanged, this, &RecordingsScreen::loadFailed);
    // The rows say their states in words of the table: made anew in a new
    // language, with what was loaded.
    onLanguage(this, [this](const L &) { rebuild(); });
    reload();
}

// The saved recordings' list (or the line saying there are none), in the
// view of their load.
LoadView *RecordingsScreen::buildSaved(QWidget *body)
{
    auto *saved = new QWidget;
    auto *savedCol = new QVBoxLayout(saved);
    savedCol->setContentsMargins(0, 0, 0, 0);
    m_model = new SavedRecordingsModel(this);
    m_list = new RecordingListView(m_model, saved);
    m_list->setObjectName(QStringLiteral("recordings-saved"));
    savedCol->addWidget(m_list);
    m_empty = plainLabel(QString(), saved);
    bindText(m_empty, &L::libnoRecordings);
    m_empty->setContentsMargins(16, 8, 16, 8);
    savedCol->addWidget(m_empty);
    connect(m_list, &RecordingListView::openRequested, this, &RecordingsScreen::openRow);
    connect(m_list, &RecordingListView::deleteRequested, this, &RecordingsScreen::deleteRow);
    return new LoadView(saved, body);
}

// The saved list loads from the recordings folder (no folder: nothing saved).
// It needs no channel list: a kids profile's rows are its own.
void RecordingsScreen::setSavedLoad(LoadView *view)
{
    m_loader = new PageLoader(view, this);
    QPointer<RecordingsScreen> self(this);
    m_loader->setLoad<QList<SavedEntry>>(
        [](QObject *) -> QCoro::Task<QList<SavedEntry>> {
            try {
                const QString dir = co_await RecordingService::instance().recordingsDirectory();
                co_return co_await loadSavedEntries(dir, KidsFilter::active());
            } catch (...) {
                co_return QList<SavedEntry>(); // no folder: nothing saved
            }
        },
        [self](QList<SavedEntry> saved) {
            if (!self)
                return;
            self->m_all = std::move(saved);
            self->applySaved();
            RecordingListView::loadCovers(self->m_model);
        });
}

// The channels a kids profile may see, for the planned entries of older
// plans that keep no channel category; read once per profile (and again by
// the refresh after a failure), beside everything else.
QCoro::Task<void> RecordingsScreen::checkPlannedChannels(KidsFilter kids)
{
    QPointer<RecordingsScreen> self(this);
    const QString key = kids.key();
    m_channels = ChannelCheck{key, ChannelCheck::Loading, {}};
    const std::optional<QSet<QString>> allowed = co_await loadAllowedChannelAddresses(std::move(kids));
    if (!self || m_channels.key != key)
        co_return;
    m_channels.state = allowed ? ChannelCheck::Loaded : ChannelCheck::Failed;
    m_channels.allowed = allowed.value_or(QSet<QString>());
    rebuildPlanned();
}

std::optional<QString> RecordingsScreen::kidsOwner() const
{
    return activeKidsOwner();
}

void RecordingsScreen::reload()
{
    // Asked again: a channel list that could not be had is tried anew.
    if (m_channels.state == ChannelCheck::Failed)
        m_channels = {};
    rebuild();
    m_loader->start();
    loadFailed();
}

// The failed recordings as the index keeps them, this run's and earlier ones.
QCoro::Task<void> RecordingsScreen::loadFailed()
{
    QPointer<RecordingsScreen> self(this);
    const quint64 turn = ++m_failedTurn;
    QList<FailedRecording> failed;
    try {
        failed = co_await RecordingService::instance().failedRecordings();
    } catch (const std::exception &) {
        co_return; // the index could not be read: the rows stay as they were
    }
    if (!self || turn != m_failedTurn)
        co_return;
    m_failedList = std::move(failed);
    rebuildFailed();
}

void RecordingsScreen::rebuildFailed()
{
    clearRows(m_failedRows);
    const QList<FailedRecording> failed = failedRecordingsFor(m_failedList, KidsFilter::active());
    for (const FailedRecording &f : failed)
        m_failedRows->addWidget(failedRow(f));
    m_failed->setVisible(!failed.isEmpty());
}

void RecordingsScreen::rebuild()
{
    rebuildPlanned();

    // Running: decided now; a task that ends stays until the next rebuild.
    // The focus follows its task through the rebuild; when the task left
    // the section, it goes to the row now in its place.
    int focused = focusedRunningRow();
    const RecordingTaskPtr focusedTask = focused >= 0 ? m_runningTasks.value(focused) : nullptr;
    clearRows(m_runningRows);
    const QList<RecordingTaskPtr> &tasks = RecordingService::instance().tasks();
    const QList<RecordingTaskPtr> running = runningTasksFor(tasks, KidsFilter::active());
    for (const RecordingTaskPtr &task : running)
        m_runningRows->addWidget(runningRow(task));
    m_running->setVisible(!running.isEmpty());
    m_runningTasks = running;
    if (focusedTask && running.contains(focusedTask))
        focused = int(running.indexOf(focusedTask));
    // Failed: the live recordings that got nothing, each with its time and
    // why, until the viewer removes them.
    rebuildFailed();
    applySaved();
    refocusRunning(focused);
}

int RecordingsScreen::focusedRunningRow() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !m_running->isAncestorOf(focus))
        return -1;
    for (int i = 0; i < m_runningRows->count(); ++i)
        if (QWidget *row = m_runningRows->itemAt(i)->widget(); row && row->isAncestorOf(focus))
            return i;
    return -1;
}

void RecordingsScreen::refocusRunning(int row)
{
    if (row < 0 || m_runningRows->count() == 0)
        return;
    QWidget *target = m_runningRows->itemAt(std::min(row, m_runningRows->count() - 1))->widget();
    auto *stop = target ? target->findChild<QToolButton *>(QStringLiteral("running-stop")) : nullptr;
    if (!stop)
        return;
    // The new rows show once the layout has taken them.
    stop->setFocus(Qt::OtherFocusReason);
    QPointer<QToolButton> guard(stop);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && guard->isVisible())
                guard->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void RecordingsScreen::rebuildPlanned()
{
    const std::optional<QString> owner = kidsOwner();
    // Planned: every profile's entries, for a kids profile those of the
    // channels it may see (as loaded for this profile); it cancels its own only.
    clearRows(m_plannedRows);
    const KidsFilter kids = KidsFilter::active();
    const QList<ScheduledRecording> &all = ScheduledRecordingService::instance().planned();
    const QSet<QString> channels = kids.key() == m_channels.key ? m_channels.allowed : QSet<QString>();
    const QList<ScheduledRecording> planned = plannedEntriesFor(all, kids, channels);
    for (const ScheduledRecording &entry : planned)
        m_plannedRows->addWidget(plannedRow(entry, mayCancelPlanned(entry, owner)));
    const bool needsChannels = plannedNeedsChannelList(all, kids);
    // Entries the channel list would have to clear, while it cannot be had.
    const bool unchecked = m_channels.key == kids.key() && m_channels.state == ChannelCheck::Failed && needsChannels;
    if (unchecked) {
        QLabel *note = plainLabel(L::of()->libplannedChannelsMissing(), m_planned);
        note->setObjectName(QStringLiteral("planned-channels-missing"));
        note->setWordWrap(true);
        note->setContentsMargins(16, 4, 16, 8);
        m_plannedRows->addWidget(note);
    }
    m_planned->setVisible(!planned.isEmpty() || unchecked);
    // Started after the rows are built: a check that ends at once builds them anew.
    if (needsChannels && m_channels.key != kids.key())
        checkPlannedChannels(kids);
}

QWidget *RecordingsScreen::plannedRow(const ScheduledRecording &entry, bool cancellable)
{
    const auto texts = L::of();
    auto *row = new QWidget(m_planned);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 4, 8, 4);
    h->addWidget(iconLabel(u"schedule", Orange, row));
    auto *lines = new QVBoxLayout;
    lines->addWidget(plainLabel(texts->libplannedTitle(entry.channelName, entry.title), row));
    lines->addWidget(plainLabel(plannedTimeRange(entry, *texts), row));
    h->addLayout(lines, 1);
    if (cancellable) {
        QToolButton *cancel = iconButton(u"delete", texts->libdeleteSchedule(), row);
        const QString id = entry.id;
        connect(cancel, &QToolButton::clicked, this, [id] { ScheduledRecordingService::instance().cancel(id); });
        h->addWidget(new FocusRing(cancel, row));
    }
    return row;
}

// A running recording or download: its title, progress and Stop. The row
// follows the task's progress; the task's end rebuilds the section.
QWidget *RecordingsScreen::runningRow(const RecordingTaskPtr &task)
{
    auto *row = new QWidget(m_running);
    row->setObjectName(QStringLiteral("running-row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 4, 8, 4);
    h->addWidget(iconLabel(task->type() == RecordingType::live ? u"fiber_manual_record" : u"download", RedAccent, row));
    auto *col = new QVBoxLayout;
    QLabel *title = plainLabel(QString(), row);
    title->setObjectName(QStringLiteral("running-title"));
    col->addWidget(title);
    QLabel *bytes = plainLabel(QString(), row);
    bytes->setObjectName(QStringLiteral("running-bytes"));
    col->addWidget(bytes);
    auto *bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("running-progress"));
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    col->addWidget(bar);
    h->addLayout(col, 1);
    QToolButton *stop = iconButton(u"stop", L::of()->libstop(), row);
    stop->setObjectName(QStringLiteral("running-stop"));
    h->addWidget(new FocusRing(stop, row));

    new ElideToWidth(title, task->title());
    auto show = [bytes, bar](const RecordingProgress &p) {
        const ProgressLine line = progressLine(p, *L::of());
        bytes->setText(line.text);
        if (line.permille)
            bar->setValue(*line.permille);
        bar->setVisible(line.permille.has_value());
    };
    show(task->progress());
    connect(task.get(), &RecordingTask::progressChanged, row, show);
    // A task that ends leaves the section at once and its file joins the
    // saved list (after the row's own signal handling is over).
    connect(task.get(), &RecordingTask::progressChanged, row, [this](const RecordingProgress &p) {
        if (p.state == RecordingState::running || m_endPending)
            return;
        m_endPending = true;
        QMetaObject::invokeMethod(this, &RecordingsScreen::runningTaskEnded, Qt::QueuedConnection);
    });
    std::weak_ptr<RecordingTask> weak = task;
    connect(stop, &QToolButton::clicked, this, [this, weak] {
        if (auto t = weak.lock())
            t->stop();
        QTimer::singleShot(500, this, &RecordingsScreen::reload);
    });
    return row;
}

// A live recording that got nothing: its title, its time, why, and Remove.
QWidget *RecordingsScreen::failedRow(const FailedRecording &failed)
{
    const auto texts = L::of();
    auto *row = new QWidget(m_failed);
    row->setObjectName(QStringLiteral("failed-row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 4, 8, 4);
    h->addWidget(iconLabel(u"error_outline", RedAccent, row));
    auto *col = new QVBoxLayout;
    QLabel *title = plainLabel(QString(), row);
    title->setObjectName(QStringLiteral("failed-title"));
    col->addWidget(title);
    new ElideToWidth(title, failed.title);
    QLabel *when = plainLabel(failedRecordingTime(failed, *texts), row);
    when->setObjectName(QStringLiteral("failed-time"));
    col->addWidget(when);
    QLabel *why = plainLabel(failedRecordingReason(failed, *texts), row);
    why->setObjectName(QStringLiteral("failed-reason"));
    why->setWordWrap(true);
    why->setStyleSheet(QStringLiteral("color: #ff8a80;"));
    col->addWidget(why);
    h->addLayout(col, 1);
    QToolButton *remove = iconButton(u"delete", texts->actionDelete(), row);
    remove->setObjectName(QStringLiteral("failed-remove"));
    const QString key = failed.key;
    connect(remove, &QToolButton::clicked, this, [key] { RecordingService::instance().removeFailed(key); });
    h->addWidget(new FocusRing(remove, row));
    return row;
}

void RecordingsScreen::runningTaskEnded()
{
    m_endPending = false;
    reload();
}

void RecordingsScreen::applySaved()
{
    m_model->setEntries(withoutRunningFiles(m_all, m_runningTasks));
    m_list->setVisible(m_model->rowCount() > 0);
    m_empty->setVisible(m_model->rowCount() == 0);
}

void RecordingsScreen::openRow(int row)
{
    const SavedEntry *e = m_model->entryAt(row);
    if (!e)
        return;
    if (e->folder)
        openSeries(QPointer<RecordingsScreen>(this), e->path);
    else
        RecordingListView::openFile(this, e->path, m_model->index(row).data(SavedRecordingsModel::NameRole).toString());
}

void RecordingsScreen::deleteRow(int row)
{
    const SavedEntry *e = m_model->entryAt(row);
    if (!e)
        return;
    if (e->folder) {
        confirmDeleteSeries(QPointer<RecordingsScreen>(this), *e);
    } else {
        QPointer<RecordingsScreen> self(this);
        RecordingListView::askDeleteFile(this, e->path, [self] {
            if (self)
                self->reload();
        });
    }
}

} // namespace vyl
