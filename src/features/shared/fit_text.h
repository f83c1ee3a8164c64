#pragma once

#include <QFont>
#include <QStringList>

namespace vyl {

// A short label fitted into a narrow box: words wrap onto at most maxLines
// lines; while a word or the lines do not fit, the font shrinks one pixel
// at a time down to minPixelSize; then a word too long for a line is cut
// with a hyphen (again from the full size down); what still does not fit is
// elided. Every returned line is at most width wide.
struct FittedText {
    QFont font;
    QStringList lines;
};
FittedText fitText(const QString &text, QFont font, int width, int maxLines, int minPixelSize);

// Text laid out in at most maxLines lines of width at the font's size, the
// last line elided.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace vyl
