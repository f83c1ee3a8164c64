#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// A set of synchronised files: name -> text, in order.
using SyncFileMap = QList<QPair<QString, QString>>;

// The merge rules of the synchronised files, as pure functions. In every
// function the first argument is this device's side, the second the
// incoming one. None of them throws; unreadable sides never produce an
// empty file.
class SyncMerge {
public:
    // Merges two whole sets file by file.
    static SyncFileMap _mergeAll(const SyncFileMap &local, const SyncFileMap &incoming);
    // _mergeAll on a worker thread: a big set must not stall the UI.
    static QCoro::Task<SyncFileMap> mergeAllOffThread(SyncFileMap local, SyncFileMap incoming);
    // "profiles.json": entry by entry, the newer "at" wins.
    static QString _mergeProfiles(const QString &local, const QString &incoming);
    // "profile_<id>.json": progress by recency per item, lists united.
    static QString _mergeProfileData(const QString &local, const QString &incoming);
    // The newest integer "at" of the five progress maps.
    static qint64 _maxAt(const QJsonObject &data);
    // "category_order_*.json": the whole newer text wins.
    static QString _newerOf(const QString &local, const QString &incoming);
    // Ids of the tombstones of a profile list text.
    static QSet<QString> _tombstonedIds(const std::optional<QString> &profilesText);

    static const char *const ProgressMaps[5];

private:
    SyncMerge() = delete;
};

} // namespace vyl
