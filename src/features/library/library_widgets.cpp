/*
 * Builds a wrapping field label and turns a failed store into false; exceptions other than IoError
 * pass on to the awaiting caller.
 */
#include "features/library/library_widgets.h"

#include "core/storage/safe_file.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPointer>

namespace vyl {

QLabel *libraryFieldLabel(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setWordWrap(true);
    l->setContentsMargins(2, 6, 2, 0);
    return l;
}

QCoro::Task<bool> libraryChangeStored(QWidget *whereWidget, QCoro::Task<void> change)
{
    // The widget may be deleted during the wait; the pointer is then null and the message is
    // skipped.
    QPointer<QWidget> where(whereWidget);
    try {
        co_await std::move(change);
        co_return true;
    } catch (const IoError &) {
        // Noted in the crash log by the library.
    }
    if (where)
        SnackBar::show(where, L::of(where)->libsaveFailed());
    co_return false;
}

} // namespace vyl
