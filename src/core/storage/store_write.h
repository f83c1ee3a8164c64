#pragma once

#include <QString>
#include <qcoro/qcorotask.h>
#include <exception>
#include <stdexcept>

namespace vyl {

// Why a store's file was not written, as far as the user can act on it.
enum class WriteProblem {
    None,
    DiskFull,   // no space left on the disk (or the user's quota is used up)
    NoAccess,   // the folder or the file may not be written (rights, read-only)
    Damaged,    // the stored file could not be read at start: it is not overwritten
    SessionKey, // a password would be sealed with a key that ends with this run
    Other,      // any other failure of the file system
};

// The outcome of a store's save: the file holds the change, nothing had to
// be written, or the write failed with a problem (and a technical detail for
// the crash log). Every store's save returns it; a caller must look at it.
class [[nodiscard]] StoreWrite {
public:
    // Nothing written, nothing failed (as unchanged()).
    StoreWrite() = default;
    static StoreWrite written() { return StoreWrite(State::Written, WriteProblem::None, {}); }
    static StoreWrite unchanged() { return StoreWrite(State::Unchanged, WriteProblem::None, {}); }
    static StoreWrite failed(WriteProblem problem, QString detail)
    {
        return StoreWrite(State::Failed, problem, std::move(detail));
    }
    // The failure an exception of a write stands for (an IoError by its
    // system error number, anything else as Other).
    static StoreWrite failedBy(const std::exception &e);
    // The outcome of a save that throws when its file is not written (the
    // settings' saves): written, or the failure it threw.
    static QCoro::Task<StoreWrite> of(QCoro::Task<void> save);
    // The problem a system error number (errno) stands for.
    static WriteProblem problemOf(int code);

    // The file holds what memory holds (written now, or nothing to write).
    bool ok() const { return m_state != State::Failed; }
    bool wasWritten() const { return m_state == State::Written; }
    WriteProblem problem() const { return m_problem; }
    const QString &detail() const { return m_detail; }

    // The first failure of two writes of one change, else the written one.
    StoreWrite and_(const StoreWrite &next) const;

    bool operator==(const StoreWrite &) const = default;

private:
    enum class State { Written, Unchanged, Failed };
    StoreWrite(State state, WriteProblem problem, QString detail)
        : m_state(state), m_problem(problem), m_detail(std::move(detail))
    {
    }

    State m_state = State::Unchanged;
    WriteProblem m_problem = WriteProblem::None;
    QString m_detail;
};

// Thrown by a store operation that hands back something else (the profile it
// made, say) when its file was not written; memory keeps the change.
class NotStored : public std::runtime_error {
public:
    explicit NotStored(StoreWrite write)
        : std::runtime_error(write.detail().toStdString()), m_write(std::move(write))
    {
    }
    const StoreWrite &write() const { return m_write; }

private:
    StoreWrite m_write;
};

} // namespace vyl
