#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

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
};

// The rows of a library list or photo grid. A row's picture is asked for
// once, when a view first reads it (pictureNeeded); the screen answers with
// setPicture or setPictureFailed. A reset drops every answer still coming.
class LibraryCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, PictureRole, PictureFailedRole };
    enum class Picture { None, Loading, Loaded, Failed };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setCards(QList<LibraryCard> cards);
    // As setCards, but a card of the same id and title as one shown keeps
    // the picture that one had loaded (a list that grows as it is read).
    void updateCards(QList<LibraryCard> cards);
    const QList<LibraryCard> &cards() const { return m_cards; }
    const LibraryCard *cardAt(int row) const;
    // Changes a row's running action (-1: none).
    void setBusyAction(int row, int action);

    // Raised by every setCards; answers of older generations are dropped.
    quint64 generation() const { return m_generation; }
    void setPicture(quint64 generation, int row, const QImage &image);
    void setPictureFailed(quint64 generation, int row);
    // The row's picture did not come for want of time, not for a fault of
    // its own: it is asked for again when a view next reads it.
    void setPictureUnasked(quint64 generation, int row);
    Picture pictureState(int row) const;
    QImage picture(int row) const;

Q_SIGNALS:
    void pictureNeeded(int row);

private:
    QList<LibraryCard> m_cards;
    QList<QImage> m_pictures;
    QList<Picture> m_states;
    quint64 m_generation = 0;
};

} // namespace vyl

Q_DECLARE_METATYPE(vyl::LibraryCard)
