/*
 * Turns channel and movie names into quality levels, labels and grouping keys, and folds
 * same-named channels into bundles. A name first has its small capitals mapped to Latin letters,
 * then one left-to-right scan finds the quality and codec words. Their bits feed the level and
 * label, while blanking them out yields the text for keys and display names. Bundling groups
 * channels by that key, sorts each group by measured or named height and drops repeats. Measured
 * heights come from the shared StreamQualityCache, so ranks can change between calls while labels
 * depend on the name alone.
 */
#include "core/search/quality_variants.h"

#include "core/metadata/metadata_caches.h"
#include "core/metadata/title_key.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <string_view>

namespace vyl {

namespace {

// Small capitals written for quality words, and the Latin letter each stands for.
struct SmallCapital {
    char16_t from;
    char16_t to;
};
constexpr std::array<SmallCapital, 23> SmallCapitals{{
    {u'\u1D00', u'a'}, {u'\u0299', u'b'}, {u'\u1D04', u'c'}, {u'\u1D05', u'd'}, {u'\u1D07', u'e'}, {u'\uA730', u'f'},
    {u'\u0262', u'g'}, {u'\u029C', u'h'}, {u'\u026A', u'i'}, {u'\u1D0B', u'k'}, {u'\u029F', u'l'}, {u'\u1D0D', u'm'},
    {u'\u0274', u'n'}, {u'\u1D0F', u'o'}, {u'\u1D18', u'p'}, {u'\u0280', u'r'}, {u'\uA731', u's'}, {u'\u1D1B', u't'},
    {u'\u1D1C', u'u'}, {u'\u1D20', u'v'}, {u'\u1D21', u'w'}, {u'\u028F', u'y'}, {u'\u1D22', u'z'},
}};

// Returns 0 for a character outside the table, which callers use as "leave it as it is".
char16_t latinFor(char16_t c)
{
    // U+0262 is the smallest code in the table, so plain ASCII text skips the linear search. A new
    // entry below it would need this bound lowered.
    if (c < u'\u0262')
        return 0;
    for (const SmallCapital &s : SmallCapitals) {
        if (s.from == c)
            return s.to;
    }
    return 0;
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The quality and codec words; every one is a whole ASCII word except
// "h.265", which spans two words and the dot between them.
enum Token : unsigned {
    // One bit per kind of word, so the words of a name can be or-ed together: "FHD RAW HEVC" gives
    // 8 | 1 | 32 = 41.
    None = 0,
    Raw = 1,
    Sd = 2,
    Hd = 4,
    Fhd = 8,
    Uhd = 16,
    Codec = 32, // hdr, hevc, h265, h.265, 10bit: stripped, no level
};

// Expects an ASCII word as cut by forEachToken; that is what makes narrowing each unit to char
// lossless.
Token tokenOf(QStringView word)
{
    // The longest words known here ("1080p", "2160p", "10bit") have five characters. The check
    // also keeps the copy below within buf, so a longer word needs both changed.
    if (word.size() > 5)
        return None;
    char buf[6];
    for (qsizetype i = 0; i < word.size(); ++i)
        buf[i] = char(word[i].toLower().unicode());
    const std::string_view w(buf, size_t(word.size()));
    if (w == "raw")
        return Raw;
    if (w == "sd" || w == "480" || w == "480p")
        return Sd;
    if (w == "hd" || w == "720" || w == "720p")
        return Hd;
    if (w == "fhd" || w == "1080" || w == "1080p")
        return Fhd;
    if (w == "4k" || w == "uhd" || w == "2160" || w == "2160p")
        return Uhd;
    if (w == "hdr" || w == "hevc" || w == "h265" || w == "10bit")
        return Codec;
    return None;
}

struct Match {
    qsizetype start;
    // One past the last unit of the match.
    qsizetype end;
    Token token;
};

// Every quality or codec word of a transliterated text, left to right.
template <typename Visit>
void forEachToken(QStringView text, Visit &&visit)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isWordChar(text[end]))
            ++end;
        const QStringView word = text.mid(i, end - i);
        // A lone "h" looks ahead for ".265" and then a word boundary: "H.265" matches as units 0
        // to 5, "h.2650" does not. Without this step the dot would split it into "h" and "265",
        // neither of which is a known word.
        if (word.size() == 1 && (word[0] == u'h' || word[0] == u'H') && end + 4 <= n && text[end] == u'.' &&
            text.mid(end + 1, 3) == u"265" && (end + 4 == n || !isWordChar(text[end + 4]))) {
            visit(Match{i, end + 4, Codec});
            i = end + 4;
            continue;
        }
        if (const Token t = tokenOf(word); t != None)
            visit(Match{i, end, t});
        // Goes on behind the whole word even when it is unknown, so "UHDTV" never yields a match
        // for the "UHD" inside it.
        i = end;
    }
}

