/*
 * Turns one profile's start page options into rows and writes each change straight back to the
 * profile. The page keeps only the profile id: a handler passes a LookChange with one field to
 * store(), which awaits the save and rebuilds the rows from the profile manager, so the rows show
 * what the manager holds. The category rows open a second page that owns its selection, hands the
 * whole list to a save callback on each change and knows nothing of profiles. Saves are detached
 * coroutines that may outlive a page, so they carry a copy of the id and guarded pointers.
 */
#include "features/settings/start_settings_screen.h"

#include "core/config/adult_filter.h"
#include "core/config/category_order_store.h"
#include "core/settings/category_tick_model.h"
#include "core/settings/profile_rules.h"
#include "features/settings/category_list_view.h"
#include "features/shared/store_write_notice.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QPushButton>

namespace vyl {

StartSettingsScreen::StartSettingsScreen(QString profileId, QWidget *parent)
    : SettingsPage(QStringLiteral("startseite"), QString(), parent), m_id(std::move(profileId))
{
    setObjectName(QStringLiteral("StartSettingsScreen"));
    rebuild();
}

void StartSettingsScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    const Profile *found = ProfileManager::instance().profileById(m_id);
    if (!found) {
        // Queued, because this can run from the rebuild() in the constructor, when the caller does
        // not have the page yet. The page stays empty until the close is delivered.
        QMetaObject::invokeMethod(this, [this] { routes::close(this); }, Qt::QueuedConnection);
        return;
    }
    const Profile p = *found;
    if (QPushButton *bar = appBarButton())
        bar->setText(p.name + QStringLiteral(": ") + tx->setStartConfig());
    list->addNote(tx->setStartWindowHint());
    const QColor accent = palette().color(QPalette::Highlight);
    for (int hours : profile_rules::startWindows()) {
        // If startStunden matches none of the offered windows, no row is drawn as selected.
        const bool selected = p.startStunden == hours;
        auto *row = list->addRow(new SettingsTile(selected ? QStringLiteral("radio_button_checked")
                                                           : QStringLiteral("radio_button_unchecked"),
                                                  profile_rules::startWindowLabel(hours, *tx), QString()));
        row->setObjectName(QStringLiteral("window-%1").arg(hours));
        row->setChevron(false);
        row->setProperty("vylSelected", selected);
        if (selected)
            row->setIconColor(accent);
        // The rebuild after the save replaces this row, so its name is captured as the focus
        // target: for 24 hours, "window-24" finds the successor.
        connect(row, &QPushButton::clicked, this,
                [this, hours, name = row->objectName()] { store(name, {.startStunden = hours}); });
    }
    buildSection(list, true);
    buildSection(list, false);
    list->addNote(tx->setStartEmptyHint());
}

// Dereferences the profile without a test, so it may run only after build() has found it.
void StartSettingsScreen::buildSection(SettingsList *list, bool films)
{
    const auto tx = L::of(this);
    const Profile &p = *ProfileManager::instance().profileById(m_id);
    const bool on = films ? p.startFilme : p.startSerien;
    const bool other = films ? p.startSerien : p.startFilme;
    auto *sw = list->addRow(new SettingsSwitch(films ? QStringLiteral("movie") : QStringLiteral("tv"),
                                               films ? tx->setStartMovies() : tx->setStartSeries(), QString(), on));
    sw->setObjectName(films ? QStringLiteral("films") : QStringLiteral("series"));
    // At least one of the two stays on.
    sw->setEnabled(profile_rules::startSwitchEnabled(on, other));
    // Connected after the constructor has set the state, so building the row cannot trigger a
    // store and with it another rebuild.
    connect(sw, &QPushButton::toggled, this, [this, films, name = sw->objectName()](bool v) {
        store(name, films ? ProfileManager::LookChange{.startFilme = v} : ProfileManager::LookChange{.startSerien = v});
    });
    // Counts the stored ids without comparing them to the loaded categories. An empty list stands
    // for all, so 0 gives the "all" text and 3 the text with the number.
    const int n = int((films ? p.startFilmKategorien : p.startSerienKategorien).size());
    auto *row = list->addRow(
        new SettingsTile(QStringLiteral("category"), films ? tx->setStartMovieCategories() : tx->setStartSeriesCategories(),
                         n >= 1 ? tx->setStartSomeCategories(n) : tx->setStartAllCategories()));
    row->setObjectName(films ? QStringLiteral("filmCategories") : QStringLiteral("seriesCategories"));
    // Switching the section off only locks this row; the stored category choice is kept for when
    // it is on again.
    row->setEnabled(on);
    connect(row, &QPushButton::clicked, this, [this, films] { openChoice(films); });
}

