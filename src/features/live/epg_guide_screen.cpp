/*
 * Builds the programme guide page and runs the dialogs that start from it. The name column, the
 * grid and the title search work on one channel list, so a row number means the same channel in
 * all of them and in m_channels. Activating a block opens its sheet, where the user can watch the
 * channel or plan a recording; a search asks for a title, queries the channels, lists the hits and
 * ends in that same sheet. Dialogs are awaited in coroutines, so the page and its widgets are held
 * through QPointer and checked after a wait before they are used again.
 */
#include "features/live/epg_guide_screen.h"

#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_look.h"
#include "core/recording/recording_listing.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/utils/clock.h"
#include "features/live/epg_guide_grid.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_reach_top_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

using namespace epg_guide;

namespace {

// The page and the TvReachTopBar around its content are both keyed by this one value, so a change
// here reaches both.
const QString SectionKey = QStringLiteral("live-guide");
const QColor RecordRed(0xFF, 0x52, 0x52);

// Looked up on each call instead of being kept, so icons made later take the accent that is in
// effect then.
AppTheme theme()
{
    return AppAccent::byName(ProfileLook::effectiveAccent()).theme();
}

} // namespace

// Hands on an empty EpgFetch, which the other constructor replaces with repositoryFetch().
EpgGuideScreen::EpgGuideScreen(LiveChannelList channels, std::optional<int> focusChannelId, QWidget *parent)
    : EpgGuideScreen(std::move(channels), focusChannelId, EpgFetch(), parent)
{}

// The chosen fetch feeds both the grid's rows and the title search. From here on the code reads
// m_channels, the result of guideChannels(), and not the list passed in; row numbers index that
// result, so mixing the two lists would pick wrong channels.
EpgGuideScreen::EpgGuideScreen(LiveChannelList channels, std::optional<int> focusChannelId, EpgFetch fetch,
                               QWidget *parent)
    : SectionPage(SectionKey, L::of()->liveTvGuide(), parent),
      m_channels(guideChannels(channels, focusChannelId, KidsFilter::active())),
      m_fetch(fetch ? std::move(fetch) : repositoryFetch())
{
    build();
}

EpgGuideScreen::~EpgGuideScreen()
{
}

// The rows object comes first because the grid is built on it, and the names and the grid must
// both exist before their signals are connected.
void EpgGuideScreen::build()
{
    const auto tx = L::of(this);
    // Read once, so that the rows' time window and the grid's current-time line start from the
    // same moment.
    const QDateTime now = Clock::instance().now();
    m_rows = new EpgGuideRows(m_channels, windowAt(now), m_fetch, this);

    // The search action in the app bar.
    m_search = new QToolButton;
    m_search->setObjectName(QStringLiteral("epg-search"));
    m_search->setIcon(appIcon(AppIcon::Search, theme().onSurface));
    m_search->setToolTip(tx->liveSearchProgramme());
    m_search->setAccessibleName(tx->liveSearchProgramme());
    m_search->setFocusPolicy(Qt::StrongFocus);
    m_search->setAutoRaise(true);
    // The bar's layout is reached through the parent of its button. This relies on the bar being
    // laid out by a QHBoxLayout; with another layout the cast gives null and the button is not
    // added.
    if (auto *bar = qobject_cast<QHBoxLayout *>(appBarButton()->parentWidget()->layout()))
        bar->addWidget(m_search);
    setSearchField(m_search);
    connect(m_search, &QToolButton::clicked, this, [this] { _searchProgrammes(); });

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    // With no margins or spacing, the names and the grid start at the same height, which keeps
    // each name level with its row.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_names = new EpgGuideNames(m_channels, body);
    auto *divider = new QFrame(body);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
    m_grid = new EpgGuideGrid(m_rows, now, {tx->liveLoadingShort(), tx->liveNoEpg()}, body);
    row->addWidget(m_names);
    row->addWidget(divider);
    row->addWidget(m_grid, 1);
    connect(m_grid, &EpgGuideGrid::rowsScrolled, m_names, &EpgGuideNames::setOffset);
    // The returned task is dropped and the coroutine carries on by itself, so nothing here waits
    // for the sheet to close.
    connect(m_grid, &EpgGuideGrid::programmeActivated, this,
            [this](int r, const EpgEntryPtr &entry) { _openProgramme(r, entry); });
    setContent(new TvReachTopBar(SectionKey, body));
}

