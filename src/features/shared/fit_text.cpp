#include "features/shared/fit_text.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>

namespace vyl {

namespace {

// A word too wide for one line, cut into pieces that fit, each but the
// last ending in a hyphen.
QStringList breakWord(QString word, const QFontMetrics &fm, int width)
{
    QStringList pieces;
    while (fm.horizontalAdvance(word) > width && word.size() > 1) {
        qsizetype cut = word.size() - 1;
        while (cut > 1 && fm.horizontalAdvance(word.left(cut) + QLatin1Char('-')) > width)
            --cut;
        pieces.append(word.left(cut) + QLatin1Char('-'));
        word = word.mid(cut);
    }
    pieces.append(word);
    return pieces;
}

// Greedy wrap at spaces; a word wider than width keeps its own line, or,
// with breakLong, is cut with hyphens.
QStringList wrapWords(const QString &text, const QFontMetrics &fm, int width, bool breakLong)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || fm.horizontalAdvance(joined) <= width) {
            line = joined;
        } else {
            lines.append(line);
            line = word;
        }
        if (breakLong && fm.horizontalAdvance(line) > width) {
            const QStringList pieces = breakWord(line, fm, width);
            lines.append(pieces.first(pieces.size() - 1));
            line = pieces.last();
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

bool fits(const QStringList &lines, const QFontMetrics &fm, int width, int maxLines)
{
    if (lines.size() > maxLines)
        return false;
    for (const QString &l : lines)
        if (fm.horizontalAdvance(l) > width)
            return false;
    return true;
}

} // namespace

FittedText fitText(const QString &text, QFont font, int width, int maxLines, int minPixelSize)
{
    const int start = font.pixelSize() > 0 ? font.pixelSize() : 12;
    const int smallest = std::min(start, minPixelSize);
    // Whole words first, shrinking; then words cut with a hyphen, shrinking.
    for (const bool breakLong : {false, true}) {
        for (int px = start; px >= smallest; --px) {
            font.setPixelSize(px);
            const QFontMetrics fm(font);
            const QStringList lines = wrapWords(text, fm, width, breakLong);
            if (fits(lines, fm, width, maxLines))
                return {font, lines};
        }
    }
    // The smallest size: the last line takes the rest, every line is elided.
    const QFontMetrics fm(font);
    QStringList lines = wrapWords(text, fm, width, false);
    if (lines.size() > maxLines) {
        const QString rest = lines.mid(maxLines - 1).join(QLatin1Char(' '));
        lines = lines.first(maxLines - 1);
        lines.append(rest);
    }
    for (QString &l : lines)
        l = fm.elidedText(l, Qt::ElideRight, width);
    return {font, lines};
}

QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetrics fm(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace vyl
