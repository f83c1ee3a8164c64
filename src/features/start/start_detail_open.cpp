#include "features/start/start_detail_open.h"

#include "features/shared/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace vyl {

namespace {
// PLACEHOLDER until the movie and series detail pages exist: tells the user
// instead of opening them.
void openDetailPlaceholder(QWidget *from)
{
    if (from)
        SnackBar::show(from, QStringLiteral("not available yet"));
}
} // namespace

QCoro::Task<void> oeffneFilmDetail(QWidget *from, VodItemPtr item)
{
    Q_UNUSED(item);
    openDetailPlaceholder(from);
    co_return;
}

QCoro::Task<void> oeffneSerienDetail(QWidget *from, SeriesItemPtr series)
{
    Q_UNUSED(series);
    openDetailPlaceholder(from);
    co_return;
}

} // namespace vyl
