#include "core/xtream/xtream_parsers.h"

#include "core/models/record_chunks.h"
#include "core/text/json_reader.h"
#include "core/text/string_block.h"
#include "core/text/text_chunks.h"
#include "core/text/utf8.h"
#include "core/text/white_space.h"
#include "core/xtream/xtream_answers.h"

#include <QUrl>
#include <simdjson.h>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl {

using json::RawValue;

namespace stream {

QString segment(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString safeExtension(const QString &extension)
{
    const QString e = extension.trimmed();
    if (e.isEmpty() || e.size() > 8)
        return QStringLiteral("mp4");
    for (QChar c : e) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return QStringLiteral("mp4");
    }
    return e;
}

QString prefix(const QString &host, const char *kind, const QString &username, const QString &password)
{
    return host + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') + segment(username) + QLatin1Char('/') +
           segment(password) + QLatin1Char('/');
}

} // namespace stream

namespace {
// Where the title part of "<title> (<year>)" ends, and the year; -1 when
// the name has no such ending.
qsizetype titleYearSplit(QStringView name, int &year)
{
    const char16_t *s = name.utf16();
    qsizetype end = name.size();
    while (end > 0 && text::isPatternSpace(s[end - 1]))
        --end;
    if (end < 6 || s[end - 1] != u')' || s[end - 6] != u'(')
        return -1;
    year = 0;
    for (qsizetype i = end - 5; i < end - 1; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return -1;
        year = year * 10 + (s[i] - u'0');
    }
    qsizetype groupEnd = end - 6;
    while (groupEnd > 0 && text::isPatternSpace(s[groupEnd - 1]))
        --groupEnd;
    for (qsizetype i = 0; i < groupEnd; ++i)
        if (text::isLineTerminator(s[i]))
            return -1; // "." does not cross a line end
    if (year <= 1880 || year >= 2100)
        return -1;
    return groupEnd;
}

// The same in place: the name becomes its title part.
std::optional<int> splitTitleYearInPlace(QString &name)
{
    int year = 0;
    const qsizetype at = titleYearSplit(name, year);
    if (at < 0)
        return std::nullopt;
    name.truncate(at);
    name = std::move(name).trimmed();
    return year;
}
} // namespace

std::pair<QString, std::optional<int>> _splitTitleYear(const QString &name)
{
    QString title = name;
    const auto year = splitTitleYearInPlace(title);
    return {year ? title : name, year};
}

namespace {

QString typeError(const char *field)
{
    return QStringLiteral("Ungültige Antwort des Anbieters: Das Feld \u201e%1\u201c hat den falschen Datentyp.")
        .arg(QLatin1String(field));
}

// Per-parse state: the address prefix and the short texts that repeat on
// every element (category ids, extensions), kept once.
class Context {
public:
    Context() = default;

    // Same raw text, same decoded text: short values are decoded once.
    QString shared(const RawValue &v)
    {
        if (v.kind != RawValue::String || v.size > 24)
            return json::textForm(v);
        auto it = m_shared.find(v.view());
        if (it != m_shared.end())
            return it->second;
        QString s = json::decodeString(v);
        m_shared.emplace(v.view(), s);
        return s;
    }
    QString sharedTextForm(const RawValue &v)
    {
        if (v.kind == RawValue::Number && v.size <= 24) {
            auto it = m_sharedNumbers.find(v.view());
            if (it != m_sharedNumbers.end())
                return it->second;
            QString s = json::textForm(v);
            m_sharedNumbers.emplace(v.view(), s);
            return s;
        }
        return shared(v);
    }

    // The container extension to use in addresses (see safeExtension).
    QString extension(const RawValue &v)
    {
        if (v.size > 24)
            return stream::safeExtension(json::decodeString(v));
        auto it = m_extensions.find(v.view());
        if (it == m_extensions.end())
            it = m_extensions.emplace(v.view(), stream::safeExtension(json::decodeString(v))).first;
        return it->second;
    }

