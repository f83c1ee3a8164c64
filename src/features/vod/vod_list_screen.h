#pragma once

#include "core/models/vod_item.h"
#include "core/sections/catalogue_section.h"
#include "features/vod/catalogue_grid_page.h"

#include <QHash>
#include <memory>

class QTimer;

namespace vyl {

// The movie section: the active source's movies by category, with the
// continue-watching, watch-list and new lists, favourites, search, three
// sorts and grid or list. Opens the movie's detail page.
class VodListScreen : public CatalogueGridPage {
    Q_OBJECT
public:
    explicit VodListScreen(QWidget *parent = nullptr);
    ~VodListScreen() override;

    void openResume() override;
    void openGemerkt() override;

    // State, for tests.
    const VodItemList &items() const { return m_items; }
    const VodItemList &visibleItems() const { return m_memo; }
    const QHash<QString, QString> &categoryNames() const { return m_categoryNames; }
    int workerRevision() const { return m_workerRevision; }
    int filterPasses() const { return m_filterPasses; }
    bool longListWatchRunning() const;
    QWidget *workerStatusRow() const { return m_workerRow; }

    // The item actions (also what taps and the menus call).
    void openDetail(const VodItemPtr &item, bool autoplay);
    void showMerkenMenu(const VodItemPtr &item);
    void showResumeMenu(const VodItemPtr &item);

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
    QString loadingName() const override;
    void filtered(int total) override;

private:
    ListFacts facts() const;
    void applyLoad(MovieSectionLoad loaded);
    void onWorkerProgress();
    void updateWorkerRow();
    void clearProgress(const VodItemPtr &item);

    std::shared_ptr<CatalogueSection> m_section;
    VodItemList m_items;
    QHash<QString, QString> m_categoryNames;
    int m_workerRevision = 0;
    QString m_memoKey;
    VodItemList m_memo;
    VodItemList m_countBase;
    QString m_newCountKey;
    int m_newCountValue = 0;
    TitleCase m_lc;
    QTimer *m_rssWatch = nullptr;
    QWidget *m_workerRow = nullptr;
    QLabel *m_workerText = nullptr;
    QList<VodItemPtr> m_resumeItems;
    int m_filterPasses = 0;
};

// Opens the page of a movie over the page of from.

} // namespace vyl
