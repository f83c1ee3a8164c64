#pragma once

#include "core/storage/store_write.h"

#include "core/settings/allowed_categories_edit.h"
#include "features/settings/category_list_page.h"

namespace vyl {

// The categories of one section that a kids profile may see: a tick per
// category (adult ones are never offered) and a button that ticks the ones
// whose names look like children's content. Every tick is stored at once;
// leaving after a change makes the lists rebuild.
class KidsCategoriesScreen : public CategoryListPage {
    Q_OBJECT
public:
    KidsCategoriesScreen(QString profileId, QString section, const QString &sectionLabel, CategoryLoader loader,
                         QWidget *parent = nullptr);

    bool changed() const { return m_edit.changed(); }
    void suggest();

protected:
    void leaving() override;

private:
    void show(VodCategoryList loaded);
    void toggle(const QString &id, bool on);
    // Shows the ticks now and again once the change is written.
    void afterChange(QCoro::Task<StoreWrite> write);
    void showTicks();

    QString m_section;
    AllowedCategoriesEdit m_edit;
};

} // namespace vyl
