/*
 * Lets the user browse or search a radio directory and add stations to the active profile's own
 * list. A category choice or a typed search ends in lade(), which fetches through the page loader
 * and hands the answer to showResults(). The results stay in m_results, which the list rows, the
 * ticks and both ways of adding refer to by position. Adding one station or all of them runs as a
 * coroutine that waits for the stored list and then tells the user how it went. Changes to the
 * list made elsewhere reach the ticks through the revisionChanged signal.
 */
#include "features/radio/radio_add_screen.h"

#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_browser.h"
#include "features/radio/radio_station_list.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int SidebarWidth = 230;

QString activeProfile()
{
    // Asked anew at each call, so nothing here holds on to the id of a profile that is no longer
    // active.
    return ProfileManager::instance().active().id;
}

} // namespace

RadioAddScreen::RadioAddScreen(QWidget *parent)
    : SectionPage(QStringLiteral("radio-add"), L::of()->radioAddStation(), TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("radioAddScreen"));
    // The body comes first: refreshMarks() needs the model and the list, and lade() needs the
    // loader, and buildBody() creates them.
    setContent(buildBody());
    connect(&MyRadioStations::instance(), &MyRadioStations::revisionChanged, this, &RadioAddScreen::refreshMarks);
    lade();
}

RadioAddScreen::~RadioAddScreen()
{
    // Stops a pending search so that it does not start a load on a page that is being taken down.
    m_debounce.stop();
}

CategorySidebarConfig RadioAddScreen::sidebarConfig()
{
    CategorySidebarConfig c;
    c.sectionKey = sectionKey();
    c.width = SidebarWidth;
    for (const radio::Rubrik &r : radio::rubriken())
        c.categories.append(VodCategory::make(VodCategory{r.id, r.label, std::nullopt, false}));
    c.selectedId = m_rubrik;
    // The callback is stored in the configuration and is copied along with it, so it holds a
    // QPointer and not a bare this.
    QPointer<RadioAddScreen> self(this);
    c.onSelect = [self](std::optional<QString> id) {
        // The list's own "all" entry carries no category: nothing changes.
        if (self && id)
            self->setRubrik(*id);
    };
    return c;
}

QWidget *RadioAddScreen::buildBody()
{
    // The category list stands left of the content area, not inside it:
    // Left at the edge of the search field or the results reaches it as
    // the page's category list, and Right from it enters the content.
    auto *side = new QWidget(this);
    auto *sideRow = new QHBoxLayout(side);
    sideRow->setContentsMargins(0, 0, 0, 0);
    sideRow->setSpacing(0);
    m_sidebar = new CategorySidebar(sidebarConfig(), side);
    m_sidebar->setObjectName(QStringLiteral("radioAddCategories"));
    sideRow->addWidget(m_sidebar);
    auto *divider = new QFrame(side);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
    sideRow->addWidget(divider);
    // The content area has to leave the page layout before it can stand in the new row. The row
    // then takes over its place and its stretch, with the sidebar at a fixed width and the content
    // taking the rest.
    pageLayout()->removeWidget(contentArea());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(side);
    row->addWidget(contentArea(), 1);
    pageLayout()->addLayout(row, 1);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(8);
    m_field = new TvTextField(content);
    m_field->setObjectName(QStringLiteral("radioAddSearch"));
    followPageDirection(m_field->lineEdit());
    m_field->lineEdit()->setPlaceholderText(L::of()->radioSearchDirectory());
    m_field->lineEdit()->addAction(appIcon(u"search", QColor(255, 255, 255, 160), 20), QLineEdit::LeadingPosition);
    connect(m_field, &TvTextField::textChanged, this, &RadioAddScreen::sucheGeaendert);
    setSearchField(m_field);
    column->addWidget(m_field);

    auto *results = buildResults(content);
    m_loadView = new LoadView(results, content);
    // The loader works on the load view, which wraps the results only. The search field sits
    // outside it and remains usable while a load runs or has failed.
    m_loader = new PageLoader(m_loadView, this);
    column->addWidget(m_loadView, 1);
    return content;
}

