#include "core/source/m3u_scan.h"
#include "core/source/m3u_source.h"
#include "core/source/m3u_titles.h"
#include "core/source/stable_id.h"
#include "core/models/record_chunks.h"
#include "core/text/string_block.h"
#include "core/text/text_chunks.h"

#include <QStringDecoder>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sorting the entries of a playlist into the catalogue.

namespace vyl {

using namespace m3u;

namespace {

// A mark in lower case as a little-endian word, and the bits that fold its
// letters: or-ing 0x20 lowers a letter, and a byte or-ed with it matches a
// lower-case letter only when it is that letter in either case; the other
// bytes are compared as they are.
struct Mark {
    quint64 word = 0, fold = 0;
    size_t size = 0;
    constexpr Mark(std::string_view lower) : size(lower.size())
    {
        for (size_t k = 0; k < size; ++k) {
            const auto c = static_cast<unsigned char>(lower[k]);
            word |= quint64(c) << (8 * k);
            if (c >= 'a' && c <= 'z')
                fold |= quint64(0x20) << (8 * k);
        }
    }
};

inline bool isMark(std::string_view url, size_t i, const Mark &mark)
{
    if (i + mark.size > url.size())
        return false;
    quint64 w = 0;
    std::memcpy(&w, url.data() + i, mark.size);
    return (w | mark.fold) == mark.word;
}

// ".mp4", ".mkv", ".avi", ".mov", ".m4v", ".mpg", ".mpeg", "/movie/" or
// "/series/" anywhere in the address, in any case.
bool markAt(std::string_view url, size_t i)
{
    static constexpr Mark Mp4(".mp4"), Mkv(".mkv"), Mov(".mov"), M4v(".m4v"), Mpg(".mpg"), Mpeg(".mpeg"), Avi(".avi"),
        Movie("/movie/"), Series("/series/");
    if (i + 1 >= url.size())
        return false;
    const char next = char(url[i + 1] | 0x20); // a first look; the letters are checked exactly below
    auto is = [&](const Mark &mark) { return isMark(url, i, mark); };
    if (url[i] == '.') {
        if (next == 'm')
            return is(Mp4) || is(Mkv) || is(Mov) || is(M4v) || is(Mpg) || is(Mpeg);
        return next == 'a' && is(Avi);
    }
    if (next == 'm')
        return is(Movie);
    return next == 's' && is(Series);
}

bool movieLike(std::string_view url)
{
    const char *p = url.data();
    const size_t n = url.size();
#if defined(__SSE2__)
    // Every mark is a '.' followed by an m or a, or a '/' followed by an m
    // or s (in any case): only those pairs get the closer look, found 16
    // at a time (the last block overlapping the one before).
    if (n >= 17) {
        const __m128i dot = _mm_set1_epi8('.'), slash = _mm_set1_epi8('/'), lower = _mm_set1_epi8(0x20);
        const __m128i m = _mm_set1_epi8('m'), a = _mm_set1_epi8('a'), s = _mm_set1_epi8('s');
        for (size_t i = 0;; i += 16) {
            if (i + 17 > n)
                i = n - 17;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1)), lower);
            const __m128i isM = _mm_cmpeq_epi8(next, m);
            const __m128i afterDot = _mm_and_si128(_mm_cmpeq_epi8(x, dot), _mm_or_si128(isM, _mm_cmpeq_epi8(next, a)));
            const __m128i afterSlash =
                _mm_and_si128(_mm_cmpeq_epi8(x, slash), _mm_or_si128(isM, _mm_cmpeq_epi8(next, s)));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(afterDot, afterSlash)));
            while (mask) {
                if (markAt(url, i + size_t(__builtin_ctz(mask))))
                    return true;
                mask &= mask - 1;
            }
            if (i + 17 >= n)
                return false;
        }
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if ((p[i] == '.' || p[i] == '/') && markAt(url, i))
            return true;
    return false;
}

