/*
 * Matches names against one case-insensitive pattern, built on first use; except for 18er, its
 * alternatives also match inside longer words.
 */
#include "core/config/adult_filter.h"

#include <QRegularExpression>

namespace vyl {

bool AdultFilter::isAdultName(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("(18\\s*\\+|\\b18er\\b|fsk\\s*18|xxx|adult|erotik|erotic|porn|sex|uncut|erwachsen)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

} // namespace vyl
