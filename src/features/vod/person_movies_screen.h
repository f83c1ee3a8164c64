#pragma once

#include "core/models/person.h"
#include "core/vod/filmography_rules.h"
#include "features/shared/section_page.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

class QLabel;
class QListView;

namespace vyl {

class PageLoader;

// The matched movies of a person, as tiles (poster, title, year).
class PersonMoviesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, PosterRole, YearTextRole };
    using QAbstractListModel::QAbstractListModel;

    void setMovies(VodItemList movies);
    const VodItemList &movies() const { return m_movies; }
    VodItemPtr movieAt(int row) const { return m_movies.value(row); }
    // Loads the posters one after another (the model may go away meanwhile).
    void loadPosters();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    VodItemList m_movies;
    QHash<int, QImage> m_posters; // by row
};

// Draws one movie tile: poster (a movie symbol without one), title in two
// lines at most, the year or a dash.
class PersonMovieDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int MaxTileWidth = 180;
    static constexpr int Gap = 12;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setTileWidth(int width) { m_width = width; }

private:
    int m_width = MaxTileWidth;
};

// The movies of the library in which one cast member played, found through
// the member's TMDB credits; a tile opens the movie's page.
class PersonMoviesScreen : public SectionPage {
    Q_OBJECT
public:
    explicit PersonMoviesScreen(PersonPtr person, QWidget *parent = nullptr);

    bool enterContent() override;

    // View state, for tests.
    PersonMoviesModel *model() const { return m_model; }
    QListView *grid() const { return m_grid; }
    QLabel *headerLabel() const { return m_header; }
    QLabel *emptyLabel() const { return m_empty; }
    PageLoader *loader() const { return m_loader; }
    // Opens the page of the movie in row.
    void openRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show(filmography::PersonMovies result);
    void fitColumns();

    PersonPtr m_person;
    PersonMoviesModel *m_model = nullptr;
    PersonMovieDelegate *m_delegate = nullptr;
    QListView *m_grid = nullptr;
    QLabel *m_portrait = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_empty = nullptr;
    PageLoader *m_loader = nullptr;
};

} // namespace vyl
