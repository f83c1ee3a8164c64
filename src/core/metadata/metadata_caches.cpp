#include "core/metadata/metadata_caches.h"

#include "core/config/app_settings.h"
#include "core/metadata/cache_file.h"
#include "core/metadata/id_table.h"
#include "core/metadata/source_key.h"
#include "core/xtream/xtream_client.h"

#include <QDateTime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace vyl {

namespace metadata {

// A table of ratings by id that copies share until one side changes it: a
// write's snapshot keeps the entries it encodes, and the first change after
// it copies them once.
class SharedIdTable {
public:
    using Table = IdTable;

    const Table &read() const { return m_table ? *m_table : empty(); }

    // The table to change, copied first while a snapshot still shares it.
    Table &write()
    {
        if (!m_table) {
            m_table = std::make_shared<Table>();
        } else if (m_table.use_count() > 1) {
            m_table = std::make_shared<Table>(*m_table);
        } else {
            // The last other owner (a write on a worker) is done reading:
            // see what it did before it let go.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *m_table;
    }

private:
    static const Table &empty()
    {
        static const Table none;
        return none;
    }
    std::shared_ptr<Table> m_table;
};

// The age ratings: movies and series by id; other keys of the file are kept
// as they are.
struct FskEntries {
    SharedIdTable movies;
    SharedIdTable series;
    QHash<QString, int> other;
};

namespace {

template <typename Key, typename Value>
void mergeHash(QHash<Key, Value> &loaded, const QHash<Key, Value> &newer)
{
    for (auto it = newer.cbegin(); it != newer.cend(); ++it)
        loaded.insert(it.key(), it.value());
}

void mergeTable(SharedIdTable &loaded, const SharedIdTable &newer)
{
    if (newer.read().empty())
        return;
    SharedIdTable::Table &table = loaded.write();
    newer.read().forEach([&table](int id, int value) { table.insert_or_assign(id, value); });
}

// Ids of a text-keyed file: keys as decimal integers, values as strings.
void decodeTexts(simdjson::dom::object root, QHash<int, QString> &map)
{
    map.reserve(qsizetype(root.size()));
    for (auto [key, value] : root) {
        std::string_view text;
        const auto id = parseId(key);
        if (id && value.get_string().get(text) == simdjson::SUCCESS)
            map.insert(*id, stringOf(text));
    }
}

// An id in its written form (an optional minus, digits without a leading
// zero, "0" itself but not "-0") that fits into int.
bool writtenId(std::string_view text, int &id)
{
    const bool minus = text.starts_with('-');
    const std::string_view digits = text.substr(minus ? 1 : 0);
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && (digits.size() > 1 || minus)))
        return false;
    int64_t value = 0;
    for (const char c : digits) {
        const unsigned d = unsigned(c) - unsigned('0');
        if (d > 9)
            return false;
        value = value * 10 + d;
    }
    value = minus ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    id = int(value);
    return true;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A JSON integer token ("-0" included, no leading zeros) that fits into int.
bool plainInteger(std::string_view token, int &value)
{
    const std::string_view digits = token.substr(token.starts_with('-') ? 1 : 0);
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1))
        return false;
    if (digits == "0") {
        value = 0;
        return true;
    }
    return writtenId(token, value);
}

