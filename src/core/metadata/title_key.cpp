#include "core/metadata/title_key.h"

namespace vyl {

QString normalizeTitle(const QString &title)
{
    QString t = title.toLower();
    t.replace(QChar(0x00E4), QLatin1String("ae"));
    t.replace(QChar(0x00F6), QLatin1String("oe"));
    t.replace(QChar(0x00FC), QLatin1String("ue"));
    t.replace(QChar(0x00DF), QLatin1String("ss"));
    QString out;
    out.reserve(t.size());
    bool blank = false;
    for (QChar c : std::as_const(t)) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (keep) {
            if (blank && !out.isEmpty())
                out += QLatin1Char(' ');
            blank = false;
            out += c;
        } else {
            // Everything else, white space included, becomes one blank.
            blank = true;
        }
    }
    return out;
}

} // namespace vyl
