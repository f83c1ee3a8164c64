#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;

namespace vyl {

class L;

// A text of the text table: an accessor (&L::navMore) or a function of the
// table ([](const L &l) { return l.radioAllWithCount(n); }).
using TextOf = std::function<QString(const L &)>;

// The one way a page puts texts of the text table on its widgets: each
// binding applies its text when it is made (as the page is built) and again
// on every change of the language, for as long as its widget lives. A page
// names each of its texts once, where it builds the widget, and follows a
// language change by construction:
//
//   bindText(heading, &L::categories);                  // a label, plain text
//   bindText(reload, &L::liveReload);                    // a button's text
//   bindToolTip(refresh, &L::searchAgain);              // tooltip and screen-reader name
//   bindPlaceholder(edit, &L::searchFieldHint);
//   onLanguage(page, [page](const L &) { page->rebuildRows(); });
//
// The texts come from the screens' table (LocaleController::screenTexts),
// and the bindings follow LocaleController::valueChanged.

// Runs apply with the current table now and after every language change,
// while target lives.
void onLanguage(QObject *target, std::function<void(const L &)> apply);

// A label's text (plain text).
void bindText(QLabel *label, TextOf text);
// A button's text.
void bindText(QAbstractButton *button, TextOf text);
// A control's tooltip, also its name for screen readers.
void bindToolTip(QWidget *control, TextOf text);
// A text field's placeholder.
void bindPlaceholder(QLineEdit *edit, TextOf text);

} // namespace vyl
