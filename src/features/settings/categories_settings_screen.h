#pragma once

#include "features/settings/category_list_page.h"

namespace vyl {

// The three sections whose categories the user shows, hides and orders.
class CategoriesSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit CategoriesSettingsScreen(QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;
};

// The categories of one section with a tick (shown or hidden) and the move
// controls per row; every change is stored at once in the active profile's
// category order. Leaving after a change makes the lists rebuild.
class CategoryVisibilityScreen : public CategoryListPage {
    Q_OBJECT
public:
    CategoryVisibilityScreen(QString section, const QString &title, CategoryLoader loader, QWidget *parent = nullptr);

    bool changed() const { return m_changed; }
    // Moves a row (as its buttons and a drag do) and stores the order.
    void moveRow(int from, int to, bool scroll);

    static constexpr int RowHeight = 64;

protected:
    void leaving() override;

private:
    void show(VodCategoryList loaded);
    void setHidden(const QString &id, bool hidden);
    void showTicks();

    QString m_section;
    bool m_changed = false;
    bool m_shown = false;
};

} // namespace vyl