// A string token without escapes or control characters, and its content.
bool plainString(std::string_view token, std::string_view &content)
{
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return false;
    content = token.substr(1, token.size() - 2);
    for (const char c : content)
        if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// The value of the digits that start the eight bytes at p, and how many
// there are (n); all eight: n is 8 and the value undefined. The bytes less
// '0' are digits where they stay below 10; those are shifted to the top
// (zeros, that is leading zero digits, come in below) and combined in
// pairs, quads and the whole word.
inline uint64_t leadingDigits(const char *p, int &n)
{
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    word -= 0x3030303030303030ULL;
    const uint64_t other = (word | (word + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
    n = other ? __builtin_ctzll(other) / 8 : 8;
    word <<= 8 * ((8 - n) & 7);
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;
    return (word * 10000 + (word >> 32)) & 0xFFFFFFFFULL;
}

// A decimal int in its written form (an optional minus, digits without a
// leading zero, "0" itself; "-0" only when allowMinusZero) from p on,
// stopping at the first byte that is no digit. Null when there is none.
inline const char *compactInt(const char *p, const char *end, bool allowMinusZero, int &out)
{
    const bool minus = p < end && *p == '-';
    p += minus;
    const char *const digits = p;
    uint64_t value = 0;
    if (end - p >= 8) {
        int n = 0;
        const uint64_t word = leadingDigits(p, n);
        if (n < 8) {
            if (n == 0)
                return nullptr;
            p += n;
            if (digits[0] == '0' && (n > 1 || (minus && !allowMinusZero)))
                return nullptr;
            if (word > uint64_t(std::numeric_limits<int>::max()) + (minus ? 1 : 0))
                return nullptr;
            out = minus ? int(-int64_t(word)) : int(word);
            return p;
        }
    }
    while (p < end && unsigned(*p) - unsigned('0') <= 9) {
        value = value * 10 + unsigned(*p) - unsigned('0');
        if (++p - digits > 10)
            return nullptr;
    }
    const ptrdiff_t n = p - digits;
    if (n == 0 || (digits[0] == '0' && (n > 1 || (minus && !allowMinusZero))))
        return nullptr;
    if (value > uint64_t(std::numeric_limits<int>::max()) + (minus ? 1 : 0))
        return nullptr;
    out = minus ? int(-int64_t(value)) : int(value);
    return p;
}

// The commas among the 64 bytes of text from at on, as bits.
inline uint64_t commaBits(std::string_view text, size_t at)
{
    uint64_t word = 0;
#if defined(__SSE2__)
    if (at + 64 <= text.size()) {
        const __m128i comma = _mm_set1_epi8(',');
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at + 16 * k));
            word |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, comma)))) << (16 * k);
        }
        return word;
    }
#endif
    for (size_t i = at; i < text.size() && i < at + 64; ++i)
        word |= uint64_t(text[i] == ',') << (i - at);
    return word;
}

// One "m<id>":<rating> or "s<id>":<rating> member, [from, to) of the text
// (which ends at end).
bool compactRating(const char *from, const char *to, const char *end, std::vector<std::pair<int, int>> &movies,
                   std::vector<std::pair<int, int>> &series)
{
    if (to - from < 6 || from[0] != '"' || (from[1] != 'm' && from[1] != 's'))
        return false;
    int id = 0, rating = 0;
    const char *p = from + 2;
    int n = 0;
    uint64_t value = 0;
    if (end - p >= 8 && (value = leadingDigits(p, n), n > 0 && n < 8 && (p[0] != '0' || n == 1)))
        id = int(value), p += n; // the usual id: up to seven digits
    else
        p = compactInt(p, end, false, id);
    if (!p || to - p < 3 || p[0] != '"' || p[1] != ':')
        return false;
    p += 2;
    // The usual ratings: one digit, two digits, or minus one digit.
    const unsigned d0 = unsigned(p[0]) - unsigned('0'), d1 = unsigned(p[1]) - unsigned('0');
    if (to - p == 1 && d0 <= 9)
        rating = int(d0);
    else if (to - p == 2 && d0 - 1 <= 8 && d1 <= 9)
        rating = int(d0 * 10 + d1);
    else if (to - p == 2 && p[0] == '-' && d1 <= 9)
        rating = -int(d1);
    else if (compactInt(p, end, true, rating) != to)
        return false;
    (from[1] == 'm' ? movies : series).emplace_back(id, rating);
    return true;
}

// The file exactly as the cache writes it: one compact object of a
// "source" text (printable ASCII) and "m<id>" / "s<id>" keys with integer
// values. The members lie between the commas, found 64 bytes at a time, so
// each is read on its own. False for anything else (white space,
// escapes, other keys or values, damage), which the JSON readers then read.
bool decodeCompact(std::string_view text, std::vector<std::pair<int, int>> &movies,
                   std::vector<std::pair<int, int>> &series, QString &source)
{
    const size_t size = text.size();
    if (size < 3 || text.front() != '{' || text.back() != '}')
        return false;
    const char *const begin = text.data();
    const char *const end = begin + size;
    constexpr std::string_view SourceKey = "\"source\":\"";
    bool sawSource = false;
    size_t block = 0; // of 64 bytes
    uint64_t bits = commaBits(text, 0);
    // The next member's end: a comma or the closing brace.
    auto nextSeparator = [&]() -> size_t {
        while (!bits && (block += 64) < size)
            bits = commaBits(text, block);
        if (!bits)
            return size - 1;
        const size_t at = block + size_t(__builtin_ctzll(bits));
        bits &= bits - 1;
        return at;
    };
    for (size_t from = 1;;) {
        size_t to = nextSeparator();
        if (size_t(to - from) > SourceKey.size() && std::memcmp(begin + from, SourceKey.data(), SourceKey.size()) == 0) {
            // The source text may hold commas: the member ends after its closing quote.
            const char *p = begin + from + SourceKey.size();
            while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) < 0x7F)
                ++p;
            if (p == end || *p != '"')
                return false;
            const size_t close = size_t(p - begin);
            while (to < close && to != size - 1)
                to = nextSeparator();
            if (to != close + 1)
                return false;
            if (!sawSource) // the first one, as a look-up by key finds
                source = QString::fromLatin1(begin + from + SourceKey.size(), qsizetype(close - from - SourceKey.size()));
            sawSource = true;
        } else if (!compactRating(begin + from, begin + to, end, movies, series)) {
            return false;
        }
        if (to == size - 1)
            return true;
        from = to + 1;
    }
}

