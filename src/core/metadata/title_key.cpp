#include "core/metadata/title_key.h"

namespace vyl {

namespace {

// The spelled-out form of the umlauts and ß in either case, else null.
const char *spelledOut(char16_t u)
{
    switch (u) {
    case 0x00E4:
    case 0x00C4:
        return "ae";
    case 0x00F6:
    case 0x00D6:
        return "oe";
    case 0x00FC:
    case 0x00DC:
        return "ue";
    case 0x00DF:
        return "ss";
    default:
        return nullptr;
    }
}

// The general form: full Unicode lower case first, then the rules.
QString normalizeAny(const QString &title)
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

} // namespace

QString normalizeTitle(const QString &title)
{
    // One pass for the usual titles: ASCII, umlauts and ß. Any other
    // character may lower-case into letters (the Kelvin sign, a dotted
    // capital I, a capital sharp s) and takes the general form.
    const qsizetype n = title.size();
    QString out(n * 2, Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    char16_t *const begin = w;
    bool blank = false;
    for (const QChar c : title) {
        char16_t u = c.unicode();
        if (u >= 0x80) {
            const char *spelled = spelledOut(u);
            if (!spelled)
                return normalizeAny(title);
            if (blank && w != begin)
                *w++ = u' ';
            blank = false;
            *w++ = char16_t(spelled[0]);
            *w++ = char16_t(spelled[1]);
            continue;
        }
        if (u >= 'A' && u <= 'Z')
            u = char16_t(u + ('a' - 'A'));
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (blank && w != begin)
                *w++ = u' ';
            blank = false;
            *w++ = u;
        } else {
            // Everything else, white space included, becomes one blank.
            blank = true;
        }
    }
    out.truncate(w - begin);
    return out;
}

} // namespace vyl
