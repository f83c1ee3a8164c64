#include "core/source/m3u_source.h"

#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/source/stable_id.h"
#include "core/utils/clock.h"
#include "core/xtream/string_block.h"

#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorofuture.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vyl {

namespace {

// ---- UTF-8 helpers -------------------------------------------------------

// Length of the white-space character (Unicode White_Space or the byte
// order mark) starting at p, 0 when there is none.
inline size_t spaceAt(const char *p, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c < 0xC2)
        return 0;
    const size_t left = size_t(end - p);
    const unsigned char c1 = left > 1 ? static_cast<unsigned char>(p[1]) : 0;
    const unsigned char c2 = left > 2 ? static_cast<unsigned char>(p[2]) : 0;
    if (c == 0xC2)
        return c1 == 0x85 || c1 == 0xA0 ? 2 : 0;
    if (c == 0xE1)
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    if (c == 0xE2) {
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    }
    if (c == 0xE3)
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    if (c == 0xEF)
        return c1 == 0xBB && c2 == 0xBF ? 3 : 0;
    return 0;
}

// Length of the white-space character ending at end, 0 when there is none.
inline size_t spaceBefore(const char *begin, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(end[-1]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c < 0x80)
        return 0;
    if (end - begin >= 2 && spaceAt(end - 2, end) == 2)
        return 2;
    if (end - begin >= 3 && spaceAt(end - 3, end) == 3)
        return 3;
    return 0;
}

std::string_view trim(std::string_view s)
{
    const char *b = s.data();
    const char *e = s.data() + s.size();
    while (b < e) {
        const size_t n = spaceAt(b, e);
        if (!n)
            break;
        b += n;
    }
    while (e > b) {
        const size_t n = spaceBefore(b, e);
        if (!n)
            break;
        e -= n;
    }
    return {b, size_t(e - b)};
}

bool equalsLower(std::string_view name, std::string_view lower)
{
    if (name.size() != lower.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != lower[i])
            return false;
    }
    return true;
}

inline bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// ---- entries -------------------------------------------------------------

struct RawEntry {
    std::string_view title, url, logo, group, description; // data() == nullptr: absent
};

// Cuts the playlist into entries, calling onEntry for each (views into text).
template<typename OnEntry>
void scanEntries(const QByteArray &text, OnEntry onEntry)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    bool pending = false;
    RawEntry e;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const std::string_view line = trim(std::string_view(p, size_t(lineEnd - p)));
        p = nl ? nl + 1 : end;
        if (line.empty())
            continue;
        if (line.size() >= 7 && std::memcmp(line.data(), "#EXTINF", 7) == 0) {
            // The separator: the first comma outside double quotes, else the
            // first comma at all.
            size_t sep = std::string_view::npos;
            bool quoted = false;
            for (size_t i = 0; i < line.size(); ++i) {
                const char c = line[i];
                if (c == '"')
                    quoted = !quoted;
                else if (c == ',' && !quoted) {
                    sep = i;
                    break;
                }
            }
            if (sep == std::string_view::npos)
                sep = line.find(',');
            e = RawEntry{};
            e.title = sep == std::string_view::npos ? std::string_view("", 0) : trim(line.substr(sep + 1));
            const std::string_view attrs = sep == std::string_view::npos ? line : line.substr(0, sep);
            // name="value" pairs, left to right, without overlap.
            size_t i = 0;
            while (i + 1 < attrs.size()) {
                if (attrs[i] != '=' || attrs[i + 1] != '"') {
                    ++i;
                    continue;
                }
                size_t nameStart = i;
                while (nameStart > 0 && isNameChar(attrs[nameStart - 1]))
                    --nameStart;
                const size_t close = attrs.find('"', i + 2);
                if (nameStart == i || close == std::string_view::npos) {
                    ++i;
                    continue;
                }
                const std::string_view name = attrs.substr(nameStart, i - nameStart);
                const std::string_view value = attrs.substr(i + 2, close - i - 2);
                i = close + 1;
                if (value.empty())
                    continue;
                if (equalsLower(name, "tvg-logo"))
                    e.logo = value;
                else if (equalsLower(name, "group-title"))
                    e.group = value;
                else if (equalsLower(name, "tvg-name")) {
                    if (e.title.empty())
                        e.title = value;
                } else if (equalsLower(name, "tvg-description") || equalsLower(name, "tvg-plot"))
                    e.description = value;
            }
            pending = true;
            continue;
        }
        if (line.front() == '#')
            continue; // the header, player options: the entry stays open
        if (pending && !e.title.empty()) {
            e.url = line;
            if (e.group.data()) {
                e.group = trim(e.group);
                if (e.group.empty())
                    e.group = std::string_view();
            }
            onEntry(e);
        }
        pending = false;
    }
}