void encodeTexts(const QHash<int, QString> &map, JsonWriter &out)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out.key(0, it.key());
        out.string(it.value());
    }
}

} // namespace

struct FskCodec {
    using Map = FskEntries;
    static constexpr const char *FileName = "fsk_ratings.json";
    static constexpr bool PerSource = true;

    static void decode(simdjson::dom::object root, Map &map, qint64)
    {
        // Room for the keys of each kind (a look at their first letters),
        // so the tables are not rebuilt while they fill.
        size_t movieKeys = 0, seriesKeys = 0;
        for (auto [key, value] : root) {
            movieKeys += key.starts_with('m');
            seriesKeys += key.starts_with('s');
        }
        SharedIdTable::Table &movies = map.movies.write();
        SharedIdTable::Table &series = map.series.write();
        movies.reserve(movieKeys);
        series.reserve(seriesKeys);
        for (auto [key, value] : root) {
            const auto rating = integerValue(value);
            if (!rating)
                continue;
            // Only the written form of an id ("m12", not "m012") is read as
            // one: other keys stay text, as they were.
            if (key.size() > 1 && (key[0] == 'm' || key[0] == 's')) {
                int id = 0;
                if (writtenId(key.substr(1), id)) {
                    (key[0] == 'm' ? movies : series).insert_or_assign(id, *rating);
                    continue;
                }
            }
            map.other.insert(stringOf(key), *rating);
        }
    }

    // The file as this cache writes it, read without building a document:
    // the "source" text and "m<id>" / "s<id>" keys (ids in their written
    // form) with integer values, nothing else. Every value is checked here,
    // the structure by the parser. False for any other text (a key or value
    // of another form, escapes, a byte-order mark, damage): the document
    // reader then reads it.
    static bool decodePlain(simdjson::padded_string_view text, Map &map, QString &source)
    {
        if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
            return false;
        // The entries in file order first; into the tables at the end.
        std::vector<std::pair<int, int>> movies, series;
        movies.reserve(text.size() / 16); // an entry takes at least 12 bytes; most are movies
        if (decodeCompact(std::string_view(text.data(), text.size()), movies, series, source)) {
            map.movies.write().insertAll(movies);
            map.series.write().insertAll(series);
            return true;
        }
        movies.clear();
        series.clear();
        source.clear();
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc;
        simdjson::ondemand::object root;
        if (parser.iterate(text).get(doc) || doc.get_object().get(root))
            return false;
        bool sawSource = false;
        for (auto field : root) {
            if (field.error())
                return false;
            const char *key = field.value_unsafe().key().raw();
            const char *keyEnd = key;
            while (*keyEnd != '"' && *keyEnd != '\\')
                ++keyEnd;
            if (*keyEnd != '"')
                return false;
            const std::string_view k(key, size_t(keyEnd - key));
            std::string_view token = field.value_unsafe().value().raw_json_token();
            while (!token.empty() && isJsonSpace(token.back()))
                token.remove_suffix(1);
            if (k == SourceMember) {
                std::string_view text;
                if (!plainString(token, text))
                    return false;
                if (!sawSource)
                    source = stringOf(text); // the first one, as a look-up by key finds
                sawSource = true;
                continue;
            }
            int id = 0, rating = 0;
            if (k.size() < 2 || (k[0] != 'm' && k[0] != 's') || !writtenId(k.substr(1), id) ||
                !plainInteger(token, rating))
                return false;
            (k[0] == 'm' ? movies : series).emplace_back(id, rating);
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return false; // something after the object
        map.movies.write().insertAll(movies);
        map.series.write().insertAll(series);
        return true;
    }

    static void encode(const Map &map, JsonWriter &out)
    {
        map.movies.read().forEach([&out](int id, int rating) {
            out.key('m', id);
            out.number(rating);
        });
        map.series.read().forEach([&out](int id, int rating) {
            out.key('s', id);
            out.number(rating);
        });
        for (auto it = map.other.cbegin(); it != map.other.cend(); ++it) {
            out.key(it.key());
            out.number(it.value());
        }
    }

    static void mergeNewer(Map &loaded, const Map &newer)
    {
        mergeTable(loaded.movies, newer.movies);
        mergeTable(loaded.series, newer.series);
        mergeHash(loaded.other, newer.other);
    }
};

struct GenreCodec {
    using Map = QHash<int, QString>;
    static constexpr const char *FileName = "genres.json";
    static constexpr bool PerSource = true;
    static void decode(simdjson::dom::object root, Map &map, qint64) { decodeTexts(root, map); }
    static void encode(const Map &map, JsonWriter &out) { encodeTexts(map, out); }
    static void mergeNewer(Map &loaded, const Map &newer) { mergeHash(loaded, newer); }
};

struct ReleaseDateCodec {
    using Map = QHash<int, QString>;
    static constexpr const char *FileName = "release_dates.json";
    static constexpr bool PerSource = true;
    static void decode(simdjson::dom::object root, Map &map, qint64) { decodeTexts(root, map); }
    static void encode(const Map &map, JsonWriter &out) { encodeTexts(map, out); }
    static void mergeNewer(Map &loaded, const Map &newer) { mergeHash(loaded, newer); }
};

struct StreamQualityCodec {
    using Map = QHash<int, StreamQuality>;
    static constexpr const char *FileName = "stream_quality.json";
    static constexpr bool PerSource = false;

