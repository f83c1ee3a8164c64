#pragma once

#include "core/recording/recording_listing.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>

namespace vyl {

// The saved recordings and series folders of the recordings pages, one row
// each. Sizes are read when the rows are set; covers arrive later.
class SavedRecordingsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        FolderRole,
        NameRole,       // display name of the file, or the folder's name
        CountRole,      // folders: number of files
        SizeRole,       // files: bytes, 0 when unreadable
        DurRole,        // seconds or null
        FskRole,        // rating or null
        CoverRole,      // address text or null
        ImageRole,      // the loaded cover, or a null QImage
        IncompleteRole, // files: a live recording that did not end with its media
        SubtitleRole,   // the row's second line (savedRowSubtitle) in the interface's language
    };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<SavedEntry> entries);
    const QList<SavedEntry> &entries() const { return m_entries; }
    const SavedEntry *entryAt(int row) const;
    // A cover loaded for an address (rows with that cover repaint).
    void setCoverImage(const QString &cover, const QImage &image);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<SavedEntry> m_entries;
    QList<qint64> m_sizes;
    QHash<QString, QImage> m_images;
};

} // namespace vyl