QWidget *RadioAddScreen::buildResults(QWidget *parent)
{
    const auto tx = L::of();
    m_stack = new QStackedWidget(parent);
    m_nothing = plainLabel(tx->radioNothingHere(), m_stack);
    m_nothing->setObjectName(QStringLiteral("radioAddNothing"));
    m_nothing->setAlignment(Qt::AlignCenter);
    // The first page added to a QStackedWidget becomes the current one, so the stack rests on this
    // label until showResults() chooses.
    m_stack->addWidget(m_nothing);

    m_listBox = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_listBox);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    m_count = plainLabel(QString(), m_listBox);
    m_count->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170);"));
    header->addWidget(m_count, 1);
    m_takeAll = new QPushButton(appIcon(u"playlist_add", Qt::white, 18), tx->radioTakeAll(), m_listBox);
    m_takeAll->setObjectName(QStringLiteral("radioAddTakeAll"));
    m_takeAll->setIconSize(QSize(18, 18));
    m_takeAll->setFocusPolicy(Qt::StrongFocus);
    connect(m_takeAll, &QPushButton::clicked, this, [this] { alle(); });
    header->addWidget(new FocusRing(m_takeAll, 20, m_listBox));
    column->addLayout(header);
    m_model = new RadioStationModel(RadioStationModel::Trailing::ListedMark, 96, this);
    m_list = new RadioStationView(m_model, 40, m_listBox);
    m_list->setObjectName(QStringLiteral("radioAddResults"));
    connect(m_list, &RadioStationView::chosen, this, [this](int r) { einen(r); });
    column->addWidget(m_list, 1);
    m_stack->addWidget(m_listBox);
    return m_stack;
}

bool RadioAddScreen::loading() const
{
    return m_loader->running();
}

// Two or more characters search by name; otherwise the category's country
// or genre. A directory that no mirror answers shows the load error.
void RadioAddScreen::lade()
{
    // The search text and the category are copied for this load. Typing or choosing another
    // category while it runs changes the members, not the request under way.
    const QString search = m_search;
    const radio::Rubrik rubrik = radio::rubrikFor(m_rubrik);
    QPointer<RadioAddScreen> self(this);
    m_loader->setLoad<RadioStationList>(
        [search, rubrik](QObject *page) -> QCoro::Task<RadioStationList> {
            // The order decides: a valid search ignores the category, a category with a country
            // code loads by country, and the rest load by genre tag. A single typed letter is no
            // search, so the category is loaded.
            const QString path = radio::isSearch(search)           ? RadioBrowser::nameSearchPath(search)
                                 : !rubrik.countryCode.isEmpty() ? RadioBrowser::landPath(rubrik.countryCode)
                                                                 : RadioBrowser::genrePath(rubrik.tag);
            RadioBrowser::Answer answer = co_await RadioBrowser::instance().fetch(path, page);
            // No mirror answered at all: the load error with its retry, not
            // an empty directory; it names the radio directory, not the
            // provider's server.
            if (!answer.reached && answer.failure) {
                const auto tx = L::of();
                throw PeerLoadError(tx->radioDirectoryDownTitle(), tx->radioDirectoryServers(RadioBrowser::hostsText()),
                                    tx->radioDirectoryUnreachable(tx->radioDirectoryDownHint()),
                                    answer.failures.join(QLatin1Char('\n')));
            }
            co_return std::move(answer.stations);
        },
        [self](RadioStationList stations) {
            if (self)
                self->showResults(std::move(stations));
        });
    m_loader->start();
}

void RadioAddScreen::showResults(RadioStationList stations)
{
    m_results = std::move(stations);
    setPlainText(m_count, L::of()->radioStationCount(int(m_results.size())));
    // Read before the stack switches. Hiding the list page takes the focus away from its widgets,
    // and afterwards it could no longer be told that the focus had been there.
    const bool listFocused = m_list->hasFocus() || m_takeAll->hasFocus();
    m_stack->setCurrentWidget(m_results.isEmpty() ? static_cast<QWidget *>(m_nothing) : m_listBox);
    // Fills the model with the new stations. It has to run before the first row is selected, since
    // the index is taken from the model.
    refreshMarks();
    if (!m_results.isEmpty())
        m_list->setCurrentIndex(m_model->index(0));
    else if (listFocused)
        m_field->setFocus(Qt::OtherFocusReason);
}

// The tick of every shown station already in the profile's list.
void RadioAddScreen::refreshMarks()
{
    QSet<QString> listed;
    const auto &mine = MyRadioStations::instance();
    for (const RadioStation &s : std::as_const(m_results))
        if (mine.enthaelt(activeProfile(), s.stationuuid))
            listed.insert(s.stationuuid);
    // Remembered because handing new stations to the model can lose the current row. It is
    // restored only if it still exists: row 7 is dropped when just 5 results are left, and -1
    // means that no row was current.
    const int row = m_list->currentIndex().row();
    m_model->setStations(m_results, {}, listed);
    if (row >= 0 && row < m_results.size())
        m_list->setCurrentIndex(m_model->index(row));
}

