#pragma once

#include "core/models/series_item.h"
#include "core/sections/catalogue_section.h"
#include "core/vod/vod_list_rules.h"
#include "features/shared/catalogue_list_screen.h"

namespace vyl {

// The series configuration of the catalogue list screen.
struct SeriesListKind {
    using Item = SeriesItem;
    static SectionKind section() { return SectionKind::series; }
    static int idOf(const SeriesItem &s) { return s.seriesId; }
    static QString posterOf(const SeriesItem &s) { return s.cover; }
    static SeriesItemList filter(const SeriesItemList &list, const ListFilter &f, const ListFacts &facts,
                                 TitleCase &lc)
    {
        return filterSeries(list, f, facts, lc);
    }
    static int countNew(const SeriesItemList &list, const KidsFilter &kids, const ListFacts &facts)
    {
        return countNewSeries(list, kids, facts);
    }
    static SeriesItemList resumeRow(const SeriesItemList &list, const QHash<qint64, qint64> &resumeAt,
                                    const KidsFilter &kids, const ListFacts &facts)
    {
        return resumeRowSeries(list, resumeAt, kids, facts);
    }
};

// The series section: the movie list's grid screen configured for series,
// with year and rating sorts, the series resume points ("S01E05") and age
// ratings that the background worker fills in (re-filtering a kids
// profile's list at most every 3 s). Opens the series page.
class SeriesListScreen : public CatalogueListScreen<SeriesListKind> {
    Q_OBJECT
public:
    explicit SeriesListScreen(QWidget *parent = nullptr);
    ~SeriesListScreen() override;

    void openDetail(const SeriesItemPtr &series, bool autoResume = false) override;

    static constexpr qint64 FskUpdateIntervalMs = 3000;

protected:
    CatalogueTile tileAt(int row) override;
    QString countText() override;
    void saveSort(int index) override;
    void saveGrid(bool grid) override;
    void reloadAll() override;
    QString emptyText() override;
    ListFacts facts() const override;
    QHash<qint64, ResumeMark> resumeMarks() const override;
    void clearResume(const SeriesItemPtr &series) override;
    StartOver startOver() const override;
    QCoro::Task<SeriesItemList> loadAll() override;
    QCoro::Task<SeriesItemList> loadItems(const std::optional<QString> &category) override;

private:
    void applyLoad(SeriesSectionLoad loaded);
    void onFskUpdate();

    UpdateThrottle m_fskThrottle{FskUpdateIntervalMs};
};

// Opens the page of a series over the page of from.

} // namespace vyl
