#include "features/library/library_widgets.h"

#include "features/shared/plain_text.h"

#include <QLabel>

namespace vyl {

QLabel *libraryFieldLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setContentsMargins(2, 6, 2, 0);
    return l;
}

} // namespace vyl
