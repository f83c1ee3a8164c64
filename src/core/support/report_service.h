#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Sends a problem report (an area, a free text and optionally the end of the
// diagnostic log) to the service backend; the answer is none when it
// arrived, else one German sentence that says why not.
//
// PLACEHOLDER: the report service is not built yet. send() answers that
// sending is not available; the issue that builds the problem reports
// replaces the body, keeping this interface.
class ReportService {
public:
    static ReportService &instance();

    QCoro::Task<std::optional<QString>> send(QString area, QString text, bool withLog);

private:
    ReportService() = default;
};

} // namespace vyl