// Sorts [from, to) keeping equal elements in their order: for short ranges,
// where a merge sort's buffer costs more than the moves.
template<typename It, typename Less>
void insertionSort(It from, It to, Less less)
{
    for (It i = from; i != to; ++i) {
        auto value = std::move(*i);
        It j = i;
        for (; j != from && less(value, *(j - 1)); --j)
            *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

// How many bytes a and b share from their start, looking at n at most, up to
// the first byte that is not plain ASCII: up to there the bytes and the
// UTF-16 units they decode to are the same in number and place.
size_t commonAsciiPrefix(const char *a, const char *b, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & ~unsigned(_mm_movemask_epi8(x));
        if ((same & 0xFFFF) != 0xFFFF)
            return i + size_t(__builtin_ctz(~same));
    }
    // The rest in one step: the last 16 bytes, overlapping what is done
    // (whose bits are known to be alike).
    if (i < n && n >= 16) {
        const size_t last = n - 16;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + last));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + last));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & ~unsigned(_mm_movemask_epi8(x));
        const unsigned differ = ~same & (0xFFFFu << (i - last)) & 0xFFFF;
        return differ ? last + size_t(__builtin_ctz(differ)) : n;
    }
#endif
    while (i < n && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80)
        ++i;
    return i;
}

// Whether the first and the last sizeof(Word) of n bytes (n from
// sizeof(Word) to twice that) are the same at x and y: all n bytes.
template<typename Word>
bool sameEnds(const char *x, const char *y, size_t n)
{
    Word x0, x1, y0, y1;
    std::memcpy(&x0, x, sizeof(Word));
    std::memcpy(&x1, x + n - sizeof(Word), sizeof(Word));
    std::memcpy(&y0, y, sizeof(Word));
    std::memcpy(&y1, y + n - sizeof(Word), sizeof(Word));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether a and b hold the same bytes; group titles are mostly short, and
// for 4 to 16 bytes two overlapping loads of each cost less than a call.
inline bool sameBytes(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    if (n >= 8 && n <= 16)
        return sameEnds<quint64>(a.data(), b.data(), n);
    if (n >= 4 && n < 8)
        return sameEnds<quint32>(a.data(), b.data(), n);
    return std::memcmp(a.data(), b.data(), n) == 0;
}

// Decodes UTF-8 into a UTF-16 scratch buffer.
class Utf16Scratch {
public:
    const char16_t *decode(std::string_view utf8, qsizetype &n)
    {
        if (m_buf.size() < utf8.size() + 1)
            m_buf.resize(utf8.size() + 1);
        char16_t *out = m_buf.data();
        const char *p = utf8.data();
        const char *const end = p + utf8.size();
        StringBlock::widenAscii(p, end, out);
        if (p < end && !StringBlock::widenTwoByte(p, end, out))
            out = reinterpret_cast<char16_t *>(
                m_dec.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(p, end - p)));
        n = out - m_buf.data();
        return m_buf.data();
    }

private:
    std::u16string m_buf;
    QStringDecoder m_dec{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

// One text per distinct group title: an open-addressing table over the
// raw bytes (a playlist has a few hundred groups, looked up once an entry).
// The copies handed out share the text; their references are counted ahead
// in batches (each change of a count is an atomic operation, and one per
// entry costs more than the rest of the look-up), and the ones not handed
// out are given back when the table goes.
class GroupTexts {
public:
    GroupTexts() : m_slots(64) {}
    ~GroupTexts()
    {
        for (Text &t : m_texts)
            if (t.spare)
                t.text.data_ptr().d_ptr()->ref_.fetchAndSubRelease(t.spare); // the text keeps its own
    }
    GroupTexts(const GroupTexts &) = delete;
    GroupTexts &operator=(const GroupTexts &) = delete;

    // The number of the text of raw (made on first sight).
    size_t find(std::string_view raw)
    {
        const quint64 h = hashOf(raw);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (!slot.raw.data()) {
                if (2 * (m_texts.size() + 1) > m_slots.size()) {
                    grow();
                    return find(raw);
                }
                slot = {raw, h, m_texts.size()};
                m_texts.push_back({toQString(raw)});
                return slot.text;
            }
            if (slot.hash == h && sameBytes(slot.raw, raw))
                return slot.text;
        }
    }
    // A copy of the text of number, set into a null string field by field
    // (see StringBlock::setInto).
    void shareInto(size_t number, QString &null)
    {
        Text &t = m_texts[number];
        QString::DataPointer &d = t.text.data_ptr();
        if (!d.d_ptr()) {
            null = t.text;
            return;
        }
        if (!t.spare) {
            d.d_ptr()->ref_.fetchAndAddRelaxed(Batch);
            t.spare = Batch;
        }
        --t.spare;
        StringBlock::setInto(null, d.d_ptr(), d.data(), d.size);
    }

private:
    struct Slot {
        std::string_view raw; // data() == nullptr: free
        quint64 hash = 0;
        size_t text = 0;
    };

    static quint64 hashOf(std::string_view raw)
    {
        // Length, the first and the last eight bytes (or all of fewer), mixed.
        constexpr quint64 K = 0x9E3779B97F4A7C15ULL;
        quint64 head = 0, tail = 0;
        const size_t n = raw.size();
        if (n >= 8) {
            std::memcpy(&head, raw.data(), 8);
            std::memcpy(&tail, raw.data() + n - 8, 8);
        } else {
            for (size_t i = 0; i < n; ++i)
                head |= quint64(static_cast<unsigned char>(raw[i])) << (8 * i);
        }
        quint64 h = (quint64(n) + 1) * K;
        h = (h ^ head) * K;
        h = (h ^ tail) * K;
        h ^= h >> 33; // the low bits (the slot) from the whole product
        h *= 0xFF51AFD7ED558CCDULL;
        return h ^ (h >> 33);
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (Slot &slot : old) {
            if (!slot.raw.data())
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (m_slots[i].raw.data())
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    struct Text {
        QString text;
        int spare = 0; // references counted ahead
    };
    static constexpr int Batch = 1024;
    std::vector<Text> m_texts;
};

// Series id -> number of the series: an open-addressing table over the ids
// (hashes themselves, never 0), looked up for nearly every episode.
class SeriesIndex {
public:
    static constexpr size_t npos = size_t(-1);

    SeriesIndex() : m_slots(256) {}

    size_t find(int id) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(id) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].id == id)
                return m_slots[i].number;
            if (m_slots[i].id == 0)
                return npos;
        }
    }
    // id is not in the table yet.
    void insert(int id, size_t number)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            std::vector<Slot> old(m_slots.size() * 2);
            old.swap(m_slots);
            for (const Slot &slot : old)
                if (slot.id)
                    place(slot);
        }
        place({id, quint32(number)});
        ++m_count;
    }