    // Seconds since the epoch as a local date-time. The zone offset is
    // taken at the start of the hour, and looked up sparingly: the C
    // library's local time conversion re-reads the zone file on every call
    // where TZ is unset. A day whose start and end have the same offset
    // has it all day (zones change their offset at most once a day); only
    // the hours of a day with a change are looked up one by one.
    QDateTime localTime(qint64 secs)
    {
        // Beyond what a date-time holds in milliseconds: no date (and no
        // overflow below).
        constexpr qint64 Limit = std::numeric_limits<qint64>::max() / 1000;
        if (secs < -Limit || secs > Limit)
            return {};
        const qint64 hour = floorDiv(secs, 3600);
        auto it = m_offsets.find(hour);
        if (it == m_offsets.end()) {
            const qint64 day = floorDiv(hour, 24);
            int offset = 0;
            if (day * 86400 < -Limit || (day + 1) * 86400 > Limit) {
                offset = offsetAt(hour);
            } else {
                const int start = offsetAtHour(day * 24);
                offset = start == offsetAtHour((day + 1) * 24) ? start : offsetAt(hour);
            }
            it = m_offsets.emplace(hour, offset).first;
        }
        return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, it->second);
    }

    QString error;

private:
    static qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : (a - (b - 1)) / b; }
    static int offsetAt(qint64 hour) { return QDateTime::fromSecsSinceEpoch(hour * 3600).offsetFromUtc(); }
    // The offset at the start of an hour that begins a day, kept.
    int offsetAtHour(qint64 hour)
    {
        auto it = m_dayOffsets.find(hour);
        if (it == m_dayOffsets.end())
            it = m_dayOffsets.emplace(hour, offsetAt(hour)).first;
        return it->second;
    }

    std::unordered_map<qint64, int> m_offsets;
    std::unordered_map<qint64, int> m_dayOffsets;
    std::unordered_map<std::string_view, QString> m_extensions;
    std::unordered_map<std::string_view, QString> m_shared;
    std::unordered_map<std::string_view, QString> m_sharedNumbers;
};

std::optional<int> intField(const RawValue &v)
{
    const auto n = json::readInt(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*n);
}

// The text with the padding simdjson reads past its end; copied only when
// the buffer has no room for it behind the text. (A buffer's capacity also
// counts free room in front of the data, so the room behind is asked for.)
class Padded {
public:
    explicit Padded(const QByteArray &text)
    {
        const size_t size = size_t(text.size());
        const qsizetype behind = const_cast<QByteArray &>(text).data_ptr().freeSpaceAtEnd();
        const size_t room = size + size_t(std::max<qsizetype>(0, behind));
        if (room >= size + simdjson::SIMDJSON_PADDING) {
            m_view = simdjson::padded_string_view(text.constData(), size, room);
        } else {
            m_copy = simdjson::padded_string(text.constData(), size);
            m_view = simdjson::padded_string_view(m_copy);
        }
    }
    simdjson::padded_string_view view() const { return m_view; }

private:
    simdjson::padded_string m_copy;
    simdjson::padded_string_view m_view;
};

// One parser per worker thread: its buffers grow to the largest list seen
// and are reused; they go with the thread when the pool retires it.
simdjson::ondemand::parser &threadParser()
{
    thread_local simdjson::ondemand::parser parser;
    return parser;
}

namespace od = simdjson::ondemand;

// Nesting deeper than this is not taken as JSON (the recursion below stays
// within a worker's stack). Below the parser's own limit, whose depth also
// counts the levels above the value being checked.
constexpr int MaxDepth = int(simdjson::DEFAULT_MAX_DEPTH) - 8;

inline bool isWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether [p, p + n) holds a backslash. Reads whole 16-byte blocks: the
// string's closing quote and simdjson's padding follow it.
inline bool hasBackslash(const char *p, size_t n)
{
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    for (size_t i = 0; i < n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash)));
        if (n - i < 16)
            mask &= (1u << (n - i)) - 1;
        if (mask)
            return true;
    }
    return false;
#else
    return std::memchr(p, '\\', n) != nullptr;
#endif
}

// A string value's escapes checked (its content is [data, data + size)):
// without a backslash the content holds no quote either, so the string
// ends where its token does. Notes whether it is escaped.
inline bool checkString(RawValue &v)
{
    v.escaped = hasBackslash(v.data, v.size);
    return !v.escaped || json::stringEnd(v.data) == v.data + v.size;
}