QString toQString(std::string_view v)
{
    return v.data() ? QString::fromUtf8(v.data(), qsizetype(v.size())) : QString();
}

// ---- titles ----------------------------------------------------------------

inline bool isSpace16(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}
inline bool isTrimSpace16(char16_t c) { return isSpace16(c) || c == 0x85; }
inline bool isSep16(char16_t c) { return isSpace16(c) || c == u'.' || c == u'_' || c == u'-'; }
inline bool isDigit16(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isLineEnd16(char16_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// Cleans s[0, n) in place and returns the new length (see _clean).
qsizetype cleanInPlace(char16_t *s, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && isTrimSpace16(s[b]))
        ++b;
    while (e > b && isTrimSpace16(s[e - 1]))
        --e;
    if (b == e)
        return 0;
    bool blank = false, dotOrUnderscore = false;
    for (qsizetype i = b; i < e; ++i) {
        blank = blank || s[i] == u' ';
        dotOrUnderscore = dotOrUnderscore || s[i] == u'.' || s[i] == u'_';
    }
    const bool splitDots = !blank && dotOrUnderscore;
    qsizetype out = 0;
    bool inSpace = false;
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = s[i];
        const bool space = isSpace16(c) || (splitDots && (c == u'.' || c == u'_'));
        if (space) {
            inSpace = true;
            continue;
        }
        if (inSpace && out > 0)
            s[out++] = u' ';
        inSpace = false;
        s[out++] = c;
    }
    return out;
}

struct EpisodeMatch {
    qsizetype showEnd = 0;     // group 1: [0, showEnd)
    int season = 1;
    int episode = 0;
    qsizetype restStart = 0;   // group 4: [restStart, n)
};

int smallNumber(const char16_t *s, qsizetype n)
{
    int v = 0;
    for (qsizetype i = 0; i < n; ++i)
        v = v * 10 + (s[i] - u'0');
    return v;
}

bool restIsOneLine(const char16_t *s, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < n; ++i)
        if (isLineEnd16(s[i]))
            return false;
    return true;
}

// "(.*?)[\s._-]*[sS](\d{1,2})[\s._-]*[eE](\d{1,3})(.*)$"
bool matchEpisodeTag(const char16_t *s, qsizetype n, EpisodeMatch &m)
{
    for (qsizetype p = 0; p < n; ++p) {
        if (p > 0 && isLineEnd16(s[p - 1]))
            return false; // group 1 cannot cross a line end
        qsizetype i = p;
        while (i < n && isSep16(s[i]))
            ++i;
        if (i >= n || (s[i] != u's' && s[i] != u'S'))
            continue;
        ++i;
        qsizetype digits = 0;
        while (i + digits < n && digits < 2 && isDigit16(s[i + digits]))
            ++digits;
        for (qsizetype k = digits; k >= 1; --k) {
            qsizetype j = i + k;
            while (j < n && isSep16(s[j]))
                ++j;
            if (j >= n || (s[j] != u'e' && s[j] != u'E'))
                continue;
            ++j;
            qsizetype d2 = 0;
            while (j + d2 < n && d2 < 3 && isDigit16(s[j + d2]))
                ++d2;
            if (d2 == 0 || !restIsOneLine(s, j + d2, n))
                continue;
            m.showEnd = p;
            m.season = smallNumber(s + i, k);
            m.episode = smallNumber(s + j, d2);
            m.restStart = j + d2;
            return true;
        }
    }
    return false;
}

// "(.*?)[\s._-]+(\d{1,2})x(\d{1,3})(.*)$"
bool matchEpisodeX(const char16_t *s, qsizetype n, EpisodeMatch &m)
{
    for (qsizetype p = 0; p < n; ++p) {
        if (p > 0 && isLineEnd16(s[p - 1]))
            return false;
        if (!isSep16(s[p]))
            continue;
        qsizetype i = p;
        while (i < n && isSep16(s[i]))
            ++i;
        qsizetype digits = 0;
        while (i + digits < n && digits < 2 && isDigit16(s[i + digits]))
            ++digits;
        for (qsizetype k = digits; k >= 1; --k) {
            qsizetype j = i + k;
            if (j >= n || s[j] != u'x')
                continue;
            ++j;
            qsizetype d2 = 0;
            while (j + d2 < n && d2 < 3 && isDigit16(s[j + d2]))
                ++d2;
            if (d2 == 0 || !restIsOneLine(s, j + d2, n))
                continue;
            m.showEnd = p;
            m.season = smallNumber(s + i, k);
            m.episode = smallNumber(s + j, d2);
            m.restStart = j + d2;
            return true;
        }
    }
    return false;
}

