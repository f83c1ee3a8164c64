#pragma once

#include "features/shared/text_binding.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QLabel;

namespace vyl {

// One poster card of a showcase row.
struct SchaufensterEintrag {
    QString titel;
    QString bildUrl;
    std::function<void()> onTap;
    double fortschritt = 0; // watched fraction; 0: no progress bar
};

// The cards of one row; posters are loaded through the image loader as the
// view asks for them.
class ShowcaseModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ImageRole = Qt::UserRole + 1, ProgressRole };

    explicit ShowcaseModel(QObject *parent = nullptr);
    void setEintraege(QList<SchaufensterEintrag> eintraege);
    const SchaufensterEintrag &eintrag(int row) const { return m_items.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void lade(int row) const;

    QList<SchaufensterEintrag> m_items;
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_loading;
};

// A titled horizontal row of poster cards. Left on the first card and Right
// on the last one keep the focus in the row; Up and Down leave it.
class SchaufensterReihe : public QWidget {
    Q_OBJECT
public:
    // The title from the text table, in every language.
    SchaufensterReihe(TextOf titel, QList<SchaufensterEintrag> eintraege, QWidget *parent = nullptr);

    QListView *liste() const { return m_list; }
    ShowcaseModel *model() const { return m_model; }
    QString titel() const;

    static constexpr int ListHeight = 210;
    static constexpr qreal CardWidth = 142.8;
    static constexpr int Spacing = 14;

private:
    QLabel *m_title = nullptr;
    QListView *m_list = nullptr;
    ShowcaseModel *m_model = nullptr;
};

} // namespace vyl