unsigned tokensIn(QStringView text)
{
    unsigned found = None;
    forEachToken(text, [&](const Match &m) { found |= m.token; });
    return found;
}

int levelOf(unsigned tokens)
{
    // Tested from the highest down, so a name with several levels takes the best one: "FHD HD"
    // gives 1080.
    if (tokens & Uhd)
        return 2160;
    if (tokens & Fhd)
        return 1080;
    if (tokens & Hd)
        return 720;
    if (tokens & Sd)
        return 480;
    return 0;
}

QString labelOf(unsigned tokens)
{
    const int level = levelOf(tokens);
    if (!(tokens & Raw))
        return QualityVariants::levelLabel(level);
    return level == 0 ? QStringLiteral("RAW") : QualityVariants::levelLabel(level) + QStringLiteral(" RAW");
}

int autoRankOf(unsigned tokens, int streamId)
{
    // A measurement beats the name, even for RAW. Without one, RAW gives -1 whatever level is
    // named, so an unmeasured "4K RAW" sorts below a channel with no quality word at all (0).
    if (const auto measured = StreamQualityCache::instance().forStream(streamId))
        return measured->height;
    return (tokens & Raw) ? -1 : levelOf(tokens);
}

// A transliterated text with every quality and codec word made one blank;
// the words found are added to `tokens` when given.
QString strippedText(const QString &text, unsigned *tokens = nullptr)
{
    QString out;
    qsizetype copied = 0;
    forEachToken(text, [&](const Match &m) {
        if (tokens)
            *tokens |= m.token;
        // A null string means no match so far; the blank appended below ends that state. A text
        // without quality words is thus returned as it came.
        if (out.isNull())
            out.reserve(text.size());
        // Match positions refer to `text`, and matches arrive in order without overlap, so the
        // part since the last match can be copied straight over.
        out.append(QStringView(text).mid(copied, m.start - copied));
        out.append(u' ');
        copied = m.end;
    });
    if (out.isNull())
        return text;
    out.append(QStringView(text).mid(copied));
    return out;
}

// The transliterated name with every quality and codec word made one blank.
QString stripped(const QString &name)
{
    return strippedText(QualityVariants::translit(name));
}

} // namespace

QString QualityVariants::levelLabel(int level)
{
    switch (level) {
    case 2160:
        return QStringLiteral("4K");
    case 1080:
        return QStringLiteral("FHD");
    case 720:
        return QStringLiteral("HD");
    case 480:
        return QStringLiteral("SD");
    default:
        return QStringLiteral("Standard");
    }
}

QString QualityVariants::translit(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !latinFor(text[first].unicode()))
        ++first;
    if (first == n)
        return text;
    QString out = text;
    for (qsizetype i = first; i < n; ++i) {
        const QChar c = text[i];
        // A surrogate pair is one code point outside the table: copied whole.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // One unit replaces one unit, so length and positions stay the same.
        if (const char16_t latin = latinFor(c.unicode()))
            out[i] = QChar(latin);
    }
    return out;
}

bool QualityVariants::isRaw(const QString &name)
{
    return tokensIn(translit(name)) & Raw;
}

int QualityVariants::rank(const QString &name, const QString &categoryName)
{
    // Both sets of words are joined before the level is taken, so the better one wins: an "HD"
    // name in a "4K" category gives 2160.
    return levelOf(tokensIn(translit(name)) | tokensIn(translit(categoryName)));
}

QString QualityVariants::labelFor(const QString &name)
{
    return labelOf(tokensIn(translit(name)));
}

int QualityVariants::autoRank(const QString &name, int streamId)
{
    return autoRankOf(tokensIn(translit(name)), streamId);
}

QString QualityVariants::baseKey(const QString &name)
{
    // Takes the same steps as the grouping in bundle(), so the two must change together to keep
    // their keys equal.
    return normalizeTitle(stripped(name));
}

