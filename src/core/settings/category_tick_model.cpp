/*
 * Lists categories with a check state each, for views that must not decide the ticks themselves. A
 * tick set in the view arrives in setData(), which only emits tickRequested(); the mark changes
 * when setTicked() brings a new set, which data() then reads. Ticks are kept by id, apart from the
 * rows, so they outlast both moveRow() and setCategories().
 */
#include "core/settings/category_tick_model.h"

namespace vyl {

CategoryTickModel::CategoryTickModel(QObject *parent) : QAbstractListModel(parent) {}

void CategoryTickModel::setCategories(VodCategoryList categories)
{
    beginResetModel();
    m_categories.clear();
    // Null entries are dropped here, because ids(), indexOfId() and data() dereference each
    // pointer without a check.
    for (VodCategoryPtr &c : categories)
        if (c)
            m_categories << std::move(c);
    endResetModel();
}

QStringList CategoryTickModel::ids() const
{
    QStringList out;
    out.reserve(m_categories.size());
    for (const VodCategoryPtr &c : m_categories)
        out << c->id;
    return out;
}

void CategoryTickModel::setTicked(const QSet<QString> &ids)
{
    m_ticked = ids;
    // An empty model has no first or last row to name. Name and count do not depend on the ticks,
    // so only two roles are reported.
    if (!m_categories.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_categories.size()) - 1), {Qt::CheckStateRole, MutedRole});
}

void CategoryTickModel::moveRow(int from, int to)
{
    const int n = int(m_categories.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    // Qt names the destination as the row the item goes before.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    // takeAt() closes the gap before insert() runs, so to is the final index. Moving row 1 to 3 is
    // announced to Qt as 4, moving 3 to 1 as 1.
    m_categories.insert(to, m_categories.takeAt(from));
    endMoveRows();
}

int CategoryTickModel::indexOfId(const QString &id) const
{
    for (int i = 0; i < m_categories.size(); ++i)
        if (m_categories[i]->id == id)
            return i;
    return -1;
}

int CategoryTickModel::rowCount(const QModelIndex &parent) const
{
    // A row has no children; a flat list must answer 0 for a valid parent.
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant CategoryTickModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_categories.size())
        return {};
    const VodCategory &c = *m_categories[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return c.name;
    case Qt::CheckStateRole:
        return m_ticked.contains(c.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return c.id;
    case CountRole:
        return c.count ? QString::number(*c.count) : QString();
    case MutedRole:
        return m_muteUnticked && !m_ticked.contains(c.id);
    }
    return {};
}

bool CategoryTickModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= m_categories.size())
        return false;
    // A missing value counts as not ticked.
    const bool on = value.isValid() && value.toInt() == Qt::Checked;
    Q_EMIT tickRequested(m_categories[index.row()]->id, on);
    return true;
}

Qt::ItemFlags CategoryTickModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace vyl
