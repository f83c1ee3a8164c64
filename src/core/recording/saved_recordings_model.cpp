/*
 * Serves saved recordings to Qt views as a flat list. setEntries replaces all rows and reads the
 * file sizes once, so data() takes them from memory. Covers arrive separately through
 * setCoverImage, keyed by address, and stay cached when the rows are replaced.
 */
#include "core/recording/saved_recordings_model.h"

#include "l10n/app_localizations.h"

#include <QFileInfo>

namespace vyl {

void SavedRecordingsModel::setEntries(QList<SavedEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_sizes.clear();
    // Runs parallel to m_entries: folders get a 0 as well, since skipping them would shift the
    // sizes of later rows.
    for (const SavedEntry &e : m_entries)
        m_sizes.append(e.folder ? 0 : qMax<qint64>(0, QFileInfo(e.path).size()));
    endResetModel();
}

const SavedEntry *SavedRecordingsModel::entryAt(int row) const
{
    // Points into m_entries, so it must not be kept across the next setEntries.
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

void SavedRecordingsModel::setCoverImage(const QString &cover, const QImage &image)
{
    m_images.insert(cover, image);
    // Several rows can share one cover, so the loop goes on after a match.
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].meta.cover == cover)
            Q_EMIT dataChanged(index(i), index(i), {ImageRole});
}

int SavedRecordingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SavedRecordingsModel::data(const QModelIndex &index, int role) const
{
    const SavedEntry *e = entryAt(index.row());
    if (!e || index.parent().isValid())
        return {};
    auto opt = [](const auto &v) { return v ? QVariant(*v) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return e->folder ? folderDisplayName(e->path) : savedDisplayName(e->path, e->meta.title);
    case PathRole:
        return e->path;
    case FolderRole:
        return e->folder;
    case CountRole:
        return e->count;
    case SizeRole:
        return m_sizes.value(index.row());
    case DurRole:
        return opt(e->meta.dur);
    case FskRole:
        return opt(e->meta.fsk);
    case CoverRole:
        return opt(e->meta.cover);
    case IncompleteRole:
        return e->meta.incomplete;
    case SubtitleRole:
        return savedRowSubtitle(e->folder, e->count, e->meta.dur, m_sizes.value(index.row()), *L::of(),
                                e->meta.incomplete, e->meta.heldSecs, e->meta.askedSecs);
    case ImageRole:
        // A cover not loaded yet gives a null QImage, a row without a cover address an invalid
        // QVariant.
        return e->meta.cover ? QVariant(m_images.value(*e->meta.cover)) : QVariant();
    default:
        return {};
    }
}

} // namespace vyl