// The first "(dddd)" of the title, when 1900 < year < 2100.
std::optional<int> titleYear(const char16_t *s, qsizetype n)
{
    for (qsizetype i = 0; i + 6 <= n; ++i) {
        if (s[i] != u'(' || s[i + 5] != u')')
            continue;
        if (!isDigit16(s[i + 1]) || !isDigit16(s[i + 2]) || !isDigit16(s[i + 3]) || !isDigit16(s[i + 4]))
            continue;
        const int y = smallNumber(s + i + 1, 4);
        return y > 1900 && y < 2100 ? std::optional<int>(y) : std::nullopt;
    }
    return std::nullopt;
}

// ".mp4", ".mkv", ".avi", ".mov", ".m4v", ".mpg", ".mpeg", "/movie/" or
// "/series/" anywhere in the address, in any case.
bool movieLike(std::string_view url)
{
    auto at = [&](size_t i, std::string_view lower) {
        if (i + lower.size() > url.size())
            return false;
        for (size_t k = 0; k < lower.size(); ++k) {
            char c = url[i + k];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            if (c != lower[k])
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '.') {
            if (at(i, ".mp4") || at(i, ".mkv") || at(i, ".avi") || at(i, ".mov") || at(i, ".m4v") || at(i, ".mpg") ||
                at(i, ".mpeg"))
                return true;
        } else if (url[i] == '/') {
            if (at(i, "/movie/") || at(i, "/series/"))
                return true;
        }
    }
    return false;
}

// Decodes UTF-8 into a UTF-16 scratch buffer.
class Utf16Scratch {
public:
    const char16_t *decode(std::string_view utf8, qsizetype &n)
    {
        if (m_buf.size() < utf8.size() + 1)
            m_buf.resize(utf8.size() + 1);
        char16_t *out = m_buf.data();
        size_t i = 0;
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80)
            *out++ = char16_t(utf8[i++]);
        if (i < utf8.size())
            out = reinterpret_cast<char16_t *>(m_dec.appendToBuffer(
                reinterpret_cast<QChar *>(out), QByteArrayView(utf8.data() + i, qsizetype(utf8.size() - i))));
        n = out - m_buf.data();
        return m_buf.data();
    }
    char16_t *data() { return m_buf.data(); }

