#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace vyl {

// Tells every instance of the application on the same data folder that a
// running recording writes a file: a lock file in the data folder, named
// after the file's whole path, held from before the recording's index entry
// is written until its run has ended. A lock left by a process that is gone
// counts as free.
class RecordingHold {
public:
    // Takes the hold of file (taken anyway when the lock file cannot be
    // made: the recording must not depend on it).
    explicit RecordingHold(const QString &file);
    ~RecordingHold();
    RecordingHold(const RecordingHold &) = delete;
    RecordingHold &operator=(const RecordingHold &) = delete;

    // True while a running recording of any instance, this one included,
    // holds file; also when that cannot be told (the lock is unreadable).
    static bool isHeld(const QString &file);

    static constexpr const char *FolderName = "recording-holds";

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vyl
