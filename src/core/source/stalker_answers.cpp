/*
 * Decodes portal answers into catalogue lists and packs portal commands into pseudo-addresses. The
 * parsers all start at payloadOf, which absorbs JSON errors and returns the document together with
 * its "js" element. The list parsers then walk an array found there, skip entries lacking required
 * fields and build catalogue items, storing each command through wrap so that unwrap can recover
 * it later. Absent or malformed payloads come back as an empty optional or string, so callers need
 * no exception handling for broken JSON.
 */
#include "core/source/stalker_answers.h"

#include "core/source/stable_id.h"
#include "core/text/json_dom.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace vyl::stalker {

using namespace jsondom;

namespace {

constexpr QLatin1String Prefix("stalker://");

// The array of an element known to be one (held by value: iterating the
// result of get_array() directly would read a destroyed temporary).
simdjson::dom::array arrayOf(Element e)
{
    // The error code is dropped because callers have already checked is_array().
    simdjson::dom::array a;
    (void)e.get_array().get(a);
    return a;
}

// The decoded answer and its "js" payload (absent when the answer is not a
// JSON object or has none).
struct Payload {
    // js points into the tree owned by doc, so the Payload must outlive js and every element read
    // from it. The parsers therefore keep it in a local until they finish.
    std::unique_ptr<Document> doc;
    std::optional<Element> js;
};

Payload payloadOf(const QByteArray &body)
{
    Payload p;
    try {
        // If parsing throws, the assignment never happens and doc stays null, which is why
        // isObjectAnswer tests it before using root().
        p.doc = std::make_unique<Document>(body.isEmpty() ? QByteArrayLiteral("{}") : body);
    } catch (const JsonError &) {
        // Portals answer failures with broken JSON: an empty answer.
        return p;
    }
    if (p.doc->root().is_object())
        p.js = member(p.doc->root(), "js");
    return p;
}

QString trimmedText(Element object, std::string_view key)
{
    return textForm(member(object, key)).trimmed();
}

std::optional<int> intOf(const QString &text)
{
    // toInt returns 0 on failure, so only ok tells a real "0" from "", "12a" or a number too large
    // for int.
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The "data" list of an object payload.
std::optional<Element> dataList(const std::optional<Element> &js)
{
    if (!isObject(js))
        return std::nullopt;
    auto data = member(*js, "data");
    if (!data || !data->is_array())
        return std::nullopt;
    return data;
}

QString plotOf(Element o)
{
    // Trimming only decides whether the text is blank; a real description keeps its outer white
    // space.
    const QString plot = textForm(member(o, "description"));
    return plot.trimmed().isEmpty() ? QString() : plot;
}

QString pictureOf(const QString &base, Element o)
{
    // "pic" is read only when member() finds no "screenshot_uri".
    auto shot = member(o, "screenshot_uri");
    return logo(base, textForm(shot ? shot : member(o, "pic")));
}

QString categoryOf(Element o, std::string_view key)
{
    // A missing category becomes an empty but non-null string.
    const QString c = textForm(member(o, key));
    return c.isNull() ? QStringLiteral("") : c;
}

Page pageOf(Element js)
{
    Page p;
    // A missing or non-numeric total becomes 0, which makes hasNext() false. With total 30 and 14
    // per page, hasNext(2) is true (28 < 30) and hasNext(3) is false (42).
    p.total = intOf(textForm(member(js, "total_items"))).value_or(0);
    p.perPage = intOf(textForm(member(js, "max_page_items"))).value_or(14);
    return p;
}

bool hasScheme(const QString &value, QString *scheme)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const auto m = re.match(value);
    if (m.hasMatch() && scheme)
        *scheme = m.captured(1).toLower();
    return m.hasMatch();
}

} // namespace

QString baseOf(const QString &host)
{
    QString b = host.trimmed();
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    if (b.endsWith(QLatin1String("/c")))
        b.chop(2);
    return b;
}

