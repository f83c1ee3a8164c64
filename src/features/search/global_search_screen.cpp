/*
 * Joins a text field, a model and a results list into one search page, and opens the page or
 * player for a chosen hit. Text changes go to the model; its changed signal runs rebuild(), which
 * shows either the hint or the results. A chosen row goes through _open() into openHit(), a
 * coroutine that picks a page by the payload's type, waits until it closes and calls
 * _returnFocus(). The coroutines hold the screen in a QPointer and test it after a wait, because
 * the screen can be destroyed meanwhile. m_opened names the hit the focus goes back to.
 */
#include "features/search/global_search_screen.h"

#include "core/config/app_settings.h"
#include "core/library/private_library.h"
#include "core/search/search_screen_model.h"
#include "features/search/search_results_view.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/routes.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_reach_top_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

const QString Key = QStringLiteral("search");

QToolButton *iconButton(QStringView icon, TextOf tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(appIcon(icon, QColor(255, 255, 255, 220), 22));
    b->setIconSize(QSize(22, 22));
    bindToolTip(b, std::move(tooltip));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(true);
    return b;
}

// Pushes page (when there is one) and waits until it closes; false when the
// search page is gone by then.
QCoro::Task<bool> pushAndWait(QPointer<GlobalSearchScreen> self, QWidget *page)
{
    if (!page)
        co_return bool(self);
    co_await routes::openAndWait(self, page);
    co_return bool(self);
}

// The live player over the query's live hits, starting at the chosen one,
// with the whole channel list behind it.
QCoro::Task<void> openChannel(QPointer<GlobalSearchScreen> self, LiveChannelPtr channel)
{
    if (!self)
        co_return;
    // Copied before the wait, so a new search during it does not change the hits the channels are
    // taken from.
    const QList<SearchHit> liveHits = self->model()->hitsOf(SearchArea::Live);
    LiveChannelList all;
    try {
        all = co_await GlobalSearch::instance().allLiveChannels();
    } catch (...) {
        all.clear(); // the zap list stands in
    }
    if (!self)
        co_return;
    const LiveZap zap = liveZapFor(liveHits, channel, all);
    co_await pushAndWait(self, GlobalSearchScreen::pages().live(self, zap.channels, zap.index, zap.allChannels));
}

QCoro::Task<void> openMedia(QPointer<GlobalSearchScreen> self, MediaEntry entry)
{
    co_await pushAndWait(self, GlobalSearchScreen::pages().media(self, entry));
}

// The hit is taken by value: the coroutine keeps its own copy across the waits, so payload stays
// valid when the model replaces its rows. When a branch gets a null page, pushAndWait() returns at
// once and the focus return follows directly.
QCoro::Task<void> openHit(QPointer<GlobalSearchScreen> self, SearchHit hit)
{
    auto &pages = GlobalSearchScreen::pages();
    const SearchHit::Payload &payload = hit.payload();
    if (const auto *movie = std::get_if<VodItemPtr>(&payload))
        co_await pushAndWait(self, pages.movie(self, *movie));
    else if (const auto *series = std::get_if<SeriesItemPtr>(&payload))
        co_await pushAndWait(self, pages.series(self, *series));
    else if (const auto *channel = std::get_if<LiveChannelPtr>(&payload))
        co_await openChannel(self, *channel);
    else if (const auto *entry = std::get_if<MediaEntry>(&payload))
        co_await openMedia(self, *entry);
    else if (const auto *file = std::get_if<RecordingFile>(&payload))
        co_await pushAndWait(self, pages.recording(self, file->path));
    if (self)
        self->_returnFocus();
}

} // namespace

GlobalSearchScreen::Pages GlobalSearchScreen::defaultPages()
{
    Pages p;
    p.movie = [](QWidget *, VodItemPtr movie) { return routes::movie(movie); };
    p.series = [](QWidget *, SeriesItemPtr series) { return routes::series(series); };
    p.live = [](QWidget *host, LiveChannelList channels, int index, LiveChannelList all) {
        return routes::livePlayer(channels, index, all, host);
    };
    p.recording = [](QWidget *, QString file) { return routes::filePlayer(file); };
    // An image goes to the viewer even when it also has a file; of the rest, an entry with a file
    // plays from it, and one without streams from the address the library gives.
    p.media = [](QWidget *, MediaEntry entry) -> QWidget * {
        if (entry.isImage)
            return routes::imageViewer(entry);
        if (entry.file)
            return routes::filePlayer(*entry.file, entry.name);
        return routes::streamPlayer(PrivateLibrary::instance().engineAddress(entry), entry.name, entry.headers);
    };
    return p;
}

// One table for the whole program, built on first use. openHit() reads it at each opening, so a
// replaced entry counts from the next hit on.
GlobalSearchScreen::Pages &GlobalSearchScreen::pages()
{
    static Pages p = defaultPages();
    return p;
}

