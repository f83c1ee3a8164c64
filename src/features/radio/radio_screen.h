#pragma once

#include "core/radio/radio_list_rules.h"
#include "features/shared/section_page.h"

class QMenu;
class QStackedWidget;
class QToolButton;

namespace vyl {

class CategorySidebar;
struct CategorySidebarConfig;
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
    // The group list: beside the stations in TV mode, else in the side
    // drawer that the app bar's group button opens.
    CategorySidebar *groupList() const { return m_sidebar; }
    QToolButton *groupButton() const { return m_groupButton; }
    QWidget *drawer() const { return m_drawer; }
    bool showsGroups() const { return m_withGroups; }
    void openDrawer();
    void closeDrawer();
    QToolButton *addButton() const { return m_add; }
    QToolButton *checkButton() const { return m_check; }
    bool showsEmptyView() const;

    void setSortKey(const QString &key);
    void setGroup(const QString &group);

    bool enterContent() override;
    bool enterCategories() override;
    bool handleBack() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody();
    void buildTvSidebar();
    QWidget *buildEmptyView(QWidget *parent);
    void buildDrawer();
    CategorySidebarConfig groupConfig(const QStringList &groups, const QString &group, int total) const;
    void buildAppBar();
    void rebuild();
    QCoro::Task<void> start();
    QCoro::Task<void> migrieren();
    QCoro::Task<void> spielen(int row);
    QCoro::Task<void> hinzufuegen();
    QCoro::Task<void> pruefenNachfragen();
    void entfernen(const RadioStation &station);
    void fokusZurueck();
    void focusEmptyViewSoon();
    QString profileId() const;

    QString m_sortKey = QStringLiteral("eigene");
    QString m_group = radio::alleGruppen();
    bool m_migrated = false;
    RadioStationList m_shown;

    QToolButton *m_add = nullptr;
    QToolButton *m_sort = nullptr;
    QMenu *m_sortMenu = nullptr;
    QToolButton *m_check = nullptr;
    QToolButton *m_groupButton = nullptr;
    QWidget *m_scrim = nullptr;
    QWidget *m_drawer = nullptr;
    bool m_withGroups = false;
    QWidget *m_sidebarBox = nullptr;
    CategorySidebar *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    RadioStationModel *m_model = nullptr;
    RadioStationView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_emptyButton = nullptr;
};

} // namespace vyl
