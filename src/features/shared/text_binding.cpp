/*
 * Keeps widget texts in step with the chosen language. The bind functions all go through
 * onLanguage(), which applies a text at once and again on each valueChanged.
 */
#include "features/shared/text_binding.h"

#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace vyl {

void onLanguage(QObject *target, std::function<void(const L &)> apply)
{
    // A null target or an empty function makes no binding at all.
    if (!target || !apply)
        return;
    apply(*LocaleController::instance().screenTexts());
    // The target is the connection's context: the binding ends with it.
    QObject::connect(&LocaleController::instance(), &LocaleController::valueChanged, target,
                     [apply = std::move(apply)] { apply(*LocaleController::instance().screenTexts()); });
}

void bindText(QLabel *label, TextOf text)
{
    // The label is both the captured pointer and the binding's target, so the lambda cannot
    // outlive it.
    onLanguage(label, [label, text = std::move(text)](const L &l) { setPlainText(label, text(l)); });
}

void bindText(QAbstractButton *button, TextOf text)
{
    onLanguage(button, [button, text = std::move(text)](const L &l) { button->setText(text(l)); });
}

void bindToolTip(QWidget *control, TextOf text)
{
    onLanguage(control, [control, text = std::move(text)](const L &l) {
        const QString t = text(l);
        control->setToolTip(t);
        control->setAccessibleName(t);
    });
}

void bindPlaceholder(QLineEdit *edit, TextOf text)
{
    onLanguage(edit, [edit, text = std::move(text)](const L &l) { edit->setPlaceholderText(text(l)); });
}

} // namespace vyl
