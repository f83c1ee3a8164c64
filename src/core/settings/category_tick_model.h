#pragma once

#include "core/models/vod_category.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStringList>

namespace vyl {

// The provider categories of one section with a tick per row, for the pages
// that choose categories (allowed, shown, start page) and order them. The
// model does not change its ticks itself: a tick the user sets is reported
// by tickRequested(), the page stores it and hands the new set back.
class CategoryTickModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CountRole,  // the provider's item count as text, empty when none
        MutedRole,  // drawn muted (a hidden category of the order page)
    };

    explicit CategoryTickModel(QObject *parent = nullptr);

    void setCategories(VodCategoryList categories);
    const VodCategoryList &categories() const { return m_categories; }
    QStringList ids() const;
    // The ids that show a tick.
    void setTicked(const QSet<QString> &ids);
    const QSet<QString> &ticked() const { return m_ticked; }
    // An unticked row is drawn muted (the order page shows hidden ones so).
    void setMuteUnticked(bool on) { m_muteUnticked = on; }
    // Moves a row (to is its index after the move).
    void moveRow(int from, int to);
    int indexOfId(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void tickRequested(const QString &id, bool on);

private:
    VodCategoryList m_categories;
    QSet<QString> m_ticked;
    bool m_muteUnticked = false;
};

} // namespace vyl