// A string token (white space may follow it) as a value, checked.
inline bool stringValue(std::string_view token, RawValue &v)
{
    while (isWs(token.back()))
        token.remove_suffix(1);
    if (token.size() < 2)
        return false;
    v.kind = RawValue::String;
    v.data = token.data() + 1;
    v.size = uint32_t(token.size() - 2);
    return checkString(v);
}

// A scalar token checked against the JSON grammar.
inline bool checkScalar(std::string_view token)
{
    RawValue v;
    return token.front() == '"' ? stringValue(token, v) : json::isScalar(token);
}

// Checks a value and everything inside it against the JSON grammar: the
// On-Demand walk itself checks the structure it reads, but not the values
// it only skips. Leaves the walk behind the value.
bool checkValue(od::value value, int depth)
{
    const std::string_view token = value.raw_json_token();
    if (token.empty())
        return false;
    if (token.front() == '[') {
        od::array array;
        if (depth >= MaxDepth || value.get_array().get(array))
            return false;
        for (auto element : array) {
            od::value v;
            if (element.get(v) || !checkValue(v, depth + 1))
                return false;
        }
        return true;
    }
    if (token.front() == '{') {
        od::object object;
        if (depth >= MaxDepth || value.get_object().get(object))
            return false;
        for (auto field : object) {
            if (field.error() || !json::stringEnd(field.value_unsafe().key().raw()) ||
                !checkValue(field.value_unsafe().value(), depth + 1))
                return false;
        }
        return true;
    }
    return checkScalar(token);
}

// A container's whole text, checked: it runs from its opening bracket to
// the token after it (the walk stands there once the container is read).
bool containerText(od::document &doc, od::value value, std::string_view token, RawValue &out)
{
    if (!checkValue(value, 2))
        return false;
    const char *end = nullptr;
    if (doc.current_location().get(end))
        return false;
    std::string_view text(token.data(), size_t(end - token.data()));
    while (!text.empty() && isWs(text.back()))
        text.remove_suffix(1);
    out.data = text.data();
    out.size = uint32_t(text.size());
    return true;
}