    static int clampedInt(qint64 n) { return int(std::clamp<qint64>(n, INT_MIN, INT_MAX)); }

    static void decode(simdjson::dom::object root, Map &map, qint64 nowMs)
    {
        for (auto [key, value] : root) {
            const auto id = parseId(key);
            simdjson::dom::object o;
            if (!id || value.get_object().get(o) != simdjson::SUCCESS)
                continue;
            auto number = [&o](std::string_view name) {
                simdjson::dom::element e;
                return o.at_key(name).get(e) == simdjson::SUCCESS ? truncatedNumber(e) : 0;
            };
            StreamQuality q;
            q.width = clampedInt(number("w"));
            q.height = clampedInt(number("h"));
            q.kbps = clampedInt(number("kbps"));
            q.measuredAtMs = number("at");
            bool interlaced = false;
            if (o.at_key("int").get_bool().get(interlaced) == simdjson::SUCCESS)
                q.interlaced = interlaced;
            if (q.height <= 0 || nowMs - q.measuredAtMs > StreamQualityCache::MaxAgeMs)
                continue;
            map.insert(*id, q);
        }
    }

    static void encode(const Map &map, JsonWriter &out)
    {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const StreamQuality &q = it.value();
            out.key(0, it.key());
            out.open();
            out.key(std::string_view("w"));
            out.number(q.width);
            out.key(std::string_view("h"));
            out.number(q.height);
            out.key(std::string_view("kbps"));
            out.number(q.kbps);
            if (q.interlaced) {
                out.key(std::string_view("int"));
                out.boolean(*q.interlaced);
            }
            out.key(std::string_view("at"));
            out.number(q.measuredAtMs);
            out.close();
        }
    }

    static void mergeNewer(Map &loaded, const Map &newer) { mergeHash(loaded, newer); }
};

struct VariantCodec {
    using Map = QHash<QString, int>;
    static constexpr const char *FileName = "good_variants.json";
    static constexpr bool PerSource = false;

    static void decode(simdjson::dom::object root, Map &map, qint64)
    {
        for (auto [key, value] : root)
            if (value.is_number())
                map.insert(stringOf(key), int(std::clamp<qint64>(truncatedNumber(value), INT_MIN, INT_MAX)));
    }

    static void encode(const Map &map, JsonWriter &out)
    {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.key(it.key());
            out.number(it.value());
        }
    }

    static void mergeNewer(Map &loaded, const Map &newer) { mergeHash(loaded, newer); }
};

} // namespace metadata

using metadata::CacheFile;

namespace {

// The entries of a scoped cache belong to the source they were learned
// from: a switch of the playlist drops them until the next init.
template <typename Codec, typename State>
void forgetOnSourceSwitch(const std::shared_ptr<State> *state)
{
    AppSettings::registerForgetHook([state] { CacheFile<Codec>::forget(**state); });
}

} // namespace

