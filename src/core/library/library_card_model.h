#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

// One row of the library's lists: a card with a symbol or picture in front,
// a title, a subtitle (and an optional small second line), and at the end
// either a plain symbol or actions the user can pick.
struct LibraryCard {
    QString id;       // the category, source or entry the row stands for
    QString icon;     // the symbol shown while there is no picture
    QString title;
    QString subtitle;
    QString detail;   // a second, smaller line under the subtitle
    bool lock = false; // a lock after the title (adults-only category)
    QString trailing; // a plain symbol at the end (play, chevron)
    QStringList actions;  // symbols of the row's actions, in order
    QStringList tooltips; // their names
    int busyAction = -1;  // the action shown as a running progress circle
    bool wantsPicture = false; // the row asks for a picture when first shown

    bool operator==(const LibraryCard &) const = default;
};

// How one list of cards becomes another, in runs from the first row on:
// rows kept as they are, kept with a changed card, taken out, or put in
// (the next cards of the new list). Cards are told apart by id (a second
// card of one id by its place among those).
struct CardChanges {
    enum class Step : quint8 { Keep, Change, Remove, Insert };
    struct Run {
        Step step = Step::Keep;
        int count = 0;
        bool operator==(const Run &) const = default;
    };
    QList<Run> runs;

    // Runs that are told to views (all but the kept rows).
    int toldRuns() const;
    bool isEmpty() const { return toldRuns() == 0; }
};
CardChanges cardChanges(const QList<LibraryCard> &before, const QList<LibraryCard> &after);

// The rows of a library list or photo grid. A row's picture is asked for
// once, when a view first reads it (pictureNeeded); the screen answers with
// setPicture or setPictureFailed. A reset drops every answer still coming;
// rows put in or taken out by applyChanges keep the answers of the others
// (answered through a persistent index).
class LibraryCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, PictureRole, PictureFailedRole };
    enum class Picture { None, Loading, Loaded, Failed };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setCards(QList<LibraryCard> cards);
    // Changes the rows to cards by changes (cardChanges of the cards shown
    // and cards): rows are put in, taken out and changed, so views keep
    // their current row, selection and scroll, and kept rows keep their
    // pictures (a changed card's too while its title stays). A change of
    // very many scattered runs is told as one change of the layout, which
    // keeps the same.
    void applyChanges(QList<LibraryCard> cards, const CardChanges &changes);
    // More runs than this are told as a change of the layout.
    static constexpr int MaxToldRuns = 256;
    const QList<LibraryCard> &cards() const { return m_cards; }
    const LibraryCard *cardAt(int row) const;
    // Changes a row's running action (-1: none).
    void setBusyAction(int row, int action);

    // Raised by every setCards; answers of older generations are dropped.
    quint64 generation() const { return m_generation; }
    void setPicture(quint64 generation, int row, const QImage &image);
    void setPictureFailed(quint64 generation, int row);
    // The same for the row at a persistent index (nothing when it is gone).
    void setPicture(const QPersistentModelIndex &row, const QImage &image);
    void setPictureFailed(const QPersistentModelIndex &row);
    // The row's picture did not come for want of time, not for a fault of
    // its own: it is asked for again when a view next reads it.
    void setPictureUnasked(quint64 generation, int row);
    void setPictureUnasked(const QPersistentModelIndex &row);
    Picture pictureState(int row) const;
    QImage picture(int row) const;

Q_SIGNALS:
    void pictureNeeded(int row);

private:
    const LibraryCard &cardRef(int row) const;
    Picture stateOf(int row) const;
    const QImage &pictureRef(int row) const;
    void setState(int row, Picture state);
    void takeRow(bool changed);
    void putRow();
    void applyByRows(const CardChanges &changes);
    void applyAsLayout(const CardChanges &changes);

    QList<LibraryCard> m_cards;
    QList<QImage> m_pictures;
    QList<Picture> m_states;
    quint64 m_generation = 0;
    // While applyChanges runs, m_cards is the new list of which the first
    // m_done rows are in place (with their pictures and states); the rows
    // after them are those of the list before, from at on.
    qsizetype m_done = 0;
    struct Before {
        QList<LibraryCard> cards;
        QList<QImage> pictures;
        QList<Picture> states;
        qsizetype at = 0;
    };
    std::optional<Before> m_before;
};

} // namespace vyl

Q_DECLARE_METATYPE(vyl::LibraryCard)
