#pragma once

#include "core/profiles/profile_manager.h"
#include "features/settings/category_list_page.h"

#include <QStringList>

namespace vyl {

// One profile's start page: the time window of what counts as new, whether
// films and series show (at least one stays on) and which of their
// categories feed it. Every change is stored at once.
class StartSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit StartSettingsScreen(QString profileId, QWidget *parent = nullptr);

protected:
    void build(SettingsList *list) override;

private:
    void store(const QString &focus, ProfileManager::LookChange change);
    void buildSection(SettingsList *list, bool films);
    void openChoice(bool films);

    QString m_id;
};

// The categories that feed the start page (films or series): ticks in the
// order of the section's category bar, adult categories never offered;
// nothing ticked means all. Every tick is saved at once through the save
// callback.
class CategoryChoiceScreen : public CategoryListPage {
    Q_OBJECT
public:
    CategoryChoiceScreen(const QString &title, const QString &section, QStringList selected, CategoryLoader loader,
                         std::function<void(QStringList)> save, QWidget *parent = nullptr);

    const QStringList &selection() const { return m_selection; }
    void selectAll();

private:
    void show(VodCategoryList loaded);
    void toggle(const QString &id, bool on);
    void changed();

    QString m_section;
    QStringList m_selection;
    std::function<void(QStringList)> m_save;
    QPushButton *m_all = nullptr;
};

} // namespace vyl