// The order matters: the results view takes the model, setSearchField() needs the field from
// buildFieldRow(), and connectControls() uses the widgets of both build methods.
GlobalSearchScreen::GlobalSearchScreen(QWidget *parent)
    : SectionPage(Key, QString(), TitleBar::Label, parent)
{
    bindPageTitle(&L::navSearch);
    m_model = new SearchScreenModel(this);

    // The app bar's one action, the section's app-bar control.
    m_refresh = makeAppBarAction(u"refresh", QString(), QStringLiteral("search-appbar"));
    bindToolTip(m_refresh, &L::searchAgain);
    addAppBarAction(m_refresh);
    connect(m_refresh, &QToolButton::clicked, m_model, &SearchScreenModel::refresh);

    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buildFieldRow(column));
    setSearchField(m_field);
    layout->addWidget(buildBody(column), 1);
    setContent(new TvReachTopBar(Key, column));
    connectControls();
    // The hint and the list's lines are made of texts of the table.
    onLanguage(this, [this](const L &) { m_model->retranslate(); });
}

// The search field with its clear button.
QHBoxLayout *GlobalSearchScreen::buildFieldRow(QWidget *column)
{
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(12, 12, 12, 6);
    fieldRow->setSpacing(6);
    m_field = new TvTextField(column);
    m_field->setObjectName(QStringLiteral("search-field"));
    QLineEdit *edit = m_field->lineEdit();
    bindPlaceholder(edit, &L::searchFieldHint);
    edit->addAction(appIcon(u"search", QColor(255, 255, 255, 170), 20), QLineEdit::LeadingPosition);
    followPageDirection(edit);
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase);
    QFont f = edit->font();
    f.setPixelSize(18);
    edit->setFont(f);
    edit->setMinimumHeight(44);
    fieldRow->addWidget(m_field, 1);
    m_clear = iconButton(u"clear", &L::searchClear, QStringLiteral("search-clear"), column);
    // The field starts empty; the text change handler shows the button once there is text.
    m_clear->hide();
    fieldRow->addWidget(m_clear);
    return fieldRow;
}

// Below the field: the hint (nothing to show yet, no hits) or the results.
QWidget *GlobalSearchScreen::buildBody(QWidget *column)
{
    m_body = new QStackedWidget(column);
    m_hint = plainLabel(QString(), m_body);
    m_hint->setObjectName(QStringLiteral("search-hint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(24, 24, 24, 24);
    QFont hf = m_hint->font();
    hf.setPixelSize(15);
    m_hint->setFont(hf);
    QPalette hp = m_hint->palette();
    QColor variant = hp.color(QPalette::WindowText);
    variant.setAlpha(170);
    hp.setColor(QPalette::WindowText, variant);
    m_hint->setPalette(hp);
    // A stacked widget shows the first page added to it, so the hint stands there until rebuild()
    // switches.
    m_body->addWidget(m_hint);
    m_results = new SearchResultsView(m_model, m_body);
    m_body->addWidget(m_results);
    return m_body;
}

void GlobalSearchScreen::connectControls()
{
    connect(m_field, &TvTextField::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        m_model->_onChanged(text);
    });
    m_field->setOnSubmitted([this](const QString &text) { m_model->submitQuery(text); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Read before the text goes: emptying the field hides this button, and a hidden widget
        // loses the focus. The field takes the focus only when the button held it.
        const bool hadFocus = m_clear->hasFocus();
        m_field->setText(QString()); // the text change runs the edit with the empty text
        if (hadFocus)
            m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_results, &SearchResultsView::hitChosen, this, &GlobalSearchScreen::_open);
    connect(m_model, &SearchScreenModel::changed, this, &GlobalSearchScreen::rebuild);
}

GlobalSearchScreen::~GlobalSearchScreen()
{
}

bool GlobalSearchScreen::showsHint() const
{
    return m_body->currentWidget() == m_hint;
}

void GlobalSearchScreen::rebuild()
{
    m_refresh->setEnabled(m_model->canRefresh());
    const std::optional<QString> hint = m_model->hint();
    if (hint) {
        // Asked before the switch, since hiding the list takes the focus out of it.
        const bool listHadFocus = DirectionalFocus::focusInside(m_results);
        setPlainText(m_hint, *hint);
        m_body->setCurrentWidget(m_hint);
        if (listHadFocus)
            m_field->setFocus(Qt::OtherFocusReason); // the list went away under the focus
    } else {
        m_body->setCurrentWidget(m_results);
    }
}

void GlobalSearchScreen::_open(int row)
{
    const SearchHit *hit = m_model->hitAt(row);
    if (!hit)
        return;
    // Takes the list's current hit if that is the opened row. If row 3 is current and row 7 is
    // opened, rowOfHit() gives 3, which is not 7, and the place is taken from row 7 itself. Area
    // and position are kept instead of the row number, which shifts when another area's hits
    // change.
    m_opened = m_results->currentHit();
    if (!m_opened || m_model->rowOfHit(m_opened->first, m_opened->second) != row)
        m_opened = std::make_pair(hit->area(), m_model->rows()[row].hitIndex);
    // The task is not awaited; it runs on by itself and works on a copy of the hit.
    openHit(QPointer<GlobalSearchScreen>(this), *hit);
}

void GlobalSearchScreen::_returnFocus()
{
    if (!AppSettings::instance().tvMode)
        return;
    afterNextFrame(this, [this] {
        // The tests stop at the first failure: a hit that has lost its row, or a list that cannot
        // take the focus, leaves the choice to enterContent(), and the rail comes last.
        if (m_opened && !showsHint() && m_results->selectHit(m_opened->first, m_opened->second) &&
            DirectionalFocus::canTakeFocus(m_results)) {
            m_results->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!SectionPage::enterContent())
            requestRail(false);
    });
}

} // namespace vyl
