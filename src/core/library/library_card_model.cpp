/*
 * Shows a flat list of cards with their pictures to Qt views and turns one card list into another
 * without a full reset. cardChanges compares the lists and gives runs of steps, which applyChanges
 * plays either as single row signals or as one layout change. While it does, m_before holds the
 * old rows and the accessors serve a mix: new rows below m_done, old ones from m_before->at on.
 * Pictures are asked for lazily from data() and come back through the setPicture functions,
 * matched by the generation or a persistent index.
 */
#include "core/library/library_card_model.h"

#include <QHash>
#include <QMetaObject>
#include <QSet>

namespace vyl {

namespace {

// Each card's key: its id, and for the second and later card of one id
// also its place among them.
QStringList cardKeys(const QList<LibraryCard> &cards)
{
    // For the ids a, b, a the keys are "a", "b" and "a" + separator + "1". The sets in cardChanges
    // need keys that differ within a list, or two cards of one id would count as one.
    QStringList keys;
    keys.reserve(cards.size());
    QHash<QString, int> seen;
    for (const LibraryCard &c : cards) {
        int &n = seen[c.id];
        keys.append(n == 0 ? c.id : c.id + QLatin1Char('\x1f') + QString::number(n));
        ++n;
    }
    return keys;
}

// Neighbouring equal steps become one run, so that many rows can be told to the views in one
// signal.
void addRun(CardChanges &changes, CardChanges::Step step)
{
    if (!changes.runs.isEmpty() && changes.runs.last().step == step)
        ++changes.runs.last().count;
    else
        changes.runs.append({step, 1});
}

} // namespace

// Kept rows send no signal, so only the other runs count towards the choice made in applyChanges.
int CardChanges::toldRuns() const
{
    int n = 0;
    for (const Run &r : runs)
        if (r.step != Step::Keep)
            ++n;
    return n;
}

// Walks both lists from the top: a card only one list holds is taken out or
// put in; a card both hold stays when it stands next in both; otherwise
// (an order that changed) the one of the old list is taken out and put in
// again where the new list holds it.
CardChanges cardChanges(const QList<LibraryCard> &before, const QList<LibraryCard> &after)
{
    // Example: from a, b, c to c, a, b. a and b do not stand next in the new list, so both are
    // removed and remembered in moved; c is kept; then a and b are inserted. The runs are Remove
    // 2, Keep 1, Insert 2.
    CardChanges changes;
    const QStringList oldKeys = cardKeys(before);
    const QStringList newKeys = cardKeys(after);
    const QSet<QString> inOld(oldKeys.cbegin(), oldKeys.cend());
    const QSet<QString> inNew(newKeys.cbegin(), newKeys.cend());
    QSet<QString> moved;
    qsizetype i = 0, j = 0;
    while (i < oldKeys.size() || j < newKeys.size()) {
        if (i < oldKeys.size() && !inNew.contains(oldKeys.at(i))) {
            addRun(changes, CardChanges::Step::Remove);
            ++i;
        } else if (j < newKeys.size() && (!inOld.contains(newKeys.at(j)) || moved.contains(newKeys.at(j)))) {
            addRun(changes, CardChanges::Step::Insert);
            // Both indexes are in range here: once one list is used up, what is left of the other
            // is either missing from it or was moved, and the branches above take it.
            ++j;
        } else if (oldKeys.at(i) == newKeys.at(j)) {
            addRun(changes, before.at(i) == after.at(j) ? CardChanges::Step::Keep : CardChanges::Step::Change);
            ++i;
            ++j;
        } else {
            moved.insert(oldKeys.at(i));
            addRun(changes, CardChanges::Step::Remove);
            ++i;
        }
    }
    return changes;
}

int LibraryCardModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: no card has child rows.
    if (parent.isValid())
        return 0;
    // With 10 old cards, 4 of them passed and 3 new rows done, the views see 3 + (10 - 4) = 9
    // rows.
    if (m_before)
        return int(m_done + m_before->cards.size() - m_before->at);
    return int(m_cards.size());
}

const LibraryCard &LibraryCardModel::cardRef(int row) const
{
    // Row m_done is the old row at m_before->at, and later rows follow from there. The reference
    // lasts only until the lists change.
    if (m_before && row >= m_done)
        return m_before->cards.at(m_before->at + row - m_done);
    return m_cards.at(row);
}