void StartSettingsScreen::store(const QString &focus, ProfileManager::LookChange change)
{
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    // The rebuild runs whatever the write returned, so the rows go back to the manager's values.
    [](QPointer<StartSettingsScreen> self, QString id, QString focus,
       ProfileManager::LookChange change) -> QCoro::Task<void> {
        const StoreWrite write = co_await ProfileManager::instance().saveProfileLook(id, change);
        storedOrSaid(self, write, UnstoredChange::TakenBack);
        if (self)
            self->rebuild(focus);
    }(QPointer<StartSettingsScreen>(this), m_id, focus, std::move(change));
}

void StartSettingsScreen::openChoice(bool films)
{
    const Profile *p = ProfileManager::instance().profileById(m_id);
    if (!p)
        return;
    const auto tx = L::of(this);
    const QString title =
        p->name + QStringLiteral(": ") + (films ? tx->setStartMovieCategories() : tx->setStartSeriesCategories());
    const QString section = films ? QStringLiteral("vod") : QStringLiteral("series");
    const QString id = m_id;
    // The choice page says a choice that was not stored.
    auto shown = std::make_shared<QPointer<QWidget>>();
    // Created before the page it reports on, so it shares a cell that is filled once the page
    // exists. The QPointer in the cell turns null if the page is deleted while a save is still
    // running.
    auto save = [id, films, shown](QStringList ids) {
        ProfileManager::LookChange change;
        if (films)
            change.startFilmKategorien = ids;
        else
            change.startSerienKategorien = ids;
        [](QString id, ProfileManager::LookChange change, std::shared_ptr<QPointer<QWidget>> shown) -> QCoro::Task<void> {
            const StoreWrite write = co_await ProfileManager::instance().saveProfileLook(id, change);
            storedOrSaid(*shown, write, UnstoredChange::TakenBack);
        }(id, std::move(change), shown);
    };
    auto *page = new CategoryChoiceScreen(title, section, films ? p->startFilmKategorien : p->startSerienKategorien,
                                          sectionLoader(section), save);
    *shown = page;
    // Resumes when the opened page is done; the rebuild then brings the row's count up to date.
    [](QPointer<StartSettingsScreen> self, QWidget *page, QString focus) -> QCoro::Task<void> {
        co_await openSettingsPage(self, page);
        if (self)
            self->rebuildFocusing(focus);
    }(QPointer<StartSettingsScreen>(this), page, films ? QStringLiteral("filmCategories") : QStringLiteral("seriesCategories"));
}

// ---------------------------------------------------------------------------
// CategoryChoiceScreen

CategoryChoiceScreen::CategoryChoiceScreen(const QString &title, const QString &section, QStringList selected,
                                           CategoryLoader loader, std::function<void(QStringList)> save,
                                           QWidget *parent)
    : CategoryListPage(QStringLiteral("startseite-kategorien"), title, 52, false, parent), m_section(section),
      m_selection(std::move(selected)), m_save(std::move(save))
{
    setObjectName(QStringLiteral("CategoryChoiceScreen"));
    const auto tx = L::of(this);
    m_all = new QPushButton(tx->setStartAllCategories());
    m_all->setObjectName(QStringLiteral("all"));
    m_all->setAutoDefault(false);
    m_all->setFocusPolicy(Qt::StrongFocus);
    connect(m_all, &QPushButton::clicked, this, &CategoryChoiceScreen::selectAll);
    addAppBarAction(m_all);
    // Set only after addAppBarAction(): the button is created without a parent, and showing a
    // parentless widget would open it as a window.
    m_all->setVisible(!m_selection.isEmpty());
    addHint(tx->setStartCategoriesHint());
    connect(tickModel(), &CategoryTickModel::tickRequested, this, &CategoryChoiceScreen::toggle);
    QPointer<CategoryChoiceScreen> self(this);
    load(std::move(loader), [self](VodCategoryList loaded) {
        if (self)
            self->show(std::move(loaded));
    });
}

// Null entries and adult categories are dropped before ordering. Selected ids without a shown
// category get no tick, but they are not removed from m_selection here.
void CategoryChoiceScreen::show(VodCategoryList loaded)
{
    VodCategoryList shown;
    for (const VodCategoryPtr &c : loaded)
        if (c && !AdultFilter::isAdultCategory(c))
            shown << c;
    tickModel()->setCategories(CategoryOrderStore::instance().applyOrderOnly(m_section, shown));
    tickModel()->setTicked(QSet<QString>(m_selection.begin(), m_selection.end()));
}

void CategoryChoiceScreen::toggle(const QString &id, bool on)
{
    m_selection = profile_rules::toggled(m_selection, id, on);
    changed();
}

void CategoryChoiceScreen::selectAll()
{
    // Empty means no restriction, so clearing the ticks is what selects everything.
    m_selection.clear();
    changed();
}

void CategoryChoiceScreen::changed()
{
    // m_selection is the source and the model follows it, so selectAll() removes the visible ticks
    // too.
    tickModel()->setTicked(QSet<QString>(m_selection.begin(), m_selection.end()));
    m_all->setVisible(!m_selection.isEmpty());
    if (m_save)
        m_save(m_selection);
}

} // namespace vyl