QString QualityVariants::cleanName(const QString &name)
{
    // Collapses the blanks left by removed words: "Sport FHD HEVC" becomes "Sport". A name made
    // only of quality words becomes empty.
    return stripped(name).simplified();
}

LiveChannelList QualityVariants::_uniqueByLevel(const LiveChannelList &sorted)
{
    LiveChannelList kept;
    QSet<QString> seen;
    for (const LiveChannelPtr &c : sorted) {
        const unsigned tokens = tokensIn(translit(c->name));
        // Label and rank both count: two "FHD" channels measured at 1080 and 720 give different
        // keys and both stay.
        const QString key = labelOf(tokens) + u'|' + QString::number(autoRankOf(tokens, c->id));
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.append(c);
        }
    }
    return kept;
}

QList<ChannelBundle> QualityVariants::bundle(const LiveChannelList &channels)
{
    // The label is told by its level and the RAW mark, so two channels
    // share a label exactly when both agree.
    struct Ranked {
        LiveChannelPtr channel;
        int labelLevel;
        bool raw;
        int level;
    };
    // Holds indexes into `groups` rather than pointers, since appending a group may move the
    // others.
    QHash<QString, qsizetype> groupOf;
    QList<QList<Ranked>> groups;
    groupOf.reserve(channels.size());
    for (const LiveChannelPtr &c : channels) {
        unsigned tokens = None;
        // Stripping also collects the quality words, so each name is scanned once for both key and
        // rank.
        QString key = normalizeTitle(strippedText(translit(c->name), &tokens));
        // The rank is read once per channel and bundling: the cache does not
        // change while this runs, and nothing of it is stored in the bundle.
        Ranked ranked{c, levelOf(tokens), (tokens & Raw) != 0, autoRankOf(tokens, c->id)};
        auto it = groupOf.constFind(key);
        if (it == groupOf.cend()) {
            // The size before the append is the index of the group added on the next line.
            groupOf.insert(std::move(key), groups.size());
            groups.append({std::move(ranked)});
        } else {
            groups[*it].append(std::move(ranked));
        }
    }
    QList<ChannelBundle> bundles;
    bundles.reserve(groups.size());
    for (QList<Ranked> &group : groups) {
        // Stable, so channels of equal level keep their input order and the earliest one survives
        // the duplicate check. Unmeasured "Sport HD", "Sport FHD", "Sport HD" sort to 1080, 720,
        // 720, and the last is dropped.
        std::stable_sort(group.begin(), group.end(),
                         [](const Ranked &a, const Ranked &b) { return a.level > b.level; });
        LiveChannelList kept;
        // Few labels and levels exist: a scan of the kept ones finds an equal pair.
        QVarLengthArray<const Ranked *, 8> keptRanks;
        for (const Ranked &r : group) {
            const bool seen = std::any_of(keptRanks.cbegin(), keptRanks.cend(), [&r](const Ranked *o) {
                return o->labelLevel == r.labelLevel && o->raw == r.raw && o->level == r.level;
            });
            if (!seen) {
                keptRanks.append(&r);
                kept.append(r.channel);
            }
        }
        bundles.append(ChannelBundle(std::move(kept)));
    }
    return bundles;
}

QString ChannelBundle::displayName() const
{
    return m_variants.isEmpty() ? QString() : QualityVariants::cleanName(m_variants.first()->name);
}

LiveChannelPtr ChannelBundle::lowest() const
{
    // Walks from the worst variant up and reads the ranks afresh, so a RAW channel measured since
    // bundling can now qualify.
    for (auto it = m_variants.crbegin(); it != m_variants.crend(); ++it) {
        if (QualityVariants::autoRank((*it)->name, (*it)->id) >= 0)
            return *it;
    }
    return m_variants.isEmpty() ? nullptr : m_variants.last();
}

QString ChannelBundle::qualitySummary() const
{
    QStringList labels;
    labels.reserve(m_variants.size());
    // Labels come from the names, so one can appear twice when two same-labelled variants were
    // kept for different measured heights.
    for (const LiveChannelPtr &c : m_variants)
        labels.append(QualityVariants::labelFor(c->name));
    return labels.join(QStringLiteral(" \u00B7 "));
}

} // namespace vyl
