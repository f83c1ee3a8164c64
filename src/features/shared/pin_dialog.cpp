/*
 * Asks for a PIN in a dialog and compares it with a profile's. promptPin builds the dialog; one
 * submit closure serves the OK button and the fields, and either shows an error and leaves the
 * dialog open, or stores the digits in the dialog's pinResult property and closes it with 1. The
 * waiting coroutine then reads that property. verifyProfilePin runs promptPin without the repeat
 * field and turns its outcome into a bool.
 */
#include "features/shared/pin_dialog.h"

#include "core/profiles/profile.h"
#include "core/shell/pin_rules.h"
#include "features/shared/app_dialog.h"
#include "features/shared/plain_text.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>

namespace vyl {

namespace {
TvTextField *pinField(QWidget *parent, const QString &label, const QString &name)
{
    auto *field = new TvTextField(parent);
    field->setObjectName(name);
    QLineEdit *edit = field->lineEdit();
    // The pattern must let through unfinished input, or nothing could be typed: "12" passes here
    // and is judged by checkPinEntry only on submit.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    edit->setMaxLength(4);
    edit->setAlignment(Qt::AlignCenter);
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // The label stands above the field: at the PIN's digit size and spacing
    // a placeholder would not fit the field.
    edit->setAccessibleName(label);
    QFont f = edit->font();
    f.setPixelSize(32);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 16);
    edit->setFont(f);
    edit->setMinimumWidth(220);
    return field;
}
} // namespace

QCoro::Task<std::optional<QString>> promptPin(QWidget *context, bool confirm, QString title)
{
    const auto tx = LocaleController::instance().screenTexts();
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("pinDialog"));
    dialog->setTitle(title);
    dialog->addContent(plainLabel(tx->shPin(), dialog));
    TvTextField *pin = pinField(dialog, tx->shPin(), QStringLiteral("pin"));
    dialog->addContent(pin);
    TvTextField *repeat = nullptr;
    if (confirm) {
        dialog->addContentSpacing(12);
        dialog->addContent(plainLabel(tx->shPinRepeat(), dialog));
        repeat = pinField(dialog, tx->shPinRepeat(), QStringLiteral("pinRepeat"));
        dialog->addContent(repeat);
    }
    auto *error = plainLabel(QString(), dialog);
    error->setObjectName(QStringLiteral("pinError"));
    error->setStyleSheet(QStringLiteral("color:#FF8A80;"));
    error->setContentsMargins(0, 8, 0, 0);
    error->hide();
    dialog->addContent(error);

    QPointer<TvTextField> pinGuard(pin), repeatGuard(repeat);
    auto submit = [dialog, pinGuard, repeatGuard, error, confirm, tx] {
        // Without confirm there is no repeat field and r stays empty; checkPinEntry is given
        // confirm as well, so it can tell this from a repeat left blank.
        const QString p = pinGuard ? pinGuard->text() : QString();
        const QString r = repeatGuard ? repeatGuard->text() : QString();
        if (const auto e = checkPinEntry(p, r, confirm)) {
            setPlainText(error, *e == PinError::FourDigits ? tx->shPinFourDigits() : tx->shPinMismatch());
            error->show();
            return;
        }
        // Must be set before closeWith, because the code after run() reads it once the dialog has
        // answered.
        dialog->setProperty("pinResult", p);
        dialog->closeWith(1);
    };
    pin->setOnSubmitted([submit](const QString &) { submit(); });
    if (repeat)
        repeat->setOnSubmitted([submit](const QString &) { submit(); });
    dialog->addAction(tx->actionCancel(), 0);
    dialog->addCustomAction(tx->actionOk(), submit, true);
    // The field, not its editing part: a digit typed starts editing with
    // that digit, and Back or Escape closes the dialog at the first press.
    dialog->setInitialFocus(pin);

    QPointer<AppDialog> guard(dialog);
    const auto answer = co_await dialog->run();
    // Only 1 counts as an entry: Cancel is registered with 0, a dialog may end without an answer,
    // and one already deleted has no property left to read.
    if (!answer || *answer != 1 || !guard)
        co_return std::nullopt;
    co_return guard->property("pinResult").toString();
}

QCoro::Task<bool> verifyProfilePin(QWidget *contextWidget, Profile profile)
{
    if (!pinRequired(profile.pin))
        co_return true;
    // The widget may be deleted while the prompt is open, so it is checked again before the snack
    // bar uses it.
    QPointer<QWidget> context(contextWidget);
    const auto tx = LocaleController::instance().screenTexts();
    const auto entry = co_await promptPin(contextWidget, false, tx->shPinForProfile(l10n::isolated(*tx, profile.name)));
    if (!entry)
        co_return false;
    if (profile.pinMatches(*entry))
        co_return true;
    if (context)
        SnackBar::show(context, tx->shWrongPin());
    co_return false;
}

} // namespace vyl