LibraryCardModel::Picture LibraryCardModel::stateOf(int row) const
{
    if (m_before && row >= m_done)
        return m_before->states.at(m_before->at + row - m_done);
    return m_states.at(row);
}

const QImage &LibraryCardModel::pictureRef(int row) const
{
    if (m_before && row >= m_done)
        return m_before->pictures.at(m_before->at + row - m_done);
    return m_pictures.at(row);
}

void LibraryCardModel::setState(int row, Picture state)
{
    if (m_before && row >= m_done)
        m_before->states[m_before->at + row - m_done] = state;
    else
        m_states[row] = state;
}

QVariant LibraryCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const LibraryCard &card = cardRef(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return card.title;
    case Qt::ToolTipRole:
        return card.subtitle;
    case CardRole:
        return QVariant::fromValue(card);
    case PictureRole:
        if (card.wantsPicture && stateOf(row) == Picture::None) {
            // Asked for once, after the paint that found it missing; by
            // then rows may have been put in above it.
            auto *self = const_cast<LibraryCardModel *>(this);
            // Set before the call is queued, so that further paints in the meantime find Loading
            // and do not ask again.
            self->setState(row, Picture::Loading);
            const QPersistentModelIndex at(index);
            QMetaObject::invokeMethod(
                self,
                [self, at] {
                    if (at.isValid())
                        Q_EMIT self->pictureNeeded(at.row());
                },
                Qt::QueuedConnection);
        }
        return pictureRef(row);
    case PictureFailedRole:
        return stateOf(row) == Picture::Failed;
    default:
        return {};
    }
}

void LibraryCardModel::setCards(QList<LibraryCard> cards)
{
    beginResetModel();
    // Answers that carry the old generation are dropped from now on, as their row numbers belong
    // to the replaced list.
    ++m_generation;
    m_cards = std::move(cards);
    m_pictures = QList<QImage>(m_cards.size());
    m_states = QList<Picture>(m_cards.size(), Picture::None);
    endResetModel();
}

void LibraryCardModel::applyChanges(QList<LibraryCard> cards, const CardChanges &changes)
{
    // Until a row is in its new place the model shows the row before.
    m_before = Before{std::move(m_cards), std::move(m_pictures), std::move(m_states), 0};
    // The changes must come from cardChanges with the cards held so far and the new ones, since
    // their counts index both lists unchecked. m_cards is complete at once, whereas m_pictures and
    // m_states grow row by row, so their size is the next new row to fill.
    m_done = 0;
    m_cards = std::move(cards);
    m_pictures = QList<QImage>();
    m_pictures.reserve(m_cards.size());
    m_states = QList<Picture>();
    m_states.reserve(m_cards.size());
    if (changes.toldRuns() > MaxToldRuns)
        applyAsLayout(changes);
    else
        applyByRows(changes);
    m_before.reset();
    m_done = 0;
}

// A kept row takes its picture along; a changed one too while its title
// stays (the picture is looked up by it).
void LibraryCardModel::takeRow(bool changed)
{
    Before &before = *m_before;
    const qsizetype from = before.at++;
    // The state goes along with the picture, so a row still loading is not asked for twice and a
    // failed one stays failed. With a new title both start empty.
    const bool keep = !changed || before.cards.at(from).title == m_cards.at(m_pictures.size()).title;
    m_pictures.append(keep ? std::move(before.pictures[from]) : QImage());
    m_states.append(keep ? before.states.at(from) : Picture::None);
}

void LibraryCardModel::putRow()
{
    m_pictures.append(QImage());
    m_states.append(Picture::None);
}

// Run by run, the rows above the run already in their new place.
void LibraryCardModel::applyByRows(const CardChanges &changes)
{
    for (const CardChanges::Run &run : changes.runs) {
        // All rows above this one are already the new ones, so m_done is also the row where the
        // views see this run begin.
        const int first = int(m_done);
        switch (run.step) {
        case CardChanges::Step::Keep:
        case CardChanges::Step::Change:
            for (int n = 0; n < run.count; ++n) {
                takeRow(run.step == CardChanges::Step::Change);
                ++m_done;
            }
            if (run.step == CardChanges::Step::Change)
                Q_EMIT dataChanged(index(first), index(first + run.count - 1));
            break;
        case CardChanges::Step::Remove:
            beginRemoveRows({}, first, first + run.count - 1);
            // This alone makes rowCount() fall by the run's count, so it must stand between begin
            // and end.
            m_before->at += run.count;
            endRemoveRows();
            break;
        case CardChanges::Step::Insert:
            beginInsertRows({}, first, first + run.count - 1);
            for (int n = 0; n < run.count; ++n) {
                putRow();
                ++m_done;
            }
            endInsertRows();
            break;
        }
    }
}

