#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// A file operation that failed; the message names the file (never secrets).
// code is the system's error number (errno) where one is known, else 0.
class IoError : public std::runtime_error {
public:
    explicit IoError(const std::string &message, int code = 0)
        : std::runtime_error(message), m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code = 0;
};

// Result of readSafe: exactly one of text, fresh or damaged holds.
struct SafeRead {
    bool fresh = false;   // neither the file nor its backup exists
    bool damaged = false; // a file exists, but none gave a valid text
    std::optional<QString> text;
};

using TextValidator = std::function<bool(const QString &)>;

// Writes text to file through file+".tmp" (flushed to disk), which replaces
// file in one step, then writes the backup file+".bak" the same way. Once
// the file existed it is never absent, and it holds either the old or the
// new text. Both are readable and writable by the owner only. Runs on the
// file's write queue. Throws IoError when the temporary file or the
// replacement fails; a failed backup is ignored.
QCoro::Task<void> writeSafe(const QString &file, const QString &text);
// As above, but the text is produced when the write's turn comes.
QCoro::Task<void> writeSafe(const QString &file, std::function<QString()> encode);
// The same without the backup copy: file+".tmp" (flushed) replaces file in
// one step, on the file's write queue. For files whose name already follows
// a rule (a ".bak" name must not grow a ".bak" of its own). Throws IoError.
QCoro::Task<void> writeAtomic(const QString &file, const QString &text);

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
// Writes bytes to path via path+".tmp" (flushed) and an atomic replacement
// (rename(2), folder flushed), without a backup copy. The file is created
// readable and writable by the owner only, whatever the umask.
void writeAtomicBlocking(const QString &file, const QByteArray &bytes);
// Creates file with bytes unless it exists: path+".tmp" is written and
// flushed, then linked to file without replacing anything (the folder is
// flushed too). False when file exists; throws IoError on other failures.
bool createAtomicBlocking(const QString &file, const QByteArray &bytes);
// Files of access or personal data: narrows an existing plain file to
// owner-only rights (0600). Missing files and other kinds are left alone.
void restrictToOwner(const QString &file);
// The same for every file of folder that matches one of nameFilters
// (wildcards as QDir takes them), e.g. a store's file with its companions.
void restrictToOwner(const QString &folder, const QStringList &nameFilters);
std::optional<QString> readCandidateText(const QString &file);
// Flushes a file written by other means to the disk, and its folder entry
// (so a rename into that folder is on the disk too). False when the file
// cannot be flushed.
bool syncToDisk(const QString &file);

// A blocking step's failure as a value, to hand it from a worker thread to
// the awaiting one (exceptions do not cross threads). Empty: it succeeded.
struct Failure {
    QString message;
    int code = 0; // errno, 0 when unknown
    // Throws it as IoError again; nothing when empty.
    void rethrow() const;
};
Failure failureOf(const std::function<void()> &step);

// Tests: told of every file flushed to the disk and every file put in place
// by a rename (on the thread that does it), in their order. Empty: none.
enum class DiskStep { Flushed, Renamed };
void setDiskStepsObserverForTest(std::function<void(DiskStep, const QString &file)> observer);
} // namespace safefile

} // namespace vyl
