#pragma once

#include "core/models/vod_item.h"
#include "core/sections/catalogue_section.h"
#include "features/shared/catalogue_list_screen.h"

#include <QHash>

class QTimer;

namespace vyl {

// The movie configuration of the catalogue list screen.
struct MovieListKind {
    using Item = VodItem;
    static SectionKind section() { return SectionKind::movies; }
    static int idOf(const VodItem &m) { return m.streamId; }
    static QString posterOf(const VodItem &m) { return m.icon; }
    static VodItemList filter(const VodItemList &list, const ListFilter &f, const ListFacts &facts, TitleCase &lc)
    {
        return filterMovies(list, f, facts, lc);
    }
    static int countNew(const VodItemList &list, const KidsFilter &kids, const ListFacts &facts)
    {
        return countNewMovies(list, kids, facts);
    }
    static VodItemList resumeRow(const VodItemList &list, const QHash<qint64, qint64> &resumeAt, const KidsFilter &kids,
                                 const ListFacts &facts)
    {
        return resumeRowMovies(list, resumeAt, kids, facts);
    }
};

// The movie section: the active source's movies by category, with the
// continue-watching, watch-list and new lists, favourites, search, three
// sorts and grid or list, and a status line while the release dates are
// gathered. Opens the movie's detail page.
class VodListScreen : public CatalogueListScreen<MovieListKind> {
    Q_OBJECT
public:
    explicit VodListScreen(QWidget *parent = nullptr);
    ~VodListScreen() override;

    // State, for tests.
    const QHash<QString, QString> &categoryNames() const { return m_categoryNames; }
    bool longListWatchRunning() const;
    QWidget *workerStatusRow() const { return m_workerRow; }

    void openDetail(const VodItemPtr &item, bool autoplay) override;

protected:
    void languageChanged() override;
    CatalogueTile tileAt(int row) override;
    QString countText() override;
    void loadCategory(const std::optional<QString> &id, int generation) override;
    void saveSort(int index) override;
    void saveGrid(bool grid) override;
    void reloadAll() override;
    QString emptyText() override;
    QString loadingName() const override;
    void filtered(int total) override;
    ListFacts facts() const override;
    QHash<qint64, ResumeMark> resumeMarks() const override;
    void clearResume(const VodItemPtr &item) override;
    StartOver startOver() const override;
    QCoro::Task<VodItemList> loadAll() override;
    QCoro::Task<VodItemList> loadItems(const std::optional<QString> &category) override;

private:
    void applyLoad(MovieSectionLoad loaded);
    void onWorkerProgress();
    void updateWorkerRow();

    QHash<QString, QString> m_categoryNames;
    QTimer *m_rssWatch = nullptr;
    QWidget *m_workerRow = nullptr;
    QLabel *m_workerText = nullptr;
};

// Opens the page of a movie over the page of from.

} // namespace vyl
