#pragma once

#include <stdexcept>
#include <string>

namespace vyl {

// What an error says about its cause beyond its text.
enum class FailureCause {
    Other,
    LoginRefused, // the provider refused the user name or the password
};

// An error that names its cause. Screens decide by the cause, never by the
// text, which stays as written for the crash log.
class CausedError : public std::runtime_error {
public:
    CausedError(const std::string &what, FailureCause cause) : std::runtime_error(what), m_cause(cause) {}
    FailureCause cause() const { return m_cause; }

private:
    FailureCause m_cause;
};

} // namespace vyl