// The entry is taken by value: a coroutine's parameters live in its frame, so the entry outlasts
// the wait for the sheet even if the grid lets go of it.
QCoro::Task<void> EpgGuideScreen::_openProgramme(int row, EpgEntryPtr entry)
{
    if (row < 0 || row >= m_channels.size() || !entry)
        co_return;
    // The page can be destroyed while the sheet is open. This pointer then turns null, and the
    // check after the wait keeps the code away from members.
    QPointer<EpgGuideScreen> self(this);
    const auto tx = L::of(this);
    const LiveChannelPtr channel = m_channels[row];
    const QDateTime now = Clock::instance().now();

    auto *sheet = new AppDialog(this);
    sheet->setObjectName(QStringLiteral("epg-programme-sheet"));
    sheet->setTitle(entry->title);
    QLabel *where =
        plainLabel(l10n::isolated(*L::of(), channel->name) + QStringLiteral(" \u2022 ") + timeRange(*entry));
    where->setProperty("vylRole", QStringLiteral("subtle"));
    sheet->addContent(where);
    if (!entry->description.isEmpty()) {
        sheet->addContentSpacing(12);
        QLabel *text = plainLabel(entry->description);
        text->setWordWrap(true);
        auto *scroll = new QScrollArea;
        scroll->setWidget(text);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(220);
        sheet->addContent(scroll);
    }
    sheet->addContentSpacing(16);

    enum { Watch = 1 };
    const RecordOffer offer = recordOfferFor(*entry, now);
    if (offer != RecordOffer::None) {
        // For a programme from 20:00 to 21:15, the record-now label gets the end, 21:15, and the
        // scheduling label gets the start, 20:00.
        const QString label = offer == RecordOffer::RecordNow ? tx->liveRecordNowUntil(hhmm(entry->stop))
                                                              : tx->liveScheduleRecordingAt(hhmm(entry->start));
        QPointer<AppDialog> guard(sheet);
        // Unlike Watch, this button gives the sheet no result. recordFromSheet() closes the sheet
        // itself with an empty one once the plan is accepted, so the wait below ends without
        // opening the player.
        QPushButton *record =
            sheet->addCustomAction(label, [this, guard, channel, entry] { recordFromSheet(guard, channel, entry); });
        record->setObjectName(QStringLiteral("epg-record"));
        record->setIcon(appIcon(AppIcon::RecordDot, RecordRed, 18));
    }
    QPushButton *watch = sheet->addAction(tx->liveWatchChannel(), Watch, true, true);
    watch->setObjectName(QStringLiteral("epg-watch"));
    watch->setIcon(appIcon(AppIcon::Play, theme().onPrimary, 18));

    const std::optional<int> chosen = co_await sheet->run();
    // An empty result also counts as different from Watch, so a dismissed sheet ends here too.
    if (!self || chosen != Watch)
        co_return;
    // In this mode the page acts as a channel picker: it closes with the channel's id as its
    // result, and whoever opened it decides what to do with it.
    if (m_watchReturnsChannel) {
        routes::close(this, QVariant(channel->id));
        co_return;
    }
    // The player gets the guide's list both as its list and as all channels.
    routes::open(this, routes::livePlayer(m_channels, row, m_channels, this));
}