// --- FskCache ---------------------------------------------------------------

FskCache &FskCache::instance()
{
    static FskCache *s = new FskCache();
    return *s;
}

FskCache::FskCache() : m_state(CacheFile<metadata::FskCodec>::make())
{
    forgetOnSourceSwitch<metadata::FskCodec>(&m_state);
}

QCoro::Task<void> FskCache::init()
{
    return CacheFile<metadata::FskCodec>::init(m_state, currentSourceDigest());
}
QCoro::Task<void> FskCache::save()
{
    return CacheFile<metadata::FskCodec>::save(m_state);
}
bool FskCache::isLoaded() const
{
    return m_state->loaded;
}
void FskCache::resetForTest()
{
    m_state = CacheFile<metadata::FskCodec>::make();
}

namespace {

std::optional<int> ratingIn(const metadata::SharedIdTable &table, int id)
{
    const int *rating = table.read().find(id);
    if (!rating || *rating < 0)
        return std::nullopt;
    return *rating;
}

int store(metadata::SharedIdTable &table, int id, std::optional<int> rating)
{
    const int value = rating.value_or(-1);
    table.write().insert_or_assign(id, value);
    return value;
}

} // namespace

std::optional<int> FskCache::movieFsk(int streamId) const
{
    return ratingIn(m_state->map.movies, streamId);
}

std::optional<int> FskCache::seriesFsk(int seriesId) const
{
    return ratingIn(m_state->map.series, seriesId);
}

bool FskCache::hasMovie(int streamId) const
{
    return m_state->map.movies.read().contains(streamId);
}
bool FskCache::hasSeries(int seriesId) const
{
    return m_state->map.series.read().contains(seriesId);
}

int FskCache::putMovie(int streamId, std::optional<int> rating)
{
    return store(m_state->map.movies, streamId, rating);
}

int FskCache::putSeries(int seriesId, std::optional<int> rating)
{
    return store(m_state->map.series, seriesId, rating);
}

// --- GenreCache -------------------------------------------------------------

GenreCache &GenreCache::instance()
{
    static GenreCache *s = new GenreCache();
    return *s;
}

GenreCache::GenreCache() : m_state(CacheFile<metadata::GenreCodec>::make())
{
    forgetOnSourceSwitch<metadata::GenreCodec>(&m_state);
}

QCoro::Task<void> GenreCache::init()
{
    return CacheFile<metadata::GenreCodec>::init(m_state, currentSourceDigest());
}

QCoro::Task<void> GenreCache::save()
{
    if (!m_dirty || !m_state->file)
        co_return;
    m_dirty = false;
    const auto state = m_state; // the cache outlives nothing: it is never destroyed
    try {
        co_await CacheFile<metadata::GenreCodec>::save(state);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Genres nicht gespeichert: ") + QString::fromUtf8(e.what());
    }
}

bool GenreCache::isLoaded() const
{
    return m_state->loaded;
}

void GenreCache::resetForTest()
{
    m_state = CacheFile<metadata::GenreCodec>::make();
    m_dirty = false;
}

std::optional<QString> GenreCache::genreFor(int streamId) const
{
    const auto it = m_state->map.constFind(streamId);
    if (it == m_state->map.cend() || it->isEmpty())
        return std::nullopt;
    return *it;
}

bool GenreCache::has(int streamId) const
{
    return m_state->map.contains(streamId);
}

void GenreCache::put(int streamId, const std::optional<QString> &genre)
{
    const QString text = genre.value_or(QString()).trimmed();
    const auto it = m_state->map.constFind(streamId);
    if (it != m_state->map.cend() && *it == text)
        return;
    m_state->map.insert(streamId, text);
    m_dirty = true;
}

// --- ReleaseDateCache -------------------------------------------------------

ReleaseDateCache &ReleaseDateCache::instance()
{
    static ReleaseDateCache *s = new ReleaseDateCache();
    return *s;
}

ReleaseDateCache::ReleaseDateCache() : m_state(CacheFile<metadata::ReleaseDateCodec>::make())
{
    forgetOnSourceSwitch<metadata::ReleaseDateCodec>(&m_state);
    // The provider's movie details report the dates they read.
    XtreamClient::setReleaseDateSink([](int vodId, const QDateTime &date) {
        ReleaseDateCache::instance().put(vodId, date.isValid() ? std::optional<QDate>(date.date()) : std::nullopt);
    });
}