QString macOf(const QString &username)
{
    // Portals know a box by the colon form only; a MAC typed with hyphens
    // is the same box.
    return username.trimmed().toUpper().replace(QLatin1Char('-'), QLatin1Char(':'));
}

QString wrap(const QString &command, const QString &episode)
{
    const QString plain = episode.isNull() ? command : command + QLatin1Char('|') + episode;
    return Prefix + QString::fromLatin1(plain.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

bool isWrapped(const QString &address)
{
    return address.startsWith(Prefix);
}

std::optional<Command> unwrap(const QString &address)
{
    if (!isWrapped(address))
        return std::nullopt;
    // Without the abort flag, invalid characters would be skipped and a damaged address would
    // decode to some other command.
    const auto decoded = QByteArray::fromBase64Encoding(
        address.mid(Prefix.size()).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder runs when its result is converted to QString, so hasError() means something only
    // after this line.
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('|'));
    Command c;
    // split() returns at least one part, so first() is valid even for empty text.
    c.command = parts.first();
    if (parts.size() >= 2)
        c.episode = parts.at(1);
    return c;
}

QString logo(const QString &base, const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    QString scheme;
    // Any leading scheme is settled here, so a value such as "logo:1.png" gives none instead of
    // being treated as a path.
    if (hasScheme(v, &scheme)) {
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return {};
        const QUrl url(v);
        if (!url.isValid() || url.host().isEmpty() || url.path().split(QLatin1Char('/')).contains(QLatin1String("..")))
            return {};
        return v;
    }
    // Empty and "." segments vanish and the others are encoded one by one, keeping the slashes
    // between them: "/a//b c.png" ends as "a/b%20c.png" after the logo folder.
    QStringList segments;
    for (const QString &s : v.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (s == QLatin1String(".."))
            return {};
        if (s != QLatin1String("."))
            segments.append(QString::fromLatin1(QUrl::toPercentEncoding(s)));
    }
    if (segments.isEmpty())
        return {};
    return base + QStringLiteral("/misc/logos/320/") + segments.join(QLatin1Char('/'));
}

bool isObjectAnswer(const QByteArray &body)
{
    const Payload p = payloadOf(body);
    return p.doc && p.doc->root().is_object();
}

QString parseToken(const QByteArray &body)
{
    const Payload p = payloadOf(body);
    if (!isObject(p.js))
        return {};
    auto token = member(*p.js, "token");
    // A token that is not a JSON string, such as a number, counts as none.
    if (!token || !token->is_string())
        return {};
    const QString t = textForm(token);
    return t.isEmpty() ? QString() : t;
}

std::optional<VodCategoryList> parseCategories(const QByteArray &body)
{
    const Payload p = payloadOf(body);
    // The list may be the payload itself or sit under its "data" key. An empty list gives an empty
    // result, not nothing.
    std::optional<Element> list;
    if (p.js && p.js->is_array())
        list = p.js;
    else
        list = dataList(p.js);
    if (!list)
        return std::nullopt;
    VodCategoryList out;
    for (Element e : arrayOf(*list)) {
        if (!e.is_object())
            continue;
        const QString id = textForm(member(e, "id"));
        auto title = member(e, "title");
        const QString name = textForm(title ? title : member(e, "name")).trimmed();
        if (id.isEmpty() || name.isEmpty() || id == QLatin1String("*"))
            continue;
        out.append(VodCategory::make({.id = id, .name = name, .count = std::nullopt, .isAdult = false}));
    }
    return out;
}

std::optional<LiveChannelList> parseChannels(const QByteArray &body, const QString &base)
{
    const Payload p = payloadOf(body);
    const auto list = dataList(p.js);
    if (!list)
        return std::nullopt;
    LiveChannelList out;
    for (Element e : arrayOf(*list)) {
        if (!e.is_object())
            continue;
        const QString name = trimmedText(e, "name");
        const QString cmd = trimmedText(e, "cmd");
        if (name.isEmpty() || cmd.isEmpty())
            continue;
        LiveChannel c;
        // Without a numeric id, the trimmed raw command is hashed, not the wrapped address.
        // Hashing anything else would change the ids of such channels.
        c.id = intOf(textForm(member(e, "id"))).value_or(stableId(cmd));
        c.name = name;
        c.url = wrap(cmd);
        c.logo = logo(base, textForm(member(e, "logo")));
        c.categoryId = categoryOf(e, "tv_genre_id");
        out.append(LiveChannel::make(std::move(c)));
    }
    return out;
}

std::optional<Page> parseMoviePage(const QByteArray &body, const QString &base, VodItemList &out)
{
    const Payload p = payloadOf(body);
    const auto list = dataList(p.js);
    // An empty list counts as no page, unlike in parseChannels. A page whose entries are all
    // skipped below still returns its Page.
    if (!list || arrayOf(*list).size() == 0)
        return std::nullopt;
    for (Element e : arrayOf(*list)) {
        if (!e.is_object())
            continue;
        const QString name = trimmedText(e, "name");
        const QString cmd = trimmedText(e, "cmd");
        if (name.isEmpty() || cmd.isEmpty())
            continue;
        VodItem v;
        v.streamId = intOf(textForm(member(e, "id"))).value_or(stableId(cmd));
        v.name = name;
        v.url = wrap(cmd);
        v.year = intOf(textForm(member(e, "year")));
        v.plot = plotOf(e);
        v.icon = pictureOf(base, e);
        v.categoryId = categoryOf(e, "category_id");
        out.append(VodItem::make(std::move(v)));
    }
    return pageOf(*p.js);
}

std::optional<Page> parseSeriesPage(const QByteArray &body, const QString &base, SeriesItemList &out,
                                    QHash<int, EpisodeList> &episodes)
{
    const Payload p = payloadOf(body);
    const auto list = dataList(p.js);
    if (!list || arrayOf(*list).size() == 0)
        return std::nullopt;
    for (Element e : arrayOf(*list)) {
        if (!e.is_object())
            continue;
        const QString name = trimmedText(e, "name");
        if (name.isEmpty())
            continue;
        SeriesItem s;
        // The fallback hashes the name, because a series entry is accepted without a command.
        s.seriesId = intOf(textForm(member(e, "id"))).value_or(stableId(name));
        s.name = name;
        s.year = intOf(textForm(member(e, "year")));
        s.cover = pictureOf(base, e);
        s.plot = plotOf(e);
        s.categoryId = categoryOf(e, "category_id");
        s.lastModified = QStringLiteral("");
        // Each value in "series" becomes one episode. They share the entry's command and differ in
        // the value that wrap appends.
        const auto numbers = member(e, "series");
        if (numbers && numbers->is_array() && arrayOf(*numbers).size() > 0) {
            const QString cmd = trimmedText(e, "cmd");
            EpisodeList eps;
            int i = 0;
            for (Element n : arrayOf(*numbers)) {
                const QString v = textForm(std::optional<Element>(n));
                Episode ep;
                // The id combines series and value, "12-3" for value 3 of series 12, so seriesId
                // must be set before this loop.
                ep.id = stableId(QString::number(s.seriesId) + QLatin1Char('-') + v);
                ep.title = QStringLiteral("Folge ") + v;
                ep.season = 1;
                // A value that is not a number takes its position in the list, counted from 1.
                ep.episodeNum = intOf(v).value_or(i + 1);
                ep.url = wrap(cmd, v);
                eps.append(Episode::make(std::move(ep)));
                ++i;
            }
            // insert() replaces any episode list already stored under the same series id.
            episodes.insert(s.seriesId, eps);
        }
        out.append(SeriesItem::make(std::move(s)));
    }
    return pageOf(*p.js);
}

QString parseLink(const QByteArray &body)
{
    const Payload p = payloadOf(body);
    if (!isObject(p.js))
        return {};
    const QString link = trimmedText(*p.js, "cmd");
    if (link.isEmpty())
        return {};
    const QStringList parts = link.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.last() : link;
}

} // namespace vyl::stalker