// Plans the recording and closes the sheet only on success. The page and the sheet are guarded
// separately, because the user can close the sheet alone while the service is still working.
QCoro::Task<void> EpgGuideScreen::recordFromSheet(QPointer<AppDialog> sheet, LiveChannelPtr channel, EpgEntryPtr entry)
{
    QPointer<EpgGuideScreen> self(this);
    ScheduleRequest request;
    request.channelName = channel->name;
    request.start = entry->start;
    request.end = entry->stop;
    request.streamUrl = channel->url;
    request.title = entry->title;
    request.categoryId = channel->categoryId;
    // Decided before the wait, since the clock moves on while the service works. A start of 20:00
    // counts as due at exactly 20:00, but not at 19:59.
    const bool dueNow = request.start <= Clock::instance().now();
    RecordingTaskPtr task;
    try {
        task = co_await ScheduledRecordingService::instance().schedule(request);
    } catch (const AddressTooLongError &) {
        // Refused before anything was planned: said, the sheet stays open.
        if (self)
            SnackBar::show(this, L::of(this)->liveRecordingAddressTooLong(int(ScheduledRecording::MaxAddressLength)));
        co_return;
    } catch (const PlanNotStoredError &e) {
        // Not kept: said with the reason, the sheet stays open.
        if (self)
            SnackBar::show(this, L::of(this)->liveRecordingNotScheduled(QString::fromUtf8(e.what())));
        co_return;
    } catch (const std::exception &) {
        co_return; // the sheet stays open, no notice
    }
    if (!self || !sheet)
        co_return;
    sheet->closeWith(std::nullopt);
    const auto tx = L::of(this);
    // A null task is normal for a programme that starts later. Only when the start had already
    // been reached does it mean that nothing is recording.
    if (dueNow && !task) {
        // A programme that runs now should be recording: say that it is not.
        CrashLog::note(QStringLiteral("Guide: the recording of a running programme did not start"));
        SnackBar::show(this, tx->liveRecordingStartFailed(entry->title));
        co_return;
    }
    if (task) {
        sayRecordingEnd(task);
    } else {
        // Planned for later: once it has begun, its end is said here too
        // while the guide is open.
        auto began = std::make_shared<QMetaObject::Connection>();
        *began = connect(&ScheduledRecordingService::instance(), &ScheduledRecordingService::recordingBegan, this,
                         [this, began, request](const ScheduledRecording &e, const RecordingTaskPtr &t) {
                             // The signal reports recordings of other plans too, so all four
                             // fields must match. Two programmes called "News" on one channel, at
                             // 18:00 and at 20:00, are told apart by their start. A mismatch
                             // leaves the handler waiting.
                             if (e.channelName != request.channelName || e.title != request.title ||
                                 e.start != request.start || e.end != request.end)
                                 return;
                             disconnect(*began);
                             sayRecordingEnd(t);
                         });
    }
    if (entry->isNow())
        SnackBar::show(this, tx->liveRecordingStarted());
    else
        SnackBar::show(this, tx->liveRecordingScheduled(entry->title, hhmm(entry->start)));
}

// How a recording planned here ended, once the service has judged what it
// holds: saved, incomplete with how much, or failed with why. A notice that
// is no clean save stays long enough to be read.
void EpgGuideScreen::sayRecordingEnd(const RecordingTaskPtr &task)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The handler is stored with the task's own connection. A strong pointer in it would make the
    // task keep itself alive, so it holds a weak one.
    std::weak_ptr<RecordingTask> weak = task;
    auto say = [this](const RecordingTask &t) {
        // No text means there is nothing to tell the user, and no notice is shown.
        const std::optional<QString> text = recordingEndText(t, *L::of(this));
        if (!text)
            return;
        if (t.progress().state == RecordingState::done)
            SnackBar::show(this, *text);
        else
            SnackBar::showError(this, *text, RecordingEndNoticeMs);
    };
    // A task that has already ended may send no further progress, so its end is said at once
    // instead of being waited for.
    if (!task->isRunning()) {
        say(*task);
        return;
    }
    *connection =
        connect(task.get(), &RecordingTask::progressChanged, this, [connection, weak, say](const RecordingProgress &p) {
            // Reports during the recording are passed over. The first other state ends the wait,
            // and disconnecting before speaking keeps it to one notice.
            if (p.state == RecordingState::running)
                return;
            disconnect(*connection);
            if (const RecordingTaskPtr t = weak.lock())
                say(*t);
        });
}