QCoro::Task<void> ReleaseDateCache::init()
{
    return CacheFile<metadata::ReleaseDateCodec>::init(m_state, currentSourceDigest());
}
QCoro::Task<void> ReleaseDateCache::save()
{
    return CacheFile<metadata::ReleaseDateCodec>::save(m_state);
}
bool ReleaseDateCache::isLoaded() const
{
    return m_state->loaded;
}
void ReleaseDateCache::resetForTest()
{
    m_state = CacheFile<metadata::ReleaseDateCodec>::make();
}

std::optional<QDate> ReleaseDateCache::dateFor(int streamId) const
{
    const auto it = m_state->map.constFind(streamId);
    if (it == m_state->map.cend() || it->isEmpty())
        return std::nullopt;
    QDate date = QDate::fromString(*it, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(*it, Qt::ISODate).date();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool ReleaseDateCache::has(int streamId) const
{
    return m_state->map.contains(streamId);
}

void ReleaseDateCache::put(int streamId, const std::optional<QDate> &date)
{
    QString text;
    if (date && date->isValid())
        text = QStringLiteral("%1-%2-%3")
                   .arg(date->year(), 4, 10, QLatin1Char('0'))
                   .arg(date->month(), 2, 10, QLatin1Char('0'))
                   .arg(date->day(), 2, 10, QLatin1Char('0'));
    m_state->map.insert(streamId, text);
}

// --- StreamQualityCache -----------------------------------------------------

StreamQualityCache &StreamQualityCache::instance()
{
    static StreamQualityCache *s = new StreamQualityCache();
    return *s;
}

StreamQualityCache::StreamQualityCache() : m_state(CacheFile<metadata::StreamQualityCodec>::make()) {}

QCoro::Task<void> StreamQualityCache::init()
{
    return CacheFile<metadata::StreamQualityCodec>::init(m_state, {});
}
bool StreamQualityCache::isLoaded() const
{
    return m_state->loaded;
}
void StreamQualityCache::resetForTest()
{
    m_state = CacheFile<metadata::StreamQualityCodec>::make();
}

std::optional<StreamQuality> StreamQualityCache::forStream(int streamId) const
{
    const auto it = m_state->map.constFind(streamId);
    if (it == m_state->map.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> StreamQualityCache::record(int streamId, StreamQuality quality)
{
    const auto state = m_state;
    const auto it = state->map.constFind(streamId);
    // A new measurement time alone, the width or the scanning do not count.
    const bool differs = it == state->map.cend() || it->height != quality.height ||
                         std::abs(qint64(it->kbps) - qint64(quality.kbps)) >= 300;
    if (!differs)
        co_return;
    state->map.insert(streamId, quality);
    try {
        co_await CacheFile<metadata::StreamQualityCodec>::save(state);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Stream-Qualitaet nicht gespeichert: ") + QString::fromUtf8(e.what());
    }
}

// --- VariantMemory ----------------------------------------------------------

VariantMemory &VariantMemory::instance()
{
    static VariantMemory *s = new VariantMemory();
    return *s;
}

VariantMemory::VariantMemory() : m_state(CacheFile<metadata::VariantCodec>::make()) {}

QCoro::Task<void> VariantMemory::init()
{
    return CacheFile<metadata::VariantCodec>::init(m_state, {});
}
bool VariantMemory::isLoaded() const
{
    return m_state->loaded;
}
void VariantMemory::resetForTest()
{
    m_state = CacheFile<metadata::VariantCodec>::make();
}

int VariantMemory::goodFor(const QString &baseKey) const
{
    return m_state->map.value(baseKey, 0);
}

namespace {

QCoro::Task<void> writeVariants(std::shared_ptr<metadata::CacheState<QHash<QString, int>>> state)
{
    try {
        co_await CacheFile<metadata::VariantCodec>::save(state);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Varianten nicht gespeichert: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

QCoro::Task<void> VariantMemory::remember(QString baseKey, int streamId)
{
    if (baseKey.isEmpty())
        return []() -> QCoro::Task<void> { co_return; }();
    const auto it = m_state->map.constFind(baseKey);
    if (it != m_state->map.cend() && *it == streamId)
        return []() -> QCoro::Task<void> { co_return; }();
    m_state->map.insert(baseKey, streamId);
    return writeVariants(m_state);
}

QCoro::Task<void> VariantMemory::forget(QString baseKey)
{
    if (!m_state->map.remove(baseKey))
        return []() -> QCoro::Task<void> { co_return; }();
    return writeVariants(m_state);
}

} // namespace vyl
