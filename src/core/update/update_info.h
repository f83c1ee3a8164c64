#pragma once

#include <QDateTime>
#include <QString>

namespace vyl {

// An available update (not persisted).
struct UpdateInfo {
    QString version;     // shown to the user
    int versionCode = 0; // higher is newer
    QString url;         // begins with "https://"
    QString changelog;   // may be empty
    bool mandatory = false;
    QString sha256;      // 64 lower-case hex digits
};

// An update whose staged-rollout turn lies in the future.
struct PendingUpdate {
    QDateTime due;
    UpdateInfo info;
};

} // namespace vyl