// Gives the typed text when the search is confirmed, by the button or by submitting the field, and
// nothing when it is cancelled. The text may be empty; searchQuery() in the caller decides whether
// it can be searched for.
QCoro::Task<std::optional<QString>> EpgGuideScreen::askSearchText()
{
    const auto tx = L::of(this);
    auto *ask = new AppDialog(this);
    ask->setObjectName(QStringLiteral("epg-search-dialog"));
    ask->setTitle(tx->liveSearchProgramme());
    auto *field = new TvTextField;
    field->setObjectName(QStringLiteral("epg-search-field"));
    followPageDirection(field->lineEdit());
    field->lineEdit()->setPlaceholderText(tx->liveTitleHint());
    ask->addContent(field);
    ask->setInitialFocus(field);
    enum { Search = 1 };
    QPointer<AppDialog> askGuard(ask);
    field->setOnSubmitted([askGuard](const QString &) {
        if (askGuard)
            askGuard->closeWith(Search);
    });
    ask->addAction(tx->actionCancel(), 0);
    ask->addAction(tx->actionSearch(), Search, true);
    // The field belongs to the dialog and may be gone once the wait ends, so it is checked before
    // its text is read.
    QPointer<TvTextField> fieldGuard(field);
    const std::optional<int> answer = co_await ask->run();
    std::optional<QString> typed;
    if (answer == Search && fieldGuard)
        typed = fieldGuard->text();
    co_return typed;
}

// Runs three steps in turn: the question, the search under a progress dialog, and the list of
// hits. Leaving at either of the first two ends the whole search.
QCoro::Task<void> EpgGuideScreen::_searchProgrammes()
{
    QPointer<EpgGuideScreen> self(this);
    const auto tx = L::of(this);

    // 1. The question.
    const std::optional<QString> query = searchQuery(co_await askSearchText());
    if (!query || !self)
        co_return;

    // 2. The progress while the channels are asked.
    const int total = int(m_channels.size());
    auto *progress = new AppDialog(this);
    progress->setObjectName(QStringLiteral("epg-search-progress"));
    progress->setDismissible(false);
    auto *bar = new QProgressBar;
    // An equal minimum and maximum make Qt show a busy bar without a percentage; the label below
    // carries the actual count.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    progress->addContent(bar);
    progress->addContentSpacing(16);
    QLabel *count = plainLabel(tx->liveLoadingProgramme(0, total));
    progress->addContent(count);
    // Shared by the search, the cancel button and this coroutine, so the flag stays valid
    // whichever of them finishes last.
    auto control = std::make_shared<EpgTitleSearch::Control>();
    QPointer<AppDialog> progressGuard(progress);
    progress->addCustomAction(tx->actionCancel(), [control, progressGuard] {
        control->cancelled = true;
        if (progressGuard)
            progressGuard->closeWith(std::nullopt);
    });
    // The label goes away with the dialog, while the search may still report progress after that.
    QPointer<QLabel> countGuard(count);
    control->onProgress = [countGuard, tx](int done, int all) {
        if (countGuard)
            setPlainText(countGuard, tx->liveLoadingProgramme(done, all));
    };
    // Started but not awaited: waiting here would hold the search back until the dialog had
    // closed.
    auto shown = progress->run(); // closed below or by its cancel button

    auto hits = co_await EpgTitleSearch::run(m_channels, *query, Clock::instance().now(), m_fetch, control);
    // The cancel flag is checked even when hits arrived, because the user may have cancelled just
    // before the search finished.
    if (!self || control->cancelled || !hits)
        co_return;
    if (progressGuard)
        progressGuard->closeWith(std::nullopt);
    co_await showHits(std::move(*hits));
}

