/*
 * Fixes a label's format to plain text before setting its text, so that markup characters show
 * literally.
 */
#include "features/shared/plain_text.h"

#include <QLabel>

namespace vyl {

void setPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

} // namespace vyl
