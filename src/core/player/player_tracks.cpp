/*
 * Turns raw engine codes into readable track labels. label() works on a whole track: it resolves
 * the language, joins codec name and channel text, and adds the title last, leaving out whatever
 * is missing. The static helpers it calls keep no state between calls and can be used alone. The
 * language table behind languageName() is built once, on first use, and only read after that.
 */
#include "core/player/player_tracks.h"

#include <QHash>

namespace vyl {

namespace {

// Keys are lower-case codes without spaces, so a lookup has to normalise its input first, as
// languageName() does. The returned reference stays valid because the table is a function-local
// static.
const QHash<QString, QString> &languageTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        auto add = [&t](std::initializer_list<const char *> codes, const QString &name) {
            for (const char *c : codes)
                t.insert(QString::fromLatin1(c), name);
        };
        // Some languages have two three-letter codes besides the two-letter one; each spelling
        // gets its own entry with the same name, so lookups need no alias step.
        add({"ger", "deu", "de"}, QStringLiteral("Deutsch"));
        add({"eng", "en"}, QStringLiteral("English"));
        add({"fre", "fra", "fr"}, QStringLiteral("Français"));
        add({"ita", "it"}, QStringLiteral("Italiano"));
        add({"spa", "es"}, QStringLiteral("Español"));
        add({"tur", "tr"}, QStringLiteral("Türkçe"));
        add({"rus", "ru"}, QStringLiteral("Русский"));
        add({"pol", "pl"}, QStringLiteral("Polski"));
        add({"ara", "ar"}, QStringLiteral("العربية"));
        add({"nld", "dut", "nl"}, QStringLiteral("Nederlands"));
        add({"por", "pt"}, QStringLiteral("Português"));
        add({"gre", "ell", "el"}, QStringLiteral("Ελληνικά"));
        add({"swe", "sv"}, QStringLiteral("Svenska"));
        add({"dan", "da"}, QStringLiteral("Dansk"));
        add({"nor", "nob", "nb"}, QStringLiteral("Norsk"));
        add({"fin", "fi"}, QStringLiteral("Suomi"));
        add({"hun", "hu"}, QStringLiteral("Magyar"));
        add({"ron", "rum", "ro"}, QStringLiteral("Română"));
        add({"ukr", "uk"}, QStringLiteral("Українська"));
        add({"jpn", "ja"}, QStringLiteral("日本語"));
        add({"kor", "ko"}, QStringLiteral("한국어"));
        add({"chi", "zho", "zh"}, QStringLiteral("中文"));
        add({"hin", "hi"}, QStringLiteral("हिन्दी"));
        add({"ces", "cze", "cs"}, QStringLiteral("Čeština"));
        return t;
    }();
    return table;
}

} // namespace

QString MediaTrackInfo::languageName(const QString &code)
{
    // QHash::value() gives an empty string for a missing key, which label() takes as the sign to
    // fall back to the code itself.
    return languageTable().value(code.trimmed().toLower());
}

QString MediaTrackInfo::codecName(const QString &codec)
{
    // The tests run from special to general and the first hit wins: a text holding both "eac3" and
    // "atmos" is reported as Atmos, because that test comes before the one for "eac3".
    const QString c = codec.toLower();
    if (c.contains(QLatin1String("atmos")))
        return QStringLiteral("Dolby Atmos");
    if (c.contains(QLatin1String("truehd")))
        return QStringLiteral("Dolby TrueHD");
    if (c == QLatin1String("eac3") || c == QLatin1String("ec-3") || c.contains(QLatin1String("eac3")))
        return QStringLiteral("Dolby Digital+");
    if (c == QLatin1String("ac3") || c.contains(QLatin1String("ac-3")))
        return QStringLiteral("Dolby Digital");
    if (c.contains(QLatin1String("dts")))
        return QStringLiteral("DTS");
    if (c.contains(QLatin1String("aac")))
        return QStringLiteral("AAC");
    if (c.contains(QLatin1String("mp3")) || c.contains(QLatin1String("mpeg")))
        return QStringLiteral("MP3");
    if (c.contains(QLatin1String("opus")))
        return QStringLiteral("Opus");
    if (c.contains(QLatin1String("flac")))
        return QStringLiteral("FLAC");
    if (c.contains(QLatin1String("vorbis")))
        return QStringLiteral("Vorbis");
    if (c.contains(QLatin1String("pcm")))
        return QStringLiteral("PCM");
    // An unrecognised codec is still shown, in upper case: "wmav2" becomes "WMAV2".
    return codec.toUpper();
}

QString MediaTrackInfo::channelsLabel(const std::optional<QString> &layout, std::optional<int> count)
{
    // The layout text takes precedence over the count. "5.1(side)" contains "5.1" and gives that
    // label whatever the count says; a layout that no rule matches falls through to the count.
    const QString l = layout.value_or(QString()).toLower();
    if (!l.isEmpty()) {
        static const std::pair<const char *, const char *> rules[] = {
            {"7.1", "7.1"}, {"5.1", "5.1"}, {"2.1", "2.1"}, {"mono", "Mono"}, {"stereo", "Stereo"}};
        for (const auto &[needle, text] : rules)
            if (l.contains(QLatin1String(needle)))
                return QString::fromLatin1(text);
    }
    // A missing count is treated as 0 and, like counts without a case here (3, for example), gives
    // an empty text that label() leaves out.
    switch (count.value_or(0)) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    case 6: return QStringLiteral("5.1");
    case 8: return QStringLiteral("7.1");
    default: return {};
    }
}

QString MediaTrackInfo::label(const QString &originalText) const
{
    QString lang;
    // A language of blanks only counts as missing. A code without a table entry is shown as it
    // came, so the menu still tells such tracks apart.
    if (language && !language->trimmed().isEmpty()) {
        const QString code = language->trimmed().toLower();
        if (code == QLatin1String("und") || code == QLatin1String("orig") || code == QLatin1String("original"))
            lang = originalText;
        else if (const QString name = languageName(code); !name.isEmpty())
            lang = name;
        else
            lang = *language;
    }
    QStringList tech;
    if (codec && !codec->isEmpty())
        tech << codecName(*codec);
    if (const QString ch = channelsLabel(channels, channelsCount); !ch.isEmpty())
        tech << ch;
    const QString technical = tech.join(QLatin1Char(' '));

    QStringList parts;
    if (!lang.isEmpty())
        parts << lang;
    if (!technical.isEmpty())
        parts << technical;
    const QString text = parts.join(QStringLiteral(" · "));
    const QString t = title.value_or(QString()).trimmed();
    if (!text.isEmpty()) {
        // The title is added only when it says something new. With the text "Deutsch · AAC", the
        // title "deutsch" is dropped, while "Kommentar" gives "Deutsch · AAC · Kommentar".
        if (t.isEmpty() || text.toLower().contains(t.toLower()))
            return text;
        return text + QStringLiteral(" · ") + t;
    }
    if (!t.isEmpty())
        return t;
    // Last resort when language, codec, channels and title all yield nothing: the id keeps the
    // entry from being blank.
    return QStringLiteral("Spur ") + id;
}

} // namespace vyl