private:
    struct Slot {
        int id = 0; // 0: free
        quint32 number = 0;
    };
    static size_t slotOf(int id) { return size_t((quint64(quint32(id)) * 0x9E3779B97F4A7C15ULL) >> 32); }
    void place(Slot slot)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slotOf(slot.id) & mask;
        while (m_slots[i].id)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

class Builder {
public:
    M3uContent content;

    explicit Builder(qsizetype textSize)
    {
        // Typical entries take 100 to 150 bytes: room for the list while
        // it grows, so it is not moved again and again.
        m_episodeList.reserve(size_t(textSize / 160) / 4);
    }

    void add(const RawEntry &e)
    {
        if (!movieLike(e.url)) {
            addLive(e);
            return;
        }
        qsizetype tn = 0;
        char16_t *title = const_cast<char16_t *>(m_title.decode(e.title, tn));
        {
            EpisodeMatch m;
            const qsizetype hint = episodeHint(title, tn);
            if (hint >= 0 && (matchEpisodeTag(title, tn, m, hint) || matchEpisodeX(title, tn, m))) {
                // The show: group 1 cleaned (in a copy: the title is needed whole).
                m_show.assign(title, size_t(m.showEnd));
                const qsizetype showLen = cleanInPlace(m_show.data(), qsizetype(m_show.size()));
                if (showLen > 0) {
                    addEpisode(e, title, tn, m, showLen);
                    return;
                }
            }
            addMovie(e, title, tn);
        }
    }

