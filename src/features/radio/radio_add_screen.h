#pragma once

#include "core/radio/radio_list_rules.h"
#include "core/utils/clock.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/section_page.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vyl {

class CategorySidebar;
class LoadView;
class PageLoader;
class RadioStationModel;
class RadioStationView;
class TvTextField;

// Browses the radio directory by country, genre or name (searches start at
// two characters, 600 ms after the last keystroke) and adds single stations
// or all shown ones to the active profile's list. Stations added from a
// search are grouped "Suche: <text>", others under the category's label.
class RadioAddScreen : public SectionPage {
    Q_OBJECT
public:
    static constexpr qint64 DebounceMs = 600;

    explicit RadioAddScreen(QWidget *parent = nullptr);
    ~RadioAddScreen() override;

    // View state, for tests.
    QString rubrik() const { return m_rubrik; }
    QString searchText() const { return m_search; }
    const RadioStationList &results() const { return m_results; }
    bool loading() const;
    LoadView *loadView() const { return m_loadView; }
    QLabel *nothingText() const { return m_nothing; }
    TvTextField *searchField() const { return m_field; }
    RadioStationView *resultList() const { return m_list; }
    CategorySidebar *categoryList() const { return m_sidebar; }
    QPushButton *takeAllButton() const { return m_takeAll; }
    QString zielGruppe() const { return radio::zielGruppe(m_search, m_rubrik); }

    void setRubrik(const QString &id);
    // Adds the shown station in row (not when it is listed already).
    QCoro::Task<void> einen(int row);
    // Asks, then takes over all shown stations.
    QCoro::Task<void> alle();

    bool enterContent() override;

private:
    QWidget *buildBody();
    QWidget *buildResults(QWidget *parent);
    void lade();
    void showResults(RadioStationList stations);
    void refreshMarks();
    void sucheGeaendert();
    CategorySidebarConfig sidebarConfig();

    QString m_rubrik = QStringLiteral("de");
    QString m_search;
    RadioStationList m_results;
    ClockTimer m_debounce;
    bool m_settingField = false;

    CategorySidebar *m_sidebar = nullptr;
    TvTextField *m_field = nullptr;
    LoadView *m_loadView = nullptr;
    PageLoader *m_loader = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_nothing = nullptr;
    QWidget *m_listBox = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_takeAll = nullptr;
    RadioStationModel *m_model = nullptr;
    RadioStationView *m_list = nullptr;
};

} // namespace vyl
