#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The kind of a storage place.
enum class SpeicherArt {
    intern,  // the device's internal storage
    rechner, // a folder of the computer (the home folder)
    wechsel, // a removable or additional drive
};

// One starting point of the folder and file browsers.
struct SpeicherOrt {
    QString path;
    SpeicherArt art = SpeicherArt::rechner;
    QString label;

    QDir ordner() const { return QDir(path); }
    bool operator==(const SpeicherOrt &) const = default;
};

class SpeicherOrte {
public:
    // The home folder ("home"), then the mounted drives: the mount points
    // directly under /media/$USER, /run/media/$USER and /mnt, each labelled
    // with its folder name, in name order. Throws std::system_error when the
    // existence test of a place reports an operating-system error.
    static QCoro::Task<QList<SpeicherOrt>> alle();

    // The drive candidates alle() checks, in order (mount points on Linux).
    static QStringList driveCandidates();

    // Test hook: replaces driveCandidates() (nullptr restores it).
    static void setDriveSourceForTest(std::function<QStringList()> source);

private:
    SpeicherOrte() = delete;
};

} // namespace vyl
