#include "features/shared/page_navigator.h"

#include <QWidget>

namespace vyl {

PageNavigator *PageNavigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigator = dynamic_cast<PageNavigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    return nullptr;
}

QCoro::Task<std::optional<QVariant>> PageNavigator::pushForResult(QWidget *screen)
{
    delete screen;
    co_return std::nullopt;
}

} // namespace vyl