// Walks the array and calls build(fields) with the fields of every object
// element; keyIndex maps a raw key to its field (or -1). Returns false when
// the text is not a JSON array (or not JSON at all); everything in the text
// is checked, the values of unknown keys and non-object elements as well.
// Ill-formed UTF-8 is read as U+FFFD, one character per bad sequence.
template<int N, typename KeyIndex, typename Build>
bool walk(const QByteArray &text, KeyIndex keyIndex, Build build)
{
    const Padded padded(text);
    od::document doc;
    if (const auto err = threadParser().iterate(padded.view()).get(doc)) {
        if (err != simdjson::UTF8_ERROR)
            return false;
        // The decoder's validation failed: repair the text and walk that.
        QByteArray repaired = text::replaceInvalidUtf8(text);
        repaired.reserve(repaired.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        return text::isValidUtf8(repaired) && walk<N>(repaired, keyIndex, build);
    }
    od::array array;
    if (doc.get_array().get(array))
        return false;
    RawValue fields[N];
    for (auto element : array) {
        od::value value;
        if (element.get(value))
            return false;
        const std::string_view token = value.raw_json_token();
        if (token.empty() || token.front() != '{') {
            if (!checkValue(value, 1))
                return false;
            continue; // not an object: skipped
        }
        od::object object;
        if (value.get_object().get(object))
            return false;
        for (auto &f : fields)
            f = RawValue{};
        for (auto field : object) {
            if (field.error())
                return false;
            // Keys are short: find the closing quote by hand (stage one of the
            // parse has already proven that it exists); an escaped one is
            // checked and unescaped.
            const char *k = field.value_unsafe().key().raw();
            const char *kEnd = k;
            while (*kEnd != '"' && *kEnd != '\\')
                ++kEnd;
            int idx;
            if (*kEnd == '"') {
                idx = keyIndex(std::string_view(k, size_t(kEnd - k)));
            } else {
                if (!json::stringEnd(k))
                    return false;
                // A key simdjson does not unescape (one with a lone
                // surrogate) is none of ours.
                std::string_view unescaped;
                idx = field.value_unsafe().unescaped_key().get(unescaped) ? -1 : keyIndex(unescaped);
            }
            od::value v = field.value_unsafe().value();
            const std::string_view t = v.raw_json_token();
            if (t.empty())
                return false;
            if (idx < 0) {
                if (!(t.front() == '[' || t.front() == '{' ? checkValue(v, 2) : checkScalar(t)))
                    return false;
                continue;
            }
            RawValue r;
            if (t.front() == '"') {
                if (!stringValue(t, r))
                    return false;
            } else {
                r = json::fromToken(t);
                if (!(r.kind == RawValue::Object || r.kind == RawValue::Array ? containerText(doc, v, t, r)
                                                                               : json::isScalar(t)))
                    return false;
            }
            fields[idx] = r; // the last one wins
        }
        build(fields);
    }
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; // nothing after the array
}

template<typename List>
ParsedList<List> finish(const QByteArray &text, bool wellFormed, List items, Context &ctx)
{
    ParsedList<List> out;
    if (!wellFormed) {
        // Not JSON / not an array: an empty list, never an error, unless
        // the provider refused the login.
        if (isLoginRefusal(text)) {
            out.error = loginRefusedMessage();
            out.cause = FailureCause::LoginRefused;
        }
        return out;
    }
    if (!ctx.error.isEmpty()) {
        out.error = ctx.error;
        return out;
    }
    out.items = std::move(items);
    return out;
}

// A field that must be text: absent/null or a string. Records the type
// error (raised only when the element is otherwise usable).
bool textOrAbsent(const RawValue &v) { return v.isAbsent() || v.kind == RawValue::String; }

// Room a string value needs in a block (its raw length bounds the decoded one).
qsizetype room(const RawValue &v) { return v.kind == RawValue::String ? qsizetype(v.size) : 0; }

// Writes an escaped string value that is plain ASCII without "\\u"
// escapes (addresses with "\\/" are the usual case) straight into the
// block. False, with the block as it was, for any other value.
bool writePlainEscaped(StringBlock &block, const RawValue &v)
{
    char16_t *out = block.cursor();
    const char *p = v.data;
    const char *const end = v.data + v.size;
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time up to the next backslash or non-ASCII byte.
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned stop =
                unsigned(_mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')))));
            if (stop) {
                const int n = __builtin_ctz(stop);
                for (int i = 0; i < n; ++i)
                    out[i] = char16_t(p[i]);
                p += n;
                out += n;
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(x, _mm_setzero_si128()));
            p += 16;
            out += 16;
        }
        if (p == end)
            break;
#endif
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            return false;
        if (c != '\\') {
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        if (end - p < 2)
            return false;
        switch (p[1]) {
        case '"': case '\\': case '/': *out++ = char16_t(p[1]); break;
        case 'b': *out++ = u'\b'; break;
        case 'f': *out++ = u'\f'; break;
        case 'n': *out++ = u'\n'; break;
        case 'r': *out++ = u'\r'; break;
        case 't': *out++ = u'\t'; break;
        default: return false; // "\\u" and the like: the general path
        }
        p += 2;
    }
    block.advance(out - block.cursor());
    return true;
}

// Writes the decoded text of a string value at the block's cursor.
void write(StringBlock &block, const RawValue &v)
{
    if (v.escaped && writePlainEscaped(block, v))
        return;
    thread_local std::string scratch;
    std::string_view utf8;
    if (json::unescapedUtf8(v, scratch, utf8))
        block.appendUtf8(utf8);
    else
        block.append(json::decodeString(v));
}

// A text field into the block: null when absent.
QString blockText(StringBlock &block, const RawValue &v)
{
    if (v.kind != RawValue::String)
        return {};
    char16_t *start = block.cursor();
    write(block, v);
    return block.take(start, block.cursor());
}

// The trimmed name into the block, optionally without its "(year)" ending
// (then the title may be empty: "(2010)" is a nameless 2010 title). False
// when the name is empty after trimming.
bool blockName(StringBlock &block, const RawValue &v, std::optional<int> *year, QString &name)
{
    char16_t *from = block.cursor();
    write(block, v);
    char16_t *to = block.cursor();
    StringBlock::trim(from, to);
    if (from == to)
        return false;
    if (year) {
        int y = 0;
        const qsizetype at = titleYearSplit(QStringView(from, to), y);
        if (at >= 0) {
            *year = y;
            to = from + at;
            StringBlock::trim(from, to);
        }
    }
    name = block.take(from, to);
    return true;
}

void writeDecimal(StringBlock &block, int id)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, id);
    block.appendLatin1(std::string_view(digits, size_t(r.ptr - digits)));
}

