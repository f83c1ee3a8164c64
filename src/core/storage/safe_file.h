#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// A file operation that failed; the message names the file (never secrets).
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Result of readSafe: exactly one of text, fresh or damaged holds.
struct SafeRead {
    bool fresh = false;   // neither the file nor its backup exists
    bool damaged = false; // a file exists, but none gave a valid text
    std::optional<QString> text;
};

using TextValidator = std::function<bool(const QString &)>;

// Writes text to file through file+".tmp" (flushed to disk), renames it over
// file and copies the text to file+".bak". Runs on the file's write queue.
// Throws IoError when the temporary file or the rename fails.
QCoro::Task<void> writeSafe(const QString &file, const QString &text);
// As above, but the text is produced when the write's turn comes.
QCoro::Task<void> writeSafe(const QString &file, std::function<QString()> encode);

// Reads file, falling back to file+".bak" (and repairing file from it).
// A candidate counts only when it exists, is readable, is not blank and
// validate accepts it. Never throws.
QCoro::Task<SafeRead> readSafe(const QString &file, TextValidator validate);

// Copies once what an older installation left in the folder "vyl_app" beside
// the application-support folder. Never throws.
QCoro::Task<void> migrateWindowsAppData();

namespace safefile {
// Blocking building blocks (run on a worker by the awaitable forms).
void writeSafeBlocking(const QString &file, const QByteArray &bytes);
// Writes bytes to path via path+".tmp" and rename, without a backup copy.
void writeAtomicBlocking(const QString &file, const QByteArray &bytes);
std::optional<QString> readCandidateText(const QString &file);
} // namespace safefile

} // namespace vyl
