#pragma once

#include "core/radio/radio_list_rules.h"
#include "features/shared/section_page.h"

class QMenu;
class QStackedWidget;
class QToolButton;

namespace vyl {

class CategorySidebar;
class RadioStationModel;
class RadioStationView;

// The radio section: the active profile's own stations, filtered by group
// and sorted; stations the last check found silent are marked. Opens the
// player on a station, the directory page to add stations, and the check
// of all stations on demand. Imports the profile's older radio favourites
// while its list is empty.
class RadioScreen : public SectionPage {
    Q_OBJECT
public:
    explicit RadioScreen(QWidget *parent = nullptr);

    // View state, for tests.
    QString sortKey() const { return m_sortKey; }
    QString selectedGroup() const { return m_group; }
    const RadioStationList &shown() const { return m_shown; }
    RadioStationView *listView() const { return m_list; }
    CategorySidebar *groupList() const { return m_sidebar; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *checkButton() const { return m_check; }
    bool showsEmptyView() const;

    void setSortKey(const QString &key);
    void setGroup(const QString &group);

    bool enterContent() override;
    bool enterCategories() override;

private:
    QWidget *buildBody();
    QWidget *buildEmptyView(QWidget *parent);
    void buildAppBar();
    void rebuild();
    QCoro::Task<void> start();
    QCoro::Task<void> migrieren();
    QCoro::Task<void> spielen(int row);
    QCoro::Task<void> hinzufuegen();
    QCoro::Task<void> pruefenNachfragen();
    void fokusZurueck();
    QString profileId() const;

    QString m_sortKey = QStringLiteral("eigene");
    QString m_group = radio::alleGruppen();
    bool m_migrated = false;
    RadioStationList m_shown;

    QToolButton *m_add = nullptr;
    QToolButton *m_sort = nullptr;
    QMenu *m_sortMenu = nullptr;
    QToolButton *m_check = nullptr;
    QWidget *m_sidebarBox = nullptr;
    CategorySidebar *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    RadioStationModel *m_model = nullptr;
    RadioStationView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_emptyButton = nullptr;
};

} // namespace vyl
