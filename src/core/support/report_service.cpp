#include "core/support/report_service.h"

namespace vyl {

ReportService &ReportService::instance()
{
    static ReportService *self = new ReportService;
    return *self;
}

QCoro::Task<std::optional<QString>> ReportService::send(QString, QString, bool)
{
    // Placeholder until the report service is built.
    co_return QStringLiteral("Senden ist in dieser Version noch nicht m\u00F6glich.");
}

} // namespace vyl
