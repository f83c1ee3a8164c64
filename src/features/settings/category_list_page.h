#pragma once

#include "core/models/vod_category.h"
#include "features/shared/settings_widgets.h"

#include <functional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace vyl {

class CategoryListView;
class CategoryTickModel;
class PageLoader;

// Loads the categories of one section; requests end with owner.
using CategoryLoader = std::function<QCoro::Task<VodCategoryList>(QObject *owner)>;
// The section's categories ("live", "vod", "series") from a new client of
// the source configured when it runs.
CategoryLoader sectionLoader(const QString &section);

// The base of the pages that tick or order a section's categories: the
// settings title bar, a column of the page's own controls above a category
// list, and one load through the load helper when the page is created. The
// page is told once when the user leaves it (Back).
class CategoryListPage : public SettingsPage {
    Q_OBJECT
public:
    CategoryListPage(const QString &key, const QString &title, int rowHeight, bool orderControls,
                     QWidget *parent = nullptr);

    CategoryListView *listView() const { return m_view; }
    CategoryTickModel *tickModel() const { return m_model; }
    PageLoader *loader() const { return m_loader; }
    bool handleBack() override;

protected:
    void build(SettingsList *) override {}
    void goBack() override;
    // Where a page puts what shows above the list (hints, buttons).
    QVBoxLayout *header() const { return m_header; }
    // Small muted text in the header.
    void addHint(const QString &text);
    // Loads once; apply gets the answer.
    void load(CategoryLoader loader, std::function<void(VodCategoryList)> apply);
    // Runs once when the user leaves the page.
    virtual void leaving() {}

private:
    void leaveOnce();

    CategoryTickModel *m_model = nullptr;
    CategoryListView *m_view = nullptr;
    PageLoader *m_loader = nullptr;
    QVBoxLayout *m_header = nullptr;
    bool m_left = false;
};

} // namespace vyl
