#pragma once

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

    bool changed() const { return m_changed; }
    void suggest();

protected:
    void leaving() override;

private:
    void show(VodCategoryList loaded);
    void toggle(const QString &id, bool on);
    // Stores the section's allowed ids in the profile.
    void store(const QStringList &allowed);
    void showTicks();

    QString m_id;
    QString m_section;
    bool m_changed = false;
};

} // namespace vyl
