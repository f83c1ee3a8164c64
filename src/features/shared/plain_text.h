#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vyl {

// Every text of the text table (and every name a user or provider typed) is
// plain text. Qt's labels guess rich text from the content by default, so a
// channel called "<b>News</b>" or a translation holding "<" would render as
// markup. Use these instead of QLabel::setText / new QLabel(text).
void setPlainText(QLabel *label, const QString &text);
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

} // namespace vyl
