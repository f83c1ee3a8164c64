#include "core/library/library_card_model.h"

#include <QHash>
#include <QMetaObject>

namespace vyl {

int LibraryCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant LibraryCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const int row = index.row();
    const LibraryCard &card = m_cards.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return card.title;
    case Qt::ToolTipRole:
        return card.subtitle;
    case CardRole:
        return QVariant::fromValue(card);
    case PictureRole:
        if (card.wantsPicture && m_states.at(row) == Picture::None) {
            // Asked for once, after the paint that found it missing.
            auto *self = const_cast<LibraryCardModel *>(this);
            self->m_states[row] = Picture::Loading;
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                self,
                [self, row, generation] {
                    if (self->m_generation == generation)
                        Q_EMIT self->pictureNeeded(row);
                },
                Qt::QueuedConnection);
        }
        return m_pictures.at(row);
    case PictureFailedRole:
        return m_states.at(row) == Picture::Failed;
    default:
        return {};
    }
}

void LibraryCardModel::setCards(QList<LibraryCard> cards)
{
    beginResetModel();
    ++m_generation;
    m_cards = std::move(cards);
    m_pictures = QList<QImage>(m_cards.size());
    m_states = QList<Picture>(m_cards.size(), Picture::None);
    endResetModel();
}

void LibraryCardModel::updateCards(QList<LibraryCard> cards)
{
    const auto key = [](const LibraryCard &c) { return c.id + QLatin1Char('\n') + c.title; };
    QHash<QString, QImage> loaded;
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_states.at(i) == Picture::Loaded)
            loaded.insert(key(m_cards.at(i)), m_pictures.at(i));
    setCards(std::move(cards));
    if (loaded.isEmpty())
        return;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const auto it = loaded.constFind(key(m_cards.at(i)));
        if (it == loaded.constEnd())
            continue;
        m_pictures[i] = *it;
        m_states[i] = Picture::Loaded;
    }
    Q_EMIT dataChanged(index(0), index(int(m_cards.size()) - 1));
}

const LibraryCard *LibraryCardModel::cardAt(int row) const
{
    if (row < 0 || row >= m_cards.size())
        return nullptr;
    return &m_cards.at(row);
}

void LibraryCardModel::setBusyAction(int row, int action)
{
    if (row < 0 || row >= m_cards.size() || m_cards[row].busyAction == action)
        return;
    m_cards[row].busyAction = action;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPicture(quint64 generation, int row, const QImage &image)
{
    if (generation != m_generation || row < 0 || row >= m_cards.size())
        return;
    if (image.isNull()) {
        setPictureFailed(generation, row);
        return;
    }
    m_pictures[row] = image;
    m_states[row] = Picture::Loaded;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPictureFailed(quint64 generation, int row)
{
    if (generation != m_generation || row < 0 || row >= m_cards.size())
        return;
    m_states[row] = Picture::Failed;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPictureUnasked(quint64 generation, int row)
{
    if (generation != m_generation || row < 0 || row >= m_cards.size())
        return;
    m_states[row] = Picture::None;
    Q_EMIT dataChanged(index(row), index(row));
}

LibraryCardModel::Picture LibraryCardModel::pictureState(int row) const
{
    return row >= 0 && row < m_states.size() ? m_states.at(row) : Picture::None;
}

QImage LibraryCardModel::picture(int row) const
{
    return row >= 0 && row < m_pictures.size() ? m_pictures.at(row) : QImage();
}

} // namespace vyl