// One change of the layout: the persistent indexes (the views' current row
// and selection, pictures still coming) follow their rows.
void LibraryCardModel::applyAsLayout(const CardChanges &changes)
{
    Q_EMIT layoutAboutToBeChanged();
    // Maps each old row to its new one, -1 for a removed row. A moved card was removed and
    // inserted, so its indexes become invalid too and its picture is asked for anew.
    QList<int> newRow(m_before->cards.size(), -1);
    QList<int> changedRows;
    for (const CardChanges::Run &run : changes.runs) {
        for (int n = 0; n < run.count; ++n) {
            switch (run.step) {
            case CardChanges::Step::Keep:
            case CardChanges::Step::Change:
                // Must come before takeRow, which advances both the old position and the size of
                // m_pictures.
                newRow[m_before->at] = int(m_pictures.size());
                if (run.step == CardChanges::Step::Change)
                    changedRows.append(int(m_pictures.size()));
                takeRow(run.step == CardChanges::Step::Change);
                break;
            case CardChanges::Step::Remove:
                ++m_before->at;
                break;
            case CardChanges::Step::Insert:
                putRow();
                break;
            }
        }
    }
    // From here rowCount() and index() must speak of the new list, as the new indexes are built
    // below.
    m_before.reset();
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        const int row = i.row() >= 0 && i.row() < newRow.size() ? newRow.at(i.row()) : -1;
        to.append(row >= 0 ? index(row) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
    // The rows were gathered in ascending order, so neighbours join into one signal: 2, 3, 4, 7
    // gives 2 to 4 and 7 to 7.
    for (qsizetype k = 0; k < changedRows.size();) {
        qsizetype last = k;
        while (last + 1 < changedRows.size() && changedRows.at(last + 1) == changedRows.at(last) + 1)
            ++last;
        Q_EMIT dataChanged(index(changedRows.at(k)), index(changedRows.at(last)));
        k = last + 1;
    }
}

const LibraryCard *LibraryCardModel::cardAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &cardRef(row);
}

void LibraryCardModel::setBusyAction(int row, int action)
{
    // Refused while changes are being applied: the rows the views see then are not yet those of
    // m_cards.
    if (row < 0 || row >= m_cards.size() || m_before || m_cards[row].busyAction == action)
        return;
    m_cards[row].busyAction = action;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPicture(quint64 generation, int row, const QImage &image)
{
    if (generation != m_generation || row < 0 || row >= m_cards.size())
        return;
    // A null image counts as a failure, not as a loaded picture.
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
    // Only the state changes; a picture set earlier stays. data() asks only in state None, so a
    // failed picture is not asked for again by painting.
    m_states[row] = Picture::Failed;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPicture(const QPersistentModelIndex &row, const QImage &image)
{
    // The persistent index has followed its row through applyChanges and is invalid if the row
    // went. While changes are applied the answer is dropped, since m_pictures may not reach that
    // row yet.
    if (row.isValid() && row.model() == this && !m_before)
        setPicture(m_generation, row.row(), image);
}

void LibraryCardModel::setPictureFailed(const QPersistentModelIndex &row)
{
    if (row.isValid() && row.model() == this && !m_before)
        setPictureFailed(m_generation, row.row());
}

void LibraryCardModel::setPictureUnasked(quint64 generation, int row)
{
    if (generation != m_generation || row < 0 || row >= m_cards.size())
        return;
    // Back to None, so the next time a view reads the picture, data() asks for it again; the
    // signal below prompts that.
    m_states[row] = Picture::None;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryCardModel::setPictureUnasked(const QPersistentModelIndex &row)
{
    if (row.isValid() && row.model() == this && !m_before)
        setPictureUnasked(m_generation, row.row());
}

LibraryCardModel::Picture LibraryCardModel::pictureState(int row) const
{
    // A row out of range reads as one not asked for.
    return row >= 0 && row < rowCount() ? stateOf(row) : Picture::None;
}

QImage LibraryCardModel::picture(int row) const
{
    return row >= 0 && row < rowCount() ? pictureRef(row) : QImage();
}

} // namespace vyl