// "<prefix><id>.<extension>" into the block.
QString blockUrl(StringBlock &block, const QString &prefix, int id, const QString &extension)
{
    char16_t *start = block.cursor();
    block.append(prefix);
    writeDecimal(block, id);
    block.appendLatin1(".");
    block.append(extension);
    return block.take(start, block.cursor());
}

constexpr qsizetype DecimalRoom = 12;

} // namespace

ParsedList<LiveChannelList> parseLiveList(const ParseJob &job)
{
    enum { Id, Name, Icon, Category, Archive, Count };
    auto keyIndex = [](std::string_view k) -> int {
        if (k == "stream_id") return Id;
        if (k == "name") return Name;
        if (k == "stream_icon") return Icon;
        if (k == "category_id") return Category;
        if (k == "tv_archive") return Archive;
        return -1;
    };
    Context ctx;
    const QString prefix = stream::prefix(job.host, "live", job.username, job.password);
    const QString ts = QStringLiteral("ts");
    TextChunks texts;
    RecordChunks<LiveChannel> records;
    LiveChannelList items;
    const bool ok = walk<Count>(job.json, keyIndex, [&](const RawValue *f) {
        if (!ctx.error.isEmpty())
            return;
        const auto id = intField(f[Id]);
        if (!id || f[Name].isAbsent())
            return;
        if (f[Name].kind != RawValue::String) {
            ctx.error = typeError("name");
            return;
        }
        StringBlock &block = texts.withRoom(room(f[Name]) + prefix.size() + DecimalRoom + 3 + room(f[Icon]) + 3, 3);
        QString name;
        if (!blockName(block, f[Name], nullptr, name))
            return;
        if (!textOrAbsent(f[Icon])) {
            ctx.error = typeError("stream_icon");
            return;
        }
        LiveChannel &c = records.next();
        c.name = std::move(name);
        c.id = *id;
        c.url = blockUrl(block, prefix, *id, ts);
        c.logo = blockText(block, f[Icon]);
        c.categoryId = ctx.sharedTextForm(f[Category]);
        c.tvArchive = json::textForm(f[Archive]) == QLatin1String("1");
    });
    records.appendAllTo(items); // every record made is listed, in order
    return finish(job.json, ok, std::move(items), ctx);
}