    void finish()
    {
        // Each kind's records were made in playlist order.
        m_channels.appendAllTo(content.live);
        m_movies.appendAllTo(content.movies);
        // The episodes by series (in playlist order), each series' episodes
        // sorted by season and number unless they already are.
        std::vector<size_t> start(m_seriesIds.size() + 1, 0);
        for (const EpisodeRef &r : m_episodeList)
            ++start[r.series + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        std::vector<EpisodeRef> grouped(m_episodeList.size());
        std::vector<size_t> at(start.begin(), start.end() - 1);
        for (EpisodeRef &r : m_episodeList)
            grouped[at[r.series]++] = std::move(r);
        const auto order = [](const EpisodeRef &a, const EpisodeRef &b) {
            return a.season != b.season ? a.season < b.season : a.number < b.number;
        };
        content.episodes.reserve(qsizetype(m_seriesIds.size()));
        for (size_t i = 0; i < m_seriesIds.size(); ++i) {
            const auto from = grouped.begin() + qsizetype(start[i]);
            const auto to = grouped.begin() + qsizetype(start[i + 1]);
            // A season or a few in place (a merge sort takes a buffer each
            // time); most playlists list them in order, which either way
            // only looks at each once.
            if (to - from <= 64)
                insertionSort(from, to, order);
            else if (!std::is_sorted(from, to, order))
                std::stable_sort(from, to, order);
            EpisodeList list(to - from); // set in place, as the record lists
            EpisodePtr *out = list.data();
            for (auto it = from; it != to; ++it)
                *out++ = m_episodes.pointerAt(it->episode);
            content.episodes.insert(m_seriesIds[i], std::move(list));
        }
    }

private:
    // Group titles repeat from entry to entry: one text per distinct title,
    // and the last one of each kind of entry is checked first.
    struct LastGroup {
        std::string_view raw;
        size_t text = 0;
    };
    // The fields below are filled into null strings of new records.
    [[gnu::always_inline]] void group(std::string_view g, LastGroup &last, QString &out)
    {
        if (!g.data())
            return;
        if (!(last.raw.data() && sameBytes(last.raw, g)))
            last = {g, m_groups.find(g)};
        m_groups.shareInto(last.text, out);
    }
    // Addresses of one playlist mostly share a long start (host, user,
    // password), so the hash state after every unit of the previous address
    // is kept per kind, and only the part after the shared start is hashed.
    struct UrlHash {
        explicit UrlHash(const char *prefix) : states(1, StableHash().addLatin1(prefix).state()) {}
        std::string_view previous; // the last address (in the playlist's bytes)
        std::vector<quint32> states; // states[i]: after the prefix and i units
    };

    // The address into the block, and its id under the kind's prefix.
    [[gnu::always_inline]] static void url(StringBlock &block, std::string_view raw, UrlHash &hash, QString &out,
                                           int &id)
    {
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        const size_t n = size_t(block.cursor() - start);
        // The shared start is found in the bytes, which were read just now,
        // rather than in the units, which were just written.
        const size_t same =
            commonAsciiPrefix(hash.previous.data(), raw.data(), std::min(raw.size(), hash.previous.size()));
        hash.previous = raw;
        if (hash.states.size() < n + 1) // never shrunk: the states of the previous address stay valid
            hash.states.resize(n + 1);
        quint32 h = hash.states[same];
        for (size_t i = same; i < n; ++i) {
            h = (h ^ start[i]) * StableHash::Prime;
            hash.states[i + 1] = h;
        }
        id = StableHash::idOf(h);
        block.takeInto(out, start, block.cursor());
    }

    [[gnu::always_inline]] static void text(StringBlock &block, std::string_view raw, QString &out)
    {
        if (!raw.data())
            return;
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        block.takeInto(out, start, block.cursor());
    }

    // s[0, n) cleaned into the block; clean: the text is known to be clean.
    static void cleaned(StringBlock &block, const char16_t *s, qsizetype n, bool clean, QString &out)
    {
        char16_t *start = block.cursor();
        if (clean) {
            std::memcpy(start, s, size_t(n) * sizeof(char16_t));
            block.advance(n);
        } else {
            block.advance(cleanCopy(start, s, n));
        }
        block.takeInto(out, start, block.cursor());
    }

    void addLive(const RawEntry &e)
    {
        StringBlock &block = m_texts.withRoom(qsizetype(e.title.size() + e.url.size() + e.logo.size()) + 3, 3);
        LiveChannel &c = m_channels.next();
        // The title straight into the block, cleaned there unless its bytes
        // show it is clean already.
        char16_t *start = block.cursor();
        block.appendUtf8(e.title);
        if (!isCleanAscii(e.title.data(), e.title.size())) {
            const qsizetype raw = block.cursor() - start;
            block.advance(cleanInPlace(start, raw) - raw);
        }
        block.takeInto(c.name, start, block.cursor());
        url(block, e.url, m_liveUrls, c.url, c.id);
        text(block, e.logo, c.logo);
        group(e.group, m_liveGroup, c.categoryId);
    }

    void addMovie(const RawEntry &e, const char16_t *title, qsizetype tn)
    {
        StringBlock &block =
            m_texts.withRoom(tn + qsizetype(e.url.size() + e.logo.size() + e.description.size()) + 4, 4);
        VodItem &v = m_movies.next();
        v.year = titleYear(title, tn);
        cleaned(block, title, tn, isCleanAscii(e.title.data(), e.title.size()), v.name);
        url(block, e.url, m_movieUrls, v.url, v.streamId);
        text(block, e.description, v.plot);
        text(block, e.logo, v.icon);
        group(e.group, m_movieGroup, v.categoryId);
    }

    void addSeries(const RawEntry &e, int seriesId, QStringView show, const char16_t *title, qsizetype tn)
    {
        const qsizetype showLen = show.size();
        StringBlock &block = m_texts.withRoom(showLen + qsizetype(e.logo.size() + e.description.size()) + 3, 3);
        SeriesItem &s = m_series.next();
        s.seriesId = seriesId;
        char16_t *start = block.cursor();
        block.append(show);
        block.takeInto(s.name, start, block.cursor());
        s.year = titleYear(title, tn);
        text(block, e.logo, s.cover);
        text(block, e.description, s.plot);
        group(e.group, m_seriesGroup, s.categoryId);
        s.lastModified = QStringLiteral("");
        content.series.append(m_series.last());
        m_lastSeries = m_seriesIds.size();
        m_seriesIndex.insert(seriesId, m_lastSeries);
        m_seriesIds.push_back(seriesId);
    }

    void addEpisode(const RawEntry &e, const char16_t *title, qsizetype tn, const EpisodeMatch &m, qsizetype showLen)
    {
        const QStringView show(m_show.data(), showLen);
        // The key is the show in lower case, hashed as it is lowered. Unit
        // by unit gives what QString::toLower gives, except for surrogate
        // pairs and U+0130 (which lowers to two units): those go through Qt.
        int seriesId = 0;
        {
            quint32 h = m_seriesPrefix;
            bool byUnit = true;
            for (const char16_t *u = show.utf16(), *end = u + show.size(); u < end; ++u) {
                char16_t c = *u;
                if (c < 0x80) {
                    if (c >= u'A' && c <= u'Z')
                        c = char16_t(c + 32);
                } else if (c == 0x130 || (c >= 0xD800 && c <= 0xDFFF)) {
                    byUnit = false;
                    break;
                } else {
                    c = char16_t(QChar::toLower(char32_t(c)));
                }
                h = (h ^ c) * StableHash::Prime;
            }
            seriesId = byUnit ? StableHash::idOf(h)
                              : StableHash().addLatin1("m3u-series:").add(show.toString().toLower()).id();
        }
        // Episodes of one show mostly follow each other.
        if (seriesId != m_lastSeriesId) {
            const size_t number = m_seriesIndex.find(seriesId);
            if (number == SeriesIndex::npos)
                addSeries(e, seriesId, show, title, tn);
            else
                m_lastSeries = number;
            m_lastSeriesId = seriesId;
        }
        // Group 4 without one leading run of separators, then cleaned.
        qsizetype r = m.restStart;
        qsizetype q = r;
        while (q < tn && text::isPatternSpace(title[q]))
            ++q;
        qsizetype dashes = q;
        while (dashes < tn && (title[dashes] == u'-' || title[dashes] == u'\u2013' || title[dashes] == u'\u2014' ||
                               title[dashes] == u':' || title[dashes] == u'|' || title[dashes] == u'\u00B7'))
            ++dashes;
        if (dashes > q) {
            r = dashes;
            while (r < tn && text::isPatternSpace(title[r]))
                ++r;
        }
        constexpr qsizetype FallbackRoom = 12; // "S" + season + " E" + episode
        StringBlock &block = m_texts.withRoom((tn - r) + FallbackRoom + qsizetype(e.url.size()) + 2, 2);
        m_episodeList.push_back({quint32(m_lastSeries), m.season, m.episode, quint32(m_episodes.size())});
        Episode &ep = m_episodes.next();
        char16_t *start = block.cursor();
        const qsizetype len = cleanCopy(start, title + r, tn - r);
        if (len > 0) {
            block.advance(len);
            block.takeInto(ep.title, start, block.cursor());
        } else {
            char digits[24];
            char *d = digits;
            *d++ = 'S';
            d = std::to_chars(d, digits + sizeof digits, m.season).ptr;
            *d++ = ' ';
            *d++ = 'E';
            d = std::to_chars(d, digits + sizeof digits, m.episode).ptr;
            char16_t *from = block.cursor();
            block.appendLatin1(std::string_view(digits, size_t(d - digits)));
            block.takeInto(ep.title, from, block.cursor());
        }
        ep.season = m.season;
        ep.episodeNum = m.episode;
        url(block, e.url, m_episodeUrls, ep.url, ep.id);
    }

    UrlHash m_liveUrls{"m3u-live:"};
    UrlHash m_movieUrls{"m3u-vod:"};
    UrlHash m_episodeUrls{"m3u-ep:"};
    TextChunks m_texts;
    RecordChunks<LiveChannel> m_channels;
    RecordChunks<VodItem> m_movies;
    RecordChunks<SeriesItem> m_series;
    RecordChunks<Episode> m_episodes;
    Utf16Scratch m_title;
    std::u16string m_show;
    GroupTexts m_groups;
    LastGroup m_liveGroup, m_movieGroup, m_seriesGroup;
    struct EpisodeRef { // small: two lists of them are written per playlist
        quint32 series; // index into m_seriesIds
        int season;
        int number;
        quint32 episode; // number in m_episodes
    };
    std::vector<EpisodeRef> m_episodeList;
    SeriesIndex m_seriesIndex; // series id -> index into m_seriesIds
    int m_lastSeriesId = 0;           // ids are never 0
    size_t m_lastSeries = 0;
    const quint32 m_seriesPrefix = StableHash().addLatin1("m3u-series:").state();
    std::vector<int> m_seriesIds;                  // in the order of each series' first episode
};

} // namespace

QString _clean(const QString &text)
{
    QString s = text;
    const qsizetype len = cleanInPlace(reinterpret_cast<char16_t *>(s.data()), s.size());
    s.truncate(len);
    return s;
}

QList<M3uEntry> parseM3uEntries(const QByteArray &text)
{
    QList<M3uEntry> out;
    scanEntries(text, [&](const RawEntry &e) {
        out.append(M3uEntry{toQString(e.title), toQString(e.url), toQString(e.logo), toQString(e.group),
                            toQString(e.description)});
    });
    return out;
}

M3uContent parseM3u(const QByteArray &text)
{
    Builder b(text.size());
    scanEntries(text, [&](const RawEntry &e) { b.add(e); });
    b.finish();
    return std::move(b.content);
}

} // namespace vyl
