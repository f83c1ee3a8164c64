/*
 * Puts the detail page of a movie or a series on the navigator found from a widget and waits for
 * its result; without a widget, an item or a navigator it ends at once and creates no page.
 */
#include "features/start/start_detail_open.h"

#include "features/series/series_detail_screen.h"
#include "features/shared/page_navigator.h"
#include "features/vod/vod_detail_screen.h"

#include <QPointer>
#include <QWidget>

namespace vyl {

QCoro::Task<void> oeffneFilmDetail(QWidget *from, VodItemPtr item)
{
    PageNavigator *navigator = from && item ? PageNavigator::of(from) : nullptr;
    if (!navigator)
        co_return;
    co_await navigator->pushForResult(new VodDetailScreen(std::move(item), false, {}));
}

QCoro::Task<void> oeffneSerienDetail(QWidget *from, SeriesItemPtr series)
{
    PageNavigator *navigator = from && series ? PageNavigator::of(from) : nullptr;
    if (!navigator)
        co_return;
    co_await navigator->pushForResult(new SeriesDetailScreen(std::move(series), false));
}

} // namespace vyl
