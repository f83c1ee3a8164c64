#pragma once

#include "core/models/series_item.h"
#include "core/models/vod_item.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// Opens the detail page of a movie or a series over the page of `from` and
// completes when that page was closed (at once when it cannot be opened).
QCoro::Task<void> oeffneFilmDetail(QWidget *from, VodItemPtr item);
QCoro::Task<void> oeffneSerienDetail(QWidget *from, SeriesItemPtr series);

} // namespace vyl
