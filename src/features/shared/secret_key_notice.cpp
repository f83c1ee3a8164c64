/*
 * Checks whether the sealing key is temporary, at once or when keyReady arrives, and shows a long
 * snack bar for it.
 */
#include "features/shared/secret_key_notice.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QWidget>

namespace vyl {

void SecretKeyNotice::watch(QWidget *context)
{
    const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
    if (!box || !context)
        return;
    QPointer<QWidget> target(context);
    // The connection below belongs to the box and stores the lambda, so a shared pointer in it
    // would make the box keep itself alive.
    const std::weak_ptr<SecretBox> weak = box;
    auto tell = [target, weak] {
        static bool told = false;
        const std::shared_ptr<SecretBox> b = weak.lock();
        if (told || !target || !b || !b->keyIsTemporary())
            return;
        told = true;
        SnackBar::show(target, L::of(target)->secretsSessionOnly(), 10000);
    };
    if (box->hasKey())
        tell();
    else
        QObject::connect(box.get(), &SecretBox::keyReady, context, tell);
}

} // namespace vyl
