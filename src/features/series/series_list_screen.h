#pragma once

#include "core/models/series_item.h"
#include "core/sections/catalogue_section.h"
#include "core/vod/vod_list_rules.h"
#include "features/vod/catalogue_grid_page.h"

#include <memory>

namespace vyl {

// The series section: the twin of the movie list on the same base, with
// year and rating sorts, the series resume points ("S01E05") and age
// ratings that the background worker fills in (re-filtering a kids
// profile's list at most every 3 s). Opens the series page.
class SeriesListScreen : public CatalogueGridPage {
    Q_OBJECT
public:
    explicit SeriesListScreen(QWidget *parent = nullptr);
    ~SeriesListScreen() override;

    void openResume() override;
    void openGemerkt() override;

    // State, for tests.
    const SeriesItemList &items() const { return m_items; }
    const SeriesItemList &visibleItems() const { return m_memo; }
    int workerRevision() const { return m_workerRevision; }
    int filterPasses() const { return m_filterPasses; }

    void openDetail(const SeriesItemPtr &series, bool autoResume = false);
    void showMerkenMenu(const SeriesItemPtr &series);
    void showResumeMenu(const SeriesItemPtr &series);

    static constexpr qint64 FskUpdateIntervalMs = 3000;

protected:
    FilterResult runFilter() override;
    CatalogueTile tileAt(int row) override;
    QString countText() override;
    QList<CatalogueTile> resumeTiles() override;
    void tapRow(int row) override;
    void menuRow(int row) override;
    void tapResume(int index) override;
    void menuResume(int index) override;
    void loadCategory(const std::optional<QString> &id, int generation) override;
    void saveSort(int index) override;
    void saveGrid(bool grid) override;
    void reloadAll() override;
    int newCount() override;
    int resumeCount() override;
    int gemerktCount() override;
    QString emptyText() override;

private:
    ListFacts facts() const;
    void applyLoad(SeriesSectionLoad loaded);
    void onFskUpdate();
    void clearResume(const SeriesItemPtr &series);
    void openModeList(ListMode mode);

    std::shared_ptr<CatalogueSection> m_section;
    SeriesItemList m_items;
    UpdateThrottle m_fskThrottle{FskUpdateIntervalMs};
    int m_workerRevision = 0;
    QString m_memoKey;
    SeriesItemList m_memo;
    SeriesItemList m_countBase;
    QString m_newCountKey;
    int m_newCountValue = 0;
    TitleCase m_lc;
    QList<SeriesItemPtr> m_resumeItems;
    int m_filterPasses = 0;
};

// Opens the page of a series over the page of from.

} // namespace vyl