namespace {

// The hits are as wide as their sheet: a long title is cut with "…" at its
// end instead of widening the list past the sheet's edge, where a right-to-
// left sheet cut it off at the left.
class SheetWideHits : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The height still comes from the base class, so both lines of a hit, title and channel
        // with time, fit.
        return {0, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

} // namespace

// The hits are taken by value, so they stay in the coroutine's frame while the sheet is open and
// the chosen number can still be looked up in them.
QCoro::Task<void> EpgGuideScreen::showHits(QList<Hit> hits)
{
    QPointer<EpgGuideScreen> self(this);
    const auto tx = L::of(this);
    auto *sheet = new AppDialog(this);
    sheet->setObjectName(QStringLiteral("epg-search-hits"));
    if (hits.isEmpty()) {
        QLabel *none = plainLabel(tx->liveNoMatches());
        none->setContentsMargins(24, 24, 24, 24);
        sheet->addContent(none);
        co_await sheet->run();
        co_return;
    }
    auto *model = new QStandardItemModel(sheet);
    const QIcon icon = appIcon(AppIcon::LiveTv, theme().onSurface, 20);
    // Items are added in the order of the hits, so an item's row in the model is also its index in
    // hits.
    for (const Hit &h : hits) {
        auto *item = new QStandardItem(icon, h.entry->title + QLatin1Char('\n') +
                                                 l10n::isolated(*L::of(), h.channel->name) +
                                                 QStringLiteral(" \u2022 ") + timeRange(*h.entry));
        item->setEditable(false);
        model->appendRow(item);
    }
    auto *list = new QListView;
    list->setObjectName(QStringLiteral("epg-hit-list"));
    list->setModel(model);
    list->setItemDelegate(new SheetWideHits(list));
    list->setIconSize(QSize(20, 20));
    list->setMinimumWidth(420);
    list->setMinimumHeight(320);
    list->setSpacing(4);
    // Preselects the first hit, so Enter works without moving first.
    list->setCurrentIndex(model->index(0, 0));
    sheet->addContent(list);
    sheet->setInitialFocus(list);
    QPointer<AppDialog> guard(sheet);
    auto choose = [guard](const QModelIndex &index) {
        // The result is the hit's index, so 0 is a real choice here, the first hit, and not a
        // cancel as in the search question.
        if (guard && index.isValid())
            guard->closeWith(index.row());
    };
    // Enter arrives as activated. A single mouse click activates an item only on some platforms,
    // so clicked is connected as well.
    connect(list, &QListView::activated, sheet, choose);
    connect(list, &QListView::clicked, sheet, choose);
    const std::optional<int> chosen = co_await sheet->run();
    if (!self || !chosen || *chosen < 0 || *chosen >= hits.size())
        co_return;
    const Hit hit = hits[*chosen];
    m_grid->jumpToRow(hit.row);
    // The row jumps at once while the timeline glides to the programme's start; the scroll bar's
    // maximum is passed along for working out the target.
    m_grid->animateTo(hitScroll(window(), hit.entry->start, m_grid->horizontalScrollBar()->maximum()));
    const QList<Block> &blocks = m_rows->blocks(hit.row);
    // Compares entry pointers, not titles or times. If the row has no block holding this very
    // entry, the focus goes to the row with -1, meaning no block. The final false stops
    // focusBlock() from scrolling, since the two calls above already set the position.
    const auto at = std::find_if(blocks.begin(), blocks.end(), [&](const Block &b) { return b.entry == hit.entry; });
    m_grid->focusBlock(hit.row, at == blocks.end() ? -1 : int(at - blocks.begin()), false);
    co_await _openProgramme(hit.row, hit.entry);
}

} // namespace vyl