ParsedList<VodItemList> parseVodList(const ParseJob &job)
{
    enum { Id, Name, Ext, Year, Tmdb, TmdbId, Icon, Category, Added, Rating, Adult, Count };
    auto keyIndex = [](std::string_view k) -> int {
        switch (k.size()) {
        case 4:
            if (k == "name") return Name;
            if (k == "year") return Year;
            if (k == "tmdb") return Tmdb;
            return -1;
        case 5: return k == "added" ? Added : -1;
        case 6: return k == "rating" ? Rating : -1;
        case 7: return k == "tmdb_id" ? TmdbId : -1;
        case 8: return k == "is_adult" ? Adult : -1;
        case 9: return k == "stream_id" ? Id : -1;
        case 11:
            if (k == "stream_icon") return Icon;
            if (k == "category_id") return Category;
            return -1;
        case 19: return k == "container_extension" ? Ext : -1;
        default: return -1;
        }
    };
    Context ctx;
    const QString prefix = stream::prefix(job.host, "movie", job.username, job.password);
    const QString mp4 = QStringLiteral("mp4");
    TextChunks texts;
    RecordChunks<VodItem> records;
    VodItemList items;
    items.reserve(job.json.size() / 320);
    const bool ok = walk<Count>(job.json, keyIndex, [&](const RawValue *f) {
        if (!ctx.error.isEmpty())
            return;
        const auto id = intField(f[Id]);
        if (!id || f[Name].isAbsent())
            return;
        if (f[Name].kind != RawValue::String) {
            ctx.error = typeError("name");
            return;
        }
        const QString extension = f[Ext].kind == RawValue::String ? ctx.extension(f[Ext]) : mp4;
        StringBlock &block =
            texts.withRoom(room(f[Name]) + prefix.size() + DecimalRoom + 1 + extension.size() + room(f[Icon]) + 3, 3);
        QString name;
        std::optional<int> splitYear;
        if (!blockName(block, f[Name], &splitYear, name))
            return;
        if (!textOrAbsent(f[Ext])) {
            ctx.error = typeError("container_extension");
            return;
        }
        if (!textOrAbsent(f[Icon])) {
            ctx.error = typeError("stream_icon");
            return;
        }
        VodItem &v = records.next();
        v.name = std::move(name);
        v.streamId = *id;
        v.url = blockUrl(block, prefix, *id, extension);
        v.year = intField(f[Year]);
        if (!v.year)
            v.year = splitYear;
        v.tmdbId = intField(f[Tmdb]);
        if (!v.tmdbId)
            v.tmdbId = intField(f[TmdbId]);
        v.icon = blockText(block, f[Icon]);
        v.categoryId = ctx.sharedTextForm(f[Category]);
        if (const auto added = json::readInt(f[Added]))
            v.added = ctx.localTime(*added);
        v.rating = json::readReal(f[Rating]);
        v.isAdult = json::readInt(f[Adult]) == 1;
    });
    records.appendAllTo(items); // every record made is listed, in order
    return finish(job.json, ok, std::move(items), ctx);
}

ParsedList<SeriesItemList> parseSeriesList(const ParseJob &job)
{
    enum { Id, Name, Year, Cover, Plot, Category, Rating, Modified, Count };
    auto keyIndex = [](std::string_view k) -> int {
        if (k == "series_id") return Id;
        if (k == "name") return Name;
        if (k == "year") return Year;
        if (k == "cover") return Cover;
        if (k == "plot") return Plot;
        if (k == "category_id") return Category;
        if (k == "rating") return Rating;
        if (k == "last_modified") return Modified;
        return -1;
    };
    Context ctx;
    TextChunks texts;
    RecordChunks<SeriesItem> records;
    SeriesItemList items;
    const bool ok = walk<Count>(job.json, keyIndex, [&](const RawValue *f) {
        if (!ctx.error.isEmpty())
            return;
        const auto id = intField(f[Id]);
        if (!id || f[Name].isAbsent())
            return;
        if (f[Name].kind != RawValue::String) {
            ctx.error = typeError("name");
            return;
        }
        StringBlock &block = texts.withRoom(room(f[Name]) + room(f[Cover]) + room(f[Plot]) + 3, 3);
        QString name;
        std::optional<int> splitYear;
        if (!blockName(block, f[Name], &splitYear, name))
            return;
        if (!textOrAbsent(f[Cover])) {
            ctx.error = typeError("cover");
            return;
        }
        if (!textOrAbsent(f[Plot])) {
            ctx.error = typeError("plot");
            return;
        }
        SeriesItem &s = records.next();
        s.name = std::move(name);
        s.seriesId = *id;
        s.year = intField(f[Year]);
        if (!s.year)
            s.year = splitYear;
        s.cover = blockText(block, f[Cover]);
        s.plot = blockText(block, f[Plot]);
        s.categoryId = ctx.sharedTextForm(f[Category]);
        s.rating = json::readReal(f[Rating]);
        s.lastModified = f[Modified].isAbsent() ? QStringLiteral("") : json::textForm(f[Modified]);
    });
    records.appendAllTo(items); // every record made is listed, in order
    return finish(job.json, ok, std::move(items), ctx);
}

} // namespace vyl