private:
    std::u16string m_buf;
    QStringDecoder m_dec{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

class Builder {
public:
    M3uContent content;

    void add(const RawEntry &e)
    {
        qsizetype tn = 0;
        char16_t *title = const_cast<char16_t *>(m_title.decode(e.title, tn));
        const bool movie = movieLike(e.url);
        if (movie) {
            EpisodeMatch m;
            if (matchEpisodeTag(title, tn, m) || matchEpisodeX(title, tn, m)) {
                // The show: group 1 cleaned (in a copy: the title is needed whole).
                m_show.assign(title, size_t(m.showEnd));
                const qsizetype showLen = cleanInPlace(m_show.data(), qsizetype(m_show.size()));
                if (showLen > 0) {
                    addEpisode(e, title, tn, m, showLen);
                    return;
                }
            }
            addMovie(e, title, tn);
            return;
        }
        addLive(e, title, tn);
    }

    void finish()
    {
        for (auto it = content.episodes.begin(); it != content.episodes.end(); ++it)
            std::stable_sort(it->begin(), it->end(), [](const EpisodePtr &a, const EpisodePtr &b) {
                return a->season != b->season ? a->season < b->season : a->episodeNum < b->episodeNum;
            });
    }

private:
    QString group(std::string_view g)
    {
        if (!g.data())
            return {};
        auto it = m_groups.find(g);
        if (it == m_groups.end())
            it = m_groups.emplace(g, toQString(g)).first;
        return it->second;
    }

    // The address into the block, and its id under the kind's prefix.
    QString url(StringBlock &block, std::string_view raw, const char *prefix, int &id)
    {
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        id = StableHash().addLatin1(prefix).add(QStringView(start, block.cursor())).id();
        return block.take(start, block.cursor());
    }

    static QString text(StringBlock &block, std::string_view raw)
    {
        if (!raw.data())
            return {};
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        return block.take(start, block.cursor());
    }

    static QString cleaned(StringBlock &block, const char16_t *s, qsizetype n)
    {
        char16_t *start = block.cursor();
        block.append(QStringView(s, n));
        const qsizetype len = cleanInPlace(start, n);
        return block.take(start, start + len);
    }

    void addLive(const RawEntry &e, const char16_t *title, qsizetype tn)
    {
        StringBlock block(tn + qsizetype(e.url.size() + e.logo.size()), 3);
        LiveChannel c;
        c.name = cleaned(block, title, tn);
        c.url = url(block, e.url, "m3u-live:", c.id);
        c.logo = text(block, e.logo);
        c.categoryId = group(e.group);
        content.live.append(LiveChannel::make(std::move(c)));
    }

    void addMovie(const RawEntry &e, const char16_t *title, qsizetype tn)
    {
        StringBlock block(tn + qsizetype(e.url.size() + e.logo.size() + e.description.size()), 4);
        VodItem v;
        v.year = titleYear(title, tn);
        v.name = cleaned(block, title, tn);
        v.url = url(block, e.url, "m3u-vod:", v.streamId);
        v.plot = text(block, e.description);
        v.icon = text(block, e.logo);
        v.categoryId = group(e.group);
        content.movies.append(VodItem::make(std::move(v)));
    }

    void addEpisode(const RawEntry &e, const char16_t *title, qsizetype tn, const EpisodeMatch &m, qsizetype showLen)
    {
        const QStringView show(m_show.data(), showLen);
        // The key is the show in lower case (ASCII directly, the rest through Qt).
        m_lower.assign(m_show.data(), size_t(showLen));
        bool ascii = true;
        for (char16_t &c : m_lower) {
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            ascii = ascii && c < 0x80;
        }
        const int seriesId = ascii ? StableHash().addLatin1("m3u-series:").add(QStringView(m_lower.data(), showLen)).id()
                                   : StableHash().addLatin1("m3u-series:").add(show.toString().toLower()).id();
        auto slot = content.episodes.find(seriesId);
        if (slot == content.episodes.end()) {
            StringBlock block(showLen + qsizetype(e.logo.size() + e.description.size()), 3);
            SeriesItem s;
            s.seriesId = seriesId;
            char16_t *start = block.cursor();
            block.append(show);
            s.name = block.take(start, block.cursor());
            s.year = titleYear(title, tn);
            s.cover = text(block, e.logo);
            s.plot = text(block, e.description);
            s.categoryId = group(e.group);
            s.lastModified = QStringLiteral("");
            content.series.append(SeriesItem::make(std::move(s)));
            slot = content.episodes.insert(seriesId, {});
        }
        // Group 4 without one leading run of separators, then cleaned.
        qsizetype r = m.restStart;
        qsizetype q = r;
        while (q < tn && isSpace16(title[q]))
            ++q;
        qsizetype dashes = q;
        while (dashes < tn && (title[dashes] == u'-' || title[dashes] == u'\u2013' || title[dashes] == u'\u2014' ||
                               title[dashes] == u':' || title[dashes] == u'|' || title[dashes] == u'\u00B7'))
            ++dashes;
        if (dashes > q) {
            r = dashes;
            while (r < tn && isSpace16(title[r]))
                ++r;
        }
        constexpr qsizetype FallbackRoom = 12; // "S" + season + " E" + episode
        StringBlock block((tn - r) + FallbackRoom + qsizetype(e.url.size()), 2);
        Episode ep;
        char16_t *start = block.cursor();
        block.append(QStringView(title + r, tn - r));
        const qsizetype len = cleanInPlace(start, tn - r);
        if (len > 0) {
            ep.title = block.take(start, start + len);
        } else {
            char digits[24];
            const int n = std::snprintf(digits, sizeof digits, "S%d E%d", m.season, m.episode);
            char16_t *from = block.cursor();
            block.appendLatin1(std::string_view(digits, size_t(n)));
            ep.title = block.take(from, block.cursor());
        }
        ep.season = m.season;
        ep.episodeNum = m.episode;
        ep.url = url(block, e.url, "m3u-ep:", ep.id);
        slot->append(Episode::make(std::move(ep)));
    }

    Utf16Scratch m_title;
    std::u16string m_show;
    std::u16string m_lower;
    std::unordered_map<std::string_view, QString> m_groups;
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
    Builder b;
    scanEntries(text, [&](const RawEntry &e) { b.add(e); });
    b.finish();
    return std::move(b.content);
}

// ---- the source ------------------------------------------------------------

struct M3uSource::State {
    XtreamConfig config;
    HttpClient http;
};

namespace {

using ContentPtr = std::shared_ptr<const M3uContent>;
using StatePtr = std::shared_ptr<const M3uSource::State>;

// Process-wide, touched on the UI thread only.
struct Cache {
    QHash<QString, ContentPtr> content;
    QHash<QString, qint64> loadedAt;
    bool hooked = false;
};

Cache &cache()
{
    static Cache c;
    return c;
}

const ContentPtr &emptyContent()
{
    static const ContentPtr empty = std::make_shared<const M3uContent>();
    return empty;
}

QCoro::Task<ContentPtr> content(StatePtr s)
{
    const QString url = s->config.m3uUrl.trimmed();
    if (url.isEmpty())
        co_return emptyContent();
    Cache &c = cache();
    const qint64 now = Clock::instance().nowMs();
    if (c.content.contains(url) && c.loadedAt.contains(url) && now - c.loadedAt.value(url) < M3uSource::CacheMs)
        co_return c.content.value(url);
    const HttpResponse r = co_await s->http.get(url);
    if (!r.ok())
        throw HttpError(r);
    if (r.body.trimmed().isEmpty())
        co_return emptyContent();
    ContentPtr parsed = co_await QtConcurrent::run(
        [](QByteArray text) { return std::make_shared<const M3uContent>(parseM3u(text)); }, r.body);
    if (parsed->live.isEmpty() && parsed->movies.isEmpty() && parsed->series.isEmpty())
        co_return parsed; // nothing usable (a login or error page): asked again next time
    Cache &after = cache();
    if (!after.hooked) {
        // A playlist switch drops every kept playlist.
        AppSettings::registerForgetHook([] { M3uSource::forget(); });
        after.hooked = true;
    }
    after.content.insert(url, parsed);
    after.loadedAt.insert(url, Clock::instance().nowMs());
    co_return parsed;
}

template<typename List>
QCoro::Task<VodCategoryList> categoriesOf(List items)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const auto &item : items) {
        if (item->categoryId.isNull())
            continue;
        auto it = counts.find(item->categoryId);
        if (it == counts.end()) {
            counts.insert(item->categoryId, 1);
            order.append(item->categoryId);
        } else {
            ++*it;
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    VodCategoryList out;
    for (const QString &id : order)
        out.append(VodCategory::make({.id = id, .name = id, .count = counts.value(id), .isAdult = false}));
    co_return out;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    const ContentPtr c = co_await content(s);
    if (kind == QLatin1String("live"))
        co_return co_await categoriesOf(c->live);
    if (kind == QLatin1String("vod"))
        co_return co_await categoriesOf(c->movies);
    co_return co_await categoriesOf(c->series);
}

QCoro::Task<LiveChannelList> live(StatePtr s) { co_return (co_await content(s))->live; }
QCoro::Task<VodItemList> movies(StatePtr s) { co_return (co_await content(s))->movies; }
QCoro::Task<SeriesItemList> series(StatePtr s) { co_return (co_await content(s))->series; }
QCoro::Task<EpisodeList> episodes(StatePtr s, int seriesId) { co_return (co_await content(s))->episodes.value(seriesId); }

} // namespace

M3uSource::M3uSource(XtreamConfig config)
{
    HttpOptions options;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vyl/1.19.213")}};
    m_state = std::make_shared<const State>(State{std::move(config), HttpClient(options)});
}

M3uSource::~M3uSource() = default;

QCoro::Task<VodCategoryList> M3uSource::categoriesFor(QString kind) { return categories(m_state, std::move(kind)); }
QCoro::Task<LiveChannelList> M3uSource::getLiveStreams() { return live(m_state); }
QCoro::Task<VodItemList> M3uSource::getVodStreams() { return movies(m_state); }
QCoro::Task<SeriesItemList> M3uSource::getSeries() { return series(m_state); }
QCoro::Task<EpisodeList> M3uSource::episodesOf(int seriesId) { return episodes(m_state, seriesId); }

void M3uSource::forget()
{
    cache().content.clear();
    cache().loadedAt.clear();
}

} // namespace vyl