void RadioAddScreen::sucheGeaendert()
{
    // setRubrik() empties the field itself. Without this check, that would count as typing and
    // start a second load after the delay.
    if (m_settingField)
        return;
    QPointer<RadioAddScreen> self(this);
    m_debounce.start(DebounceMs, [self] {
        if (!self)
            return;
        // The text is read when the delay is over, not when the key was pressed, so one load
        // covers everything typed until then. Spaces at the ends do not count.
        self->m_search = self->m_field->text().trimmed();
        self->lade();
    });
}

void RadioAddScreen::setRubrik(const QString &id)
{
    // A search still waiting would otherwise run after the category load and replace it.
    m_debounce.stop();
    // The id is taken from the entry that rubrikFor() returns, not from the argument, so m_rubrik
    // names an entry the lookup itself supplied.
    m_rubrik = radio::rubrikFor(id).id;
    m_search.clear();
    // Raised only around setText(), so that the user's next key press counts as a search again.
    m_settingField = true;
    m_field->setText(QString());
    m_settingField = false;
    // Starts from the sidebar's present configuration, so the categories and the selection
    // callback are kept and only the marked entry changes.
    CategorySidebarConfig c = m_sidebar->config();
    c.selectedId = m_rubrik;
    m_sidebar->setConfig(c);
    lade();
}

QCoro::Task<void> RadioAddScreen::einen(int row)
{
    if (row < 0 || row >= m_results.size())
        co_return;
    // A copy and not a reference: a new load can replace m_results while the coroutine waits, and
    // the name is still needed for the message at the end.
    const RadioStation station = m_results.at(row);
    if (MyRadioStations::instance().enthaelt(activeProfile(), station.stationuuid))
        co_return; // only stations not yet listed react
    QPointer<RadioAddScreen> self = this;
    const RadioListChange change =
        co_await MyRadioStations::instance().hinzufuegen(activeProfile(), station, zielGruppe());
    // The page may have been closed during the wait. Nothing after this point may touch a member
    // unless the check has passed.
    if (!self)
        co_return;
    // Sets the new tick, or leaves it off if the station did not stay in the list, before a
    // message appears.
    refreshMarks();
    SnackBar::clear(this);
    // "Is now in your list" only once the list file holds it.
    if (!storedOrSaid(this, change.write, UnstoredChange::TakenBack))
        co_return;
    const auto tx = L::of();
    // added can be 0 even after the check at the top, because the station may have entered the
    // list during the wait. The message then says that it was already there.
    SnackBar::show(this, change.added > 0 ? tx->radioAddedOne(station.name) : tx->radioAlreadyInList(station.name), 2000);
}

QCoro::Task<void> RadioAddScreen::alle()
{
    if (m_results.isEmpty())
        co_return;
    const auto tx = L::of();
    QPointer<RadioAddScreen> self = this;
    auto *dialog = new AppDialog(this);
    dialog->setTitle(tx->radioTakeAllTitle(int(m_results.size())));
    QLabel *text = plainLabel(tx->radioTakeAllBody(), dialog);
    text->setWordWrap(true);
    dialog->addContent(text);
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addAction(tx->radioTakeOver(), 1, true, true);
    const std::optional<int> answer = co_await dialog->run();
    // An empty optional is not equal to 1 either, so closing the dialog without a choice counts as
    // cancel, just like the answer 0.
    if (!self || answer != 1)
        co_return;
    // Fetched once and used for both the storing and the message, so the text names the group that
    // the stations were given.
    const QString group = zielGruppe();
    const RadioListChange change = co_await MyRadioStations::instance().uebernehmen(activeProfile(), m_results, group);
    if (!self)
        co_return;
    refreshMarks();
    SnackBar::clear(this);
    if (!storedOrSaid(this, change.write, UnstoredChange::TakenBack))
        co_return;
    // added counts the new stations only. If it is 0, everything was listed before, and a
    // different text is shown.
    SnackBar::show(this, change.added > 0 ? tx->radioTakenOver(change.added, l10n::isolated(*tx, group))
                                          : tx->radioAllAlreadyInList());
}

bool RadioAddScreen::enterContent()
{
    // isVisible() is also false when a parent is hidden, so the list gets the focus only if it can
    // really be seen. In other cases, such as an empty result, the search field takes it.
    QWidget *target = m_stack->currentWidget() == m_listBox && m_list->isVisible() ? static_cast<QWidget *>(m_list)
                                                                                    : static_cast<QWidget *>(m_field);
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace vyl
